/*
 * Writes report lines, a redrawable progress line and message boxes to the terminal under one
 * mutex. Each public writer takes the lock, wipes the progress line if it is on screen, writes its
 * text and draws the progress line again. The helpers ending in Locked rely on the caller holding
 * the mutex, which is not recursive, so they must not call the public methods.
 */
#include "hosts/vyrscan/console.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Unattended, the same question answered with its default this often in a
// row gets Cancel, so that a retry loop cannot hold a script for ever.
constexpr int kMaxRepeats = 3;

const char* ButtonName(int id) {
    switch (id) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Cancel";
        case IDABORT:
            return "Abort";
        case IDRETRY:
            return "Retry";
        case IDIGNORE:
            return "Ignore";
        case IDYES:
            return "Yes";
        case IDNO:
            return "No";
        default:
            return "?";
    }
}

const char* IconName(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::Stop:
            return "(stop) ";
        case MessageBoxIcon::Question:
            return "(question) ";
        case MessageBoxIcon::Exclamation:
            return "(exclamation) ";
        case MessageBoxIcon::Information:
            return "(information) ";
        case MessageBoxIcon::None:
            break;
    }
    return "";
}

void Write(std::FILE* f, const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), f);
    std::fflush(f);
}

// The button whose name starts with the answer (without regard to case).
int ButtonFromAnswer(const std::vector<int>& buttons, std::string answer, int fallback) {
    // Takes out the newline that fgets keeps, along with blanks anywhere in the answer, so a bare
    // Enter becomes empty and picks the fallback.
    answer.erase(std::remove_if(answer.begin(), answer.end(), [](unsigned char c) { return std::isspace(c); }),
                 answer.end());
    if (answer.empty()) return fallback;
    // The first match in button order wins: with Abort, Retry and Ignore, "r" or "RET" gives
    // Retry.
    for (int id : buttons) {
        const std::string name = ButtonName(id);
        if (answer.size() <= name.size() && std::equal(answer.begin(), answer.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(b);
            }))
            return id;
    }
    // Zero stands for no match and makes Present ask again.
    return 0;
}

}  // namespace

Console::Console(bool statusLine, bool interactive) : m_statusLine(statusLine), m_interactive(interactive) {}

void Console::ClearStatusLocked() {
    // The progress line ends without a newline, so it is wiped in place: back to the first column,
    // then erase to the end of the line. m_drawn keeps the escape codes out of standard error when
    // no line was drawn.
    if (m_drawn) Write(stderr, "\r\033[K");
    m_drawn = false;
}

void Console::DrawStatusLocked() {
    if (!m_statusLine || m_status.empty()) return;
    Write(stderr, "\r\033[K" + m_status);
    m_drawn = true;
}

std::string Console::LastOut() const {
    std::lock_guard lock(m_mutex);
    return m_lastOut;
}

void Console::Out(const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_lastOut = line;
    ClearStatusLocked();
    Write(stdout, line + "\n");
    DrawStatusLocked();
}

void Console::Err(const std::string& line) {
    std::lock_guard lock(m_mutex);
    ClearStatusLocked();
    Write(stderr, line + "\n");
    DrawStatusLocked();
}

void Console::Status(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // The same text is skipped only while it is still on screen, which spares needless redraws
    // when progress is reported often.
    if (!m_statusLine || (text == m_status && m_drawn)) return;
    m_status = text;
    if (text.empty())
        ClearStatusLocked();
    else
        DrawStatusLocked();
}

int Console::Present(const MessageBoxRequest& request) {
    std::lock_guard lock(m_mutex);
    ClearStatusLocked();
    const std::vector<int> buttons = ButtonsOf(request.type);
    int result = DefaultButtonOf(request.type);
    std::string box = "[" + request.caption + "] " + request.text + "\n    " + IconName(IconOf(request.type));
    for (int id : buttons)
        box += id == result ? std::string("[") + ButtonName(id) + "] " : ButtonName(id) + std::string(" ");

    // The lock stays held while waiting for the answer, so output from other threads cannot land
    // between the question and the reply.
    if (buttons.size() > 1 && m_interactive) {
        Write(stderr, box + "? ");
        for (;;) {
            char line[64];
            // At end of input the default button stands, so a closed standard input cannot loop
            // here.
            if (std::fgets(line, sizeof line, stdin) == nullptr) break;
            if (const int id = ButtonFromAnswer(buttons, line, result); id != 0) {
                result = id;
                break;
            }
            Write(stderr, "    one of the buttons, please? ");
        }
        Write(stderr, std::string("    -> ") + ButtonName(result) + "\n");
    } else {
        const std::string question = request.caption + '\n' + request.text;
        // Counts the same caption and text in a row; another question, or a box with one button,
        // starts again at 1. With kMaxRepeats at 3, the first three get the default and the fourth
        // gets Cancel, provided the box has that button.
        m_repeats = buttons.size() > 1 && question == m_lastQuestion ? m_repeats + 1 : 1;
        m_lastQuestion = question;
        const bool cancel = std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end();
        if (m_repeats > kMaxRepeats && cancel) {
            result = IDCANCEL;
            box += "-> Cancel (asked " + std::to_string(m_repeats) + " times unattended)\n";
        } else {
            box += std::string("-> ") + ButtonName(result) + "\n";
        }
        Write(stderr, box);
    }
    DrawStatusLocked();
    return result;
}

ConsolePresenter::ConsolePresenter(Console& console) : m_console(console), m_previous(SetMessageBoxPresenter(this)) {}

ConsolePresenter::~ConsolePresenter() { SetMessageBoxPresenter(m_previous); }
