#include "submit/net/job_document.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/accounts.h"
#include "platform/nls/conversion.h"

int HoldJob = 0;

namespace {

// Low byte first on any machine: "J" (0x004A) is stored as 4A 00.
void PutUnit(unsigned char* at, char16_t unit) {
    at[0] = static_cast<unsigned char>(unit & 0xFF);
    at[1] = static_cast<unsigned char>(unit >> 8);
}

// The result points into buffer, which must outlive it.
std::string_view ThisHostName(char* buffer, DWORD size) {
    if (!GetComputerName(buffer, &size)) return {};
    const std::string_view host(buffer);
    return host.substr(0, host.find('.'));
}

}  // namespace

void PutJobDocName(unsigned char* field, const char* name) {
    char16_t units[kJobDocNameUnits] = {};
    std::size_t written = 0;
    const ConvertStatus status =
        LocaleToUtf16(name ? std::string_view(name) : std::string_view(), units, kJobDocNameUnits, &written);
    if (status == ConvertStatus::kInvalid) {
        std::memset(units, 0, sizeof units);
        const char unknown[] = "Unknown";
        for (std::size_t i = 0; unknown[i]; ++i) units[i] = static_cast<char16_t>(unknown[i]);
    } else if (written >= kJobDocNameUnits) {
        units[kJobDocNameUnits - 1] = 0;
    }
    for (std::size_t i = 0; i < kJobDocNameUnits; ++i) PutUnit(field + 2 * i, units[i]);
}

void BuildJobDocument(unsigned char* out, const char* documentName, const char* userName,
                      const char* hostName, bool hold) {
    std::memset(out, 0, kJobDocSize);
    std::memcpy(out, "JDOC", 4);
    if (hold) PutUnit(out + 4, kJobDocHoldValue);
    PutJobDocName(out + kJobDocDocumentOffset, documentName);
    PutJobDocName(out + kJobDocUserOffset, userName);
    char host[256] = {};
    std::string hostText;
    if (hostName) {
        // Copied into a string because PutJobDocName needs a terminating zero, which a view cut at
        // the "." lacks: "plot1.example" becomes "plot1".
        hostText = std::string_view(hostName).substr(0, std::string_view(hostName).find('.'));
    } else {
        hostText = ThisHostName(host, sizeof host);
    }
    PutJobDocName(out + kJobDocHostOffset, hostText.c_str());
}
