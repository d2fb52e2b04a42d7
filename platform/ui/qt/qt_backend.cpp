// The Qt backend: the window and dialog widgets by handle, the system
// metrics from Qt's style, file dialogs, message boxes and the wait for
// input.
#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/ui/qt/qt_internal.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui.h"
#include "platform/win/message_box.h"

namespace ui_qt {
namespace {

std::map<HWND, TopWindow*> g_tops;
std::map<HWND, DialogWidget*> g_dialogs;
QtDialogHook* g_hook = nullptr;

// Qt takes the pattern from the parentheses: Text files with *.txt becomes Text files (*.txt).
QString FilterText(const std::pair<std::string, std::string>& f) {
    const QString name = QString::fromStdString(f.first);
    const QString pattern = QString::fromStdString(f.second);
    // Names that already show their pattern keep it once.
    if (name.contains("(" + pattern + ")")) return name;
    return name + " (" + pattern + ")";
}

class QtMessageBoxes : public MessageBoxPresenter {
public:
    int Present(const MessageBoxRequest& request) override {
        if (QThread::currentThread() != qApp->thread()) return DefaultButtonOf(request.type);
        QMessageBox box(ParentFor(request.owner));
        box.setWindowTitle(QString::fromStdString(request.caption));
        box.setText(QString::fromStdString(request.text));
        switch (IconOf(request.type)) {
        case MessageBoxIcon::Stop: box.setIcon(QMessageBox::Critical); break;
        case MessageBoxIcon::Question: box.setIcon(QMessageBox::Question); break;
        case MessageBoxIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
        case MessageBoxIcon::Information: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        std::map<QAbstractButton*, int> results;
        const int defaultId = DefaultButtonOf(request.type);
        for (int id : ButtonsOf(request.type)) {
            QPushButton* b = box.addButton(Label(id), QMessageBox::AcceptRole);
            results[b] = id;
            if (id == defaultId) box.setDefaultButton(b);
        }
        DialogShowing(&box, nullptr);
        box.exec();
        auto it = results.find(box.clickedButton());
        return it != results.end() ? it->second : defaultId;
    }

private:
    // Qt's own texts of the standard buttons, in the language its
    // translation gives; ours where it gives none.
    static QString Label(int id) {
        const auto pick = [](const char* qtText, const char* ours) {
            const QString translated = QCoreApplication::translate("QPlatformTheme", qtText);
            return translated != QLatin1String(qtText) ? translated : QString::fromUtf8(ours);
        };
        switch (id) {
            case IDCANCEL:
                return pick("Cancel", "Cancel");
            case IDABORT:
                return pick("Abort", "&Abort");
            case IDRETRY:
                return pick("Retry", "&Retry");
            case IDIGNORE:
                return pick("Ignore", "&Ignore");
            case IDYES:
                return pick("&Yes", "&Yes");
            case IDNO:
                return pick("&No", "&No");
            default:
                return pick("OK", "OK");
        }
    }
};

// One line of a menu bar with an item on it (an empty bar is lower).
int MenuLineHeight() {
    // An existing menu bar is preferred because it has the real items; the temporary one serves
    // before any window has a menu.
    for (auto& [hwnd, top] : g_tops)
        if (top->m_menuBar != nullptr) return top->m_menuBar->sizeHint().height();
    QMenuBar bar;
    bar.addMenu(QStringLiteral("&File"));
    return bar.sizeHint().height();
}

class QtBackend : public UiBackend {
public:
    void WindowCreated(HWND hwnd) override { g_tops[hwnd] = new TopWindow(hwnd); }
    void WindowDestroyed(HWND hwnd) override {
        auto it = g_tops.find(hwnd);
        if (it == g_tops.end()) return;
        it->second->hide();
        it->second->deleteLater();
        g_tops.erase(it);
    }
    void WindowChanged(HWND hwnd) override {
        if (TopWindow* top = FindTop(hwnd)) top->SyncFromCore();
        if (DialogWidget* d = FindDialog(hwnd)) d->setEnabled(IsWindowEnabled(hwnd) != 0);
    }
    void MenuChanged(HWND hwnd) override {
        for (auto& [h, top] : g_tops)
            if (hwnd == nullptr || h == hwnd) top->UpdateMenuStates();
    }
    void ScrollBarChanged(HWND hwnd, int bar) override {
        if (TopWindow* top = FindTop(hwnd)) top->SyncScrollBar(bar);
    }
    void Present(HWND hwnd, const RECT& r) override {
        if (TopWindow* top = FindTop(hwnd)) top->m_client->update(top->m_client->Covering(r));
    }

    RECT ClientInsets(HWND hwnd) override {
        TopWindow* top = FindTop(hwnd);
        return top != nullptr ? top->Insets() : RECT{};
    }

    int SystemMetric(int index) override {
        // In device pixels, as the windows' rectangles.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
        switch (index) {
        case SM_CXSCREEN: return screen != nullptr ? ToDevice(screen->geometry().width(), ratio) : 1920;
        case SM_CYSCREEN: return screen != nullptr ? ToDevice(screen->geometry().height(), ratio) : 1080;
        case SM_CXVSCROLL: return ToDevice(QScrollBar(Qt::Vertical).sizeHint().width(), ratio);
        case SM_CYHSCROLL: return ToDevice(QScrollBar(Qt::Horizontal).sizeHint().height(), ratio);
        case SM_CYMENU: return ToDevice(MenuLineHeight(), ratio);
        // The window manager's frame and caption lie outside Qt's geometry.
        case SM_CYCAPTION:
        case SM_CXFRAME:
        case SM_CYFRAME: return 0;
        default: return 0;
        }
    }

    UINT WindowDpi(HWND hwnd) override {
        const TopWindow* top = FindTop(hwnd);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = top != nullptr      ? top->devicePixelRatioF()
                            : screen != nullptr ? screen->devicePixelRatio()
                                                : 1.0;
        return static_cast<UINT>(ToDevice(96, ratio));
    }

    bool MenuItemRect(HWND hwnd, UINT position, RECT* rect) override {
        TopWindow* top = FindTop(hwnd);
        if (top == nullptr || top->m_menuBar == nullptr) return false;
        const QList<QAction*> actions = top->m_menuBar->actions();
        if (position >= static_cast<UINT>(actions.size())) return false;
        top->m_menuBar->adjustSize();
        top->m_menuBar->resize(top->width(), top->MenuHeight(top->width()));
        const QRect r = top->m_menuBar->actionGeometry(actions[static_cast<int>(position)]);
        const qreal ratio = top->devicePixelRatioF();
        RECT window{};
        GetWindowRect(hwnd, &window);
        *rect = {window.left + ToDevice(r.left(), ratio), window.top + ToDevice(r.top(), ratio),
                 window.left + ToDevice(r.left() + r.width(), ratio),
                 window.top + ToDevice(r.top() + r.height(), ratio)};
        return true;
    }

    void RunModalDialog(HWND dialog) override {
        auto* widget = new DialogWidget(dialog, ParentFor(GetWindowOwner(dialog)));
        g_dialogs[dialog] = widget;
        widget->setModal(true);
        DialogShowing(widget, dialog);
        if (!IsDialogEnded(dialog)) widget->exec();
    }

    void ShowModelessDialog(HWND dialog) override {
        auto* widget = new DialogWidget(dialog, ParentFor(GetWindowOwner(dialog)));
        g_dialogs[dialog] = widget;
        widget->show();
    }

    // Handles two cases. A modal dialog whose handle still exists only leaves its loop and keeps
    // its widget and map entry. A destroyed or modeless dialog loses both.
    void DialogEnded(HWND dialog) override {
        auto it = g_dialogs.find(dialog);
        if (it == g_dialogs.end()) return;
        DialogWidget* widget = it->second;
        if (IsWindow(dialog) && !IsModelessDialog(dialog)) {
            widget->done(static_cast<int>(GetDialogResult(dialog)));
            return;
        }
        // Destroyed: the widget goes once its loop let go of it.
        g_dialogs.erase(it);
        widget->hide();
        widget->deleteLater();
    }

    void ControlChanged(HWND control) override {
        // Controls are not in the maps; their parent dialog is.
        if (DialogWidget* d = FindDialog(GetParent(control))) d->ApplyControl(control);
    }

    std::optional<FileDialogChoice> ChooseFile(const FileDialogRequest& request) override {
        QFileDialog dialog(ParentFor(request.owner));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (request.save) dialog.setOption(QFileDialog::DontConfirmOverwrite);
        if (!request.title.empty()) dialog.setWindowTitle(QString::fromStdString(request.title));
        QStringList filters;
        for (const auto& f : request.filters) filters << FilterText(f);
        dialog.setNameFilters(filters);
        if (request.filterIndex >= 1 && request.filterIndex <= static_cast<DWORD>(filters.size()))
            dialog.selectNameFilter(filters[static_cast<int>(request.filterIndex) - 1]);
        if (!request.initialName.empty()) dialog.selectFile(QString::fromStdString(request.initialName));
        DialogShowing(&dialog, nullptr);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        FileDialogChoice choice;
        choice.path = dialog.selectedFiles().front().toStdString();
        choice.filterIndex = static_cast<DWORD>(filters.indexOf(dialog.selectedNameFilter()) + 1);
        return choice;
    }

    void CursorChanged(UINT cursorId) override {
        // The wait cursor shows over every window while an operation runs.
        const bool wait = cursorId == 32514;
        // Override cursors form a stack in Qt, so each one set needs exactly one restore. Repeated
        // calls with the same state must not add to it.
        if (wait == m_waitCursor) return;
        m_waitCursor = wait;
        if (wait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }

    void Beep(UINT /*type*/) override { QApplication::beep(); }

    void LanguageChanged(const std::string& code) override {
        // The module's codes are the system's own: "jp" is Japanese.
        const QString locale = code == "jp" || code == "ja" ? QStringLiteral("ja") : QString();
        if (locale == m_locale) return;
        if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
        m_locale = locale;
        if (locale.isEmpty()) return;
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator.get());
            m_translator = std::move(translator);
        }
    }

    void WaitForInput() override {
        SyncTitles();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    void WakeForInput() override {
        // An empty call queued for the GUI thread ends its wait for events.
        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    }

private:
    bool m_waitCursor = false;
    QString m_locale;
    std::unique_ptr<QTranslator> m_translator;
};

// Qt ends the process with abort() when no platform plugin can start (no
// compositor on WAYLAND_DISPLAY, no X server on DISPLAY): the user gets a
// message and status 2 instead of a crash.
const char* g_program = "";
QtMessageHandler g_qtMessages = nullptr;

void NoPlatformHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) return g_qtMessages(type, context, text);
    const auto env = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? value : "";
    };
    std::fprintf(stderr,
                 "%s: the window system could not be started: no platform of Qt could start "
                 "(QT_QPA_PLATFORM=%s, WAYLAND_DISPLAY=%s, DISPLAY=%s)\n",
                 g_program, env("QT_QPA_PLATFORM"), env("WAYLAND_DISPLAY"), env("DISPLAY"));
    std::_Exit(2);
}

std::unique_ptr<QApplication> g_app;
std::unique_ptr<QtBackend> g_backend;
std::unique_ptr<QtMessageBoxes> g_boxes;
UiBackend* g_before = nullptr;  // the backend Qt's replaced

}  // namespace

TopWindow* FindTop(HWND hwnd) {
    auto it = g_tops.find(hwnd);
    return it != g_tops.end() ? it->second : nullptr;
}

DialogWidget* FindDialog(HWND hwnd) {
    auto it = g_dialogs.find(hwnd);
    return it != g_dialogs.end() ? it->second : nullptr;
}

// Without a known owner the result is null, and the dialog opens without a parent.
QWidget* ParentFor(HWND owner) {
    if (TopWindow* top = FindTop(owner)) return top;
    if (DialogWidget* d = FindDialog(owner)) return d;
    return nullptr;
}

void SyncTitles() {
    // Titles change through the window's own text; the widgets follow here.
    for (auto& [hwnd, top] : g_tops) {
        const QString title = QString::fromStdString(GetWindowTextString(hwnd));
        // An unchanged title is left alone, as this runs before every wait.
        if (top->windowTitle() != title) top->setWindowTitle(title);
    }
}

void DialogShowing(QDialog* widget, HWND dialog) {
    if (g_hook != nullptr) g_hook->DialogShowing(widget, dialog);
}

}  // namespace ui_qt

// QApplication ends the process when it finds no display, so this is checked before it is created.
// One non-empty variable is enough.
bool QtDisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

bool StartQtBackend(int& argc, char** argv) {
    using namespace ui_qt;
    if (g_app) return true;
    if (!QtDisplayAvailable()) return false;
    if (argc > 0) {
        const char* slash = std::strrchr(argv[0], '/');
        g_program = slash != nullptr ? slash + 1 : argv[0];
    }
    g_qtMessages = qInstallMessageHandler(NoPlatformHandler);
    g_app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    g_backend = std::make_unique<QtBackend>();
    g_boxes = std::make_unique<QtMessageBoxes>();
    g_before = SetUiBackend(g_backend.get());
    SetMessageBoxPresenter(g_boxes.get());
    return true;
}

void StopQtBackend() {
    using namespace ui_qt;
    if (!g_app) return;
    SetMessageBoxPresenter(nullptr);
    SetUiBackend(std::exchange(g_before, nullptr));
    // The widgets of destroyed windows wait for a deferred delete, which a
    // loop of processEvents never reaches: they go now, before the
    // application and its platform, which they would otherwise outlive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    g_backend.reset();
    g_boxes.reset();
    g_app.reset();
}

bool QtOnWayland() { return ui_qt::g_app && QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QtDialogHook::~QtDialogHook() = default;

QtDialogHook* SetQtDialogHook(QtDialogHook* hook) { return std::exchange(ui_qt::g_hook, hook); }

QWidget* QtTopWidget(HWND hwnd) { return ui_qt::FindTop(hwnd); }

QWidget* QtClientWidget(HWND hwnd) {
    ui_qt::TopWindow* top = ui_qt::FindTop(hwnd);
    return top != nullptr ? top->m_client : nullptr;
}

QMenuBar* QtMenuBarOf(HWND hwnd) {
    ui_qt::TopWindow* top = ui_qt::FindTop(hwnd);
    return top != nullptr ? top->m_menuBar : nullptr;
}

QAction* QtMenuAction(HWND hwnd, UINT id) {
    ui_qt::TopWindow* top = ui_qt::FindTop(hwnd);
    if (top == nullptr) return nullptr;
    auto it = top->m_actions.find(id);
    return it != top->m_actions.end() ? it->second : nullptr;
}

QDialog* QtDialogWidget(HWND dialog) { return ui_qt::FindDialog(dialog); }

QWidget* QtDialogControl(HWND dialog, int controlId) {
    ui_qt::DialogWidget* d = ui_qt::FindDialog(dialog);
    if (d == nullptr) return nullptr;
    auto id = d->m_byId.find(controlId);
    if (id == d->m_byId.end()) return nullptr;
    auto w = d->m_controls.find(id->second);
    return w != d->m_controls.end() ? w->second : nullptr;
}

int QtClientPaintCount(HWND hwnd) {
    ui_qt::TopWindow* top = ui_qt::FindTop(hwnd);
    return top != nullptr ? top->m_client->m_paints : 0;
}

void QtSyncTitles() { ui_qt::SyncTitles(); }
