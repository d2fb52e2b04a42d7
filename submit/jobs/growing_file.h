// Sending a data file that another program may still be writing.
//
// What is there is sent, as far as the directory entry's size says (a file
// that reads more than its entry states, as files of /proc do, is not read
// on); then the file is watched in up to 30 waits of 777 ms
// (VYR_FOLLOW_WAIT_MS moves the wait, for tests). A larger size sends the
// new bytes and starts the waits again. The copy ends when the writer
// has let go of the file and its size is unchanged; after 30 waits without
// either, the result is 13. Every fourth wait flushes the connection as a
// keep-alive.
//
// "The writer has let go" (Windows: the file opens for appending): Linux has
// no share modes, so we ask for a read lease (F_SETLEASE, F_RDLCK) on our
// own read descriptor, which the kernel grants only when no descriptor of
// any process has the file open for writing, and drop it at once. Where a
// lease cannot be had (a file of another user without CAP_LEASE, a file
// system without leases), the open descriptors in /proc/*/fd are searched
// for one on the same file opened for writing; processes we may not
// inspect cannot be seen there.
#pragma once

#include <cstdio>

struct Sink;

// in is the data file opened for reading at its start; knownSize its size
// when it was opened.
int FollowGrowingFile(const char* path, std::FILE* in, long long knownSize, Sink& sink);

// Whether no process has the open file (fd, opened read-only) open for
// writing: the lease, else the search of /proc.
bool WriterHasLetGo(int fd);
// The search alone: whether a process we may inspect has it open for writing.
bool WriterSeenInProc(int fd);
