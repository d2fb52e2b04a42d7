#include "tests/support/ui/headless_script.h"

#include <deque>
#include <utility>

#include "platform/ui/ui.h"

namespace {

class Scripts : public HeadlessDialogHook {
public:
    std::deque<DialogScript> scripts;
    std::vector<HeadlessDialogRecord> dialogs;
    std::deque<std::optional<FileDialogChoice>> choices;
    std::vector<FileDialogRequest> requests;
    // Indexes of the modal dialogs up now, innermost last.
    std::vector<std::size_t> running;

    static HeadlessDialogRecord Describe(HWND dialog) {
        HeadlessDialogRecord record;
        if (const DialogTemplate* t = GetDialogTemplate(dialog)) record.templateId = t->id;
        record.modeless = IsModelessDialog(dialog);
        HWND focus = GetFocus();
        for (HWND c : GetDialogControls(dialog)) {
            const DialogControl* source = GetControlTemplate(c);
            record.initialTexts.emplace_back(source->id, GetWindowTextString(c));
            if (source->kind == DialogControl::Kind::EditText)
                record.initialSelections.emplace_back(source->id, GetEditSelection(c));
            if (c == focus) record.initialFocus = source->id;
        }
        return record;
    }

    void ModalDialogShown(HWND dialog) override {
        dialogs.push_back(Describe(dialog));
        running.push_back(dialogs.size() - 1);
        if (scripts.empty()) return;
        DialogScript script = std::move(scripts.front());
        scripts.pop_front();
        if (script) script(dialog);
    }

    void ModalDialogEnded(HWND /*dialog*/, INT_PTR result) override {
        // A script may have taken the records while the dialog was up.
        if (running.back() < dialogs.size()) dialogs[running.back()].result = result;
        running.pop_back();
    }

    void ModelessDialogShown(HWND dialog) override { dialogs.push_back(Describe(dialog)); }

    std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (choices.empty()) return std::nullopt;
        auto choice = std::move(choices.front());
        choices.pop_front();
        return choice;
    }
};

Scripts& TheScripts() {
    static auto* scripts = new Scripts;
    return *scripts;
}

[[maybe_unused]] const bool g_started = (UseHeadlessBackend(), SetHeadlessDialogHook(&TheScripts()), true);

}  // namespace

void ScriptDialogs(std::vector<DialogScript> scripts) {
    TheScripts().scripts.assign(std::make_move_iterator(scripts.begin()), std::make_move_iterator(scripts.end()));
}

DialogScript PressButton(int controlId) {
    return [controlId](HWND dialog) { DeliverDialogCommand(dialog, controlId); };
}

DialogScript TypeAndPress(int editId, std::string text, std::vector<int> buttons) {
    return [editId, text = std::move(text), buttons = std::move(buttons)](HWND dialog) {
        DeliverControlText(GetDlgItem(dialog, editId), text);
        for (int id : buttons) {
            DeliverDialogCommand(dialog, id);
            Scripts& s = TheScripts();
            if (!s.running.empty() && s.running.back() < s.dialogs.size())
                s.dialogs[s.running.back()].openAfterPress.push_back(!IsDialogEnded(dialog));
        }
    };
}

std::vector<HeadlessDialogRecord> TakeShownDialogs() { return std::exchange(TheScripts().dialogs, {}); }

void ScriptFileChoices(std::vector<std::optional<FileDialogChoice>> choices) {
    TheScripts().choices.assign(choices.begin(), choices.end());
}

std::vector<FileDialogRequest> TakeFileRequests() { return std::exchange(TheScripts().requests, {}); }

bool PumpHeadlessMessages(const std::function<bool(MSG&)>& translate) {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return false;
        if (translate && translate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}
