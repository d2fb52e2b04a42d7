#include "platform/ui/backend.h"

#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"

namespace {

UiBackend* g_backend = nullptr;

}  // namespace

UiBackend::~UiBackend() = default;

RECT NullUiBackend::ClientInsets(HWND /*hwnd*/) { return {}; }
int NullUiBackend::SystemMetric(int /*index*/) { return 0; }
bool NullUiBackend::MenuItemRect(HWND /*hwnd*/, UINT /*position*/, RECT* /*rect*/) { return false; }
void NullUiBackend::RunModalDialog(HWND dialog) { CloseUnansweredDialog(dialog); }
void NullUiBackend::ShowModelessDialog(HWND /*dialog*/) {}
void NullUiBackend::DialogEnded(HWND /*dialog*/) {}
std::optional<FileDialogChoice> NullUiBackend::ChooseFile(const FileDialogRequest& /*request*/) { return std::nullopt; }
void NullUiBackend::WaitForInput() {}
bool NullUiBackend::WaitsForInput() const { return false; }

UiBackend* SetUiBackend(UiBackend* backend) {
    UiBackend* previous = g_backend;
    g_backend = backend;
    ui_internal::UseBackendHooks(backend != nullptr && backend->WaitsForInput());
    return previous;
}

void SetUiLanguage(const std::string& code) { CurrentUiBackend().LanguageChanged(code); }

UiBackend& CurrentUiBackend() {
    ui_internal::EnsureHooks();
    static NullUiBackend none;
    return g_backend != nullptr ? *g_backend : none;
}

void CloseUnansweredDialog(HWND dialog) {
    if (!IsDialogEnded(dialog)) DeliverClose(dialog);
    if (!IsDialogEnded(dialog)) EndDialog(dialog, IDCANCEL);
}
