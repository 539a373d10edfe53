#pragma once

#include <QString>

class QApplication;
class QComboBox;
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

// Shows widget's focus ring (a sheet rule keyed on its "focusRing" property) only while the
// keyboard has put the focus there, as Tab or an arrow key does, and not after a click.
void show_focus_ring_for_keyboard_only(QWidget *widget);

// Object name and accessible name together, so automation and screen readers find the control.
void name_control(QWidget *widget, const QString &object_name, const QString &accessible_name);

} // namespace style
