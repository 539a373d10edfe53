#pragma once

class QTabBar;

// What a screen reader hears of a tab bar: the tab in front is "selected", and it is "focused"
// only while the bar itself has the keyboard focus, so that one object at most claims the focus.
// Qt's own interface marks every tab with the bar's state, the focus included, and none selected.
namespace accessible_tabs {

// Makes every tab bar made from now on answer screen readers so. Calling it again does nothing.
void install();

} // namespace accessible_tabs
