#pragma once

#include <QColor>
#include <QLatin1StringView>

#include <algorithm>
#include <cmath>

// The program's fixed palette; every colour in the interface comes from here. Text reaches a
// contrast of 4.5:1 and borders 3:1 against what they are drawn on (see contrast_ratio()).
namespace palette {

inline constexpr QLatin1StringView GOLD{"#D4AF37"};
inline constexpr QLatin1StringView DARK_GOLD{"#AA8C2C"};
inline constexpr QLatin1StringView BLACK{"#000000"};
inline constexpr QLatin1StringView DARK_GRAY{"#1A1A1A"};
inline constexpr QLatin1StringView HOVER_GRAY{"#333333"};
inline constexpr QLatin1StringView WHITE{"white"};
// Selected rows of a file list: a dark gold that white names, and the dim and red text of the
// second column, stay readable on, apart from the gray of a dragged row.
inline constexpr QLatin1StringView SELECTED_ROW{"#4B3B10"};
// The keyboard focus ring: brighter than every gold border, so it reads on gold and on black.
inline constexpr QLatin1StringView FOCUS_RING{"white"};
// The ring drawn inside a gold button, where white would stand out by 2:1 only.
inline constexpr QLatin1StringView FOCUS_RING_ON_GOLD{"#000000"};
// A file the run leaves as it is: readable, on a selected or dragged row too, but plainly not
// the point.
inline constexpr QLatin1StringView DIM_TEXT{"#ACACAC"};
// A new name that rests on a guess the user should know of (a photo without a date taken named
// by its modification date): a quiet blue, apart from white, the dim gray and the red.
inline constexpr QLatin1StringView QUIET_TEXT{"#8EC5E8"};
// The border of a list a hovering drag will be taken by.
inline constexpr QLatin1StringView BRIGHT_GOLD{"#F5D76E"};
// Something that would stop a run: red that reads on black, on a selected row and next to gold.
inline constexpr QLatin1StringView ERROR_RED{"#FF8A80"};
// Controls a running job has locked: gray, so they read as out of play, yet still legible on
// the gray of a locked gold button.
inline constexpr QLatin1StringView DISABLED_TEXT{"#A0A0A0"};
inline constexpr QLatin1StringView DISABLED_OUTLINE{"#707070"};

// The dark theme under the style sheet, for what it leaves alone: the parts of dialogs the
// program does not build itself.
inline constexpr QLatin1StringView THEME_WINDOW{"#242424"};
inline constexpr QLatin1StringView THEME_BASE{"#121212"};
inline constexpr QLatin1StringView THEME_TEXT{"#DCE4EE"};
inline constexpr QLatin1StringView THEME_BUTTON{"#2B2B2B"};
inline constexpr QLatin1StringView THEME_ACCENT{"#1F6AA5"};  // the dark-blue accent of a dark theme
inline constexpr QLatin1StringView THEME_LINK{"#5A9BD5"};
// The hint in an empty field, on black and on the theme's base.
inline constexpr QLatin1StringView PLACEHOLDER_TEXT{"#968548"};

inline QColor color(QLatin1StringView name) { return QColor(name); }

// The contrast ratio of two colours as the Web Content Accessibility Guidelines define it, from
// 1 (the same) to 21 (black on white); the order of the two does not matter.
inline double contrast_ratio(const QColor &first, const QColor &second)
{
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        const QColor rgb = colour.toRgb();
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    };
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace palette
