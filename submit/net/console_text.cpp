/*
 * Picks the queries' texts in English or Japanese by the system's language, and prints formatted
 * text after converting it to the console's character set.
 */
#include "submit/net/console_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/nls/conversion.h"
#include "platform/nls/nls.h"

namespace {

constexpr int kPrimaryJapanese = 0x11;

struct TextPair {
    const char* english;
    const char* japaneseUtf8;  // converted to the Japanese code page on first use
};

// QueryFormat uses the QueryText value as index, so the order must match that enum. Both texts of
// a pair must take the same arguments in the same order.
constexpr TextPair kTexts[] = {
    {": Roll %d = %s %s", ": 給紙 %d = %s %s"},
    {"Roll Information    %-33s %-33s\n                    %-33s %-33s\n",
     "用紙情報            %-33s %-33s\n                    %-33s %-33s\n"},
    {"Plotter Information : %s\n", "プリンタ情報        : %s\n"},
    {"Server is not responding. (connect failed. Error Code:[%d]) %u",
     "サーバが応答しません. (connect failed. Error Code:[%d]) %u"},
    {"<< Device status could not get. >>", "<< デバイスの情報が取れません.  >>"},
    {"<< Device spec could not get. >>", "<< デバイスの情報が取れません.  >>"},
    {"Unknown", "不明"},
};
constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];

}  // namespace

// The low ten bits of a language identifier are the primary language: 0x0411 & 0x3FF is 0x11.
bool JapaneseSystem() { return (GetSystemDefaultLangID() & 0x3FF) == kPrimaryJapanese; }

const char* QueryFormat(QueryText text) {
    const int i = static_cast<int>(text);
    if (!JapaneseSystem()) return kTexts[i].english;
    // Built once and kept until the program ends, so the returned pointers stay valid.
    static const std::vector<std::string> japanese = [] {
        std::vector<std::string> v;
        for (int k = 0; k < kTextCount; ++k) v.push_back(Utf8ToAnsi(kCodePageJapanese, kTexts[k].japaneseUtf8));
        return v;
    }();
    return japanese[static_cast<std::size_t>(i)].c_str();
}

void ConsolePrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // Measuring uses up args, so the second formatting pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n <= 0) {
        va_end(again);
        return;
    }
    std::vector<char> text(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    const std::string out = AnsiToConsole(GetACP(), std::string_view(text.data(), static_cast<std::size_t>(n)));
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}
