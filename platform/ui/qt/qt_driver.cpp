// Driving the real widgets: what tests and the demo do in place of a
// person, through the same Qt events and signals a person's input makes.
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "platform/ui/qt/qt_internal.h"
#include "platform/ui/ui.h"

using ui_qt::FindTop;

namespace {

// The conversion to RGB32 comes first because the loop reads each row as 32-bit pixels, whatever
// format the source had.
Framebuffer FromImage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    Framebuffer fb;
    fb.width = image.width();
    fb.height = image.height();
    fb.pixels.resize(static_cast<std::size_t>(fb.width) * static_cast<std::size_t>(fb.height));
    for (int y = 0; y < fb.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The mask drops the top byte, which is 0xFF in an RGB32 image: 0xFFC0C0C0 is stored as
        // 0x00C0C0C0.
        for (int x = 0; x < fb.width; ++x) fb.pixels[static_cast<std::size_t>(y) * fb.width + x] = row[x] & 0xFFFFFF;
    }
    return fb;
}

// Gives null for a null widget and for a widget of another kind, so the template-dialog calls do
// nothing on a file dialog.
ui_qt::DialogWidget* DialogOf(const QtDialogDriver& d) { return dynamic_cast<ui_qt::DialogWidget*>(static_cast<QWidget*>(d.widget)); }
QFileDialog* FileDialogOf(const QtDialogDriver& d) { return dynamic_cast<QFileDialog*>(static_cast<QWidget*>(d.widget)); }

// Goes from the id to the control's handle and from there to its widget, through the two maps that
// the dialog's constructor fills. Null when either step finds nothing.
QWidget* ControlWidget(const QtDialogDriver& d, int controlId) {
    ui_qt::DialogWidget* dialog = DialogOf(d);
    if (dialog == nullptr) return nullptr;
    auto id = dialog->m_byId.find(controlId);
    if (id == dialog->m_byId.end()) return nullptr;
    auto w = dialog->m_controls.find(id->second);
    return w != dialog->m_controls.end() ? w->second : nullptr;
}

// The window manager draws the caption; offscreen there is none, so the
// picture gets a plain one with the icon and the title.
bool SaveWithCaption(QWidget* widget, const std::string& path) {
    // grab renders the widget and its children into a pixmap, so the widget need not be uncovered
    // on a screen.
    const QPixmap window = widget->grab();
    constexpr int kCaption = 26;
    // The picture is taller than the widget by the caption: 640 x 480 becomes 640 x 506, and the
    // widget is drawn from row 26 down.
    QImage image(window.width(), window.height() + kCaption, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x4a, 0x5e));
    QPainter painter(&image);
    const QIcon icon = widget->windowIcon();
    int textLeft = 6;
    if (!icon.isNull()) {
        // A 16-pixel icon at 5 leaves 5 pixels above and below it in the 26-pixel caption. It ends
        // at 21, so text from 26 has a gap of 5 as well.
        painter.drawPixmap(5, 5, icon.pixmap(16, 16));
        textLeft = 26;
    }
    painter.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setBold(true);
    painter.setFont(font);
    // Keeps 4 pixels free at the right: an image 640 wide with an icon leaves 640 - 26 - 4 = 610
    // for the title. A longer title loses its middle and keeps both ends.
    const int room = image.width() - textLeft - 4;
    painter.drawText(QRect(textLeft, 0, room, kCaption), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(widget->windowTitle(), Qt::ElideMiddle, room));
    painter.drawPixmap(0, kCaption, window);
    // The painter has to be finished with the image before the image is written out.
    painter.end();
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace

void QtProcessEvents() {
    // Titles are brought up to date first, so that the events they cause are handled in this same
    // call.
    ui_qt::SyncTitles();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// An unknown window gives 0, the same as one that has not been painted yet.
int QtClientPaintCount(HWND hwnd) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    return top != nullptr ? top->m_client->m_paints : 0;
}

// grab runs the client's paintEvent, so each call also raises the count that QtClientPaintCount
// returns. Compare counts before grabbing. An unknown window gives an empty framebuffer.
Framebuffer QtGrabClient(HWND hwnd) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    return top != nullptr ? FromImage(top->m_client->grab().toImage()) : Framebuffer{};
}

bool QtSaveWindowImage(HWND hwnd, const std::string& path) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    return top != nullptr && SaveWithCaption(top, path);
}

std::string QtWindowTitle(HWND hwnd) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    return top != nullptr ? top->windowTitle().toStdString() : std::string();
}

// False also for an unknown window and for an id that is not in the menu. Commands inside popups
// and commands directly on the bar are both found, since they share one map.
bool QtMenuCommandEnabled(HWND hwnd, UINT id) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    if (top == nullptr) return false;
    auto it = top->m_actions.find(id);
    return it != top->m_actions.end() && it->second->isEnabled();
}

std::vector<std::string> QtMenuTitles(HWND hwnd) {
    std::vector<std::string> titles;
    ui_qt::TopWindow* top = FindTop(hwnd);
    if (top == nullptr || top->m_menuBar == nullptr) return titles;
    // The texts come back as the menu holds them, with any "&" marks still in them.
    for (QAction* a : top->m_menuBar->actions()) titles.push_back(a->text().toStdString());
    return titles;
}

bool QtTriggerMenuCommand(HWND hwnd, UINT id) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    if (top == nullptr) return false;
    auto it = top->m_actions.find(id);
    // trigger() does nothing on a disabled action, so this check makes the result say whether the
    // command was really sent.
    if (it == top->m_actions.end() || !it->second->isEnabled()) return false;
    // The connected handler runs inside this call, so the command has been delivered by the time
    // true is returned.
    it->second->trigger();
    return true;
}

void QtSendMouse(HWND hwnd, UINT message, int x, int y) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    if (top == nullptr) return;
    QWidget* client = top->m_client;
    const QPointF local(x, y);
    const QPointF global = client->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    // The held buttons are those down after the event: a press includes its own button and a
    // release leaves it out. The starting values describe a drag with the left button, which
    // WM_MOUSEMOVE uses unchanged, as does a message not listed below.
    Qt::MouseButtons held = Qt::LeftButton;
    switch (message) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; held = Qt::NoButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; held = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; held = Qt::NoButton; break;
    default: break;
    }
    QMouseEvent event(type, local, global, button, held, Qt::NoModifier);
    // sendEvent handles the event before it returns and does not take ownership, so an event on
    // the stack is enough.
    QApplication::sendEvent(client, &event);
}

void QtSendKey(HWND hwnd, int qtKey, int qtModifiers, const std::string& text) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    if (top == nullptr) return;
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(qtModifiers), QString::fromStdString(text));
    // Sent straight to the client widget, so it need not have the focus. Only a press is sent,
    // with no release after it.
    QApplication::sendEvent(top->m_client, &event);
}

QtDialogDriver QtDriverFor(HWND dialog) { return QtDialogDriver{ui_qt::FindDialog(dialog), dialog}; }

bool QtWindowEnabled(HWND hwnd) {
    ui_qt::TopWindow* top = FindTop(hwnd);
    return top != nullptr && top->isEnabled();
}

std::string QtDialogDriver::Title() const {
    auto* w = static_cast<QWidget*>(widget);
    return w != nullptr ? w->windowTitle().toStdString() : std::string();
}

void QtDialogDriver::Type(int controlId, const std::string& text) const {
    if (auto* edit = dynamic_cast<QLineEdit*>(ControlWidget(*this, controlId))) {
        // Selecting everything first makes the insert replace the old text instead of adding to
        // it.
        edit->selectAll();
        edit->insert(QString::fromStdString(text));  // as typed: textEdited follows
    }
}

void QtDialogDriver::Click(int controlId) const {
    // click() has no effect on a disabled button, just as with a real click.
    if (auto* button = dynamic_cast<QPushButton*>(ControlWidget(*this, controlId))) button->click();
}

// A label may have lost its "&" marks in ApplyControl, while a button's text still has them. Group
// boxes and unknown ids give an empty string.
std::string QtDialogDriver::Text(int controlId) const {
    QWidget* w = ControlWidget(*this, controlId);
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* label = dynamic_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* button = dynamic_cast<QPushButton*>(w)) return button->text().toStdString();
    return {};
}

bool QtDialogDriver::SaveImage(const std::string& path) const {
    auto* w = static_cast<QWidget*>(widget);
    return w != nullptr && SaveWithCaption(w, path);
}

std::vector<std::string> QtDialogDriver::Filters() const {
    std::vector<std::string> out;
    if (QFileDialog* d = FileDialogOf(*this))
        for (const QString& f : d->nameFilters()) out.push_back(f.toStdString());
    return out;
}

int QtDialogDriver::SelectedFilter() const {
    QFileDialog* d = FileDialogOf(*this);
    // indexOf gives -1 when nothing matches, so adding 1 turns that into 0 and the second filter
    // into 2. A dialog that is not a file dialog also gives 0.
    return d != nullptr ? static_cast<int>(d->nameFilters().indexOf(d->selectedNameFilter())) + 1 : 0;
}

void QtDialogDriver::Choose(const std::string& path, int filterIndex) const {
    QFileDialog* d = FileDialogOf(*this);
    if (d == nullptr) return;
    const QStringList filters = d->nameFilters();
    // An index outside 1 to the number of filters leaves the current filter selected.
    if (filterIndex >= 1 && filterIndex <= filters.size()) d->selectNameFilter(filters[filterIndex - 1]);
    d->selectFile(QString::fromStdString(path));
    // accept() is protected in QFileDialog but public in QDialog. The call through the base is
    // virtual, so the file dialog's own accept still runs.
    static_cast<QDialog*>(d)->accept();
}
