// Private to platform/ui/qt: the widgets of a window and of a dialog.
#pragma once

#include <QDialog>
#include <QImage>
#include <QMenuBar>
#include <QScrollBar>
#include <QWidget>
#include <deque>
#include <map>

#include "platform/ui/qt/qt_backend.h"

namespace ui_qt {

// Shows the window's framebuffer, whose pixels are the screen's device
// pixels, one to one.
class ClientWidget : public QWidget {
public:
    ClientWidget(HWND hwnd, QWidget* parent);
    // The window's device pixel that shows the framebuffer's (0, 0): the
    // first whole one at or after the widget's logical corner, which at a
    // fractional ratio can fall inside a pixel.
    QPoint DeviceOrigin() const;
    // The framebuffer pixel under a point of the window (an event's scene
    // position: Qt rounds the widget's own, through the window's place on
    // the screen, to the logical pixel).
    QPoint FramebufferPoint(const QPointF& inWindow) const;
    // The widget's logical area that covers a framebuffer rectangle.
    QRect Covering(const RECT& r) const;
    // Where the framebuffer's (0, 0) lies in the widget's logical coordinates.
    QPointF FramebufferCorner() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

public:
    int m_paints = 0;

private:
    HWND m_hwnd;
};

class TopWindow : public QWidget {
public:
    explicit TopWindow(HWND hwnd);
    void BuildMenu();
    void UpdateMenuStates();
    void SyncFromCore();  // geometry, title, visibility, enabled state
    void SyncScrollBar(int bar);
    // Around the client area, in the core's device pixels.
    RECT Insets() const;
    int MenuHeight(int width) const;

    HWND m_hwnd;
    HMENU m_menuShown = nullptr;
    QMenuBar* m_menuBar = nullptr;
    ClientWidget* m_client = nullptr;
    QScrollBar* m_bars[2] = {nullptr, nullptr};
    std::map<UINT, QAction*> m_actions;
    bool m_syncing = false;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    RECT LogicalInsets() const;
    void LayOut();
    int MinimumWidth() const;
    QRect LogicalRect(const RECT& device) const;
    // Moves the core's rectangle to the logical one unless it is that
    // already, as near as the ratio's rounding allows.
    void TellCore(const QRect& logical);
    // The rectangle (frame corner, inside size) as the screen's free area
    // allows it, no narrower than the menu bar needs.
    QRect Fitted(const QRect& wanted) const;
};

class DialogWidget : public QDialog {
public:
    DialogWidget(HWND dialog, QWidget* parent);
    void ApplyControl(HWND control);

    HWND m_hwnd;
    std::map<HWND, QWidget*> m_controls;
    std::map<int, HWND> m_byId;
    bool m_updating = false;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The core's windows count device pixels, so that a page is reduced to the
// pixels the screen has; Qt's geometry counts logical ones. Sizes and places
// round to the nearest.
int ToDevice(qreal logical, qreal ratio);
int ToLogical(int device, qreal ratio);

TopWindow* FindTop(HWND hwnd);
// A key as the window's key messages, whichever widget Qt gave it to.
void DeliverKeyEvent(HWND hwnd, const QKeyEvent& event);
DialogWidget* FindDialog(HWND hwnd);
QWidget* ParentFor(HWND owner);
QImage ImageOf(const ImageResource& image);
// Window titles as the windows' texts are now.
void SyncTitles();
// The dialog hook, if any, before a dialog's loop starts.
void DialogShowing(QDialog* widget, HWND dialog);
// Mnemonic marks out of a label ("&&" is a literal ampersand).
QString WithoutMnemonics(const std::string& text);

}  // namespace ui_qt
