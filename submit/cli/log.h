// The diagnostic log. A record is made when its level is at most the
// threshold (3) and its format is not empty: the local time as
// "YYYY-Mon-DD hh:mm:ss ", a label ("FATAL: " 1, "ERROR: " 2, "INFO: " 3),
// then the text, cut to 511 bytes. Records go to the file named by VYR_LOG
// (appended; none set: nowhere). The connection calls reset the stream;
// the file is then opened again for the next record.
#pragma once

inline constexpr int kLogThreshold = 3;
inline constexpr int kLogRecordSize = 512;

void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Closes the log stream (the next record opens it again).
void ResetLogStream();

// The record LogMessage would write for a text, without the clock: for tests.
int FormatLogRecord(char* out, int size, int level, int year, int month, int day, int hour, int minute, int second,
                    const char* text);
