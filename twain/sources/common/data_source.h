// The engine of our simulated data sources: the TWAIN 1.x source states
// (3 loaded, 4 open, 5 enabled, 6 transfer ready, 7 transferring), the
// control triplets of a source, capability negotiation over a capability
// store, the transfer-ready event, and buffered memory transfer of pages
// from a simulated sheet feeder. A source supplies its identity, its
// capabilities and how its settings shape a page.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "twain/sources/common/capability.h"
#include "twain/sources/common/event_poster.h"
#include "twain/sources/common/page_document.h"
#include "twain/sources/common/source_config.h"
#include "twain/sources/common/trace.h"
#include "twain/twain_protocol.h"

namespace vyrds {

struct SourceIdentity {
    std::string manufacturer;
    std::string productFamily;
    std::string productName;
    std::string versionInfo;
    TW_UINT16 majorNum = 1;
    TW_UINT16 minorNum = 0;
};

// What the current settings make of the next sheet.
struct ScanSettings {
    int dpi = 200;
    // The selected size in pixels; nothing means the document's own.
    std::optional<int> windowWidth;
    std::optional<int> windowLength;
    // A generated sheet's size where the selection leaves it open.
    int documentWidth = 1;
    int documentLength = 1;
    bool synchro = false;  // the length follows the document and is unknown until the page ends
    bool mirror = false;
    bool reverse = false;
};

// Transfer buffers: whole rows, about this many bytes.
inline constexpr std::size_t kPreferredBufferBytes = 1 << 20;
inline constexpr std::size_t kMaxBufferBytes = 16 << 20;

class DataSource {
public:
    explicit DataSource(const char* eventMessageName);
    virtual ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    // DS_Entry.
    TW_UINT16 Entry(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);

protected:
    enum class State { Loaded = 3, Open = 4, Enabled = 5, Ready = 6, Transferring = 7 };
    struct Reply {
        TW_UINT16 rc = TWRC_SUCCESS;
        TW_UINT16 cc = TWCC_SUCCESS;
    };

    // Where the configuration comes from.
    virtual const char* ConfigEnvName() const = 0;
    virtual const char* ConfigFileName() const = 0;
    // A short name for messages on the error stream ("vyrw10.ds").
    virtual const char* ModuleName() const = 0;
    virtual SourceIdentity Identity(const SourceConfig& config) const = 0;
    // Reads the source's own keys; false with a reason refuses the open.
    virtual bool Configure(const SourceConfig& config, std::string& error) = 0;
    // Defines the source's capabilities beside the standard ones the engine
    // defines itself (transfer count and mechanism, pixel type, flavour and
    // bit depth, units, undefined image size, supported caps).
    virtual void DefineCapabilities(CapabilityStore& store) = 0;
    virtual ScanSettings Settings() const = 0;
    // A value was set or reset: capabilities that follow it change here.
    virtual void AfterSet(TW_UINT16 /*cap*/, CapValue /*value*/) {}
    // Before a sheet is read and after it has gone through.
    virtual void AtPageBoundary() {}
    // Real-time delays of the feeder, in milliseconds.
    virtual DWORD StartDelayMs() const { return 0; }
    virtual DWORD EmptyWaitMs() const { return 0; }

    // A module that stands for several devices: MSG_GET (first) gives the
    // first identity, MSG_GETNEXT the following ones. False when there is
    // none (any more).
    virtual bool SelectIdentity(bool first) { return first; }
    // The device behind the identity the manager opens; CloseDevice at the
    // close. False with a reason refuses the open.
    virtual bool OpenDevice(const TW_IDENTITY& /*wanted*/, std::string& /*error*/) { return true; }
    // The feeder said it is out of sheets and will not refill in this
    // session: the source asks the application to close it (MSG_CLOSEDSREQ)
    // rather than leave it waiting for a sheet.
    virtual bool EmptyForGood() const { return false; }
    // The condition a refused open (OpenDevice or Configure) answers.
    virtual TW_UINT16 OpenFailure() const { return TWCC_OPERATIONERROR; }
    virtual void CloseDevice() {}
    // The paper path; by default the simulated feeder of generated drawings
    // or the files of a folder. SheetsLeft counts the sheets still to come
    // in this session; FeedSheet gives the next one, or null with the reason
    // it cannot be read.
    virtual int SheetsLeft();
    virtual std::unique_ptr<Document> FeedSheet(const ScanSettings& s, std::string& jam);
    // The sheets at the enable. A feeder that shows a sheet only by pulling
    // it in answers without doing so; SheetsLeft is asked again when the
    // application takes the transfer-ready event.
    virtual int SheetsAtEnable() { return SheetsLeft(); }
    // When the application enables the source.
    virtual void AtEnable() {}
    // How a page ends whose sheet could not be fed or whose rows failed.
    virtual Reply SheetFailure() const { return {TWRC_FAILURE, TWCC_OPERATIONERROR}; }
    // A triplet of the source's own (DG_CONTROL, DAT_CUSTOMBASE and up), in
    // state 4 only.
    virtual Reply Custom(TW_UINT16 /*dat*/, TW_UINT16 /*msg*/, TW_MEMREF /*data*/) {
        return {TWRC_FAILURE, TWCC_BADPROTOCOL};
    }
    // DAT_IMAGELAYOUT: only a source with a real frame has one.
    virtual Reply ImageLayout(TW_UINT16 /*msg*/, TW_MEMREF /*data*/) { return {TWRC_FAILURE, TWCC_BADPROTOCOL}; }
    int SheetsFed() const { return m_sheetsFed; }
    const std::vector<std::string>& PageFiles() const { return m_files; }

    CapabilityStore& Store() { return m_caps; }
    const CapabilityStore& Store() const { return m_caps; }
    const SourceConfig& Config() const { return m_config; }
    // Sets a value as the scanner itself does (its panel): validated, but
    // in any state. False when the capability refuses it.
    bool SetFromScanner(TW_UINT16 cap, CapValue value);
    void Warn(const std::string& text) const;

private:
    struct Page {
        std::unique_ptr<PageRenderer> renderer;
        std::string jam;  // why the sheet cannot be read
        int dpi = 0;
        int length = 0;
        bool lengthKnown = true;  // reported before the end
        int rowsSent = 0;
        int blocks = 0;
        int imageInfoCalls = 0;
        bool started = false;
        bool done = false;
        bool failed = false;
        bool cancelled = false;
        std::chrono::steady_clock::time_point startTime;
    };

    Reply Dispatch(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, std::string& detail, bool& traced);
    Reply Identity(TW_UINT16 msg, TW_MEMREF data);
    Reply Capability(TW_UINT16 msg, TW_MEMREF data, std::string& detail);
    Reply Event(TW_UINT16 msg, TW_MEMREF data, bool& traced);
    Reply Status(TW_UINT16 msg, TW_MEMREF data);
    Reply UserInterface(TW_UINT16 msg, TW_MEMREF data);
    Reply PendingXfers(TW_UINT16 msg, TW_MEMREF data);
    Reply SetupMemXfer(TW_UINT16 msg, TW_MEMREF data);
    Reply XferGroup(TW_UINT16 msg, TW_MEMREF data);
    Reply ImageInfo(TW_UINT16 msg, TW_MEMREF data);
    Reply ImageMemXfer(TW_UINT16 msg, TW_MEMREF data);
    // Rows of the current page into buffer: the number delivered, -1 failed.
    int DeliverRows(int fit, std::uint8_t* buffer);

    Reply Open(TW_IDENTITY* identity);
    void DefineStandardCapabilities();
    Reply Close();
    void FillIdentity(TW_IDENTITY& id) const;
    std::string CapName(TW_UINT16 cap) const;
    bool Refused(TW_UINT16 cap) const;
    // The pending count after the current sheet: -1 unknown, else 0..n.
    int PendingAfterSheet();
    void PreparePage();
    void FinishSheet();
    void AbandonTransfers();
    void DelayFeed(const Page& page) const;
    std::size_t MinBufferBytes() const;

    EventPoster m_events;
    State m_state = State::Loaded;
    TW_UINT16 m_condition = TWCC_SUCCESS;
    TW_UINT32 m_id = 0;
    HWND m_parent = nullptr;
    SourceConfig m_config;
    CapabilityStore m_caps;
    std::set<TW_UINT16> m_refused;
    std::vector<std::string> m_files;
    TraceWriter m_trace;
    int m_sheetsFed = 0;  // since MSG_OPENDS
    int m_pending = 0;    // transfers left in this enable, -1 = as long as the feeder lasts
    Page m_page;
};

}  // namespace vyrds
