// Shared body of the fuzz targets of the previewer's page readers: the
// readers take a path, so each input goes through one temporary file.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "viewer/io/page_reader.h"

namespace fuzz_viewer {

// Bytes of rows one input may make a reader deliver.
inline constexpr std::int64_t kRowByteBudget = std::int64_t{1} << 24;

inline const std::string& InputPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vyrfuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) std::abort();
        ::close(fd);
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] { ::unlink(removeAtExit.c_str()); });
        return pattern;
    }();
    return path;
}

// Writes the input to the temporary file the readers are given.
inline void WriteInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Opens the input with the reader and reads a bounded number of rows; a
// page that breaks the reader contract stops the fuzzer.
inline int RunPageReader(std::unique_ptr<PageReader> reader, const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    WriteInput(data, size);

    ReaderPage page;
    const ReaderVerdict verdict = reader->Open(InputPath().c_str(), page);
    if (verdict == ReaderVerdict::Accepted) {
        if (page.width <= 0 || page.height <= 0 || page.rowBytes < (static_cast<std::size_t>(page.width) + 7) / 8)
            __builtin_trap();
        // Every row of a narrow page, so that faults far down a page are
        // reached; a wide one only as far as the byte budget goes.
        std::vector<std::uint8_t> row(page.rowBytes);
        const std::int64_t rows = std::min<std::int64_t>(page.height, kRowByteBudget / page.rowBytes + 1);
        for (std::int64_t y = 0; y < rows; ++y) reader->ReadRow(row.data(), row.size());
    }
    reader->Close();
    std::uint8_t after[4];
    if (reader->ReadRow(after, sizeof after)) __builtin_trap();  // nothing after a close
    return 0;
}

}  // namespace fuzz_viewer
