#include "codecs/formats/cals_layout.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLeadingRecords[] = {
    "srcdocid: NONE", "dstdocid: NONE",  "txtfilid: NONE", "figid: NONE",
    "srcgph: NONE",   "doccls: UNCLASS", "rtype: 1",       "rorient: 000,270",
};

}  // namespace

std::string CalsRecordText(int index, int width, int rows, int resolution) {
    char text[kCalsRecordSize];
    switch (index) {
        case kCalsRowCountRecord:
            std::snprintf(text, sizeof text, "rpelcnt: %06d,%06d", width, rows);
            return text;
        case kCalsRowCountRecord + 1:
            std::snprintf(text, sizeof text, "rdensty: %04d", resolution);
            return text;
        case kCalsRowCountRecord + 2:
            return "notes: ZEL";
        default:
            return index >= 0 && index < kCalsRowCountRecord ? kLeadingRecords[index] : "";
    }
}

CalsRecord MakeCalsRecord(const std::string& text) {
    CalsRecord record;
    record.fill(' ');
    std::memcpy(record.data(), text.data(), std::min<std::size_t>(text.size(), record.size()));
    return record;
}

std::array<char, kCalsHeaderSize> MakeCalsHeader(int width, int rows, int resolution) {
    std::array<char, kCalsHeaderSize> header;
    for (int i = 0; i < kCalsRecords; ++i) {
        const CalsRecord record = MakeCalsRecord(CalsRecordText(i, width, rows, resolution));
        std::memcpy(header.data() + i * kCalsRecordSize, record.data(), record.size());
    }
    return header;
}
