// viewer/app: the previewer's program. The command line, the start-up, the
// window class PreviewWClass with its window procedure and the complete
// command map, the dialogs, the mouse selection and deskew line, the states
// and titles. Written against platform/ui; the page model, loading and
// display come from viewer/view and viewer/io, the edits from viewer/edit.
// The program's main chooses the window-system backend and calls
// PelorinMain.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/ui.h"

// What the command line names.
struct CommandLine {
    std::string directory;  // empty: the current directory
    std::string filePath;   // empty: no file
    // A value longer than its 259 characters, or a line longer than 1023:
    // the program says so, naming it, and opens nothing.
    std::string refused;
};

// The system's command line: tokens at spaces, double-quoted runs joined;
// "-d" makes the next value the directory, any other value the file path
// (the last one wins). Nothing is cut: a value longer than 259 characters
// or a line longer than 1023 is refused (the first one in refused). Each
// token goes to the debugger output as "WinMain : token : %s\n".
CommandLine ParseCommandLine(const char* line);

// The same grammar over arguments that are already split, as a Linux
// program gets them: each argument is one value as given (no quotes are
// taken off, no spaces merged). Each argument is traced as a token.
CommandLine ParseArguments(int argc, const char* const* argv);

// The start-up, the message loop and the clean-up. Returns the quit code
// (0), or 1 when the window could not be made (the file on the command line
// did not load or was refused, or memory was short).
int PelorinMain(const char* commandLine, int showCommand);
int PelorinMain(const CommandLine& commandLine, int showCommand);

// PelorinMain in its three steps, for tests that drive the loop themselves:
// the start-up up to the shown window (false: no window, already cleaned
// up), the messages waiting now (false once WM_QUIT came), and the clean-up.
bool StartPelorin(const char* commandLine, int showCommand);
bool StartPelorin(const CommandLine& commandLine, int showCommand);
bool PumpPelorinMessages();
int EndPelorin();

// The previewer's traces ("debugger output"): to the sink when one is set,
// else to standard error when VYR_DEBUG_OUTPUT is set, else nowhere.
void OutputDebugString(const char* text);
void SetDebugOutputSink(std::function<void(const char*)> sink);

// The main window while the program runs, else null. For tests and the
// backend's drivers.
HWND PreviewMainWindow();
