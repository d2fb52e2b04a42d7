// Driving the real widgets: what tests and the demo do in place of a
// person, through the same Qt events and signals a person's input makes.
#include "tests/support/qt/qt_driver.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <deque>

#include "platform/ui/ui.h"

namespace {

Framebuffer FromImage(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    Framebuffer fb;
    fb.width = image.width();
    fb.height = image.height();
    fb.pixels.resize(static_cast<std::size_t>(fb.width) * static_cast<std::size_t>(fb.height));
    for (int y = 0; y < fb.height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < fb.width; ++x) fb.pixels[static_cast<std::size_t>(y) * fb.width + x] = row[x] & 0xFFFFFF;
    }
    return fb;
}

QFileDialog* FileDialogOf(const QtDialogDriver& d) {
    return dynamic_cast<QFileDialog*>(static_cast<QWidget*>(d.widget));
}

QWidget* ControlWidget(const QtDialogDriver& d, int controlId) {
    return d.widget != nullptr && d.dialog != nullptr ? QtDialogControl(d.dialog, controlId) : nullptr;
}

// Runs the next script once the dialog's own loop is going; a dialog the
// script left open is closed as with Escape.
class Scripts : public QtDialogHook {
public:
    std::deque<QtDialogScript> scripts;

    void DialogShowing(QDialog* widget, HWND dialog) override {
        if (scripts.empty()) return;
        QTimer::singleShot(0, widget, [widget, dialog, script = std::move(scripts.front())] {
            QtDialogDriver driver{static_cast<QWidget*>(widget), dialog};
            script(driver);
            if (dialog != nullptr) {
                if (!IsDialogEnded(dialog)) DeliverClose(dialog);
            } else if (widget->isVisible()) {
                widget->reject();
            }
        });
        scripts.pop_front();
    }
};

class Report : public QtDialogHook {
public:
    explicit Report(std::string path) : m_path(std::move(path)) {}

    void DialogShowing(QDialog* widget, HWND /*dialog*/) override {
        QTimer::singleShot(0, widget, [widget, path = m_path] {
            QString block = "dialog " + widget->windowTitle() + "\n";
            if (auto* box = dynamic_cast<QMessageBox*>(widget))
                block += "text " + box->text().replace('\n', QStringLiteral("\\n")) + "\n";
            for (const QPushButton* b : widget->findChildren<QPushButton*>())
                if (b->isVisible()) block += "button " + b->text() + "\n";
            block += "end\n";
            QFile file(QString::fromStdString(path));
            if (file.open(QIODevice::Append)) file.write(block.toUtf8());
        });
    }

private:
    std::string m_path;
};

Scripts& TheScripts() {
    static auto* scripts = new Scripts;
    return *scripts;
}

// The window manager draws the caption; offscreen there is none, so the
// picture gets a plain one with the icon and the title.
bool SaveWithCaption(QWidget* widget, const std::string& path) {
    const QPixmap window = widget->grab();
    constexpr int kCaption = 26;
    QImage image(window.width(), window.height() + kCaption, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x4a, 0x5e));
    QPainter painter(&image);
    const QIcon icon = widget->windowIcon();
    int textLeft = 6;
    if (!icon.isNull()) {
        painter.drawPixmap(5, 5, icon.pixmap(16, 16));
        textLeft = 26;
    }
    painter.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setBold(true);
    painter.setFont(font);
    const int room = image.width() - textLeft - 4;
    painter.drawText(QRect(textLeft, 0, room, kCaption), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(widget->windowTitle(), Qt::ElideMiddle, room));
    painter.drawPixmap(0, kCaption, window);
    painter.end();
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace

void QtScriptDialogs(std::vector<QtDialogScript> scripts) {
    Scripts& s = TheScripts();
    s.scripts.assign(std::make_move_iterator(scripts.begin()), std::make_move_iterator(scripts.end()));
    SetQtDialogHook(&s);
}

void QtReportDialogs(const std::string& path) {
    static Report* report = nullptr;
    delete report;
    report = new Report(path);
    SetQtDialogHook(report);
}

void QtProcessEvents() {
    QtSyncTitles();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

Framebuffer QtGrabClient(HWND hwnd) {
    QWidget* client = QtClientWidget(hwnd);
    return client != nullptr ? FromImage(client->grab().toImage()) : Framebuffer{};
}

bool QtSaveWindowImage(HWND hwnd, const std::string& path) {
    QWidget* top = QtTopWidget(hwnd);
    return top != nullptr && SaveWithCaption(top, path);
}

std::string QtWindowTitle(HWND hwnd) {
    QWidget* top = QtTopWidget(hwnd);
    return top != nullptr ? top->windowTitle().toStdString() : std::string();
}

bool QtMenuCommandEnabled(HWND hwnd, UINT id) {
    QAction* action = QtMenuAction(hwnd, id);
    return action != nullptr && action->isEnabled();
}

std::vector<std::string> QtMenuTitles(HWND hwnd) {
    std::vector<std::string> titles;
    QMenuBar* bar = QtMenuBarOf(hwnd);
    if (bar == nullptr) return titles;
    for (QAction* a : bar->actions()) titles.push_back(a->text().toStdString());
    return titles;
}

bool QtTriggerMenuCommand(HWND hwnd, UINT id) {
    QAction* action = QtMenuAction(hwnd, id);
    if (action == nullptr || !action->isEnabled()) return false;
    action->trigger();
    return true;
}

void QtSendMouse(HWND hwnd, UINT message, int x, int y) {
    QWidget* client = QtClientWidget(hwnd);
    if (client == nullptr) return;
    const QPointF local(x, y);
    const QPointF global = client->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons held = Qt::LeftButton;
    switch (message) {
        case WM_LBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            break;
        case WM_LBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            held = Qt::NoButton;
            break;
        case WM_RBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            held = Qt::RightButton;
            break;
        case WM_RBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            held = Qt::NoButton;
            break;
        default:
            break;
    }
    // As Qt's own events: the scene position is the point in the window.
    const QPointF scene = client->mapTo(client->window(), local);
    QMouseEvent event(type, local, scene, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(client, &event);
}

void QtSendKey(HWND hwnd, int qtKey, int qtModifiers, const std::string& text) {
    QWidget* client = QtClientWidget(hwnd);
    if (client == nullptr) return;
    QKeyEvent event(QEvent::KeyPress, qtKey, Qt::KeyboardModifiers(qtModifiers), QString::fromStdString(text));
    QApplication::sendEvent(client, &event);
}

void QtSendDrop(HWND hwnd, const std::vector<std::string>& encodedUrls) {
    QWidget* client = QtClientWidget(hwnd);
    if (client == nullptr) return;
    QList<QUrl> urls;
    for (const std::string& u : encodedUrls) urls << QUrl::fromEncoded(QByteArray::fromStdString(u));
    QMimeData data;
    data.setUrls(urls);
    // Qt hands a drop only to a widget that took the drag's entry.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &enter);
    if (!enter.isAccepted()) return;
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &drop);
}

QtDialogDriver QtDriverFor(HWND dialog) {
    return QtDialogDriver{static_cast<QWidget*>(QtDialogWidget(dialog)), dialog};
}

bool QtWindowEnabled(HWND hwnd) {
    QWidget* top = QtTopWidget(hwnd);
    return top != nullptr && top->isEnabled();
}

std::string QtDialogDriver::Title() const {
    auto* w = static_cast<QWidget*>(widget);
    return w != nullptr ? w->windowTitle().toStdString() : std::string();
}

void QtDialogDriver::Type(int controlId, const std::string& text) const {
    if (auto* edit = dynamic_cast<QLineEdit*>(ControlWidget(*this, controlId))) {
        edit->selectAll();
        edit->insert(QString::fromStdString(text));  // as typed: textEdited follows
    }
}

void QtDialogDriver::Click(int controlId) const {
    if (auto* button = dynamic_cast<QPushButton*>(ControlWidget(*this, controlId))) button->click();
}

void QtDialogDriver::Select(int controlId, int row, bool doubleClick) const {
    auto* list = dynamic_cast<QListWidget*>(ControlWidget(*this, controlId));
    if (list == nullptr || row < 0 || row >= list->count()) return;
    list->setCurrentRow(row);
    if (doubleClick) emit list->itemDoubleClicked(list->item(row));
}

std::vector<std::string> QtDialogDriver::Items(int controlId) const {
    std::vector<std::string> items;
    if (auto* list = dynamic_cast<QListWidget*>(ControlWidget(*this, controlId)))
        for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
    return items;
}

std::string QtDialogDriver::Text(int controlId) const {
    QWidget* w = ControlWidget(*this, controlId);
    if (auto* list = dynamic_cast<QListWidget*>(w))
        return list->currentItem() != nullptr ? list->currentItem()->text().toStdString() : std::string();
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
    return d != nullptr ? static_cast<int>(d->nameFilters().indexOf(d->selectedNameFilter())) + 1 : 0;
}

void QtDialogDriver::Choose(const std::string& path, int filterIndex) const {
    QFileDialog* d = FileDialogOf(*this);
    if (d == nullptr) return;
    const QStringList filters = d->nameFilters();
    if (filterIndex >= 1 && filterIndex <= filters.size()) d->selectNameFilter(filters[filterIndex - 1]);
    d->selectFile(QString::fromStdString(path));
    static_cast<QDialog*>(d)->accept();
}
