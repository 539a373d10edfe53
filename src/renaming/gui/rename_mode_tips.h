/*
 * Builds the tooltip texts for the rename options from the chosen mode. The texts that hold in
 * every mode are filled in first, then a chain of comparisons adds the two that depend on the
 * mode. The renaming tab asks for a new set on each mode change and keeps it, because a field that
 * shows an error in its tooltip gets its usual text back from that set.
 */
#pragma once

#include "renaming/rename_mode.h"

#include <QString>

// One-line tooltips for the renaming options, saying what they do in a given mode.
struct RenameModeTips
{
    QString mode;    // the mode menu
    QString value;   // the value field
    QString start;   // the start number
    // The options of one mode each, the same whatever the mode.
    QString count_apart;   // "Count each name apart"
    QString replace_with;  // "Replace with"
    QString regular_expression;
    QString match_case;
    QString letter_case;   // the letter case menu
    QString extension_too;
};

// The mode is compared whole with the rename_mode constants, so it has to be the menu's text
// unchanged.
inline RenameModeTips rename_mode_tips(const QString &mode)
{
    // Shared by the two modes that cut at a character count, so that their value field reads the
    // same.
    const QString x_value = QStringLiteral("X, a number of characters; a negative X counts from the end");
    const QString expression = QStringLiteral("The expression, found where it first occurs in a name");
    RenameModeTips tips;
    tips.start = QStringLiteral("The number the first file in the list gets; the next count up from it");
    tips.count_apart = QStringLiteral(
        "Numbers each name the pattern gives from the start number again, e.g. each day of {taken}");
    tips.replace_with = QStringLiteral("What takes the place of each text found; empty removes it");
    tips.regular_expression = QStringLiteral(
        "Finds with a regular expression; in Replace with, $1 is its first group, ${name} a named one, $$ a $");
    tips.match_case = QStringLiteral("Finds the text only in the same letter case; off, File also finds FILE");
    tips.letter_case = QStringLiteral("The letter case each name gets");
    tips.extension_too = QStringLiteral("Changes the case of the extension too (.JPG to .jpg)");
    // The constant names the part that goes, not the part that stays: with X as 4, IMG_0001
    // becomes IMG_ here and 0001 in the next branch.
    if (mode == rename_mode::AFTER_X_CHARACTERS) {
        tips.mode = QStringLiteral("Keeps the first X characters of each name and cuts the rest");
        tips.value = x_value;
    } else if (mode == rename_mode::BEFORE_X_CHARACTERS) {
        tips.mode = QStringLiteral("Cuts the first X characters of each name and keeps the rest");
        tips.value = x_value;
    } else if (mode == rename_mode::AFTER_EXPRESSION) {
        tips.mode = QStringLiteral("Keeps each name up to the end of the expression and cuts what follows");
        tips.value = expression;
    } else if (mode == rename_mode::BEFORE_EXPRESSION) {
        tips.mode = QStringLiteral("Cuts what comes before the expression in each name and keeps the rest");
        tips.value = expression;
    } else if (mode == rename_mode::REMOVE_EXPRESSION) {
        tips.mode = QStringLiteral("Removes the expression wherever it occurs in each name");
        tips.value = QStringLiteral("The expression to remove");
    } else if (mode == rename_mode::ORDERED_RENAMING) {
        // The line breaks in the value text hold only while Qt takes it for plain text; anything
        // that looks like an HTML tag would make it rich text, where they fold into spaces.
        tips.mode = QStringLiteral("Gives the files numbered names from the pattern, in list order");
        // One line a field, each with an example.
        tips.value = QStringLiteral(
            "The pattern: each run of @ becomes the number, filled with zeros (File-@@@ gives File-001)\n"
            "{name}: the current name (Trip-{name} gives Trip-IMG_0001)\n"
            "{folder}: the name of the file's folder ({folder}-@@@ gives Lisbon-001)\n"
            "{taken}: the day the photo was taken ({taken}_@@@ gives 2024-05-03_001)\n"
            "{taken:FORMAT}: with Qt's date letters ({taken:yyyyMMdd-HHmm} gives 20240503-1430)\n"
            "{modified}: the day the file last changed ({modified:yyyy-MM} gives 2024-05)\n"
            "{{ and }}: a brace ({{@}} gives {1})");
    } else if (mode == rename_mode::REPLACE) {
        tips.mode = QStringLiteral("Replaces the text found wherever it occurs in each name");
        tips.value = QStringLiteral("The text to find, or the regular expression");
    } else if (mode == rename_mode::CHANGE_CASE) {
        tips.mode = QStringLiteral("Gives each name the letter case chosen");
        // Copies the text set above, so letter_case must be filled before this chain. The tab
        // hides the value field in this mode.
        tips.value = tips.letter_case;
    }
    // A mode that matched no branch leaves mode and value empty, and an empty tooltip is not
    // shown.
    return tips;
}
