// Message boxes. Every box goes through the current presenter: the headless
// one (tests, the command-line host) writes the box to standard error and
// answers with the default button or a scripted answer; a window-system
// backend installs its own with SetMessageBoxPresenter. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/win_types.h"

// Buttons.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
// Default button.
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_DEFMASK = 0x00000F00;
// Modality and placement: carried through to the presenter.
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Results.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Null text shows as empty and a null caption as "Error". An owner that is
// not a live window is passed on as null. Returns the button chosen.
int MessageBox(HWND owner, const char* text, const char* caption, UINT type);

// Nothing to sound headless; a window system plays it (window_system.h).
BOOL MessageBeep(UINT type);

struct MessageBoxRequest {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

enum class MessageBoxIcon { None, Stop, Question, Exclamation, Information };

// The result ids of the buttons of type, left to right. A button set this
// layer does not know shows OK.
std::vector<int> ButtonsOf(UINT type);
MessageBoxIcon IconOf(UINT type);
// The result id of the default button; the first button when the
// MB_DEFBUTTONn names one the box does not have.
int DefaultButtonOf(UINT type);

class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter();
    // Shows the box and returns the result id of the button chosen. May be
    // called from any thread, and from several at once.
    virtual int Present(const MessageBoxRequest& request) = 0;
};

// Installs presenter (null: the headless one) and returns the previous one
// (null for the headless one). The presenter must outlive the boxes it is
// showing when it is replaced.
MessageBoxPresenter* SetMessageBoxPresenter(MessageBoxPresenter* presenter);

// For tests and for hosts that script their answers.

// Answers for the next boxes of the headless presenter, used in order; they
// replace any answers not used yet. An answer that is not a button of its box
// is a scripting mistake: the box takes its default and its record says so.
void ScriptMessageBoxAnswers(std::vector<int> answers);

struct MessageBoxRecord {
    MessageBoxRequest request;
    int result;
    std::optional<int> ignoredAnswer;  // a scripted answer the box did not have
};

// The boxes shown since the last call (whatever the presenter), oldest
// first. Only the latest 1000 are kept.
std::vector<MessageBoxRecord> TakeShownMessageBoxes();

// Whether the headless presenter writes its boxes to standard error (on by
// default). Returns the previous setting.
bool SetHeadlessMessageBoxEcho(bool on);
