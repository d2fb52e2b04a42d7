// Private: the queries' console output and their texts in both languages.
#pragma once

#include <string>

// True when the primary language of the system default language is Japanese.
bool JapaneseSystem();

// printf into a text in the ANSI code page, written to standard output in
// the console's character set.
void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The queries' texts that have a Japanese form, in the ANSI code page.
enum class QueryText {
    kRollLine,         // ": Roll %d = %s %s"
    kRollInformation,  // "Roll Information    %-33s %-33s\n                    %-33s %-33s\n"
    kPlotterInformation,
    kNotResponding,    // "Server is not responding. (connect failed. Error Code:[%d]) %u"
    kStatusNotGot,
    kSpecNotGot,
    kUnknownRoll,
};
const char* QueryFormat(QueryText text);
