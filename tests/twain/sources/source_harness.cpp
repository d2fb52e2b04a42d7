#include "source_harness.h"

#include <cmath>
#include <cstring>
#include <ostream>

#include "platform/base/memory.h"
#include "drawgen/drawgen.h"

namespace {

LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

const char* WindowClass() {
    static const char* name = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = WindowProc;
        wc.lpszClassName = "TwainSourceTestParent";
        RegisterClass(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

template <typename T>
T ReadAt(const std::uint8_t* p, std::size_t offset) {
    T v{};
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

Container Parse(TW_UINT16 conType, HGLOBAL h) {
    Container c;
    c.conType = conType;
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return c;
    const std::size_t size = GlobalSize(h);
    c.itemType = ReadAt<TW_UINT16>(p, 0);
    const auto items = [&](std::size_t head, TW_UINT32 count) {
        const std::size_t itemSize = TwainItemSize(c.itemType);
        EXPECT_GE(size, head + itemSize * count) << "container too small for its items";
        for (TW_UINT32 i = 0; i < count && head + (i + 1) * itemSize <= size; ++i) {
            const std::uint8_t* at = p + head + i * itemSize;
            c.items.push_back(itemSize == 2   ? ReadAt<TW_UINT16>(at, 0)
                              : itemSize == 1 ? *at
                                              : ReadAt<TW_UINT32>(at, 0));
        }
    };
    switch (conType) {
        case TWON_ONEVALUE:
            EXPECT_GE(size, sizeof(TW_ONEVALUE));
            c.current = ReadAt<TW_UINT32>(p, offsetof(TW_ONEVALUE, Item));
            break;
        case TWON_RANGE:
            EXPECT_GE(size, sizeof(TW_RANGE));
            c.min = ReadAt<TW_UINT32>(p, offsetof(TW_RANGE, MinValue));
            c.max = ReadAt<TW_UINT32>(p, offsetof(TW_RANGE, MaxValue));
            c.step = ReadAt<TW_UINT32>(p, offsetof(TW_RANGE, StepSize));
            c.defaultValue = ReadAt<TW_UINT32>(p, offsetof(TW_RANGE, DefaultValue));
            c.current = ReadAt<TW_UINT32>(p, offsetof(TW_RANGE, CurrentValue));
            break;
        case TWON_ENUMERATION: {
            const auto count = ReadAt<TW_UINT32>(p, offsetof(TW_ENUMERATION, NumItems));
            const auto cur = ReadAt<TW_UINT32>(p, offsetof(TW_ENUMERATION, CurrentIndex));
            const auto def = ReadAt<TW_UINT32>(p, offsetof(TW_ENUMERATION, DefaultIndex));
            items(offsetof(TW_ENUMERATION, ItemList), count);
            EXPECT_LT(cur, c.items.size());
            EXPECT_LT(def, c.items.size());
            if (cur < c.items.size()) c.current = c.items[cur];
            if (def < c.items.size()) c.defaultValue = c.items[def];
            break;
        }
        case TWON_ARRAY:
            items(offsetof(TW_ARRAY, ItemList), ReadAt<TW_UINT32>(p, offsetof(TW_ARRAY, NumItems)));
            break;
        default:
            ADD_FAILURE() << "container type " << conType;
    }
    GlobalUnlock(h);
    return c;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Result& r) { return os << "{rc " << r.rc << ", cc " << r.cc << "}"; }

TW_UINT32 FixWord(double v) {
    const auto raw = static_cast<std::int32_t>(std::lround(v * 65536));
    return Fix32ToWord(TW_FIX32{static_cast<TW_INT16>(raw >> 16), static_cast<TW_UINT16>(raw & 0xFFFF)});
}

SourceSession::SourceSession(const char* moduleFile, const char* envName, const std::string& configText)
    : m_env(envName, (m_dir.path() + "/source.ini").c_str()) {
    WriteText(m_dir.File("source.ini"), configText);
    const std::string path = std::string(VYR_BINARY_DIR) + "/lib/twain_32/" + moduleFile;
    m_module = LoadLibrary(path.c_str());
    if (m_module == nullptr) ADD_FAILURE() << path << ": " << GetLastModuleError();
    m_entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(m_module, WORD{1}));
    EXPECT_EQ(reinterpret_cast<void*>(m_entry), GetProcAddress(m_module, "DS_Entry"));
    m_window = CreateWindowEx(0, WindowClass(), "parent", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    m_app.Id = 7;
    std::strcpy(m_app.ProductName, "source test");
}

SourceSession::~SourceSession() {
    if (m_entry != nullptr) {
        // Back to state 3 from wherever the test left the source.
        TW_PENDINGXFERS pending{};
        Raw(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        Disable();
        Close();
    }
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    DestroyWindow(m_window);
    if (m_module != nullptr) FreeLibrary(m_module);
}

TW_UINT16 SourceSession::Raw(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return m_entry != nullptr ? m_entry(&m_app, dg, dat, msg, data) : TWRC_FAILURE;
}

Result SourceSession::Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    Result r{Raw(dg, dat, msg, data), TWCC_SUCCESS};
    if (r.rc == TWRC_FAILURE) {
        TW_STATUS status{};
        EXPECT_EQ(Raw(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
        r.cc = status.ConditionCode;
    }
    return r;
}

TW_IDENTITY SourceSession::Identity() {
    TW_IDENTITY id{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_GET, &id), kOk);
    return id;
}

Result SourceSession::Open(TW_UINT32 id) {
    TW_IDENTITY identity{};
    identity.Id = id;
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity);
}

Result SourceSession::Close() {
    TW_IDENTITY identity{};
    return Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity);
}

Result SourceSession::Get(TW_UINT16 cap, Container* out, TW_UINT16 msg) {
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    const Result r = Call(DG_CONTROL, DAT_CAPABILITY, msg, &c);
    if (r.rc == TWRC_SUCCESS) {
        EXPECT_NE(V(c.hContainer), nullptr);
        if (out != nullptr && c.hContainer != nullptr) *out = Parse(c.ConType, c.hContainer);
    }
    if (c.hContainer != nullptr) GlobalFree(c.hContainer);
    return r;
}

Result SourceSession::Set(TW_UINT16 cap, TW_UINT16 itemType, TW_UINT32 word, TW_UINT16 conType) {
    HGLOBAL h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
    TW_ONEVALUE one{itemType, word};
    std::memcpy(GlobalLock(h), &one, sizeof one);
    GlobalUnlock(h);
    TW_CAPABILITY c{cap, conType, h};
    const Result r = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    GlobalFree(h);
    return r;
}

Result SourceSession::Reset(TW_UINT16 cap, Container* out) {
    TW_CAPABILITY c{cap, TWON_DONTCARE16, nullptr};
    const Result r = Call(DG_CONTROL, DAT_CAPABILITY, MSG_RESET, &c);
    if (r.rc == TWRC_SUCCESS && out != nullptr && c.hContainer != nullptr) *out = Parse(c.ConType, c.hContainer);
    if (c.hContainer != nullptr) GlobalFree(c.hContainer);
    return r;
}

TW_UINT32 SourceSession::Current(TW_UINT16 cap) {
    Container c;
    EXPECT_EQ(Get(cap, &c), kOk) << "capability " << cap;
    return c.current;
}

void SourceSession::SetUpTransfer() {
    ASSERT_EQ(Set(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), kOk);
    ASSERT_EQ(Set(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA), kOk);
    ASSERT_EQ(Set(ICAP_UNDEFINEDIMAGESIZE, TWTY_BOOL, 1), kOk);
}

Result SourceSession::Enable() {
    TW_USERINTERFACE ui{0, 0, reinterpret_cast<TW_HANDLE>(m_window)};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
}

Result SourceSession::Disable() {
    TW_USERINTERFACE ui{255, 0, reinterpret_cast<TW_HANDLE>(m_window)};
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
}

std::vector<TW_UINT16> SourceSession::Pump() {
    std::vector<TW_UINT16> events;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TW_EVENT event{&m, 0xFFFF};
        const TW_UINT16 rc = Raw(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (rc == TWRC_DSEVENT) {
            events.push_back(event.TWMessage);
        } else {
            EXPECT_EQ(rc, TWRC_NOTDSEVENT);
            EXPECT_EQ(V(event.TWMessage), MSG_NULL);
            DispatchMessage(&m);
        }
    }
    return events;
}

void SourceSession::ExpectXferReady() { EXPECT_EQ(Pump(), std::vector<TW_UINT16>{MSG_XFERREADY}); }

Result SourceSession::ImageInfo(TW_IMAGEINFO* info) { return Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info); }

Result SourceSession::SetupMemXfer(TW_SETUPMEMXFER* setup) {
    return Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, setup);
}

Result SourceSession::Block(std::vector<std::uint8_t>& buffer, TW_IMAGEMEMXFER* xfer, TW_UINT32 flags) {
    std::memset(xfer, 0, sizeof *xfer);
    xfer->Memory = {flags, static_cast<TW_UINT32>(buffer.size()), buffer.data()};
    return Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, xfer);
}

Result SourceSession::EndXfer(TW_UINT16* count) {
    TW_PENDINGXFERS pending{};
    const Result r = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (count != nullptr) *count = pending.Count;
    return r;
}

Result SourceSession::ResetXfers() {
    TW_PENDINGXFERS pending{};
    return Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

Page SourceSession::ReceivePage(std::size_t bufferBytes) {
    Page page;
    EXPECT_EQ(ImageInfo(&page.infoBefore), kOk);
    TW_SETUPMEMXFER setup{};
    EXPECT_EQ(SetupMemXfer(&setup), kOk);
    std::vector<std::uint8_t> buffer(bufferBytes != 0 ? bufferBytes : setup.Preferred);
    const std::size_t bpr = (static_cast<std::size_t>(page.infoBefore.ImageWidth) + 7) / 8;
    for (;;) {
        TW_IMAGEMEMXFER xfer{};
        const Result r = Block(buffer, &xfer);
        page.lastRc = r.rc;
        if (r.rc != TWRC_SUCCESS && r.rc != TWRC_XFERDONE) break;
        EXPECT_EQ(V(xfer.BytesPerRow), bpr);
        EXPECT_EQ(V(xfer.Columns), static_cast<TW_UINT32>(V(page.infoBefore.ImageWidth)));
        EXPECT_EQ(V(xfer.Compression), TWCP_NONE);
        EXPECT_EQ(V(xfer.YOffset) * bpr, page.rows.size()) << "blocks follow each other";
        EXPECT_EQ(V(xfer.BytesWritten), V(xfer.Rows) * bpr);
        EXPECT_GT(V(xfer.Rows), 0u) << "every block carries rows";
        EXPECT_LE(V(xfer.BytesWritten), buffer.size());
        page.blocks.push_back(xfer);
        page.rows.insert(page.rows.end(), buffer.begin(), buffer.begin() + xfer.BytesWritten);
        if (r.rc == TWRC_XFERDONE || page.blocks.size() > 100000) break;
    }
    EXPECT_EQ(ImageInfo(&page.infoAfter), kOk);
    return page;
}

std::vector<std::uint8_t> DrawgenRows(int width, int height, int dpi, std::uint32_t seed, int first, int count) {
    const drawgen::DrawingGenerator gen(drawgen::PageSpec{width, height, dpi, seed});
    std::vector<std::uint8_t> rows(gen.Stride() * static_cast<std::size_t>(count));
    gen.RenderRows(first, count, rows.data(), gen.Stride());
    return rows;
}
