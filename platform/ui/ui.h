// platform/ui: the previewer's window system. On top of platform/win
// (classes, windows, queues) it adds what the previewer's window procedure
// calls and nothing more: menus and accelerators from the resource module,
// system metrics, scroll bars, painting into a per-window framebuffer (the
// 8-bit bottom-up DIB through its colour table, brushes, the pattern brush,
// the dotted pen, rectangular regions), modal and modeless dialogs built from
// the module's templates, the common file dialogs, file drops, mouse
// capture, showing and enabling windows.
//
// Everything is drawn here, into the framebuffer: a backend (backend.h) only
// shows it and feeds input back as messages. The program chooses the
// backend at start: the headless one (headless/headless.h) or Qt's (qt/),
// which shows real windows. Used from one thread, the one that makes the
// windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_types.h"

// ---- Rectangles (right and bottom exclusive) --------------------------------------

BOOL IsRectEmpty(const RECT* rect);
// The smallest rectangle holding both; an empty one counts for nothing.
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
// FALSE, with out empty, when they do not overlap.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);

// ---- Windows -------------------------------------------------------------------

// A window of a class with lpszMenuName gets that menu from the window's
// instance at creation. Hidden windows neither paint nor take input.
// The language code of the resource module in use (Pref.ini's, "en" or
// "jp"): the window system's own dialogs and buttons are shown in it where
// it has them.
void SetUiLanguage(const std::string& code);

BOOL ShowWindow(HWND hwnd, int showCommand);
BOOL IsWindowVisible(HWND hwnd);
// A disabled window takes no mouse or keyboard input. Returns whether it
// was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL SetForegroundWindow(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// ---- System metrics --------------------------------------------------------------

// The SM_ values above, from the backend; 0 for any other index.
int GetSystemMetrics(int index);
// Dots per inch of the screen that shows hwnd (null: the main screen), 96
// at its normal scale: windows, metrics and input count device pixels, so
// that a screen scaled by 2 has twice as many of them (192).
UINT GetDpiForWindow(HWND hwnd);

// ---- Menus -----------------------------------------------------------------------

// A menu bar from the module's MENU resource; null without one.
HMENU LoadMenu(HINSTANCE instance, const char* name);
BOOL DestroyMenu(HMENU menu);
HMENU GetMenu(HWND hwnd);
// Replaces the window's menu (null: none); the old one is not destroyed.
BOOL SetMenu(HWND hwnd, HMENU menu);
BOOL DrawMenuBar(HWND hwnd);
// MF_BYCOMMAND searches every popup. Returns the previous MF_ state, or -1
// when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT enable);
// MF_GRAYED / MF_CHECKED / MF_POPUP / MF_SEPARATOR bits, or -1.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// The screen rectangle of top-level item position of hwnd's menu bar.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* rect);

HACCEL LoadAccelerators(HINSTANCE instance, const char* name);
BOOL DestroyAcceleratorTable(HACCEL accel);
// A WM_KEYDOWN (VIRTKEY entries, with exactly their modifiers) or WM_CHAR
// (character entries) for hwnd or one of its children: sends hwnd
// WM_COMMAND (command id, 1) and returns TRUE. A command whose menu item is
// grayed is consumed without WM_COMMAND. Input for a disabled window is not
// translated.
int TranslateAccelerator(HWND hwnd, HACCEL accel, MSG* msg);

// The state of a virtual key as the messages delivered so far left it: the
// high bit (a negative value) while it is down.
short GetKeyState(int virtualKey);

// ---- Scroll bars -----------------------------------------------------------------

// The window's own bars (WS_HSCROLL, WS_VSCROLL). The page is kept within
// the range's size and the position within min ... max - max(page - 1, 0).
// Returns the position kept.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// The clamping SetScrollInfo applies, for callers that model a bar.
int ScrollBarKeptPage(int minPos, int maxPos, int page);
int ScrollBarKeptPos(int minPos, int maxPos, int page, int pos);

// ---- Painting --------------------------------------------------------------------

// Adds rect (null: the whole client area) to the window's update area; with
// erase, BeginPaint fills it with the class background first.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
// Sends WM_PAINT at once when the update area is not empty.
BOOL UpdateWindow(HWND hwnd);

// Drawing is clipped to the update area taken; EndPaint shows it.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A context over the whole client area; ReleaseDC shows what was drawn.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);

HGDIOBJ GetStockObject(int object);
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);  // pens; returns the previous one
BOOL DeleteObject(HGDIOBJ object);              // stock objects stay

HBRUSH CreateSolidBrush(COLORREF colour);
// The bitmap's pixels tile the area from the client origin; the brush keeps
// its own copy.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBITMAP LoadBitmap(HINSTANCE instance, const char* name);
HICON LoadIcon(HINSTANCE instance, const char* name);
// Width 0 draws one pixel wide; PS_DOT alternates two pixels of the colour
// and two of the background (white).
HPEN CreatePen(int style, int width, COLORREF colour);

// Rectangular regions: right and bottom exclusive.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL GetRgnBox(HRGN region, RECT* rect);
// Frames the region's border, width x height thick, with the brush.
BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
// Draws with the selected pen up to, not including, (x, y).
BOOL LineTo(HDC hdc, int x, int y);

// The palette's entries are kept; on this true-colour surface selecting and
// realizing one changes no colour, so RealizePalette returns 0.
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);

// 8-bit DIBs through their colour table (DIB_RGB_COLORS), top-down or
// bottom-up; (xSrc, ySrc) is the lower-left corner of the source rectangle
// in a bottom-up DIB, its upper-left in a top-down one. Returns the scan
// lines drawn; 0 for anything else.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);

// ---- Dialogs ---------------------------------------------------------------------

// Builds the dialog from the module's template, sends WM_INITDIALOG (lParam
// = initParam), and runs it until EndDialog; returns EndDialog's result, or
// -1 when there is no such template or the module is null. WM_CLOSE that
// the procedure does not handle becomes WM_COMMAND IDCANCEL.
INT_PTR DialogBoxParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM initParam);
// Modeless: made, initialised and shown (when its style has WS_VISIBLE);
// DestroyWindow ends it. Null when there is no template.
HWND CreateDialogParam(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int controlId);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int controlId, const char* text);
UINT GetDlgItemText(HWND dialog, int controlId, char* buffer, int maxCount);
BOOL SetDlgItemInt(HWND dialog, int controlId, UINT value, BOOL isSigned);
// Leading and trailing blanks allowed, one sign when isSigned, decimal
// digits only, within the type's range; otherwise *translated is FALSE and
// the result 0.
UINT GetDlgItemInt(HWND dialog, int controlId, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessage(HWND dialog, int controlId, UINT message, WPARAM wParam, LPARAM lParam);

// ---- File dialogs -------------------------------------------------------------------

// TRUE with the path in lpstrFile, nFilterIndex, nFileOffset and
// nFileExtension set. FALSE with nothing in the record changed on cancel, on
// a bad record (CDERR_STRUCTSIZE), and when the chosen path does not fit
// nMaxFile - 1 bytes: it is refused, never cut (FNERR_BUFFERTOOSMALL, and
// CommDlgRefusedPath names it for the caller's message).
BOOL GetOpenFileName(OPENFILENAME* ofn);
BOOL GetSaveFileName(OPENFILENAME* ofn);
// Why the last file dialog of this thread returned FALSE; 0 for a cancel.
DWORD CommDlgExtendedError();
// The path that the last FNERR_BUFFERTOOSMALL refused; empty otherwise.
std::string CommDlgRefusedPath();

// ---- File drops ---------------------------------------------------------------------

// A window that accepts files gets WM_DROPFILES (wParam: HDROP) for files
// dropped on it.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; else copies name index (at most
// size - 1 bytes and a NUL) and returns its length; with a null buffer the
// length it needs. 0 for a bad handle or index.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
void DragFinish(HDROP drop);

// ---- Mouse ------------------------------------------------------------------------

HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
