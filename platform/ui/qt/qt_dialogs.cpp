// Dialogs laid out from their templates: dialog units from the template's
// font, one widget per control, every click, edit and close turned into the
// dialog's messages.
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include "platform/ui/qt/qt_internal.h"
#include "platform/ui/ui.h"

namespace ui_qt {
namespace {

// Dialog units: a quarter of the font's average character width across,
// an eighth of its height down.
struct DialogUnits {
    // Both bases are in pixels and at least 1, which UnitsOf sees to, so a positive size in dialog
    // units never scales by zero.
    int baseX;
    int baseY;
    // Adding half the divisor rounds to the nearest pixel: 7 units at baseX 6 give (42 + 2) / 4 =
    // 11 for an exact 10.5.
    int X(int du) const { return (du * baseX + 2) / 4; }
    int Y(int du) const { return (du * baseY + 4) / 8; }
};

// Averages over all 52 letters. sample / 26 is twice the average width, and adding 1 before
// halving rounds it: a sample of 340 gives 13, then 14 / 2 = 7, where the exact average is 6.54.
DialogUnits UnitsOf(const QFont& font) {
    const QFontMetrics fm(font);
    const int sample = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (sample / 26 + 1) / 2), std::max(1, fm.height())};
}

QFont FontOf(const DialogTemplate& t) {
    QFont font(QString::fromStdString(t.fontFace.empty() ? "Sans" : t.fontFace));
    font.setPointSize(t.fontPointSize > 0 ? t.fontPointSize : 9);
    return font;
}

// An icon with its own image is scaled with its proportions kept, so one side may end up shorter
// than size. Otherwise the style's standard icon for the system id is used, and an id outside the
// three cases gets the information icon.
QPixmap IconPixmap(HICON icon, int size) {
    if (const ImageResource* image = GetIconImage(icon))
        return QPixmap::fromImage(ImageOf(*image)).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QStyle::StandardPixmap which = QStyle::SP_MessageBoxInformation;
    switch (GetSystemIconId(icon)) {
    case 32513: which = QStyle::SP_MessageBoxCritical; break;
    case 32514: which = QStyle::SP_MessageBoxQuestion; break;
    case 32515: which = QStyle::SP_MessageBoxWarning; break;
    default: break;
    }
    return QApplication::style()->standardIcon(which).pixmap(size, size);
}

Qt::Alignment AlignmentOf(const DialogControl& c) {
    switch (c.kind) {
    case DialogControl::Kind::RText: return Qt::AlignRight | Qt::AlignTop;
    case DialogControl::Kind::CText: return Qt::AlignHCenter | Qt::AlignTop;
    default: return Qt::AlignLeft | Qt::AlignTop;
    }
}

QWidget* MakeControl(DialogWidget& d, HWND control, const DialogControl& c) {
    switch (c.kind) {
    case DialogControl::Kind::EditText: {
        auto* edit = new QLineEdit(&d);
        QObject::connect(edit, &QLineEdit::textEdited, [&d, control](const QString& text) {
            if (!d.m_updating) DeliverControlText(control, text.toStdString());
        });
        return edit;
    }
    case DialogControl::Kind::PushButton:
    case DialogControl::Kind::DefPushButton: {
        auto* button = new QPushButton(QString::fromStdString(c.text), &d);
        button->setDefault(c.kind == DialogControl::Kind::DefPushButton);
        button->setAutoDefault(c.kind == DialogControl::Kind::DefPushButton);
        HWND dialog = d.m_hwnd;
        const int id = c.id;
        QObject::connect(button, &QPushButton::clicked, [dialog, id] { DeliverDialogCommand(dialog, id); });
        return button;
    }
    case DialogControl::Kind::GroupBox: return new QGroupBox(WithoutMnemonics(c.text), &d);
    case DialogControl::Kind::ListBox: {
        auto* list = new QListWidget(&d);
        QObject::connect(list, &QListWidget::currentRowChanged, [&d, control](int row) {
            if (!d.m_updating && row >= 0) DeliverListSelection(control, row, false);
        });
        QObject::connect(list, &QListWidget::itemDoubleClicked, [&d, control, list](QListWidgetItem* item) {
            if (!d.m_updating) DeliverListSelection(control, list->row(item), true);
        });
        return list;
    }
    default: {
        auto* label = new QLabel(&d);
        label->setWordWrap(c.kind != DialogControl::Kind::Icon);
        label->setAlignment(AlignmentOf(c));
        return label;
    }
    }
}

}  // namespace

// The dialog must already have a template, and each of its controls an entry in it. The font is
// set first and also gives the units, so the text and the layout scale together.
DialogWidget::DialogWidget(HWND dialog, QWidget* parent) : QDialog(parent), m_hwnd(dialog) {
    const DialogTemplate* t = GetDialogTemplate(dialog);
    setWindowTitle(QString::fromStdString(GetWindowTextString(dialog)));
    const QFont font = FontOf(*t);
    setFont(font);
    const DialogUnits du = UnitsOf(font);
    setFixedSize(du.X(t->rect.cx), du.Y(t->rect.cy));
    for (HWND control : GetDialogControls(dialog)) {
        const DialogControl* c = GetControlTemplate(control);
        QWidget* w = MakeControl(*this, control, *c);
        // The geometry has to be set before ApplyControl, which sizes an icon's picture from the
        // widget's width and height.
        w->setGeometry(du.X(c->rect.x), du.Y(c->rect.y), du.X(c->rect.cx), du.Y(c->rect.cy));
        // Registered before ApplyControl, which finds the widget through this map and would
        // otherwise return without doing anything.
        m_controls[control] = w;
        m_byId[c->id] = control;
        ApplyControl(control);
    }
}

void DialogWidget::ApplyControl(HWND control) {
    auto it = m_controls.find(control);
    const DialogControl* c = GetControlTemplate(control);
    if (it == m_controls.end() || c == nullptr) return;
    QWidget* w = it->second;
    m_updating = true;
    const std::string text = GetWindowTextString(control);
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
        if (edit->text().toStdString() != text) edit->setText(QString::fromStdString(text));
        const auto [start, end] = GetEditSelection(control);
        if (end > start) edit->setSelection(start, end - start);
    } else if (auto* list = dynamic_cast<QListWidget*>(w)) {
        QStringList items;
        for (const std::string& item : GetListItems(control)) items << QString::fromStdString(item);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
        if (shown != items) {
            list->clear();
            list->addItems(items);
        }
        list->setCurrentRow(GetListSelection(control));
    } else if (auto* button = dynamic_cast<QPushButton*>(w)) {
        button->setText(QString::fromStdString(text));
    } else if (auto* label = dynamic_cast<QLabel*>(w)) {
        if (c->kind == DialogControl::Kind::Icon) {
            if (HICON icon = GetControlIcon(control)) label->setPixmap(IconPixmap(icon, std::min(w->width(), w->height())));
        } else {
            const bool literal = (c->style & SS_NOPREFIX) != 0;
            label->setText(literal ? QString::fromStdString(text) : WithoutMnemonics(text));
        }
    }
    w->setEnabled(IsWindowEnabled(control) != 0);
    if (GetFocus() == control) w->setFocus();
    m_updating = false;
}

// Qt calls this for Escape. The base method is not called, so the dialog does not hide by itself;
// the close goes to the core as a message.
void DialogWidget::reject() { DeliverClose(m_hwnd); }

void DialogWidget::closeEvent(QCloseEvent* event) {
    // An accepted close event would let Qt hide the dialog at once; ignoring it leaves that to
    // whatever handles the close message.
    event->ignore();
    DeliverClose(m_hwnd);
}

}  // namespace ui_qt
