#include "look/style.h"

#include "look/palette.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace style {

using namespace palette;

namespace {
void ring_dialog_controls(QApplication &app);
} // namespace

void apply_application_look(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Dark theme for what the style sheet leaves alone (dialogs, message boxes, scroll arrows).
    QPalette dark;
    const QColor text = color(THEME_TEXT);
    const QColor disabled = color(DISABLED_TEXT);
    dark.setColor(QPalette::Window, color(THEME_WINDOW));
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, color(THEME_BASE));
    dark.setColor(QPalette::AlternateBase, color(THEME_WINDOW));
    dark.setColor(QPalette::ToolTipBase, color(DARK_GRAY));
    dark.setColor(QPalette::ToolTipText, color(GOLD));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::PlaceholderText, color(PLACEHOLDER_TEXT));
    dark.setColor(QPalette::Button, color(THEME_BUTTON));
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, color(WHITE));
    dark.setColor(QPalette::Highlight, color(THEME_ACCENT));
    dark.setColor(QPalette::HighlightedText, color(WHITE));
    dark.setColor(QPalette::Link, color(THEME_LINK));
    dark.setColor(QPalette::Disabled, QPalette::Text, disabled);
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    dark.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    app.setPalette(dark);
    app.setStyleSheet(style_sheet());
    ring_dialog_controls(app);
}

QString style_sheet()
{
    QString sheet = QStringLiteral(R"(
QMainWindow { background: @BLACK; }
QDialog#folderModeDialog { background: @DARK_GRAY; border: 1px solid @DARK_GOLD; }
QDialog#folderModeDialog QLabel { font-size: 15px; font-weight: bold; }
QDialog#folderModeDialog QLabel#folderModeFolder { font-size: 13px; font-weight: normal; color: white; }
QToolTip { background: @DARK_GRAY; color: @GOLD; border: 1px solid @GOLD; padding: 3px; }

QTabWidget::pane { background: @DARK_GRAY; border: none; border-radius: 10px; top: 6px; }
QTabWidget::tab-bar { alignment: center; }
QTabBar { background: @BLACK; }
QTabBar::tab {
    background: @DARK_GRAY; color: white; border: 2px solid @BLACK;
    padding: 6px 22px; min-width: 90px; font-weight: bold;
}
QTabBar::tab:first { border-top-left-radius: 8px; border-bottom-left-radius: 8px; }
QTabBar::tab:last { border-top-right-radius: 8px; border-bottom-right-radius: 8px; }
QTabBar::tab:hover { background: @HOVER_GRAY; }
QTabBar::tab:selected { background: @GOLD; color: @BLACK; }
QTabBar::tab:selected:hover { background: @DARK_GOLD; }
QWidget#tabPage { background: @DARK_GRAY; }

QLabel { color: @GOLD; background: transparent; }

QPushButton {
    border-radius: 6px; padding: 6px 14px; min-height: 18px; font-weight: bold;
}
/* Buttons of the dialogs the program does not build itself. */
QMessageBox QPushButton, QFileDialog QPushButton {
    background: @DARK_GRAY; color: @GOLD; border: 1px solid @GOLD; padding: 5px 16px; min-width: 60px;
}
QMessageBox QPushButton:hover, QFileDialog QPushButton:hover { background: @HOVER_GRAY; }
QMessageBox QPushButton:default, QFileDialog QPushButton:default { background: @GOLD; color: @BLACK; border: none; }
QMessageBox QPushButton:default:hover, QFileDialog QPushButton:default:hover { background: @DARK_GOLD; }
QMessageBox QPushButton:disabled, QFileDialog QPushButton:disabled {
    background: @DARK_GRAY; color: @DISABLED_TEXT; border: 1px solid @DISABLED_OUTLINE;
}
QMessageBox QPushButton:default:disabled, QFileDialog QPushButton:default:disabled {
    background: @HOVER_GRAY; color: @DISABLED_TEXT; border: none;
}
QPushButton[ambrelStyle="primary"] { background: @GOLD; color: @BLACK; border: none; }
QPushButton[ambrelStyle="primary"]:hover { background: @DARK_GOLD; }
QPushButton[ambrelStyle="primary"]:pressed { background: @DARK_GOLD; padding-top: 7px; padding-bottom: 5px; }
QPushButton[ambrelStyle="outlined"] { background: @DARK_GRAY; color: @GOLD; border: 2px solid @GOLD; padding: 4px 10px; }
QPushButton[ambrelStyle="outlined"]:hover { background: @HOVER_GRAY; }
QPushButton[ambrelStyle="outlined"]:pressed { background: @BLACK; }
QPushButton:focus { outline: none; }
/* Controls a running job has locked: gray, so the window says why they do not answer, and still
   legible, so it says what they are. */
QPushButton[ambrelStyle="primary"]:disabled { background: @HOVER_GRAY; color: @DISABLED_TEXT; }
QPushButton[ambrelStyle="outlined"]:disabled { color: @DISABLED_TEXT; border-color: @DISABLED_OUTLINE; }
QLineEdit:disabled { color: @DISABLED_TEXT; border-color: @DISABLED_OUTLINE; }
QLineEdit[inputError="true"] { border-color: @ERROR_RED; }
QComboBox[ambrelStyle="goldMenu"]:disabled { background: @HOVER_GRAY; color: @DISABLED_TEXT; }
QComboBox[ambrelStyle="goldMenu"]::drop-down:disabled { background: @HOVER_GRAY; }
QCheckBox:disabled { color: @DISABLED_TEXT; }
QCheckBox::indicator:disabled { border-color: @DISABLED_OUTLINE; }

QProgressBar { background: @BLACK; border: 1px solid @GOLD; border-radius: 4px; }
QProgressBar::chunk { background: @GOLD; border-radius: 3px; }

QLineEdit {
    background: @BLACK; color: @GOLD; border: 2px solid @GOLD; border-radius: 6px;
    padding: 4px 8px; min-height: 18px; selection-background-color: @DARK_GOLD; selection-color: @BLACK;
}

QComboBox[ambrelStyle="goldMenu"] {
    background: @GOLD; color: @BLACK; border: none; border-radius: 6px;
    padding: 6px 10px; min-height: 18px; font-weight: bold;
    /* A list that opens below the menu, as tall as its entries. */
    combobox-popup: 0;
}
QComboBox[ambrelStyle="goldMenu"]::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 26px;
    background: @DARK_GOLD; border-top-right-radius: 6px; border-bottom-right-radius: 6px;
}
QComboBox[ambrelStyle="goldMenu"]::drop-down:hover { background: @GOLD; }
QComboBox[ambrelStyle="goldMenu"]::down-arrow { image: url(:/ambrel/arrow-down.png); width: 10px; height: 6px; }
/* The entry the arrow keys are on is gold, as the closed menu is: the hover gray hardly stood out. */
QComboBox[ambrelStyle="goldMenu"] QAbstractItemView {
    background: @DARK_GRAY; color: @GOLD; border: 1px solid @DARK_GOLD; outline: none;
    selection-background-color: @GOLD; selection-color: @BLACK; padding: 2px;
}
/* A background of their own makes every entry keep its padding, not the highlighted one alone. */
QComboBox[ambrelStyle="goldMenu"] QAbstractItemView::item {
    color: @GOLD; background: @DARK_GRAY; border: none; padding: 4px 8px; min-height: 20px;
}
QComboBox[ambrelStyle="goldMenu"] QAbstractItemView::item:selected { background: @GOLD; color: @BLACK; }

/* The margin leaves room round the box for its focus ring (AccessKeyCheckBox); the spacing keeps
   the caption 8 px from the box. */
QCheckBox { color: @GOLD; spacing: 5px; background: transparent; }
QCheckBox::indicator {
    width: 18px; height: 18px; border: 2px solid @GOLD; border-radius: 5px; background: @BLACK; margin: 3px;
}
QCheckBox::indicator:hover { border-color: @DARK_GOLD; }
QCheckBox::indicator:checked { background: @GOLD; image: url(:/ambrel/check.png); }
QCheckBox::indicator:checked:hover { background: @DARK_GOLD; border-color: @DARK_GOLD; }

QListView[ambrelStyle="fileList"] {
    background: @BLACK; color: white; border: 1px solid @GOLD; border-radius: 6px;
    padding: 4px 0px; outline: none;
}
QListView[ambrelStyle="fileList"][dropHover="true"] { border: 2px solid @BRIGHT_GOLD; }
QListView[ambrelStyle="fileList"]::item { color: white; padding: 3px 6px; border: none; min-height: 18px; }
QLabel[ambrelStyle="fileCount"] { font-size: 11px; }

QScrollBar:vertical { background: @BLACK; width: 12px; margin: 2px; border: none; }
QScrollBar::handle:vertical { background: @DARK_GOLD; border-radius: 4px; min-height: 30px; }
QScrollBar::handle:vertical:hover { background: @GOLD; }
QScrollBar:horizontal { background: @BLACK; height: 12px; margin: 2px; border: none; }
QScrollBar::handle:horizontal { background: @DARK_GOLD; border-radius: 4px; min-width: 30px; }
QScrollBar::handle:horizontal:hover { background: @GOLD; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

/* Menus (the file list's, a text field's) in the window's colours, with a border that sets them
   off from a black list. */
QMenu { background: @DARK_GRAY; color: @GOLD; border: 1px solid @DARK_GOLD; padding: 4px 0px; }
QMenu::item { background: transparent; padding: 5px 24px 5px 14px; }
QMenu::item:selected { background: @GOLD; color: @BLACK; }
QMenu::item:disabled { color: @DISABLED_TEXT; }
QMenu::item:disabled:selected { background: @HOVER_GRAY; color: @DISABLED_TEXT; }
QMenu::separator { height: 1px; background: @DARK_GOLD; margin: 4px 8px; }

QMessageBox, QFileDialog { background: @DARK_GRAY; }
QMessageBox QLabel { color: white; }

/* Keyboard focus: a ring drawn inside the control, or round a check box's box. The buttons the
   program builds draw their own ring (style.cpp, CaptionButton), and so do the buttons of message
   boxes and file dialogs (ring_dialog_controls). */
QLineEdit:focus { border-color: @FOCUS_RING; }
QLineEdit[ambrelStyle="field"]:focus { border-color: @GOLD; }  /* its ring is drawn (ring_focused_field) */
QLineEdit[inputError="true"]:focus { border-color: @ERROR_RED; }
QCheckBox:focus { outline: none; }  /* the ring round the box says it; no off-palette frame round the text */
/* Room inside the border for the list's focus ring (ring_focused_list). */
QListView[ambrelStyle="fileList"]:focus { padding: 4px 4px; }
QTabBar:focus { outline: none; }
/* Only where the keyboard took the tab bar: a click on a tab leaves no ring behind. */
QTabBar[focusRing="true"]::tab:selected:focus { border-color: @FOCUS_RING; }
/* A drag the list will take shows over the focus ring. */
QListView[ambrelStyle="fileList"][dropHover="true"]:focus { border: 2px solid @BRIGHT_GOLD; padding: 3px 0px; }

/* Number fields (make_number_field) look as the text fields do; the text field inside is bare. */
QAbstractSpinBox {
    background: @BLACK; color: @GOLD; border: 2px solid @GOLD; border-radius: 6px;
    padding: 4px 8px; min-height: 18px; selection-background-color: @DARK_GOLD; selection-color: @BLACK;
}
QAbstractSpinBox QLineEdit { background: transparent; border: none; padding: 0px; min-height: 0px; }
QAbstractSpinBox:disabled { color: @DISABLED_TEXT; border-color: @DISABLED_OUTLINE; }
)");
    const std::pair<QLatin1StringView, QLatin1StringView> names[] = {
        {QLatin1StringView("@DARK_GOLD"), DARK_GOLD}, {QLatin1StringView("@GOLD"), GOLD},
        {QLatin1StringView("@BLACK"), BLACK},         {QLatin1StringView("@DARK_GRAY"), DARK_GRAY},
        {QLatin1StringView("@HOVER_GRAY"), HOVER_GRAY}, {QLatin1StringView("@ERROR_RED"), ERROR_RED}, {QLatin1StringView("@BRIGHT_GOLD"), BRIGHT_GOLD},
        {QLatin1StringView("@FOCUS_RING"), FOCUS_RING}, {QLatin1StringView("@DISABLED_TEXT"), DISABLED_TEXT},
        {QLatin1StringView("@DISABLED_OUTLINE"), DISABLED_OUTLINE},
    };
    for (const auto &[placeholder, value] : names)
        sheet.replace(placeholder, value);
    return sheet;
}

namespace {

// Where the focus ring goes: inside a gold control's edge, inside a 2 px gold border, or inside
// the 1 px gold border of a dialog's button or of the file list. ByLook is a dialog's button,
// gold while it is the default one and outlined otherwise.
enum class FocusRing { OnGold, InsideBorder, InsideThinBorder, ByLook };

// A 2 px ring along the inside of outer, 3:1 or more apart from what lies on both its sides.
void draw_ring(QPainter &painter, const QRectF &outer, const QColor &colour, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer.adjusted(1, 1, -1, -1), radius, radius);  // the pen's middle
    painter.restore();
}

// A 2 px ring inside the control, apart from its edge (or its border) by 1 or 2 px of its own
// fill, in a colour 3:1 or more apart from the fill on both its sides and from what the pixels show
// unfocused: black on gold, white on black or dark gray. A border that only turned from gold to
// white changed by 2:1.
void draw_focus_ring(QWidget *widget, FocusRing where)
{
    if (where == FocusRing::ByLook) {
        const auto *button = qobject_cast<QPushButton *>(widget);
        where = button && button->isDefault() ? FocusRing::OnGold : FocusRing::InsideThinBorder;
    }
    const int inset = where == FocusRing::InsideBorder ? 4 : 2;
    QPainter painter(widget);
    draw_ring(painter, QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset),
              palette::color(where == FocusRing::OnGold ? FOCUS_RING_ON_GOLD : FOCUS_RING), 4);
}

// Draws the ring over a widget of a Qt class once it has painted itself.
class FocusRingPainter : public QObject
{
public:
    FocusRingPainter(QWidget *widget, FocusRing where)
        : QObject(widget)
        , m_where(where)
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() != QEvent::Paint || !widget->hasFocus() || widget->property("dropHover").toBool())
            return false;
        watched->event(event);  // the widget's own painting, then the ring over it
        draw_focus_ring(widget, m_where);
        return true;
    }

private:
    FocusRing m_where;
};

// The property that holds a button's access key (set_access_key()).
constexpr char ACCESS_KEY[] = "ambrelAccessKey";

// Draws element as the button would, with its access key's letter marked for the style to
// underline, as "&" marks it: the first one of the caption, or for a capital key the first
// capital one ("D" in "Hide Details...") where there is one.
void draw_with_access_key(QAbstractButton *button, QStyleOptionButton option, QStyle::ControlElement element)
{
    const QChar key = button->property(ACCESS_KEY).toChar();
    qsizetype at = key.isUpper() ? option.text.indexOf(key) : -1;
    if (at < 0 && !key.isNull())
        at = option.text.indexOf(key, 0, Qt::CaseInsensitive);
    QString text;
    text.reserve(option.text.size() + 2);
    for (qsizetype i = 0; i < option.text.size(); ++i) {
        const QChar letter = option.text.at(i);
        if (i == at)
            text.append(u'&');
        if (letter == u'&')
            text.append(u'&');  // an ampersand of the caption itself
        text.append(letter);
    }
    option.text = text;
    QStylePainter painter(button);
    painter.drawControl(element, option);
}

// Paints a push button Qt made (in a message box, a file dialog) as it would paint itself, with
// its access key marked when it has one and the focus ring by its look.
class QtButtonPainter : public QObject
{
public:
    explicit QtButtonPainter(QPushButton *button)
        : QObject(button)
    {
        button->setProperty("ambrelDialogRing", true);
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *button = static_cast<QPushButton *>(watched);
        const QChar key = button->property(ACCESS_KEY).toChar();
        if (!key.isNull() && button->shortcut().isEmpty()) {
            // A new caption (a message box's "Show Details..." turning into "Hide Details...")
            // takes the shortcut of its "&" mark, here none.
            button->setShortcut(QKeySequence(Qt::ALT | Qt::Key(key.toUpper().unicode())));
        }
        // As QPushButton::initStyleOption() fills it.
        QStyleOptionButton option;
        option.initFrom(button);
        option.features = QStyleOptionButton::None;
        if (button->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (button->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (button->isDown())
            option.state |= QStyle::State_Sunken;
        if (button->isChecked())
            option.state |= QStyle::State_On;
        if (!button->isFlat() && !button->isDown())
            option.state |= QStyle::State_Raised;
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (key.isNull())
            QStylePainter(button).drawControl(QStyle::CE_PushButton, option);  // a caption with its own "&"
        else
            draw_with_access_key(button, option, QStyle::CE_PushButton);
        if (button->hasFocus())
            draw_focus_ring(button, FocusRing::ByLook);
        return true;
    }
};

class AccessKeyCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        draw_with_access_key(this, option, QStyle::CE_CheckBox);
        if (hasFocus()) {
            // Round the box, in the margin the style sheet leaves, 1 px of the page between the
            // ring and the box's gold border, which turning white would change by 2:1 only.
            const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
            QPainter painter(this);
            draw_ring(painter, QRectF(box), palette::color(FOCUS_RING), 7);
        }
    }
};

// A button at least min_width wide that still never gets narrower than its caption, as a
// declared minimum width would let it (that wins over the width the caption needs).
class CaptionButton : public QPushButton
{
public:
    CaptionButton(const QString &text, QWidget *parent, const QString &look, int min_width)
        : QPushButton(text, parent)
        , m_min_width(min_width)
    {
        setProperty("ambrelStyle", look);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
        // Focus from the keyboard only, so the focus ring marks where Tab has got to and does
        // not linger on a clicked button. Return presses the focused button, as Space does.
        setFocusPolicy(Qt::TabFocus);
        setAutoDefault(true);
    }

    QSize sizeHint() const override
    {
        QSize hint = QPushButton::sizeHint();
        hint.setWidth(std::max(hint.width(), m_min_width));
        return hint;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        draw_with_access_key(this, option, QStyle::CE_PushButton);
        if (hasFocus()) {
            // The outlined button's border is 2 px wide.
            const bool gold = property("ambrelStyle").toString() == u"primary";
            draw_focus_ring(this, gold ? FocusRing::OnGold : FocusRing::InsideBorder);
        }
    }

private:
    int m_min_width;
};

} // namespace

QPushButton *primary_button(const QString &text, QWidget *parent)
{
    return new CaptionButton(text, parent, QStringLiteral("primary"), 0);
}

QPushButton *outlined_button(const QString &text, QWidget *parent, int min_width)
{
    return new CaptionButton(text, parent, QStringLiteral("outlined"), min_width);
}

namespace {

class ClosedMenuEntries : public QObject
{
public:
    explicit ClosedMenuEntries(QAbstractItemView *view)
        : QObject(view)
        , m_view(view)
    {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:  // where the menu takes Return
        case QEvent::KeyPress:
            if (const int key = static_cast<QKeyEvent *>(event)->key(); key == Qt::Key_Return || key == Qt::Key_Enter)
                m_choosing = true;
            break;
        case QEvent::MouseButtonRelease:
            m_choosing = true;
            break;
        case QEvent::Hide:
            if (watched != m_view)
                break;
            // A menu hides its list before it takes the entry chosen there: that entry stays
            // current until the menu has it.
            if (std::exchange(m_choosing, false)) {
                QMetaObject::invokeMethod(
                    m_view,
                    [view = m_view] {
                        if (!view->isVisible())
                            view->selectionModel()->clearCurrentIndex();
                    },
                    Qt::QueuedConnection);
            } else {
                m_view->selectionModel()->clearCurrentIndex();
            }
            break;
        case QEvent::Show:
            m_choosing = false;
            break;
        default:
            break;
        }
        return false;
    }

private:
    QAbstractItemView *m_view;
    bool m_choosing = false;
};

} // namespace

void ring_focused_field(QLineEdit *field)
{
    field->setProperty("ambrelStyle", QStringLiteral("field"));
    new FocusRingPainter(field, FocusRing::InsideBorder);
}

void make_number_field(QAbstractSpinBox *field)
{
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    new FocusRingPainter(field, FocusRing::InsideBorder);
}

void ring_focused_list(QAbstractItemView *list)
{
    new FocusRingPainter(list, FocusRing::InsideThinBorder);
}

QCheckBox *check_box(const QString &caption, QWidget *parent)
{
    return new AccessKeyCheckBox(caption, parent);
}

void set_access_key(QAbstractButton *button, QChar key)
{
    // A button of a box Qt builds needs its painting taken over to show the key.
    if (auto *push = qobject_cast<QPushButton *>(button);
        push && !dynamic_cast<CaptionButton *>(push) && !push->property("ambrelDialogRing").toBool())
        new QtButtonPainter(push);
    button->setProperty(ACCESS_KEY, key);
    button->setShortcut(QKeySequence(Qt::ALT | Qt::Key(key.toUpper().unicode())));
    button->update();
}

void make_gold_option_menu(QComboBox *menu)
{
    menu->setProperty("ambrelStyle", QStringLiteral("goldMenu"));
    // The combo box's own item delegate ignores the style sheet's item rules.
    menu->setItemDelegate(new QStyledItemDelegate(menu));
    menu->setCursor(Qt::PointingHandCursor);
    menu->view()->setCursor(Qt::PointingHandCursor);
    menu->setFocusPolicy(Qt::TabFocus);  // as the buttons: the ring shows where Tab got to
    new FocusRingPainter(menu, FocusRing::OnGold);
    // The entry last highlighted would go on claiming the focus to a screen reader once the list
    // has closed, beside the control that has it; the list marks the menu's current entry again
    // as it opens.
    new ClosedMenuEntries(menu->view());
    menu->view()->selectionModel()->clearCurrentIndex();
}

namespace {

// Marks a widget's focus as the keyboard's (the "focusRing" property) while the keyboard has moved
// it there or works in it, and as not while the mouse does.
class KeyboardFocusRing : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Paint:
            if (auto *tabs = qobject_cast<QTabBar *>(widget);
                tabs && tabs->hasFocus() && tabs->property("focusRing").toBool() && tabs->currentIndex() >= 0) {
                // The sheet turns the gold tab's black border white; a black ring inside it sets
                // the white off from the gold as well, which it stands out from by 2:1 only.
                watched->event(event);
                QPainter painter(tabs);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(palette::color(FOCUS_RING_ON_GOLD), 2));
                const QRectF tab = QRectF(tabs->tabRect(tabs->currentIndex())).adjusted(3, 3, -3, -3);
                painter.drawRoundedRect(tab, 4, 4);
                return true;
            }
            break;
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                show_ring(widget, true);
                break;
            case Qt::ActiveWindowFocusReason:  // back to the window: as it was when it was left
            case Qt::PopupFocusReason:
                break;
            default:
                show_ring(widget, false);
                break;
            }
            break;
        case QEvent::KeyPress:
            // Keys that work the widget; a shortcut such as Ctrl+O only passes by.
            if ((static_cast<QKeyEvent *>(event)->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == 0)
                show_ring(widget, true);
            break;
        case QEvent::MouseButtonPress:
            show_ring(widget, false);
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void show_ring(QWidget *widget, bool shown)
    {
        if (widget->property("focusRing").toBool() == shown)
            return;
        widget->setProperty("focusRing", shown);
        // The style sheet reads properties when it polishes a widget.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
};

} // namespace

namespace {

// The buttons and text fields of message boxes and of Qt's own file and folder dialogs get the
// focus ring of the program's own as the focus first comes to them: those are made by Qt, in
// dialogs the program never sees built.
void ring_dialog_controls(QApplication &app)
{
    QObject::connect(&app, &QApplication::focusChanged, &app, [](QWidget *, QWidget *now) {
        if (!now || now->property("ambrelStyle").isValid() || now->property("ambrelDialogRing").toBool())
            return;
        const QWidget *window = now->window();
        if (!qobject_cast<const QMessageBox *>(window) && !qobject_cast<const QFileDialog *>(window))
            return;
        if (auto *button = qobject_cast<QPushButton *>(now)) {
            new QtButtonPainter(button);
        } else if (auto *field = qobject_cast<QLineEdit *>(now)) {
            ring_focused_field(field);
            field->style()->unpolish(field);  // the sheet's rule for a field that draws its ring
            field->style()->polish(field);
        } else {
            return;
        }
        now->setProperty("ambrelDialogRing", true);
        now->update();
    });
}

} // namespace

void show_focus_ring_for_keyboard_only(QWidget *widget)
{
    widget->setProperty("focusRing", false);
    widget->installEventFilter(new KeyboardFocusRing(widget));
}

void name_control(QWidget *widget, const QString &object_name, const QString &accessible_name)
{
    widget->setObjectName(object_name);
    widget->setAccessibleName(accessible_name);
}

} // namespace style
