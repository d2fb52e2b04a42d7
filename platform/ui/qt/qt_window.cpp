// Top-level windows: a menu bar from the window's menu, the client widget
// that shows the framebuffer and turns input into messages, and the two
// scroll bars, laid out by hand so that the client area is exactly what
// the core's insets say.
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

#include "platform/ui/qt/qt_internal.h"
#include "platform/ui/ui.h"
#include "platform/win/window_system.h"

namespace ui_qt {
namespace {

// A local file's name as its bytes on disk: the URL's escapes decoded, not
// the name re-encoded from text, which would turn a name that is not UTF-8
// into another file's.
std::string LocalFileBytes(const QUrl& url) {
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// Virtual-key codes of the keys the accelerator tables name.
int VirtualKeyOf(const QKeyEvent& e) {
    const int key = e.key();
    const bool keypad = (e.modifiers() & Qt::KeypadModifier) != 0;
    // Qt gives the same key for "a" and "A", so the result is the capital letter's code either
    // way.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    // The keypad flag separates the two rows of digits: 5 on the keypad is 0x65, and 5 on the main
    // keyboard is 0x35.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? 0x60 + (key - Qt::Key_0) : '0' + (key - Qt::Key_0);
    // F5 is four after F1, so it gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return VK_DELETE;
    // Off the keypad the asterisk has no code here; keyPressEvent then passes it on by its
    // character.
    case Qt::Key_Asterisk: return keypad ? 0x6A : 0;
    // Off the keypad, plus and equals give one code, so an accelerator on it works with or without
    // Shift.
    case Qt::Key_Plus: return keypad ? VK_ADD : 0xBB;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : 0xBD;
    case Qt::Key_Slash: return keypad ? 0x6F : 0;
    // Zero means no code is known; keyPressEvent then looks at the event's text.
    default: return 0;
    }
}

UINT ButtonMessage(Qt::MouseButton button, bool down) {
    if (button == Qt::LeftButton) return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    if (button == Qt::RightButton) return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    // Zero for the other buttons, and the callers then deliver nothing.
    return 0;
}

// Scroll bar actions as the window's scroll codes.
int ScrollCodeOf(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    // The "no code" value has to be negative because SB_LINEUP is itself 0.
    default: return -1;
    }
}

// Calls itself for nested popups. Commands at any depth land in the window's one map by id, which
// is how their enabled state and the driver reach them.
void AddItems(TopWindow& top, QMenu* menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator: menu->addSeparator(); break;
        case MenuItem::Kind::Popup:
            AddItems(top, menu->addMenu(QString::fromStdString(item.text)), item.children);
            break;
        case MenuItem::Kind::Command: {
            // The text after the tab shows as the key; the key itself goes
            // through the window's accelerators.
            QAction* action = menu->addAction(QString::fromStdString(item.text));
            const UINT id = item.id;
            HWND hwnd = top.m_hwnd;
            QObject::connect(action, &QAction::triggered, [hwnd, id] { DeliverMenuCommand(hwnd, id); });
            // If an id occurs twice, the later action replaces the earlier one in the map.
            top.m_actions[id] = action;
            break;
        }
        }
    }
}

}  // namespace

void DeliverKeyEvent(HWND hwnd, const QKeyEvent& event) {
    const int vk = VirtualKeyOf(event);
    if (vk == 0 && event.text().isEmpty()) return;
    const Qt::KeyboardModifiers m = event.modifiers();
    DeliverModifiers((m & Qt::ShiftModifier) != 0, (m & Qt::ControlModifier) != 0, (m & Qt::AltModifier) != 0);
    const QString text = event.text();
    const unsigned ch = text.size() == 1 ? text.at(0).unicode() : 0;
    DeliverKey(hwnd, vk != 0 ? vk : 0xFF, ch);
}

ClientWidget::ClientWidget(HWND hwnd, QWidget* parent) : QWidget(parent), m_hwnd(hwnd) {
    // Tells Qt not to clear the background first, so paintEvent has to cover the whole widget
    // itself. This avoids flicker between the clearing and the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Key events go to the widget with the focus, and a plain QWidget does not take it by default.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held.
    setMouseTracking(false);
    setAcceptDrops(true);
}

namespace {

// A logical coordinate times the ratio comes back a hair off the whole
// device pixel it stands for.
constexpr qreal kRoundingSlack = 1e-3;

int DeviceFloor(qreal logical, qreal ratio) { return static_cast<int>(std::floor(logical * ratio + kRoundingSlack)); }
int DeviceCeil(qreal logical, qreal ratio) { return static_cast<int>(std::ceil(logical * ratio - kRoundingSlack)); }

}  // namespace

QPoint ClientWidget::DeviceOrigin() const {
    const QPoint corner = mapTo(window(), QPoint(0, 0));
    const qreal ratio = devicePixelRatioF();
    return QPoint(DeviceCeil(corner.x(), ratio), DeviceCeil(corner.y(), ratio));
}

QPoint ClientWidget::FramebufferPoint(const QPointF& inWindow) const {
    const qreal ratio = devicePixelRatioF();
    return QPoint(DeviceFloor(inWindow.x(), ratio), DeviceFloor(inWindow.y(), ratio)) - DeviceOrigin();
}

QPointF ClientWidget::FramebufferCorner() const {
    return QPointF(DeviceOrigin()) / devicePixelRatioF() - QPointF(mapTo(window(), QPoint(0, 0)));
}

QRect ClientWidget::Covering(const RECT& r) const {
    const qreal ratio = devicePixelRatioF();
    const QPointF corner = FramebufferCorner();
    return QRectF(corner.x() + r.left / ratio, corner.y() + r.top / ratio, (r.right - r.left) / ratio,
                  (r.bottom - r.top) / ratio)
        .toAlignedRect();
}

void ClientWidget::paintEvent(QPaintEvent* /*event*/) {
    ++m_paints;
    QPainter painter(this);
    const QColor background(192, 192, 192);
    const Framebuffer* fb = GetWindowFramebuffer(m_hwnd);
    if (fb == nullptr || fb->width <= 0 || fb->height <= 0) {
        painter.fillRect(rect(), background);
        return;
    }
    // One framebuffer pixel to one device pixel, on the device grid: not
    // scaled, not resampled.
    const qreal ratio = devicePixelRatioF();
    QImage image(reinterpret_cast<const uchar*>(fb->pixels.data()), fb->width, fb->height, fb->width * 4,
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    const QPointF at = FramebufferCorner();
    painter.fillRect(QRectF(0, 0, width(), at.y()), background);
    painter.fillRect(QRectF(0, 0, at.x(), height()), background);
    painter.drawImage(at, image);
    const qreal right = at.x() + fb->width / ratio;
    const qreal bottom = at.y() + fb->height / ratio;
    if (right < width()) painter.fillRect(QRectF(right, 0, width() - right, height()), background);
    if (bottom < height()) painter.fillRect(QRectF(0, bottom, width(), height() - bottom), background);
}

void ClientWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint at = FramebufferPoint(event->scenePosition());
    if (const UINT m = ButtonMessage(event->button(), true)) DeliverMouse(m_hwnd, m, at.x(), at.y());
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = FramebufferPoint(event->scenePosition());
    if (const UINT m = ButtonMessage(event->button(), false)) DeliverMouse(m_hwnd, m, at.x(), at.y());
}

void ClientWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = FramebufferPoint(event->scenePosition());
    DeliverMouse(m_hwnd, WM_MOUSEMOVE, at.x(), at.y());
}

void ClientWidget::keyPressEvent(QKeyEvent* event) { DeliverKeyEvent(m_hwnd, *event); }

void ClientWidget::wheelEvent(QWheelEvent* event) {
    const Qt::KeyboardModifiers m = event->modifiers();
    DeliverModifiers((m & Qt::ShiftModifier) != 0, (m & Qt::ControlModifier) != 0, (m & Qt::AltModifier) != 0);
    const QPoint at = FramebufferPoint(event->scenePosition());
    // Qt's angle is in eighths of a degree, 120 a notch, as the messages'.
    const QPoint turn = event->angleDelta();
    if (turn.y() != 0) DeliverWheel(m_hwnd, at.x(), at.y(), turn.y(), false);
    // Across, positive is to the right; Qt's is positive to the left.
    if (turn.x() != 0) DeliverWheel(m_hwnd, at.x(), at.y(), -turn.x(), true);
    event->accept();
}

void ClientWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends no drop to a widget that did not accept the drag as it entered, so this decides
    // whether dropEvent can run at all.
    if (AcceptsFiles(m_hwnd) && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ClientWidget::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths.push_back(LocalFileBytes(url));
    if (!paths.empty()) {
        DeliverDrop(m_hwnd, paths);
        event->acceptProposedAction();
    }
}

TopWindow::TopWindow(HWND hwnd) : m_hwnd(hwnd) {
    m_client = new ClientWidget(hwnd, this);
    for (int bar : {SB_HORZ, SB_VERT}) {
        auto* scroll = new QScrollBar(bar == SB_HORZ ? Qt::Horizontal : Qt::Vertical, this);
        scroll->setVisible(HasScrollBar(hwnd, bar));
        // Keys belong to the page: a focused bar would take them from the
        // window's accelerators.
        scroll->setFocusPolicy(Qt::NoFocus);
        QObject::connect(scroll, &QAbstractSlider::actionTriggered, [hwnd, bar, scroll](int action) {
            const int code = ScrollCodeOf(action);
            if (code >= 0) DeliverScroll(hwnd, bar, code, scroll->sliderPosition());
        });
        QObject::connect(scroll, &QAbstractSlider::sliderReleased,
                         [hwnd, bar, scroll] { DeliverScroll(hwnd, bar, SB_THUMBPOSITION, scroll->sliderPosition()); });
        m_bars[bar] = scroll;
    }
    WNDCLASS wc{};
    if (GetClassInfoOfWindow(hwnd, &wc) && GetIconImage(wc.hIcon) != nullptr)
        setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(*GetIconImage(wc.hIcon)))));
    BuildMenu();
    SyncFromCore();
}

void TopWindow::BuildMenu() {
    HMENU menu = GetMenu(m_hwnd);
    m_menuShown = menu;
    m_actions.clear();
    delete m_menuBar;
    m_menuBar = nullptr;
    const Menu* source = GetMenuSource(menu);
    if (source == nullptr) return;
    m_menuBar = new QMenuBar(this);
    m_menuBar->setNativeMenuBar(false);
    for (const MenuItem& item : source->items) {
        if (item.kind == MenuItem::Kind::Popup) {
            QMenu* popup = m_menuBar->addMenu(QString::fromStdString(item.text));
            // A menu closed with Escape leaves the bar holding the keys;
            // they go back to the page once it is closed.
            QObject::connect(popup, &QMenu::aboutToHide, m_client, [this] {
                QTimer::singleShot(0, m_client, [this] {
                    if (QApplication::activePopupWidget() == nullptr && isActiveWindow()) m_client->setFocus();
                });
            });
            AddItems(*this, popup, item.children);
        } else if (item.kind == MenuItem::Kind::Command) {
            QAction* action = m_menuBar->addAction(QString::fromStdString(item.text));
            const UINT id = item.id;
            HWND hwnd = m_hwnd;
            QObject::connect(action, &QAction::triggered, [hwnd, id] { DeliverMenuCommand(hwnd, id); });
            m_actions[id] = action;
        }
    }
    m_menuBar->setFocusPolicy(Qt::NoFocus);
    m_menuBar->show();
    UpdateMenuStates();
    LayOut();
}

void TopWindow::UpdateMenuStates() {
    HMENU menu = GetMenu(m_hwnd);
    for (auto& [id, action] : m_actions) action->setEnabled(!IsMenuCommandGrayed(menu, id));
}

// A narrow window can wrap the bar onto more rows, so the height depends on the width. The size
// hint is used when Qt gives no height for that width.
int TopWindow::MenuHeight(int width) const {
    if (m_menuBar == nullptr) return 0;
    const int h = m_menuBar->heightForWidth(width);
    return h > 0 ? h : m_menuBar->sizeHint().height();
}

RECT TopWindow::LogicalInsets() const {
    RECT in{};
    in.top = MenuHeight(width());
    if (HasScrollBar(m_hwnd, SB_VERT)) in.right = m_bars[SB_VERT]->sizeHint().width();
    if (HasScrollBar(m_hwnd, SB_HORZ)) in.bottom = m_bars[SB_HORZ]->sizeHint().height();
    return in;
}

RECT TopWindow::Insets() const {
    // Each part rounded as its system metric is, so that a window the core
    // sizes to its page has exactly the page inside.
    const RECT in = LogicalInsets();
    const qreal ratio = devicePixelRatioF();
    return {ToDevice(in.left, ratio), ToDevice(in.top, ratio), ToDevice(in.right, ratio), ToDevice(in.bottom, ratio)};
}

void TopWindow::LayOut() {
    const RECT in = LogicalInsets();
    const int w = width();
    const int h = height();
    const int cw = std::max<int>(0, w - in.left - in.right);
    const int ch = std::max<int>(0, h - in.top - in.bottom);
    if (m_menuBar != nullptr) m_menuBar->setGeometry(0, 0, w, in.top);
    m_client->setGeometry(in.left, in.top, cw, ch);
    m_bars[SB_VERT]->setVisible(in.right > 0);
    m_bars[SB_HORZ]->setVisible(in.bottom > 0);
    m_bars[SB_VERT]->setGeometry(w - in.right, in.top, in.right, ch);
    m_bars[SB_HORZ]->setGeometry(0, h - in.bottom, cw, in.bottom);
}

int TopWindow::MinimumWidth() const {
    // The menu bar's titles on one line, and room for the title's start.
    const int menu = m_menuBar != nullptr ? m_menuBar->sizeHint().width() : 0;
    return std::max(menu, 240);
}

QRect TopWindow::Fitted(const QRect& wanted) const {
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s == nullptr) return wanted;
    const QRect avail = s->availableGeometry();
    // The window manager's frame, once it has one; the core's rectangle is
    // the inside of it placed at the frame's corner.
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    // On a scaled screen these logical rectangles are device ones rounded:
    // a pixel more keeps the frame's far edge on the screen.
    const int slack = devicePixelRatioF() != 1.0 ? 1 : 0;
    const int frameW = (isVisible() ? std::max(0, frame.width() - inside.width()) : 0) + slack;
    const int frameH = (isVisible() ? std::max(0, frame.height() - inside.height()) : 0) + slack;
    const int maxW = std::max(1, avail.width() - frameW);
    const int maxH = std::max(1, avail.height() - frameH);
    const int w = std::min(std::max(wanted.width(), std::min(MinimumWidth(), maxW)), maxW);
    const int h = std::min(std::max(wanted.height(), 1), maxH);
    const int x = std::clamp(wanted.left(), avail.left(), avail.left() + avail.width() - w - frameW);
    const int y = std::clamp(wanted.top(), avail.top(), avail.top() + avail.height() - h - frameH);
    return QRect(x, y, w, h);
}

QRect TopWindow::LogicalRect(const RECT& r) const {
    const qreal ratio = devicePixelRatioF();
    return QRect(ToLogical(r.left, ratio), ToLogical(r.top, ratio), ToLogical(r.right - r.left, ratio),
                 ToLogical(r.bottom - r.top, ratio));
}

void TopWindow::TellCore(const QRect& logical) {
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    // A device size that only rounds to this one stays: it is what the
    // core laid its page out for.
    if (LogicalRect(r) == logical) return;
    const qreal ratio = devicePixelRatioF();
    MoveWindow(m_hwnd, ToDevice(logical.x(), ratio), ToDevice(logical.y(), ratio), ToDevice(logical.width(), ratio),
               ToDevice(logical.height(), ratio), TRUE);
}

void TopWindow::SyncFromCore() {
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    const QRect wanted = LogicalRect(r);
    const QRect fitted = Fitted(wanted);
    m_syncing = true;
    if (size() != fitted.size()) resize(fitted.size());
    if (pos() != fitted.topLeft()) move(fitted.topLeft());
    LayOut();
    m_syncing = false;
    // What the screen allowed is what the core lays its page out in.
    if (fitted != wanted) {
        TellCore(fitted);
        return;
    }
    const QString title = QString::fromStdString(GetWindowTextString(m_hwnd));
    if (windowTitle() != title) setWindowTitle(title);
    setEnabled(IsWindowEnabled(m_hwnd) != 0);
    if (GetMenu(m_hwnd) != m_menuShown) BuildMenu();
    const bool visible = IsWindowVisible(m_hwnd) != 0;
    if (visible != isVisible()) setVisible(visible);
    if (visible) m_client->setFocus();
}

void TopWindow::SyncScrollBar(int bar) {
    const SCROLLINFO s = GetScrollBarState(m_hwnd, bar);
    QScrollBar* q = m_bars[bar];
    const int page = static_cast<int>(s.nPage);
    // The bar takes on the core's state without emitting any signal about it.
    q->blockSignals(true);
    // The window's maximum counts the last unit shown, while Qt's is the last position the thumb
    // can take: 0 to 99 with a page of 10 gives 99 - 9 = 90. A page larger than the range gives
    // the minimum.
    q->setRange(s.nMin, std::max(s.nMin, s.nMax - std::max(page - 1, 0)));
    q->setPageStep(std::max(page, 1));
    q->setSingleStep(1);
    q->setValue(s.nPos);
    // Disabled when one page shows everything: a range of 0 to 99 has 100 units, so a page of 100
    // turns the bar off. The wider type keeps extreme limits from overflowing.
    q->setEnabled(static_cast<long long>(page) < static_cast<long long>(s.nMax) - s.nMin + 1);
    q->blockSignals(false);
}

void TopWindow::resizeEvent(QResizeEvent* /*event*/) {
    LayOut();
    if (m_syncing) return;
    // Resized by the user or the window manager: the core follows.
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    TellCore(QRect(LogicalRect(r).topLeft(), size()));
}

void TopWindow::moveEvent(QMoveEvent* /*event*/) {
    if (m_syncing || !isVisible()) return;
    // Placed by the window manager or the user: the core learns where, so
    // that the next sync leaves the window there.
    RECT r{};
    GetWindowRect(m_hwnd, &r);
    const QRect fitted = Fitted(QRect(pos(), LogicalRect(r).size()));
    if (fitted.size() != size()) {
        m_syncing = true;
        resize(fitted.size());
        LayOut();
        m_syncing = false;
    }
    TellCore(QRect(pos(), fitted.size()));
}

void TopWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the window from any of its parts (the menu bar after
    // a menu was closed, say) are the page's.
    DeliverKeyEvent(m_hwnd, *event);
}

void TopWindow::closeEvent(QCloseEvent* event) {
    // The window stays open until the core acts on the close message.
    event->ignore();
    DeliverClose(m_hwnd);
}

int ToDevice(qreal logical, qreal ratio) { return qRound(logical * ratio); }

int ToLogical(int device, qreal ratio) { return qRound(device / ratio); }

// ARGB32 keeps the alpha channel, so the transparent parts of an icon stay transparent.
QImage ImageOf(const ImageResource& image) {
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) out.setPixel(x, y, image.Argb(x, y));
    return out;
}

// "&Save && Exit" becomes "Save & Exit". A single mark at the very end is dropped too.
QString WithoutMnemonics(const std::string& text) {
    QString out;
    const QString in = QString::fromStdString(text);
    for (int i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
        } else if (i + 1 < in.size() && in[i + 1] == '&') {
            out += '&';
            // Steps over the second ampersand, which would otherwise be read as the start of a new
            // mark.
            ++i;
        }
    }
    return out;
}

}  // namespace ui_qt
