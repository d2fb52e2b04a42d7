#include "hosts/vyrscan/device_session.h"

#include <vector>

#include "hosts/vyrscan/exit_status.h"
#include "hosts/vyrscan/host_window.h"
#include "hosts/vyrscan/source_list.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "twain/sources/sane/sane_settings_triplet.h"

namespace {

constexpr int kMaxSources = 256;
// Enough for every option of a large backend; the source says when it is not.
constexpr TW_UINT32 kFirstTextSize = 64 * 1024;
constexpr TW_UINT32 kMaxTextSize = 16 * 1024 * 1024;

// The manager opened with the source, both closed at the end.
class ManagerSession {
public:
    ManagerSession() : m_app(HostIdentity()) {}
    ~ManagerSession() {
        if (m_sourceOpen) Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
        HWND parent = m_window.get();
        if (m_managerOpen) Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent);
        if (m_module != nullptr) FreeLibrary(m_module);
    }
    ManagerSession(const ManagerSession&) = delete;
    ManagerSession& operator=(const ManagerSession&) = delete;

    bool OpenManager(std::string* error) {
        const std::string path = JoinPath(GetWindowsDirectory(), "Twain_32.dll");
        m_module = LoadLibrary(path.c_str());
        if (m_module == nullptr) {
            *error = "no TWAIN manager at " + path + " (" + GetLastModuleError() + ")";
            return false;
        }
        m_entry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(m_module, WORD{1}));
        HWND parent = m_window.get();
        m_managerOpen =
            m_entry != nullptr && Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) == TWRC_SUCCESS;
        if (!m_managerOpen) *error = "the TWAIN manager " + path + " did not open";
        return m_managerOpen;
    }

    // The source by its product name; false with the reason and status.
    bool OpenSource(const std::string& name, SaneAnswer* answer) {
        bool found = false;
        for (int n = 0; n < kMaxSources && !found; ++n) {
            m_source = TW_IDENTITY{};
            if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, n == 0 ? MSG_GETFIRST : MSG_GETNEXT, &m_source) != TWRC_SUCCESS)
                break;
            found = ProductName(m_source) == name;
        }
        if (!found) return Refuse(answer, kExitUsage, "no data source named '" + name + "' (see --list-sources)");
        if (!IsSaneSource(m_source))
            return Refuse(answer, kExitUsage,
                          "'" + name +
                              "' is not a SANE device: --list-options, --device-option and -l -t -x -y are "
                              "for the SANE bridge's sources");
        if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &m_source) == TWRC_SUCCESS) return m_sourceOpen = true;
        // The source said why on the error stream.
        TW_STATUS status{};
        Call(nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        switch (status.ConditionCode) {
            case TWCC_BADVALUE:
                return Refuse(answer, kExitUsage, "'" + name + "' cannot take its settings (see above)");
            case TWCC_MAXCONNECTIONS:
                return Refuse(answer, kExitDeviceBusy, "error: the scanner said: Device busy");
            default:
                return Refuse(answer, kExitDeviceError, "error: '" + name + "' did not open (see above)");
        }
    }

    // One call of the bridge's triplet, with room for its whole text.
    TW_UINT16 Settings(TW_UINT16 msg, const std::string& settings, std::string* text) {
        std::vector<char> buffer(kFirstTextSize);
        for (;;) {
            TW_SANESETTINGS request;
            request.pSettings = settings.c_str();
            request.pText = buffer.data();
            request.TextSize = static_cast<TW_UINT32>(buffer.size());
            const TW_UINT16 rc = Call(&m_source, DG_CONTROL, DAT_SANESETTINGS, msg, &request);
            if (request.TextLength < request.TextSize) {
                text->assign(buffer.data(), request.TextLength);
                return rc;
            }
            if (request.TextLength >= kMaxTextSize) {
                *text = "the source's answer is longer than " + std::to_string(kMaxTextSize) + " bytes";
                return TWRC_FAILURE;
            }
            buffer.assign(static_cast<std::size_t>(request.TextLength) + 1, '\0');
        }
    }

private:
    TW_UINT16 Call(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
        return m_entry(&m_app, dest, dg, dat, msg, data);
    }
    static bool Refuse(SaneAnswer* answer, int status, std::string text) {
        answer->exitCode = status;
        answer->text = std::move(text);
        return false;
    }

    HostWindow m_window;
    TW_IDENTITY m_app;
    TW_IDENTITY m_source{};
    HMODULE m_module = nullptr;
    DSMENTRYPROC m_entry = nullptr;
    bool m_managerOpen = false;
    bool m_sourceOpen = false;
};

}  // namespace

SaneAnswer AskSaneSource(const std::string& productName, const std::string& settings, bool list) {
    SaneAnswer answer;
    ManagerSession session;
    if (!session.OpenManager(&answer.text)) {
        answer.exitCode = kExitFailed;
        return answer;
    }
    if (!session.OpenSource(productName, &answer)) return answer;
    if (!settings.empty() && session.Settings(MSG_SET, settings, &answer.text) != TWRC_SUCCESS) {
        answer.text = "the device refuses the settings: " + answer.text;
        answer.exitCode = kExitUsage;
        return answer;
    }
    answer.text.clear();
    if (list && session.Settings(MSG_GET, {}, &answer.text) != TWRC_SUCCESS) answer.exitCode = kExitDeviceError;
    return answer;
}
