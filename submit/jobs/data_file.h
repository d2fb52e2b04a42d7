// Opening the data file of a direct sender, and the names it goes by.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/base/file.h"

// Opens path for reading (binary). An open that fails because the file is
// locked is tried again every 777 ms for as long as its directory entry can
// be read; any other failure (including no permission, which waiting does
// not change) gives a null file. A data file is a regular file: a FIFO, a
// device or a folder never ends or never grows as the growing-file rule
// expects, so it is refused with a message on standard error.
UniqueFile OpenDataFile(const char* path);
// One attempt of the above, without the waits; what names the file in the
// refusal ("stamp image").
UniqueFile OpenDataFileOnce(const char* path, const char* what = "data file");

// Whether a data file's directory entry is a regular file's; else the
// refusal is written to standard error.
bool IsRegularDataFile(const char* path, const struct stat& entry);

// The text after the last "/" or "\" (and, with colon, the last ":").
std::string BaseNameOf(const char* path, bool colon);

// The data name: jobName when given, else base. False, after a refusal on
// standard error, when it is longer than the 255 characters the print
// server keeps (the command line keeps both shorter); never cut, since the
// server names the job by it.
bool DataName(const char* jobName, const std::string& base, std::string* name);
// The result of a data name refused: an argument error, as on the command line.
inline constexpr int kJobNameTooLong = 1;

// Milliseconds of one wait for a growing or locked file (777, or
// VYR_FOLLOW_WAIT_MS).
int FollowWaitMs();

// Removes a file of the job ("-del"): a regular file or a link, never a
// device, FIFO, socket or folder named where a data or setting file belongs.
void RemoveJobFile(const char* path);

struct Sink;

// At most size bytes of in to the sink, never more than the file's
// directory entry said (a file of /proc says 0 and may never end): kJobDone
// once size bytes or the end of the file are reached, kJobWriteFailed, or
// kJobReadFailed after a read error. *copied counts the bytes sent.
int CopyAtMost(Sink& sink, std::FILE* in, long long size, long long* copied);
