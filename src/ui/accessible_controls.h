#pragma once

// What a screen reader hears of two kinds of Qt's controls, where Qt's own interfaces mislead it:
// - a check box: Qt offers the "Toggle" action only and gives it no key, so the check box's
//   access key (Alt and the underlined letter) was never read out; here the toggle has the key,
//   as a button's press has;
// - the button row of a message box: it hands its focus on to a button (its focus proxy), and
//   Qt's interface had the row claim the focus as well as the button; here only the button does.
namespace accessible_controls {

// Makes every such control made from now on answer screen readers so. Calling it again does
// nothing.
void install();

} // namespace accessible_controls
