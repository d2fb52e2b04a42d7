// The Qt widgets behind the window system's handles, for code outside the
// backend that works them as a person would (the tests' driver). Only code
// that includes Qt itself can use them; this header declares the classes.
#pragma once

#include "platform/ui/ui_types.h"

class QAction;
class QDialog;
class QMenuBar;
class QWidget;

// Null when Qt shows no such widget.
QWidget* QtTopWidget(HWND hwnd);
QWidget* QtClientWidget(HWND hwnd);
QMenuBar* QtMenuBarOf(HWND hwnd);
// The menu bar's action of a command.
QAction* QtMenuAction(HWND hwnd, UINT id);
QDialog* QtDialogWidget(HWND dialog);
QWidget* QtDialogControl(HWND dialog, int controlId);
// How many times Qt has painted the client widget (the frames shown).
int QtClientPaintCount(HWND hwnd);
// The widgets' titles follow the windows' texts (the backend does this
// before each wait for input).
void QtSyncTitles();

// Told of each modal dialog, file dialog and message box just before its
// own loop starts (dialog: the template dialog's handle, null for the
// others).
class QtDialogHook {
public:
    virtual ~QtDialogHook();
    virtual void DialogShowing(QDialog* widget, HWND dialog) = 0;
};
// Installs hook (null: none) and returns the previous one.
QtDialogHook* SetQtDialogHook(QtDialogHook* hook);
