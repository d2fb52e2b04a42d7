/*
 * Derives the system language from the environment at each call, then the code page and its lead
 * bytes from that language; this code caches nothing.
 */
#include "platform/nls/nls.h"

#include <cstdlib>
#include <string>

#include "platform/base/environment.h"

LANGID GetSystemDefaultLangID() {
    if (auto id = GetEnv("VYR_SYSTEM_LANGID"); id && !id->empty()) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(id->c_str(), &end, 16);
        // Text that is not wholly hexadecimal, or is 0 or above 0xFFFF, falls through to the
        // locale; "0411" gives 0x411.
        if (end != id->c_str() && *end == '\0' && v > 0 && v <= 0xFFFF) return static_cast<LANGID>(v);
    }
    for (const char* name : {"LC_ALL", "LANG"}) {
        const std::string locale = GetEnvOr(name, "");
        if (locale.empty()) continue;
        return locale.rfind("ja", 0) == 0 ? kLangJapanese : kLangEnglishUS;
    }
    return kLangEnglishUS;
}

UINT GetACP() { return GetSystemDefaultLangID() == kLangJapanese ? kCodePageJapanese : kCodePageWestern; }

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b) {
    if (codePage == kCodePageJapanese) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return 0;
}

BOOL IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(GetACP(), b); }
