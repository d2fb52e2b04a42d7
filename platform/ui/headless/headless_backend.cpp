#include <algorithm>
#include <utility>

#include "platform/ui/headless/headless.h"
#include "platform/ui/ui.h"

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
    HeadlessDialogHook* hook = nullptr;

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

    UINT WindowDpi(HWND /*hwnd*/) override { return static_cast<UINT>(metrics.dpi); }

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

    void RunModalDialog(HWND dialog) override {
        if (hook != nullptr) hook->ModalDialogShown(dialog);
        CloseUnansweredDialog(dialog);
        if (hook != nullptr) hook->ModalDialogEnded(dialog, GetDialogResult(dialog));
    }

    void ShowModelessDialog(HWND dialog) override {
        if (hook != nullptr) hook->ModelessDialogShown(dialog);
    }
    void DialogEnded(HWND /*dialog*/) override {}

    std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) override {
        return hook != nullptr ? hook->ChooseFile(request) : std::nullopt;
    }

    void WaitForInput() override {}
    bool WaitsForInput() const override { return false; }
};

HeadlessBackend& Headless() {
    static auto* backend = new HeadlessBackend;
    return *backend;
}

}  // namespace

HeadlessDialogHook::~HeadlessDialogHook() = default;

void UseHeadlessBackend() { SetUiBackend(&Headless()); }

void SetHeadlessMetrics(const HeadlessMetrics& metrics) { Headless().metrics = metrics; }
HeadlessMetrics GetHeadlessMetrics() { return Headless().metrics; }
int HeadlessMenuLines(HWND hwnd) { return Headless().MenuLines(hwnd); }

HeadlessDialogHook* SetHeadlessDialogHook(HeadlessDialogHook* hook) { return std::exchange(Headless().hook, hook); }
