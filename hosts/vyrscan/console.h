// vyrscan's terminal: file paths on standard output, messages on standard
// error, and one progress line that other output clears first and that is
// drawn again after it. Safe from any thread: the library's writer thread
// shows message boxes too.
#pragma once

#include <mutex>
#include <string>

#include "platform/win/message_box.h"

// Where the scan's report goes; tests record it.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void Out(const std::string& line) = 0;  // a file written
    virtual void Err(const std::string& line) = 0;  // a message
};

class Console : public ReportSink {
public:
    // statusLine: whether a progress line may be drawn (standard error is a
    // terminal and the user did not turn it off); interactive: message boxes
    // with a choice ask on standard input.
    Console(bool statusLine, bool interactive);

    void Out(const std::string& line) override;
    // The last file line written, empty before the first.
    std::string LastOut() const;
    void Err(const std::string& line) override;
    // Replaces the progress line; an empty text clears it.
    void Status(const std::string& text);
    bool HasStatusLine() const { return m_statusLine; }

    // Shows a message box as text, under the same lock; asks for the answer
    // when interactive and the box has a choice, else takes its default.
    int Present(const MessageBoxRequest& request);

private:
    void ClearStatusLocked();
    void DrawStatusLocked();

    mutable std::mutex m_mutex;
    std::string m_lastOut;
    const bool m_statusLine;
    const bool m_interactive;
    std::string m_status;
    bool m_drawn = false;
    // A question that keeps coming back unattended is answered with Cancel.
    std::string m_lastQuestion;
    int m_repeats = 0;
};

// Puts the library's message boxes on a Console while it lives.
class ConsolePresenter : public MessageBoxPresenter {
public:
    explicit ConsolePresenter(Console& console);
    ~ConsolePresenter() override;
    ConsolePresenter(const ConsolePresenter&) = delete;
    ConsolePresenter& operator=(const ConsolePresenter&) = delete;

    int Present(const MessageBoxRequest& request) override { return m_console.Present(request); }

private:
    Console& m_console;
    MessageBoxPresenter* m_previous;
};
