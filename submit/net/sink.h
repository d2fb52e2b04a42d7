// Sinks: where a job pack goes — a print connection, or with "-out" a local
// file — and the results the job builders and senders end with.
#pragma once

#include <cstddef>
#include <cstdio>

#include "submit/net/print_connection.h"

// Results of the job builders and senders (the program's exit code).
inline constexpr int kJobDone = 0;
inline constexpr int kJobNoDestination = 10;  // also a file that cannot be opened
inline constexpr int kJobOpenFailed = 11;     // connection or output file
inline constexpr int kJobWriteFailed = 12;
inline constexpr int kJobNoFileEntry = 13;    // a directory entry cannot be read, or the growing-file wait ran out
inline constexpr int kJobFormat = 14;
inline constexpr int kJobNoMemory = 15;
inline constexpr int kJobReadFailed = 16;
inline constexpr std::size_t kSinkCopyPiece = 8192;

// With a connection: PrWriteEx or PrWrite by apiFlag; else a loop of file
// writes until all bytes are written (a write of 0 bytes fails); with
// neither, 1. Returns 0 or 1.
int SinkWrite(PrinterRec* rec, std::FILE* file, const void* data, std::size_t length, int apiFlag);
// PrCloseEx or PrClose, and closes the file: 0, or 1 when the server did
// not take the end of the job or the file could not be closed.
int SinkClose(PrinterRec* rec, std::FILE* file, int apiFlag);

// The sink of one job, opened the way every builder opens it.
struct Sink {
    PrinterRec* rec = nullptr;
    std::FILE* file = nullptr;
    int apiFlag = 0;
};

// With a printer or server name: a connection (PrOpenEx with verApi, else
// PrOpen) with dataName and userName; otherwise the outFile, created or
// emptied for writing without line-end translation, through
// OpenWriteTarget (a link another user planted, a folder, device or FIFO
// is refused with a line on standard error that names the path and why).
// Returns kJobDone, kJobNoDestination (no printer, server or file) or
// kJobOpenFailed.
int OpenSink(const char* printer, const char* server, const char* outFile, const char* dataName,
             const char* userName, int verApi, Sink* out);
int SinkWrite(Sink& sink, const void* data, std::size_t length);
// Keep-alive while waiting for a growing file: PrFlushEx or PrFlush; 0 for a file.
int SinkFlush(Sink& sink);
int SinkClose(Sink& sink);
// Closes the sink at the end of a job that ended with result: a job sent
// whole that the server did not take to its end (or a file that could not
// be closed) is kJobWriteFailed, not done.
int SinkFinish(Sink& sink, int result);

// Copies in from its position until a read returns less (it reads 128
// pieces of 8192 bytes at a time): kJobDone at the end of the stream, kJobWriteFailed, or
// kJobReadFailed when the stream stopped before its end. *copied counts the
// bytes sent (may be null).
int SinkCopyStream(Sink& sink, std::FILE* in, unsigned long long* copied);
