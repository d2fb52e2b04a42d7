// The sending path of the direct senders, alone: a data file through the
// sink to the print server in pieces of 8192 bytes, then the end of the job.
// The peer of socat in print_send_vs_socat.sh.
//
//   print_send packet|api HOST FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "submit/net/net.h"

namespace {
char* Lookup(const char* printer) { return strdup(printer); }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: print_send packet|api HOST FILE\n");
        return 2;
    }
    const int verApi = std::strcmp(argv[1], "api") == 0;
    // The API protocol finds its server through the printer name: the host is the printer here.
    NetHooks hooks;
    hooks.getPrinterServer = Lookup;
    SetNetHooks(hooks);
    std::FILE* in = std::fopen(argv[3], "rb");
    if (!in) return kJobNoDestination;
    Sink sink;
    int rc = OpenSink(argv[2], verApi ? nullptr : argv[2], nullptr, "bench.dat", "bench", verApi, &sink);
    if (rc == kJobDone) rc = SinkCopyStream(sink, in, nullptr);
    std::fclose(in);
    if (sink.rec) {
        const int closed = sink.apiFlag ? PrCloseEx(sink.rec) : PrClose(sink.rec);
        if (rc == kJobDone && closed != 0) rc = kJobWriteFailed;
    }
    return rc;
}
