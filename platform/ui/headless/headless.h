// The headless backend: no display. Windows have a fixed frame and a menu
// bar laid out from the item texts; what was painted stays in each window's
// framebuffer. Nobody answers its dialogs: a modal dialog is closed and a
// file dialog cancelled, unless a dialog hook stands in for the user (the
// tests' scripts do).
#pragma once

#include <optional>

#include "platform/ui/backend.h"

// Makes the headless backend the window system of this program.
void UseHeadlessBackend();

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
    int dpi = 96;
};

void SetHeadlessMetrics(const HeadlessMetrics& metrics);
HeadlessMetrics GetHeadlessMetrics();

// The lines the menu bar of hwnd takes at its current width (0 without a
// menu): items wrap onto a new line when the next one does not fit.
int HeadlessMenuLines(HWND hwnd);

// Stands in for the user at the headless backend's dialogs.
class HeadlessDialogHook {
public:
    virtual ~HeadlessDialogHook();
    // A modal dialog is up (WM_INITDIALOG handled); what the hook leaves
    // open afterwards is closed. Then Ended with its result.
    virtual void ModalDialogShown(HWND dialog) = 0;
    virtual void ModalDialogEnded(HWND dialog, INT_PTR result) = 0;
    virtual void ModelessDialogShown(HWND dialog) = 0;
    // nullopt cancels the file dialog.
    virtual std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) = 0;
};
// Installs hook (null: nobody) and returns the previous one.
HeadlessDialogHook* SetHeadlessDialogHook(HeadlessDialogHook* hook);
