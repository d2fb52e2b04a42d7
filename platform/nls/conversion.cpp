#include "platform/nls/conversion.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/nls/nls.h"

namespace {

// One converter per pair of character sets and thread, opened on first use
// and kept: opening one loads the code page's tables, which would cost more
// than a short conversion. Each use starts from the initial shift state.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(Cached(to, from)) {
        if (Ok()) ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_cd; }

private:
    struct Entry {
        std::string to;
        std::string from;
        iconv_t cd;
    };
    struct Cache {
        std::vector<Entry> entries;
        ~Cache() {
            for (const Entry& e : entries)
                if (e.cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(e.cd);
        }
    };
    static iconv_t Cached(const char* to, const char* from) {
        thread_local Cache cache;
        for (const Entry& e : cache.entries)
            if (e.to == to && e.from == from) return e.cd;
        const iconv_t cd = ::iconv_open(to, from);
        // A pair that cannot be opened is not asked again.
        cache.entries.push_back({to, from, cd});
        return cd;
    }

    iconv_t m_cd;
};

}  // namespace

const char* CodePageCharset(UINT codePage) {
    return codePage == kCodePageJapanese ? "CP932" : "CP1252";
}

namespace {

ConvertStatus ToUtf16(const char* from, std::string_view text, char16_t* out, std::size_t units, std::size_t* written) {
    *written = 0;
    Converter cd("UTF-16LE", from);
    if (!cd.Ok()) return ConvertStatus::kInvalid;
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = reinterpret_cast<char*>(out);
    std::size_t outLeft = units * sizeof(char16_t);
    const std::size_t rc = ::iconv(cd.Get(), &in, &inLeft, &dst, &outLeft);
    *written = (units * sizeof(char16_t) - outLeft) / sizeof(char16_t);
    if (rc != static_cast<std::size_t>(-1)) return ConvertStatus::kOk;
    return errno == E2BIG ? ConvertStatus::kTruncated : ConvertStatus::kInvalid;
}

// The locale's character set, "" when the locale cannot be had. A private
// locale object: the process's own locale is the program's to set.
std::string EnvironmentCodeset() {
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return {};
    std::string charset = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    return charset;
}

constexpr const char* kCLocaleCharset = "ANSI_X3.4-1968";

}  // namespace

ConvertStatus AnsiToUtf16(UINT codePage, std::string_view text, char16_t* out, std::size_t units,
                          std::size_t* written) {
    return ToUtf16(CodePageCharset(codePage), text, out, units, written);
}

std::string LocaleCharset() {
    // A locale that cannot be had leaves a program in the C locale.
    const std::string charset = EnvironmentCodeset();
    return charset.empty() ? kCLocaleCharset : charset;
}

ConvertStatus LocaleToUtf16(std::string_view text, char16_t* out, std::size_t units, std::size_t* written) {
    return ToUtf16(LocaleCharset().c_str(), text, out, units, written);
}

std::string ConsoleCharset() {
    const std::string charset = EnvironmentCodeset();
    // The C locale's ASCII would turn every non-ASCII text into "?".
    if (charset.empty() || charset == kCLocaleCharset) return "UTF-8";
    return charset;
}

namespace {

// Converts whole, one "?" for each byte that does not convert.
std::string ConvertLossy(const char* to, const char* from, std::string_view text) {
    Converter cd(to, from);
    if (!cd.Ok()) return std::string(text);
    std::string result;
    char buffer[1024];
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = ::iconv(cd.Get(), &in, &inLeft, &dst, &outLeft);
        result.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // Not text of the code page (or not in the console's set): one byte as "?".
        result.push_back('?');
        ++in;
        --inLeft;
        ::iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    return result;
}

}  // namespace

std::string AnsiToConsole(UINT codePage, std::string_view text) {
    return ConvertLossy(ConsoleCharset().c_str(), CodePageCharset(codePage), text);
}

std::string Utf8ToAnsi(UINT codePage, std::string_view text) {
    return ConvertLossy(CodePageCharset(codePage), "UTF-8", text);
}
