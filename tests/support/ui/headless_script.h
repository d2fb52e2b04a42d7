// Scripts for the headless backend's dialogs and file choosers, the record
// of what they showed, and the message loop of a test. A test program that
// links this runs on the headless backend from its start, with the scripts
// standing in for the user.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/headless/headless.h"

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
