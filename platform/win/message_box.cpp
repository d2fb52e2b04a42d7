/*
 * Sends each message box to the installed presenter, or to a headless one that picks an answer
 * itself, and keeps a bounded history of requests and answers. The type bits are decoded by
 * ButtonsOf, IconOf and DefaultButtonOf, which the headless path uses to choose and print its
 * answer. Presenter, script, history and echo flag share one State under one mutex, which is held
 * only for short reads and updates and not while a box is showing.
 */
#include "platform/win/message_box.h"

#include "platform/win/window_system.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win/window.h"

MessageBoxPresenter::~MessageBoxPresenter() = default;

namespace {

constexpr std::size_t kMaxRecords = 1000;

struct State {
    std::mutex mutex;
    MessageBoxPresenter* presenter = nullptr;  // null: the headless one
    std::deque<int> script;
    std::deque<MessageBoxRecord> shown;
    bool echo = true;
};

// Never destroyed: boxes may come from static destructors of other modules.
State& TheState() {
    static auto* state = new State;
    return *state;
}

const char* ButtonName(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}

const char* IconName(MessageBoxIcon icon) {
    switch (icon) {
    case MessageBoxIcon::Stop: return "stop";
    case MessageBoxIcon::Question: return "question";
    case MessageBoxIcon::Exclamation: return "exclamation";
    case MessageBoxIcon::Information: return "information";
    case MessageBoxIcon::None: break;
    }
    return "";
}

// "[caption] text", then the icon, the buttons with the default in brackets,
// and the answer:   (question) [Yes] No Cancel -> No
std::string Describe(const MessageBoxRequest& request, int result, std::optional<int> ignoredAnswer) {
    // For MB_YESNO with MB_DEFBUTTON2 and no icon, the second line reads: Yes [No] -> No.
    std::string s = "[" + request.caption + "] " + request.text + "\n    ";
    if (const MessageBoxIcon icon = IconOf(request.type); icon != MessageBoxIcon::None)
        s += std::string("(") + IconName(icon) + ") ";
    const int defaultButton = DefaultButtonOf(request.type);
    for (int id : ButtonsOf(request.type))
        s += id == defaultButton ? std::string("[") + ButtonName(id) + "] " : std::string(ButtonName(id)) + " ";
    s += std::string("-> ") + ButtonName(result);
    if (ignoredAnswer)
        s += " (scripted answer " + std::to_string(*ignoredAnswer) + " is not a button of this box)";
    return s + "\n";
}

// Starts from the default button and lets at most one scripted answer replace it. ignoredAnswer is
// set only when that answer is not among the buttons.
int PresentHeadless(const MessageBoxRequest& request, std::optional<int>& ignoredAnswer) {
    const std::vector<int> buttons = ButtonsOf(request.type);
    int result = DefaultButtonOf(request.type);
    bool echo = false;
    {
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        // Copied under the lock, so that the slow write to standard error happens after it is
        // released.
        echo = s.echo;
        if (!s.script.empty()) {
            const int answer = s.script.front();
            // Taken off before it is checked, so a wrong answer is used up too. With IDYES, IDNO
            // scripted, an MB_OK box returns IDOK and records IDYES as ignored, and a following
            // MB_YESNO box still gets IDNO.
            s.script.pop_front();
            if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end())
                result = answer;
            else
                ignoredAnswer = answer;
        }
    }
    if (echo) {
        // One write, so that boxes from several threads do not interleave.
        const std::string block = Describe(request, result, ignoredAnswer);
        std::fwrite(block.data(), 1, block.size(), stderr);
        std::fflush(stderr);
    }
    return result;
}

}  // namespace

std::vector<int> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

MessageBoxIcon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return MessageBoxIcon::Stop;
    case MB_ICONQUESTION: return MessageBoxIcon::Question;
    case MB_ICONEXCLAMATION: return MessageBoxIcon::Exclamation;
    case MB_ICONASTERISK: return MessageBoxIcon::Information;
    default: return MessageBoxIcon::None;
    }
}

int DefaultButtonOf(UINT type) {
    const std::vector<int> buttons = ButtonsOf(type);
    // MB_DEFBUTTON2 gives 0x100 >> 8 = 1, which is No in a Yes/No box. MB_DEFBUTTON3 gives 2,
    // beyond its two buttons, so Yes is used.
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    MessageBoxRecord record{
        MessageBoxRequest{IsWindow(owner) ? owner : nullptr, text != nullptr ? text : "",
                          caption != nullptr ? caption : "Error", type},
        0, std::nullopt};
    MessageBoxPresenter* presenter = nullptr;
    {
        State& s = TheState();
        std::lock_guard lock(s.mutex);
        // Only the pointer is read under the lock. Present may block for as long as the box is
        // open, and may itself lead to another MessageBox, which would deadlock on this mutex if
        // it were still held.
        presenter = s.presenter;
    }
    record.result = presenter != nullptr ? presenter->Present(record.request)
                                         : PresentHeadless(record.request, record.ignoredAnswer);
    const int result = record.result;
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    // Recorded once answered, so a box opened from inside another one's Present comes before the
    // outer box in the history.
    s.shown.push_back(std::move(record));
    if (s.shown.size() > kMaxRecords) s.shown.pop_front();
    return result;
}

BOOL MessageBeep(UINT type) {
    const WindowSystemHooks* hooks = GetWindowSystemHooks();
    if (hooks != nullptr && hooks->beep != nullptr) hooks->beep(type);
    return 1;
}

MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    // Swaps the pointer and takes no ownership. A box that has already read the old pointer
    // finishes with the old presenter.
    return std::exchange(s.presenter, presenter);
}

void ScriptMessageBoxAnswers(std::vector<int> answers) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    s.script.assign(answers.begin(), answers.end());
}

std::vector<MessageBoxRecord> TakeShownMessageBoxes() {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    std::vector<MessageBoxRecord> shown(std::make_move_iterator(s.shown.begin()),
                                        std::make_move_iterator(s.shown.end()));
    // Moving the records out leaves emptied ones behind in the deque, so they must still be
    // removed.
    s.shown.clear();
    return shown;
}

bool SetHeadlessMessageBoxEcho(bool on) {
    State& s = TheState();
    std::lock_guard lock(s.mutex);
    return std::exchange(s.echo, on);
}
