#pragma once

#include <QString>

class QAbstractButton;
class QAbstractSpinBox;
class QAbstractItemView;
class QApplication;
class QCheckBox;
class QChar;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

// The look: one style sheet built from the palette, over a dark Fusion palette for everything the
// sheet does not colour. Widgets pick their shared style through the "ambrelStyle" property.
namespace style {

void apply_application_look(QApplication &app);
QString style_sheet();

QPushButton *primary_button(const QString &text, QWidget *parent);
QPushButton *outlined_button(const QString &text, QWidget *parent, int min_width = 0);
void make_gold_option_menu(QComboBox *menu);
// A text field of the window that shows the buttons' focus ring inside its border.
void ring_focused_field(QLineEdit *field);
// A number field that looks as the text fields do, their focus ring included; its arrow keys and
// wheel step it.
void make_number_field(QAbstractSpinBox *field);
// A file list that shows the same focus ring inside its border.
void ring_focused_list(QAbstractItemView *list);
// A check box that can show its access key as the buttons above do, and the focus ring round its box.
QCheckBox *check_box(const QString &caption, QWidget *parent);

// Alt+key presses button, a button or check box made here, whose caption underlines the key's
// letter as the style marks an "&" access key; the caption's text stays as it is, so that it reads
// the same to a screen reader and wherever it is quoted. The key is a letter of the caption.
void set_access_key(QAbstractButton *button, QChar key);

// Shows widget's focus ring (a sheet rule keyed on its "focusRing" property) only while the
// keyboard has put the focus there, as Tab or an arrow key does, and not after a click.
void show_focus_ring_for_keyboard_only(QWidget *widget);

// Object name and accessible name together, so automation and screen readers find the control.
void name_control(QWidget *widget, const QString &object_name, const QString &accessible_name);

} // namespace style
