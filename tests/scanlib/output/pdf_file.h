// Reading back the scanning library's PDF files for the tests: the
// cross-reference table, the objects it points at, the image data of a page.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace pdf_file {

// qpdf --check without warnings (its exit code 0).
inline bool QpdfAccepts(const std::string& path) {
    return std::system(("qpdf --check '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// The number that follows key in text (after from), if any.
inline std::optional<long> NumberAfter(const std::string& text, const std::string& key, std::size_t from = 0) {
    const std::size_t at = text.find(key, from);
    if (at == std::string::npos) return std::nullopt;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

// The dates of the information object made constant, so that whole files
// can be compared.
inline std::string WithoutDates(const std::string& pdf) {
    static const std::regex date(R"(\(D:[0-9]{14}[+-][0-9]{2}'[0-9]{2}'\))");
    return std::regex_replace(pdf, date, "(D:YYYYMMDDHHMMSS+HH'MM')");
}

struct Layout {
    long xref = -1;
    std::vector<long> offsets;  // entry k: offset of object k + 1
};

// The cross-reference table that startxref names, checked entry by entry:
// 20 bytes each, every object's number line at its offset.
inline Layout CheckedLayout(const std::string& pdf) {
    Layout layout;
    const std::size_t startxref = pdf.rfind("startxref\r");
    if (startxref == std::string::npos) {
        ADD_FAILURE() << "no startxref";
        return layout;
    }
    layout.xref = std::strtol(pdf.c_str() + startxref + 10, nullptr, 10);
    if (layout.xref <= 0 || static_cast<std::size_t>(layout.xref) >= pdf.size() ||
        pdf.compare(static_cast<std::size_t>(layout.xref), 7, "xref\r0 ") != 0) {
        ADD_FAILURE() << "startxref does not point at the table";
        return layout;
    }
    const std::size_t head = static_cast<std::size_t>(layout.xref) + 7;
    const long size = std::strtol(pdf.c_str() + head, nullptr, 10);
    const std::size_t firstEntry = pdf.find("0000000000 65535 f\r\n", head);
    if (firstEntry == std::string::npos || size < 1) {
        ADD_FAILURE() << "no free entry";
        return layout;
    }
    EXPECT_EQ(pdf.substr(head, firstEntry - head), std::to_string(size) + " \r");
    std::size_t at = firstEntry + 20;
    for (long object = 1; object < size; ++object, at += 20) {
        const std::string entry = pdf.substr(at, 20);
        const long offset = std::strtol(entry.c_str(), nullptr, 10);
        EXPECT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n\r\n"))) << "entry of object " << object;
        EXPECT_TRUE(offset > 0 && static_cast<std::size_t>(offset) < pdf.size()) << "object " << object;
        if (offset <= 0 || static_cast<std::size_t>(offset) >= pdf.size()) continue;
        const std::string numberLine = std::to_string(object) + " 0 obj";
        EXPECT_EQ(pdf.substr(static_cast<std::size_t>(offset), numberLine.size()), numberLine) << "object " << object;
        EXPECT_TRUE(pdf[static_cast<std::size_t>(offset) - 1] == '\r' ||
                    pdf[static_cast<std::size_t>(offset) - 1] == '\n')
            << "object " << object << " does not begin a line";
        layout.offsets.push_back(offset);
    }
    EXPECT_EQ(pdf.compare(at, 8, "trailer\r"), 0);
    EXPECT_EQ(NumberAfter(pdf, "/Size ", at), size);
    return layout;
}

// The stream of image object `object` (its length object follows it),
// with the stream length checked against the bytes between the keywords.
inline std::optional<std::string> ImageData(const std::string& pdf, const Layout& layout, int object = 2) {
    if (object < 1 || static_cast<std::size_t>(object) >= layout.offsets.size()) return std::nullopt;
    const std::size_t begin = static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(object) - 1]);
    const std::size_t stream = pdf.find(">> \r\nstream\r\n", begin);
    const auto length = NumberAfter(pdf, std::to_string(object + 1) + " 0 obj\r",
                                    static_cast<std::size_t>(layout.offsets[static_cast<std::size_t>(object)]));
    if (stream == std::string::npos || !length) return std::nullopt;
    const std::size_t data = stream + 13;
    const std::size_t end = pdf.find("\r\nendstream\r\nendobj\r" + std::to_string(object + 1) + " 0 obj\r", data);
    if (end == std::string::npos) return std::nullopt;
    EXPECT_EQ(static_cast<std::size_t>(*length), end - data) << "length object of image " << object;
    return pdf.substr(data, end - data);
}

}  // namespace pdf_file
