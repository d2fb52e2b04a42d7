// A SANE backend for what SANE's own test backend cannot do: a device that
// answers sane_read with SANE_STATUS_GOOD and no bytes, for a while after
// each start or for ever, a feeder of a few sheets that empties for good
// or jams at a chosen sheet, duplex, and a page of open length. SANE's dll backend loads it as
// libsane-vyrfake.so.1 when dll.conf names "vyrfake" and LD_LIBRARY_PATH
// holds its folder. Written from the backend's side of the API: it knows
// nothing of the bridge that drives it.
//
// VYRFAKE_EMPTY_MS  how long after sane_start the reads come back empty
//                   (milliseconds; negative: for ever)
// VYRFAKE_LOG       a file that gets "start N" at each sane_start of a frame
//                   (N from 1), "empty reads N" at each sane_cancel and
//                   "threshold N" when the threshold is set
// VYRFAKE_JAM       K: the start of the K-th frame answers SANE_STATUS_JAMMED
// VYRFAKE_SHEETS    N: the feeder holds N sheets, and once they are scanned
//                   a start answers SANE_STATUS_NO_DOCS (no refill)
// VYRFAKE_OPEN_LENGTH 1: frames announce lines -1 (the length is known at
//                   the end only)
// VYRFAKE_BUSY      1: sane_open answers SANE_STATUS_DEVICE_BUSY (another
//                   program holds the device)
// VYRFAKE_LINE_MS   a slow device: each read waits this long and brings one
//                   line at most, logged as "line N"; a sane_cancel during
//                   a frame is logged as "cancel at line N" (the lines sent
//                   before it)
//
// The one device, vyrfake:0 to the front end, has a resolution option
// (50..600 dpi), a source option (Flatbed, ADF, ADF Duplex: two frames,
// front and back, per sheet) and a threshold (0..100 %), and scans a frame of 1-bit gray one inch wide
// and half an inch long: its first line holds the frame's number (from 1)
// in every byte, then black bands of 8 lines every 16.
#include <sane/sane.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

enum Option { kOptionCount, kResolution, kSource, kThreshold, kOptions };

SANE_Range g_resolutionRange{50, 600, 0};
SANE_Range g_thresholdRange{0, 100, 1};
constexpr SANE_Int kSourceSize = 16;
SANE_String_Const g_sources[] = {"Flatbed", "ADF", "ADF Duplex", nullptr};
constexpr int kDuplex = 2;
// Frames started in this process: the feeder does not refill at an open.
int g_frames = 0;
SANE_Option_Descriptor g_options[kOptions];
SANE_Device g_device{"0",  // SANE's dll backend shows it as vyrfake:0
                     "Fake", "empty-reader", "virtual device"};
const SANE_Device* g_devices[] = {&g_device, nullptr};

struct FakeDevice {
    bool open = false;
    bool scanning = false;
    SANE_Word resolution = 100;
    SANE_Word threshold = 50;
    int source = 0;  // in g_sources
    Clock::time_point started;
    long long sent = 0;
    long long emptyReads = 0;
    int frame = 0;  // the number its first line shows
} g_fake;

long long EnvNumber(const char* name, long long otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoll(v) : otherwise;
}

long long EmptyMs() { return EnvNumber("VYRFAKE_EMPTY_MS", 0); }
long long LineMs() { return EnvNumber("VYRFAKE_LINE_MS", 0); }

SANE_Int FrameLines() { return g_fake.resolution / 2; }

SANE_Parameters Parameters() {
    SANE_Parameters p{};
    p.format = SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    p.depth = 1;
    p.pixels_per_line = g_fake.resolution;
    p.bytes_per_line = (g_fake.resolution + 7) / 8;
    p.lines = EnvNumber("VYRFAKE_OPEN_LENGTH", 0) == 1 ? -1 : FrameLines();
    return p;
}

void Log(const char* what, long long n) {
    const char* path = std::getenv("VYRFAKE_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %lld\n", what, n);
        std::fclose(f);
    }
}

void EndFrame() {
    if (g_fake.scanning) Log("empty reads", g_fake.emptyReads);
    g_fake.scanning = false;
}

SANE_Option_Descriptor IntOption(const char* name, const char* title, SANE_Unit unit, SANE_Int cap,
                                 const SANE_Range* range = nullptr) {
    SANE_Option_Descriptor d{};
    d.name = name;
    d.title = title;
    d.desc = title;
    d.type = SANE_TYPE_INT;
    d.unit = unit;
    d.size = sizeof(SANE_Word);
    d.cap = cap;
    d.constraint_type = range != nullptr ? SANE_CONSTRAINT_RANGE : SANE_CONSTRAINT_NONE;
    d.constraint.range = range;
    return d;
}

}  // namespace

extern "C" {

SANE_Status sane_vyrfake_init(SANE_Int* version, SANE_Auth_Callback /*authorize*/) {
    if (version != nullptr) *version = SANE_VERSION_CODE(1, 0, 0);
    // The option names as SANE's front ends know them.
    g_options[kOptionCount] = IntOption("", "Number of options", SANE_UNIT_NONE, SANE_CAP_SOFT_DETECT);
    g_options[kResolution] = IntOption("resolution", "Scan resolution", SANE_UNIT_DPI,
                                       SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, &g_resolutionRange);
    SANE_Option_Descriptor& source = g_options[kSource];
    source = IntOption("source", "Scan source", SANE_UNIT_NONE, SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
    source.type = SANE_TYPE_STRING;
    source.size = kSourceSize;
    source.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    source.constraint.string_list = g_sources;
    g_options[kThreshold] = IntOption("threshold", "Threshold", SANE_UNIT_PERCENT,
                                      SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT, &g_thresholdRange);
    return SANE_STATUS_GOOD;
}

void sane_vyrfake_exit() {}

SANE_Status sane_vyrfake_get_devices(const SANE_Device*** list, SANE_Bool /*localOnly*/) {
    *list = g_devices;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyrfake_open(SANE_String_Const name, SANE_Handle* handle) {
    if (g_fake.open || (name[0] != '\0' && std::strcmp(name, g_device.name) != 0)) return SANE_STATUS_INVAL;
    if (const char* busy = std::getenv("VYRFAKE_BUSY"); busy != nullptr && std::strcmp(busy, "1") == 0)
        return SANE_STATUS_DEVICE_BUSY;
    g_fake = FakeDevice{};
    g_fake.open = true;
    *handle = &g_fake;
    return SANE_STATUS_GOOD;
}

void sane_vyrfake_close(SANE_Handle /*handle*/) { g_fake.open = false; }

const SANE_Option_Descriptor* sane_vyrfake_get_option_descriptor(SANE_Handle /*handle*/, SANE_Int option) {
    return option >= 0 && option < kOptions ? &g_options[option] : nullptr;
}

SANE_Status sane_vyrfake_control_option(SANE_Handle /*handle*/, SANE_Int option, SANE_Action action, void* value,
                                        SANE_Int* info) {
    if (info != nullptr) *info = 0;
    if (g_fake.scanning) return SANE_STATUS_DEVICE_BUSY;
    auto* word = static_cast<SANE_Word*>(value);
    if (option == kOptionCount && action == SANE_ACTION_GET_VALUE) {
        *word = kOptions;
        return SANE_STATUS_GOOD;
    }
    if (option == kSource) {
        auto* text = static_cast<char*>(value);
        if (action == SANE_ACTION_GET_VALUE) {
            std::snprintf(text, kSourceSize, "%s", g_sources[g_fake.source]);
            return SANE_STATUS_GOOD;
        }
        for (int i = 0; action == SANE_ACTION_SET_VALUE && g_sources[i] != nullptr; ++i)
            if (std::strncmp(text, g_sources[i], kSourceSize) == 0) {
                g_fake.source = i;
                return SANE_STATUS_GOOD;
            }
        return SANE_STATUS_INVAL;
    }
    if (option == kThreshold) {
        if (action == SANE_ACTION_GET_VALUE) {
            *word = g_fake.threshold;
            return SANE_STATUS_GOOD;
        }
        if (action != SANE_ACTION_SET_VALUE || *word < g_thresholdRange.min || *word > g_thresholdRange.max)
            return SANE_STATUS_INVAL;
        g_fake.threshold = *word;
        Log("threshold", *word);
        return SANE_STATUS_GOOD;
    }
    if (option != kResolution) return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        *word = g_fake.resolution;
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE) return SANE_STATUS_INVAL;
    g_fake.resolution = std::clamp(*word, g_resolutionRange.min, g_resolutionRange.max);
    if (info != nullptr) *info = SANE_INFO_RELOAD_PARAMS | (g_fake.resolution != *word ? SANE_INFO_INEXACT : 0);
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyrfake_get_parameters(SANE_Handle /*handle*/, SANE_Parameters* params) {
    *params = Parameters();
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyrfake_start(SANE_Handle /*handle*/) {
    if (g_fake.scanning) return SANE_STATUS_DEVICE_BUSY;
    const bool feeder = g_fake.source != 0;
    const int framesPerSheet = g_fake.source == kDuplex ? 2 : 1;
    // A sheet's back needs no sheet of its own.
    if (feeder && g_frames % framesPerSheet == 0 && g_frames / framesPerSheet >= EnvNumber("VYRFAKE_SHEETS", 1 << 30)) {
        Log("no docs", g_frames + 1);
        return SANE_STATUS_NO_DOCS;
    }
    ++g_frames;
    Log("start", g_frames);
    if (EnvNumber("VYRFAKE_JAM", 0) == g_frames) return SANE_STATUS_JAMMED;
    g_fake.frame = g_frames;
    g_fake.scanning = true;
    g_fake.started = Clock::now();
    g_fake.sent = 0;
    g_fake.emptyReads = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_vyrfake_read(SANE_Handle /*handle*/, SANE_Byte* data, SANE_Int maxLength, SANE_Int* length) {
    *length = 0;
    if (!g_fake.scanning) return SANE_STATUS_CANCELLED;
    const long long emptyMs = EmptyMs();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_fake.started).count();
    if (emptyMs < 0 || since < emptyMs) {
        ++g_fake.emptyReads;
        return SANE_STATUS_GOOD;
    }
    const SANE_Parameters p = Parameters();
    const long long total = static_cast<long long>(p.bytes_per_line) * FrameLines();
    if (g_fake.sent >= total) {
        // The frame is over; a feeder's next one starts without a cancel.
        EndFrame();
        return SANE_STATUS_EOF;
    }
    SANE_Int n = static_cast<SANE_Int>(std::min<long long>(maxLength, total - g_fake.sent));
    if (const long long lineMs = LineMs(); lineMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(lineMs));
        n = std::min<SANE_Int>(n, p.bytes_per_line);
        Log("line", g_fake.sent / p.bytes_per_line + 1);
    }
    for (SANE_Int i = 0; i < n; ++i) {
        const long long line = (g_fake.sent + i) / p.bytes_per_line;
        data[i] = line == 0 ? static_cast<SANE_Byte>(g_fake.frame) : (line / 8) % 2 == 0 ? 0xFF : 0x00;
    }
    g_fake.sent += n;
    *length = n;
    return SANE_STATUS_GOOD;
}

void sane_vyrfake_cancel(SANE_Handle /*handle*/) {
    if (g_fake.scanning) Log("cancel at line", g_fake.sent / Parameters().bytes_per_line);
    EndFrame();
}

SANE_Status sane_vyrfake_set_io_mode(SANE_Handle /*handle*/, SANE_Bool nonBlocking) {
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_vyrfake_get_select_fd(SANE_Handle /*handle*/, SANE_Int* /*fd*/) { return SANE_STATUS_UNSUPPORTED; }

}  // extern "C"
