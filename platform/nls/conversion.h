// Text conversions between the ANSI code pages (1252, 932), UTF-16 and the
// console's character set, through iconv.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

enum class ConvertStatus {
    kOk,
    kTruncated,  // out was filled with what fit
    kInvalid,    // a byte sequence that is not text of the code page, or no converter
};

// text in codePage to UTF-16 (precomposed, no terminator). *written: units stored.
ConvertStatus AnsiToUtf16(UINT codePage, std::string_view text, char16_t* out, std::size_t units,
                          std::size_t* written);

// The character set of file names, command-line texts and account names on
// Linux, where the "ANSI" texts of the design that name files come from:
// the locale's (LC_ALL, LC_CTYPE, LANG) as nl_langinfo gives it, so the C
// locale's (and an unknown locale's) is ASCII ("ANSI_X3.4-1968").
std::string LocaleCharset();

// text in the locale's character set to UTF-16, as AnsiToUtf16.
ConvertStatus LocaleToUtf16(std::string_view text, char16_t* out, std::size_t units, std::size_t* written);

// The iconv name of a code page ("CP1252", "CP932").
const char* CodePageCharset(UINT codePage);

// The character set of the console: the locale's (LC_ALL, LC_CTYPE, LANG), "UTF-8" when it names none.
std::string ConsoleCharset();

// text in codePage as the console shows it; a sequence that does not
// convert becomes "?".
std::string AnsiToConsole(UINT codePage, std::string_view text);

// UTF-8 text (the program's own literals) in codePage; a character the code
// page lacks becomes "?".
std::string Utf8ToAnsi(UINT codePage, std::string_view text);
