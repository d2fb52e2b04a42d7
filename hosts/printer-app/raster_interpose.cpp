#include "hosts/printer-app/raster_interpose.h"

#include <cups/raster.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "hosts/printer-app/pwg_raster_reader.h"
#include "hosts/printer-app/raster_page.h"

namespace {

// The first bytes of a stream that is not PWG raster, given back to libcups
// before the rest of the stream.
struct Replay {
    cups_raster_iocb_t read;
    void* ctx;
    unsigned char sync[4];
    std::size_t got, at = 0;
};

ssize_t ReplayRead(void* ctx, unsigned char* buffer, size_t bytes) {
    auto* r = static_cast<Replay*>(ctx);
    if (r->at < r->got) {
        const std::size_t n = bytes < r->got - r->at ? bytes : r->got - r->at;
        std::memcpy(buffer, r->sync + r->at, n);
        r->at += n;
        return static_cast<ssize_t>(n);
    }
    return r->read(r->ctx, buffer, bytes);
}

// Each handle goes back to the side that made it.
struct Handle {
    std::unique_ptr<PwgRasterReader> own;
    std::unique_ptr<Replay> replay;
};

std::mutex g_mutex;
std::unordered_map<cups_raster_t*, Handle>& Handles() {
    static auto* handles = new std::unordered_map<cups_raster_t*, Handle>;
    return *handles;
}

PwgRasterReader* Own(cups_raster_t* r) {
    std::lock_guard lock(g_mutex);
    const auto it = Handles().find(r);
    return it == Handles().end() ? nullptr : it->second.own.get();
}

template <typename F>
F* Real(const char* name) {
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

thread_local bool t_ownHeader = false;

}  // namespace

bool RasterHeaderFromOwnReader() { return t_ownHeader; }

extern "C" {

cups_raster_t* cupsRasterOpenIO(cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode) {
    static auto* real = Real<cups_raster_t*(cups_raster_iocb_t, void*, cups_mode_t)>("cupsRasterOpenIO");
    if (mode != CUPS_RASTER_READ || !iocb) return real(iocb, ctx, mode);
    auto own = std::make_unique<PwgRasterReader>(iocb, ctx, kMaxPageWidth);
    auto replay = std::make_unique<Replay>();
    if (own->ReadSync(replay->sync, &replay->got)) {
        auto* handle = reinterpret_cast<cups_raster_t*>(own.get());
        std::lock_guard lock(g_mutex);
        Handles()[handle].own = std::move(own);
        return handle;
    }
    replay->read = iocb;
    replay->ctx = ctx;
    cups_raster_t* handle = real(ReplayRead, replay.get(), mode);
    if (handle) {
        std::lock_guard lock(g_mutex);
        Handles()[handle].replay = std::move(replay);
    }
    return handle;
}

unsigned cupsRasterReadHeader2(cups_raster_t* r, cups_page_header2_t* h) {
    static auto* real = Real<unsigned(cups_raster_t*, cups_page_header2_t*)>("cupsRasterReadHeader2");
    PwgRasterReader* own = Own(r);
    t_ownHeader = own != nullptr;
    return own ? own->ReadHeader(h) : real(r, h);
}

unsigned cupsRasterReadHeader(cups_raster_t* r, cups_page_header_t* h) {
    static auto* real = Real<unsigned(cups_raster_t*, cups_page_header_t*)>("cupsRasterReadHeader");
    PwgRasterReader* own = Own(r);
    t_ownHeader = own != nullptr;
    if (!own) return real(r, h);
    cups_page_header2_t h2;
    const bool ok = own->ReadHeader(&h2);
    std::memcpy(h, &h2, sizeof *h);
    return ok;
}

unsigned cupsRasterReadPixels(cups_raster_t* r, unsigned char* p, unsigned len) {
    static auto* real = Real<unsigned(cups_raster_t*, unsigned char*, unsigned)>("cupsRasterReadPixels");
    PwgRasterReader* own = Own(r);
    if (!own) return real(r, p, len);
    return own->ReadPixels(p, len) ? len : 0;
}

// Our handles only read.
unsigned cupsRasterWriteHeader(cups_raster_t* r, cups_page_header_t* h) {
    static auto* real = Real<unsigned(cups_raster_t*, cups_page_header_t*)>("cupsRasterWriteHeader");
    return Own(r) ? 0 : real(r, h);
}

unsigned cupsRasterWriteHeader2(cups_raster_t* r, cups_page_header2_t* h) {
    static auto* real = Real<unsigned(cups_raster_t*, cups_page_header2_t*)>("cupsRasterWriteHeader2");
    return Own(r) ? 0 : real(r, h);
}

unsigned cupsRasterWritePixels(cups_raster_t* r, unsigned char* p, unsigned len) {
    static auto* real = Real<unsigned(cups_raster_t*, unsigned char*, unsigned)>("cupsRasterWritePixels");
    return Own(r) ? 0 : real(r, p, len);
}

void cupsRasterClose(cups_raster_t* r) {
    static auto* real = Real<void(cups_raster_t*)>("cupsRasterClose");
    Handle handle;
    {
        std::lock_guard lock(g_mutex);
        const auto it = Handles().find(r);
        if (it != Handles().end()) {
            handle = std::move(it->second);
            Handles().erase(it);
        }
    }
    if (!handle.own && r) real(r);
}

}  // extern "C"
