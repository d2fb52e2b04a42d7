// Batch list files: any bytes read as a list, and walking it for names
// never leaves the output folder.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "scanlib/acquire/batch_file_ctrl.h"
#include "scanlib/acquire/file_naming.h"

// Puts the input in an anonymous memory file, parses it by path, then draws names until the count
// runs out or one comes back empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const int fd = ::memfd_create("batch", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    CBatchFileCtrl list;
    // Opening the /proc path starts at offset 0, so the write needs no rewind; fd must stay open
    // until the read ends.
    const int enabled = list.BatchFileRead("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    // Both 0 and -1 skip the name loop.
    if (enabled < -1) __builtin_trap();
    ScanSetData out;
    out.strDir = "/nonexistent-fuzz-dir/";
    out.strExt = ".tif";
    int index = 0;
    for (int remain = enabled; remain > 0; --remain) {
        const std::string name = NextBatchName(list, index, remain, out);
        if (name.empty()) break;
        if (name.compare(0, out.strDir.size(), out.strDir) != 0) __builtin_trap();
        // The search starts past the folder prefix, so a name "a/b.tif" below it traps while
        // "a.tif" passes.
        if (name.find('/', out.strDir.size()) != std::string::npos) __builtin_trap();
    }
    return 0;
}
