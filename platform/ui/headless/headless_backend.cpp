/*
 * Answers the UI's calls from adjustable metrics and from queues that a test fills beforehand. A
 * modal dialog is recorded, runs the front script if there is one, and is ended before control
 * returns; a file request is recorded and takes the front choice. The Take functions hand over the
 * records and leave an empty list. One menu layout serves both the client insets and the item
 * rectangles, so the two agree on where lines wrap. All of this state sits in a single backend
 * object shared by the free functions.
 */
#include "platform/ui/headless/headless_backend.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "platform/ui/headless/headless.h"
#include "platform/ui/ui_internal.h"

namespace {

// Characters of a label: UTF-8 lead bytes, without the mnemonic marks.
int LabelLength(std::string_view label) {
    int n = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto c = static_cast<unsigned char>(label[i]);
        // A single mark is skipped, while the first of a doubled pair counts as the character
        // shown: &File gives 4 and A&&B gives 3.
        if (c == '&' && (i + 1 >= label.size() || label[i + 1] != '&')) continue;
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

class HeadlessBackend : public UiBackend {
public:
    HeadlessMetrics metrics;
    std::deque<DialogScript> scripts;
    std::vector<HeadlessDialogRecord> dialogs;
    std::deque<std::optional<FileDialogChoice>> choices;
    std::vector<FileDialogRequest> requests;
    // An index and not a pointer, because a nested dialog appends to dialogs and may move its
    // elements. A script must not call TakeShownDialogs, which would empty the list under it.
    std::optional<std::size_t> running;  // index of the dialog whose script runs

    // Item rectangles relative to the menu bar's top-left, for a bar of
    // the given width.
    std::vector<RECT> LayOut(HMENU menu, int width) const {
        std::vector<RECT> rects;
        const Menu* source = GetMenuSource(menu);
        if (source == nullptr) return rects;
        int x = 0;
        int line = 0;
        for (const MenuItem& item : source->items) {
            // With the default metrics &File takes 14 + 7 * 4 = 42.
            const int w = metrics.menuItemPadding + metrics.menuCharWidth * LabelLength(item.Label());
            // In a bar 100 wide the third item of width 42 wraps, as 84 + 42 is 126. The test x >
            // 0 lets an item wider than the whole bar stay at the start of a line instead of
            // leaving an empty line above it.
            if (x > 0 && x + w > width) {
                x = 0;
                ++line;
            }
            rects.push_back({x, line * metrics.cyMenu, x + w, (line + 1) * metrics.cyMenu});
            x += w;
        }
        return rects;
    }

    int BarWidth(HWND hwnd) const {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return std::max<int>(0, (r.right - r.left) - 2 * metrics.cxFrame);
    }

    int MenuLines(HWND hwnd) const {
        const auto rects = LayOut(GetMenu(hwnd), BarWidth(hwnd));
        // The last item ends at the bottom of the last line, so with cyMenu 20 a bottom of 40
        // means 2 lines. cyMenu must not be 0 when the menu has items.
        return rects.empty() ? 0 : static_cast<int>(rects.back().bottom / metrics.cyMenu);
    }

    RECT ClientInsets(HWND hwnd) override {
        const LONG style = static_cast<LONG>(GetWindowLongPtr(hwnd, GWL_STYLE));
        // A child window gets no frame, caption or menu bar here, only room for its scroll bars.
        const bool framed = (style & WS_CHILD) == 0;
        RECT in{};
        if (framed) {
            in.left = in.right = metrics.cxFrame;
            // With the defaults and one menu line this is 23 + 4 + 20 = 47.
            in.top = metrics.cyCaption + metrics.cyFrame + MenuLines(hwnd) * metrics.cyMenu;
            in.bottom = metrics.cyFrame;
        }
        if (HasScrollBar(hwnd, SB_VERT)) in.right += metrics.cxVScroll;
        if (HasScrollBar(hwnd, SB_HORZ)) in.bottom += metrics.cyHScroll;
        return in;
    }

    int SystemMetric(int index) override {
        switch (index) {
        case SM_CXSCREEN: return metrics.cxScreen;
        case SM_CYSCREEN: return metrics.cyScreen;
        case SM_CXVSCROLL: return metrics.cxVScroll;
        case SM_CYHSCROLL: return metrics.cyHScroll;
        case SM_CYCAPTION: return metrics.cyCaption;
        case SM_CYMENU: return metrics.cyMenu;
        case SM_CXFRAME: return metrics.cxFrame;
        case SM_CYFRAME: return metrics.cyFrame;
        default: return 0;
        }
    }

    bool MenuItemRect(HWND hwnd, UINT position, RECT* rect) override {
        const auto rects = LayOut(GetMenu(hwnd), BarWidth(hwnd));
        if (position >= rects.size()) return false;
        RECT window{};
        GetWindowRect(hwnd, &window);
        // LayOut counts from the bar's corner, so the window position, frame and caption are added
        // to reach screen coordinates.
        const LONG left = window.left + metrics.cxFrame;
        const LONG top = window.top + metrics.cyFrame + metrics.cyCaption;
        const RECT& r = rects[position];
        *rect = {left + r.left, top + r.top, left + r.right, top + r.bottom};
        return true;
    }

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

    void RunModalDialog(HWND dialog) override {
        // Recorded before the script runs, so the texts, selections and focus are those the dialog
        // came up with.
        dialogs.push_back(Describe(dialog));
        const std::size_t index = dialogs.size() - 1;
        if (!scripts.empty()) {
            // Taken off the queue before it runs, so that a dialog opened by this script gets the
            // next one.
            DialogScript script = std::move(scripts.front());
            scripts.pop_front();
            // Put back after the script, so that later presses in an outer dialog are recorded for
            // that dialog again.
            const auto outer = running;
            running = index;
            if (script) script(dialog);
            running = outer;
        }
        // DeliverClose sends WM_CLOSE to a dialog instead of posting it, so its effect can be
        // tested right after.
        if (!IsDialogEnded(dialog)) DeliverClose(dialog);
        // A procedure that ignores its close still ends: a test must not hang.
        if (!IsDialogEnded(dialog)) EndDialog(dialog, IDCANCEL);
        dialogs[index].result = GetDialogResult(dialog);
    }

    void ShowModelessDialog(HWND dialog) override { dialogs.push_back(Describe(dialog)); }
    void DialogEnded(HWND /*dialog*/) override {}

    std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) override {
        // Recorded even when no choice is left and the dialog counts as cancelled.
        requests.push_back(request);
        if (choices.empty()) return std::nullopt;
        auto choice = std::move(choices.front());
        choices.pop_front();
        return choice;
    }

    void WaitForInput() override {}
};

HeadlessBackend& Headless() {
    static auto* backend = new HeadlessBackend;
    return *backend;
}

}  // namespace

UiBackend& TheHeadlessBackend() { return Headless(); }

void SetHeadlessMetrics(const HeadlessMetrics& metrics) { Headless().metrics = metrics; }
HeadlessMetrics GetHeadlessMetrics() { return Headless().metrics; }
int HeadlessMenuLines(HWND hwnd) { return Headless().MenuLines(hwnd); }

void ScriptDialogs(std::vector<DialogScript> scripts) {
    Headless().scripts.assign(std::make_move_iterator(scripts.begin()), std::make_move_iterator(scripts.end()));
}

DialogScript PressButton(int controlId) {
    return [controlId](HWND dialog) { DeliverDialogCommand(dialog, controlId); };
}

DialogScript TypeAndPress(int editId, std::string text, std::vector<int> buttons) {
    return [editId, text = std::move(text), buttons = std::move(buttons)](HWND dialog) {
        DeliverControlText(GetDlgItem(dialog, editId), text);
        for (int id : buttons) {
            DeliverDialogCommand(dialog, id);
            HeadlessBackend& h = Headless();
            // Once the dialog has ended, DeliverDialogCommand ignores the remaining buttons and
            // each adds another false. When the script is called outside RunModalDialog, running
            // is empty and nothing is recorded.
            if (h.running) h.dialogs[*h.running].openAfterPress.push_back(!IsDialogEnded(dialog));
        }
    };
}

std::vector<HeadlessDialogRecord> TakeShownDialogs() { return std::exchange(Headless().dialogs, {}); }

void ScriptFileChoices(std::vector<std::optional<FileDialogChoice>> choices) {
    Headless().choices.assign(choices.begin(), choices.end());
}

std::vector<FileDialogRequest> TakeFileRequests() { return std::exchange(Headless().requests, {}); }

bool PumpHeadlessMessages(const std::function<bool(MSG&)>& translate) {
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Messages still queued behind the quit are left there.
        if (msg.message == WM_QUIT) return false;
        // A true result means the message was dealt with and is not dispatched. The message is
        // passed by reference, so translate may also change it first.
        if (translate && translate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}
