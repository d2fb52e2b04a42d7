// The headless backend: no display. Windows have a fixed frame and a menu
// bar laid out from the item texts; dialogs run scripts that tests give;
// file dialogs take scripted choices; what was painted stays in each
// window's framebuffer for tests to read. It is the backend until another
// is installed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/backend.h"

struct HeadlessMetrics {
    int cxScreen = 1920;
    int cyScreen = 1080;
    int cxVScroll = 17;
    int cyHScroll = 17;
    int cyCaption = 23;
    int cxFrame = 4;
    int cyFrame = 4;
    int cyMenu = 20;
    // A menu-bar item is padding plus this much per character of its label.
    int menuCharWidth = 7;
    int menuItemPadding = 14;
};

void SetHeadlessMetrics(const HeadlessMetrics& metrics);
HeadlessMetrics GetHeadlessMetrics();

// The lines the menu bar of hwnd takes at its current width (0 without a
// menu): items wrap onto a new line when the next one does not fit.
int HeadlessMenuLines(HWND hwnd);

// A script for one modal dialog: it may type (DeliverControlText) and
// press buttons (DeliverDialogCommand). A dialog still open after its
// script is closed (WM_CLOSE); one without a script as well.
using DialogScript = std::function<void(HWND dialog)>;
// Scripts for the next modal dialogs, in order; they replace any not used.
void ScriptDialogs(std::vector<DialogScript> scripts);
// Presses a button only (the most common script).
DialogScript PressButton(int controlId);
// Types text into an edit, then presses the buttons given, one by one.
DialogScript TypeAndPress(int editId, std::string text, std::vector<int> buttons);

struct HeadlessDialogRecord {
    WORD templateId = 0;
    bool modeless = false;
    INT_PTR result = 0;  // modal dialogs
    // Control texts and the edit selections as the dialog came up.
    std::vector<std::pair<int, std::string>> initialTexts;
    std::vector<std::pair<int, std::pair<int, int>>> initialSelections;
    int initialFocus = 0;  // the id of the control with the focus
    // Whether the dialog was still open after each button of its script.
    std::vector<bool> openAfterPress;
};
// The dialogs shown since the last call, oldest first.
std::vector<HeadlessDialogRecord> TakeShownDialogs();

// Choices for the next file dialogs, in order (nullopt: cancel); without
// one a file dialog is cancelled.
void ScriptFileChoices(std::vector<std::optional<FileDialogChoice>> choices);
std::vector<FileDialogRequest> TakeFileRequests();

// Delivers posted and paint messages of this thread with the given
// translation until none is left (the loop of a test). Returns false when
// WM_QUIT came.
bool PumpHeadlessMessages(const std::function<bool(MSG&)>& translate = {});
