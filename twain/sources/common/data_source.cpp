#include "twain/sources/common/data_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "platform/base/memory.h"
#include "platform/win/window.h"

namespace vyrds {

namespace {

void CopyStr32(TW_STR32& out, const std::string& text) {
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text.data(), std::min<std::size_t>(text.size(), 32));
}

constexpr TW_UINT16 kCustomBase = 0x8000;

bool InTransfer(int state) { return state == 6 || state == 7; }

}  // namespace

DataSource::DataSource(const char* eventMessageName) : m_events(eventMessageName) {}

DataSource::~DataSource() = default;

TW_UINT16 DataSource::Entry(TW_IDENTITY* /*origin*/, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    std::string detail;
    bool traced = true;
    Reply reply;
    try {
        reply = Dispatch(dg, dat, msg, data, detail, traced);
    } catch (const std::bad_alloc&) {
        reply = {TWRC_FAILURE, TWCC_LOWMEMORY};
    } catch (const std::exception& e) {
        Warn(e.what());
        reply = {TWRC_FAILURE, TWCC_BUMMER};
    }
    if (reply.rc == TWRC_FAILURE) {
        m_condition = reply.cc;
    } else if (dat != DAT_STATUS && dat != DAT_EVENT) {
        m_condition = TWCC_SUCCESS;
    }
    if (traced && m_trace.Active()) {
        std::string line = DataGroupName(dg) + " " + DataArgumentName(dat) + " " + MessageName(msg) + detail + " -> " +
                           ReturnCodeName(reply.rc);
        if (reply.rc == TWRC_FAILURE) line += " " + ConditionCodeName(reply.cc);
        m_trace.Line(line);
    }
    if (m_state == State::Loaded) m_trace.Close();
    return reply.rc;
}

DataSource::Reply DataSource::Dispatch(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, std::string& detail,
                                       bool& traced) {
    if (m_state == State::Loaded && dg == DG_CONTROL && dat == DAT_EVENT) {
        traced = false;
        return {TWRC_NOTDSEVENT};
    }
    if (m_state == State::Loaded && !(dg == DG_CONTROL && (dat == DAT_IDENTITY || dat == DAT_STATUS)))
        return {TWRC_FAILURE, TWCC_SEQERROR};
    if (dg == DG_CONTROL) {
        switch (dat) {
            case DAT_IDENTITY:
                return Identity(msg, data);
            case DAT_CAPABILITY:
                return Capability(msg, data, detail);
            case DAT_EVENT:
                return Event(msg, data, traced);
            case DAT_STATUS:
                return Status(msg, data);
            case DAT_USERINTERFACE:
                return UserInterface(msg, data);
            case DAT_PENDINGXFERS:
                return PendingXfers(msg, data);
            case DAT_SETUPMEMXFER:
                return SetupMemXfer(msg, data);
            case DAT_XFERGROUP:
                return XferGroup(msg, data);
            default:
                if (dat >= kCustomBase)
                    return m_state == State::Open ? Custom(dat, msg, data) : Reply{TWRC_FAILURE, TWCC_SEQERROR};
                break;
        }
    } else if (dg == DG_IMAGE) {
        switch (dat) {
            case DAT_IMAGEINFO:
                return ImageInfo(msg, data);
            case DAT_IMAGEMEMXFER:
                return ImageMemXfer(msg, data);
            case DAT_IMAGELAYOUT:
                return ImageLayout(msg, data);
            default:
                break;
        }
    }
    return {TWRC_FAILURE, TWCC_BADPROTOCOL};
}

DataSource::Reply DataSource::Identity(TW_UINT16 msg, TW_MEMREF data) {
    auto* id = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
        case MSG_GET:
            if (id == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
            if (m_state == State::Loaded && !SelectIdentity(true)) return {TWRC_FAILURE, TWCC_NODS};
            FillIdentity(*id);
            return {};
        case MSG_GETNEXT:
            if (id == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
            if (m_state != State::Loaded || !SelectIdentity(false)) return {TWRC_ENDOFLIST};
            FillIdentity(*id);
            return {};
        case MSG_OPENDS:
            return Open(id);
        case MSG_CLOSEDS:
            return Close();
        default:
            return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    }
}

void DataSource::FillIdentity(TW_IDENTITY& id) const {
    // Before the open, the manager asks who we are: the product name may
    // come from the configuration.
    const SourceIdentity who =
        m_state == State::Loaded ? Identity(LoadSourceConfig(ConfigEnvName(), ConfigFileName())) : Identity(m_config);
    if (m_state != State::Loaded) id.Id = m_id;
    id.Version.MajorNum = who.majorNum;
    id.Version.MinorNum = who.minorNum;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    CopyStr32(id.Version.Info, who.versionInfo);
    id.ProtocolMajor = TWON_PROTOCOLMAJOR;
    id.ProtocolMinor = TWON_PROTOCOLMINOR;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    CopyStr32(id.Manufacturer, who.manufacturer);
    CopyStr32(id.ProductFamily, who.productFamily);
    CopyStr32(id.ProductName, who.productName);
}

DataSource::Reply DataSource::Open(TW_IDENTITY* identity) {
    if (m_state != State::Loaded) return {TWRC_FAILURE, TWCC_MAXCONNECTIONS};
    if (identity == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    SourceConfig config = LoadSourceConfig(ConfigEnvName(), ConfigFileName());
    std::string error;
    std::vector<std::string> files;
    if (!config.pagesFolder.empty() && !ListPageFiles(config.pagesFolder, files, error)) {
        Warn(error);
        return {TWRC_FAILURE, TWCC_OPERATIONERROR};
    }
    if (!OpenDevice(*identity, error)) {
        Warn(error);
        return {TWRC_FAILURE, OpenFailure()};
    }
    if (!Configure(config, error)) {
        const TW_UINT16 condition = OpenFailure();
        CloseDevice();
        Warn((config.path.empty() ? std::string("configuration") : config.path) + ": " + error);
        return {TWRC_FAILURE, condition};
    }
    m_config = std::move(config);
    m_files = std::move(files);

    DefineStandardCapabilities();
    DefineCapabilities(m_caps);
    m_caps.DefineSupportedCaps();
    m_refused.clear();
    for (const std::string& name : m_config.faults.refuseCaps) {
        if (const CapabilityDef* def = m_caps.FindByName(name)) {
            m_refused.insert(def->cap);
            continue;
        }
        char* end = nullptr;
        const unsigned long cap = name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')
                                      ? std::strtoul(name.c_str() + 2, &end, 16)
                                      : 0;
        if (end != nullptr && *end == '\0' && cap <= 0xFFFF) {
            m_refused.insert(static_cast<TW_UINT16>(cap));
        } else {
            Warn("RefuseCap: unknown capability " + name);
        }
    }

    m_id = identity->Id;
    m_state = State::Open;
    FillIdentity(*identity);
    m_sheetsFed = 0;
    m_pending = 0;
    m_page = Page{};
    m_trace.Open(m_config.traceFile);
    // A test that reads the trace must learn why it stays empty.
    if (!m_config.traceFile.empty() && !m_trace.Active())
        Warn("Trace: cannot open " + m_config.traceFile + ": " + std::strerror(errno));
    return {};
}

void DataSource::DefineStandardCapabilities() {
    m_caps.Clear();
    CapabilityDef count = OneValueRange(CAP_XFERCOUNT, "CAP_XFERCOUNT", TWTY_INT16, {1, 32767, 1}, -1);
    count.items = {-1};  // as many as the feeder holds
    m_caps.Define(std::move(count));
    m_caps.Define(Enumeration(ICAP_PIXELTYPE, "ICAP_PIXELTYPE", TWTY_UINT16, {TWPT_BW}, TWPT_BW));
    m_caps.Define(Enumeration(ICAP_UNITS, "ICAP_UNITS", TWTY_UINT16, {TWUN_INCHES}, TWUN_INCHES));
    // Native transfers are listed as the standard asks; only memory
    // transfers are served.
    m_caps.Define(Enumeration(ICAP_XFERMECH, "ICAP_XFERMECH", TWTY_UINT16, {TWSX_NATIVE, TWSX_MEMORY}, TWSX_NATIVE));
    m_caps.Define(OneValueList(ICAP_PIXELFLAVOR, "ICAP_PIXELFLAVOR", TWTY_UINT16, {TWPF_CHOCOLATE, TWPF_VANILLA},
                               TWPF_CHOCOLATE));
    m_caps.Define(OneValueList(ICAP_BITDEPTH, "ICAP_BITDEPTH", TWTY_UINT16, {1}, 1));
    m_caps.Define(OneValueBool(ICAP_UNDEFINEDIMAGESIZE, "ICAP_UNDEFINEDIMAGESIZE", false));
}

DataSource::Reply DataSource::Close() {
    if (m_state != State::Open) return {TWRC_FAILURE, TWCC_SEQERROR};
    m_events.Cancel();
    m_page = Page{};
    CloseDevice();
    m_state = State::Loaded;
    return {};
}

std::string DataSource::CapName(TW_UINT16 cap) const {
    if (const CapabilityDef* def = m_caps.Find(cap)) return def->name;
    std::string name = StandardCapabilityName(cap);
    return name.empty() ? HexName(cap) : name;
}

bool DataSource::Refused(TW_UINT16 cap) const { return m_refused.count(cap) != 0; }

DataSource::Reply DataSource::Capability(TW_UINT16 msg, TW_MEMREF data, std::string& detail) {
    auto* c = static_cast<TW_CAPABILITY*>(data);
    if (c == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    detail = " " + CapName(c->Cap);
    const CapabilityDef* def = m_caps.Find(c->Cap);
    const auto answer = [&](CapValue value) -> Reply {
        HGLOBAL h = m_caps.BuildContainer(*def, value);
        if (h == nullptr) return {TWRC_FAILURE, TWCC_LOWMEMORY};
        c->ConType = def->conType;
        c->hContainer = h;
        return {};
    };
    switch (msg) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
            if (def == nullptr || Refused(c->Cap)) return {TWRC_FAILURE, TWCC_BADCAP};
            return answer(msg == MSG_GETDEFAULT ? def->powerOn : m_caps.Current(c->Cap));
        case MSG_SET: {
            const auto one = c->ConType == TWON_ONEVALUE ? ReadOneValue(c->hContainer) : std::nullopt;
            if (one) {
                detail += " " + ContainerName(TWON_ONEVALUE) + " " + ItemTypeName(one->ItemType) + " " +
                          FormatItem(one->ItemType, one->Item);
            }
            if (def == nullptr) return {TWRC_FAILURE, TWCC_BADCAP};
            if (m_state != State::Open) return {TWRC_FAILURE, TWCC_SEQERROR};
            if (def->readOnly) return {TWRC_FAILURE, TWCC_BADCAP};
            if (Refused(c->Cap) || !one) return {TWRC_FAILURE, TWCC_BADVALUE};
            const auto value = ConvertItem(*def, one->ItemType, one->Item);
            if (!value || !def->Accepts(*value)) return {TWRC_FAILURE, TWCC_BADVALUE};
            m_caps.SetCurrent(c->Cap, *value);
            AfterSet(c->Cap, *value);
            return {};
        }
        case MSG_RESET:
            if (def == nullptr) return {TWRC_FAILURE, TWCC_BADCAP};
            if (m_state != State::Open) return {TWRC_FAILURE, TWCC_SEQERROR};
            if (def->readOnly) return {TWRC_FAILURE, TWCC_BADCAP};
            if (Refused(c->Cap)) return {TWRC_FAILURE, TWCC_BADVALUE};
            m_caps.Reset(c->Cap);
            AfterSet(c->Cap, def->powerOn);
            return answer(def->powerOn);
        default:
            return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    }
}

bool DataSource::SetFromScanner(TW_UINT16 cap, CapValue value) {
    const CapabilityDef* def = m_caps.Find(cap);
    if (def == nullptr || def->readOnly || !def->Accepts(value)) return false;
    m_caps.SetCurrent(cap, value);
    AfterSet(cap, value);
    return true;
}

DataSource::Reply DataSource::Status(TW_UINT16 msg, TW_MEMREF data) {
    if (msg != MSG_GET) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    auto* status = static_cast<TW_STATUS*>(data);
    if (status == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    status->ConditionCode = m_condition;
    status->Reserved = 0;
    m_condition = TWCC_SUCCESS;
    return {};
}

int DataSource::SheetsLeft() {
    const int inFeeder =
        m_files.empty() ? m_config.sheets : std::min(m_config.sheets, static_cast<int>(m_files.size()));
    return std::max(0, inFeeder - m_sheetsFed);
}

DataSource::Reply DataSource::UserInterface(TW_UINT16 msg, TW_MEMREF data) {
    switch (msg) {
        case MSG_ENABLEDS: {
            if (m_state != State::Open) return {TWRC_FAILURE, TWCC_SEQERROR};
            const auto* ui = static_cast<const TW_USERINTERFACE*>(data);
            if (ui == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
            // The parent receives our events; without one nobody would hear them.
            HWND parent = reinterpret_cast<HWND>(ui->hParent);
            if (!IsWindow(parent)) return {TWRC_FAILURE, TWCC_BADVALUE};
            m_parent = parent;
            m_state = State::Enabled;
            AtEnable();
            const int left = SheetsAtEnable();
            if (left > 0) {
                const CapValue count = m_caps.Current(CAP_XFERCOUNT);
                m_pending = count < 0 ? -1 : std::min(static_cast<int>(count), left);
                m_events.Schedule(m_parent, MSG_XFERREADY, m_config.realTime ? StartDelayMs() : 0);
            } else {
                m_pending = 0;
                if (m_config.closeRequestWhenEmpty || EmptyForGood())
                    m_events.Schedule(m_parent, MSG_CLOSEDSREQ, m_config.realTime ? EmptyWaitMs() : 0);
            }
            return {};
        }
        case MSG_DISABLEDS:
            if (m_state == State::Open) return {TWRC_FAILURE, TWCC_SEQERROR};
            if (m_config.faults.failDisable) return {TWRC_FAILURE, TWCC_BUMMER};
            // An application that gives up on a failed page disables at once:
            // the transfers end here as MSG_RESET would end them.
            AbandonTransfers();
            m_events.Cancel();
            m_state = State::Open;
            return {};
        default:
            return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    }
}

DataSource::Reply DataSource::Event(TW_UINT16 msg, TW_MEMREF data, bool& traced) {
    auto* event = static_cast<TW_EVENT*>(data);
    if (msg != MSG_PROCESSEVENT) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    if (event == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    event->TWMessage = MSG_NULL;
    const auto* message = static_cast<const MSG*>(event->pEvent);
    if (message == nullptr || message->message != m_events.Message()) {
        traced = false;
        return {TWRC_NOTDSEVENT};
    }
    // Ours, even when it is one we have withdrawn since.
    const auto what = m_events.Take(*message);
    if (what == MSG_XFERREADY && m_state == State::Enabled && SheetsLeft() == 0) {
        // The feeder turned out empty when it was asked: nothing to transfer.
        m_pending = 0;
        if (m_config.closeRequestWhenEmpty || EmptyForGood()) event->TWMessage = MSG_CLOSEDSREQ;
    } else if (what == MSG_XFERREADY && m_state == State::Enabled) {
        PreparePage();
        m_state = State::Ready;
        event->TWMessage = MSG_XFERREADY;
    } else if (what == MSG_CLOSEDSREQ) {
        event->TWMessage = MSG_CLOSEDSREQ;
    }
    return {TWRC_DSEVENT};
}

std::unique_ptr<Document> DataSource::FeedSheet(const ScanSettings& s, std::string& jam) {
    if (m_files.empty()) {
        const int width = s.windowWidth.value_or(s.documentWidth);
        const int length = s.windowLength.value_or(s.documentLength);
        return MakeGeneratedDocument(
            drawgen::PageSpec{width, length, s.dpi, m_config.seed + static_cast<std::uint32_t>(m_sheetsFed)});
    }
    const std::string& file = m_files[static_cast<std::size_t>(m_sheetsFed)];
    std::string error;
    std::unique_ptr<Document> doc = OpenImageDocument(file, error);
    if (!doc) jam = file + ": " + error;
    return doc;
}

void DataSource::PreparePage() {
    m_page = Page{};
    AtPageBoundary();
    const ScanSettings s = Settings();
    std::unique_ptr<Document> doc = FeedSheet(s, m_page.jam);
    if (!doc) {
        Warn(m_page.jam);
        return;
    }
    PageLayout layout;
    layout.width = s.windowWidth.value_or(doc->Width());
    layout.length = s.synchro ? doc->Height() : s.windowLength.value_or(doc->Height());
    layout.mirror = s.mirror;
    layout.invert = s.reverse != (m_caps.Current(ICAP_PIXELFLAVOR) == TWPF_CHOCOLATE);
    m_page.dpi = s.dpi;
    m_page.length = layout.length;
    // A document of open length is told as such, whatever the application asked.
    m_page.lengthKnown = layout.length >= 0 && !(s.synchro && m_caps.Current(ICAP_UNDEFINEDIMAGESIZE) != 0);
    m_page.renderer = std::make_unique<PageRenderer>(std::move(doc), layout);
}

void DataSource::FinishSheet() {
    ++m_sheetsFed;
    m_page = Page{};
    AtPageBoundary();
}

void DataSource::AbandonTransfers() {
    // A sheet whose transfer began has gone through the scanner; one that
    // was only ready stays in the feeder.
    if (m_state == State::Transferring) FinishSheet();
    m_page = Page{};
    m_pending = 0;
}

int DataSource::PendingAfterSheet() {
    // After the last transfer asked for the feeder is not asked for another
    // sheet: a real one would pull it in.
    if (m_pending == 1 || SheetsLeft() == 0) return 0;
    return m_pending < 0 ? -1 : std::max(0, m_pending - 1);
}

DataSource::Reply DataSource::PendingXfers(TW_UINT16 msg, TW_MEMREF data) {
    auto* pending = static_cast<TW_PENDINGXFERS*>(data);
    if (pending == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    const bool inTransfer = InTransfer(static_cast<int>(m_state));
    switch (msg) {
        case MSG_GET:
            pending->Count = static_cast<TW_UINT16>(m_pending);
            return {};
        case MSG_ENDXFER:
            if (!inTransfer) return {TWRC_FAILURE, TWCC_SEQERROR};
            FinishSheet();
            m_pending = PendingAfterSheet();
            if (m_pending != 0) {
                // The next sheet follows at once, without another event.
                PreparePage();
                m_state = State::Ready;
            } else {
                m_state = State::Enabled;
                if (EmptyForGood()) m_events.Schedule(m_parent, MSG_CLOSEDSREQ, 0);
            }
            pending->Count = static_cast<TW_UINT16>(m_pending);
            return {};
        case MSG_RESET:
            if (!inTransfer) return {TWRC_FAILURE, TWCC_SEQERROR};
            AbandonTransfers();
            m_state = State::Enabled;
            pending->Count = 0;
            return {};
        default:
            return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    }
}

std::size_t DataSource::MinBufferBytes() const { return m_page.renderer ? m_page.renderer->BytesPerRow() : 1; }

DataSource::Reply DataSource::SetupMemXfer(TW_UINT16 msg, TW_MEMREF data) {
    if (msg != MSG_GET) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    if (!InTransfer(static_cast<int>(m_state))) return {TWRC_FAILURE, TWCC_SEQERROR};
    auto* setup = static_cast<TW_SETUPMEMXFER*>(data);
    if (setup == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    if (m_config.faults.failSetupMemXfer) return {TWRC_FAILURE, TWCC_BUMMER};
    if (!m_page.renderer) return SheetFailure();
    const std::size_t bpr = m_page.renderer->BytesPerRow();
    setup->MinBufSize = static_cast<TW_UINT32>(MinBufferBytes());
    setup->Preferred = static_cast<TW_UINT32>(std::max<std::size_t>(1, kPreferredBufferBytes / bpr) * bpr);
    setup->MaxBufSize = static_cast<TW_UINT32>(std::max<std::size_t>(1, kMaxBufferBytes / bpr) * bpr);
    return {};
}

DataSource::Reply DataSource::XferGroup(TW_UINT16 msg, TW_MEMREF data) {
    if (msg != MSG_GET) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    auto* group = static_cast<TW_UINT32*>(data);
    if (group == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    *group = DG_IMAGE;
    return {};
}

DataSource::Reply DataSource::ImageInfo(TW_UINT16 msg, TW_MEMREF data) {
    if (msg != MSG_GET) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    if (!InTransfer(static_cast<int>(m_state))) return {TWRC_FAILURE, TWCC_SEQERROR};
    auto* info = static_cast<TW_IMAGEINFO*>(data);
    if (info == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    ++m_page.imageInfoCalls;
    const FaultConfig& faults = m_config.faults;
    if (faults.failImageInfo || (faults.failSecondImageInfo && m_page.imageInfoCalls == 2))
        return {TWRC_FAILURE, TWCC_BUMMER};
    if (!m_page.renderer) return SheetFailure();
    std::memset(info, 0, sizeof *info);
    const TW_FIX32 dpi{static_cast<TW_INT16>(m_page.dpi), 0};
    info->XResolution = dpi;
    info->YResolution = dpi;
    info->ImageWidth = m_page.renderer->Layout().width;
    info->ImageLength = m_page.lengthKnown || m_page.done ? m_page.length : -1;
    info->SamplesPerPixel = 1;
    info->BitsPerSample[0] = 1;
    info->BitsPerPixel = 1;
    info->Planar = 0;
    info->PixelType = TWPT_BW;
    info->Compression = TWCP_NONE;
    return {};
}

void DataSource::DelayFeed(const Page& page) const {
    if (m_config.feedSpeed <= 0) return;
    // Rows leave the scanner at the feed speed, counted from the page's start.
    const double seconds = page.rowsSent / (page.dpi * m_config.feedSpeed);
    std::this_thread::sleep_until(page.startTime + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(seconds)));
}

DataSource::Reply DataSource::ImageMemXfer(TW_UINT16 msg, TW_MEMREF data) {
    if (msg != MSG_GET) return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    if (!InTransfer(static_cast<int>(m_state))) return {TWRC_FAILURE, TWCC_SEQERROR};
    if (m_caps.Current(ICAP_XFERMECH) != TWSX_MEMORY) return {TWRC_FAILURE, TWCC_SEQERROR};
    auto* xfer = static_cast<TW_IMAGEMEMXFER*>(data);
    if (xfer == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};
    Page& page = m_page;
    if (page.done || page.cancelled) return {TWRC_FAILURE, TWCC_SEQERROR};
    if (page.failed) return {TWRC_FAILURE, TWCC_BUMMER};
    if (!page.renderer) return SheetFailure();

    const std::size_t bpr = page.renderer->BytesPerRow();
    const TW_MEMORY memory = xfer->Memory;
    if (!(memory.Flags & TWMF_APPOWNS) || memory.TheMem == nullptr || memory.Length < bpr ||
        memory.Length < MinBufferBytes())
        return {TWRC_FAILURE, TWCC_BADVALUE};
    std::uint8_t* buffer = nullptr;
    HGLOBAL handle = nullptr;
    if (memory.Flags & TWMF_HANDLE) {
        handle = static_cast<HGLOBAL>(memory.TheMem);
        if (GlobalSize(handle) < memory.Length) return {TWRC_FAILURE, TWCC_BADVALUE};
        buffer = static_cast<std::uint8_t*>(GlobalLock(handle));
    } else if (memory.Flags & TWMF_POINTER) {
        buffer = static_cast<std::uint8_t*>(memory.TheMem);
    }
    if (buffer == nullptr) return {TWRC_FAILURE, TWCC_BADVALUE};

    const FaultConfig& faults = m_config.faults;
    m_state = State::Transferring;
    xfer->Compression = TWCP_NONE;
    xfer->BytesPerRow = static_cast<TW_UINT32>(bpr);
    xfer->Columns = static_cast<TW_UINT32>(page.renderer->Layout().width);
    xfer->XOffset = 0;
    xfer->YOffset = static_cast<TW_UINT32>(page.rowsSent);
    xfer->Rows = 0;
    xfer->BytesWritten = 0;
    Reply reply;
    if (faults.cancelAfterBlocks && page.blocks == *faults.cancelAfterBlocks) {
        page.cancelled = true;
        reply = {TWRC_CANCEL};
    } else if (faults.failAfterBlocks && page.blocks == *faults.failAfterBlocks) {
        page.failed = true;
        reply = {TWRC_FAILURE, TWCC_BUMMER};
    } else {
        const std::size_t fit = std::min<std::size_t>(memory.Length, kMaxBufferBytes) / bpr;
        if (!page.started) {
            page.started = true;
            page.startTime = std::chrono::steady_clock::now();
        }
        const int rows = DeliverRows(static_cast<int>(std::max<std::size_t>(fit, 1)), buffer);
        if (rows < 0) {
            page.failed = true;
            reply = SheetFailure();
            // A cancel from the device ends the page as the application's would.
            if (reply.rc == TWRC_CANCEL) page.cancelled = true;
        } else {
            xfer->Rows = static_cast<TW_UINT32>(rows);
            xfer->BytesWritten = static_cast<TW_UINT32>(rows * bpr);
            page.rowsSent += rows;
            ++page.blocks;
            DelayFeed(page);
            const bool ended = page.length < 0 ? page.renderer->Ended() : page.rowsSent == page.length;
            if (ended) {
                page.length = page.rowsSent;
                page.done = true;
                reply = {TWRC_XFERDONE};
            }
        }
    }
    if (handle != nullptr) GlobalUnlock(handle);
    return reply;
}

int DataSource::DeliverRows(int fit, std::uint8_t* buffer) {
    Page& page = m_page;
    std::string error;
    int rows = 0;
    if (page.length < 0) {
        rows = page.renderer->RenderAvailable(page.rowsSent, fit, buffer, error);
    } else if (page.renderer->AsDocument()) {
        // A device's frame may come slower than a block fills: what came goes.
        rows = page.renderer->RenderAvailable(page.rowsSent, std::min(fit, page.length - page.rowsSent), buffer, error);
    } else {
        rows = std::min(fit, page.length - page.rowsSent);
        if (!page.renderer->Render(page.rowsSent, rows, buffer, error)) rows = -1;
    }
    if (rows < 0) Warn(error);
    return rows;
}

void DataSource::Warn(const std::string& text) const { std::fprintf(stderr, "%s: %s\n", ModuleName(), text.c_str()); }

}  // namespace vyrds
