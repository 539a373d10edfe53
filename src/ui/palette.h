#pragma once

#include <QColor>
#include <QLatin1StringView>

// The program's fixed palette; every colour in the interface comes from here.
namespace palette {

inline constexpr QLatin1StringView GOLD{"#D4AF37"};
inline constexpr QLatin1StringView DARK_GOLD{"#AA8C2C"};
inline constexpr QLatin1StringView BLACK{"#000000"};
inline constexpr QLatin1StringView DARK_GRAY{"#1A1A1A"};
inline constexpr QLatin1StringView HOVER_GRAY{"#333333"};
inline constexpr QLatin1StringView WHITE{"white"};
// Selected rows of a file list: a dark gold that white names stay readable on, apart from the
// gray of a dragged row.
inline constexpr QLatin1StringView SELECTED_ROW{"#5C4813"};
// The keyboard focus ring: brighter than every gold border, so it reads on gold and on black.
inline constexpr QLatin1StringView FOCUS_RING{"white"};
// A file the run leaves as it is: readable, but plainly not the point.
inline constexpr QLatin1StringView DIM_TEXT{"#8A8A8A"};
// The border of a list a hovering drag will be taken by.
inline constexpr QLatin1StringView BRIGHT_GOLD{"#F5D76E"};
// Something that would stop a run: red that reads on black and next to gold.
inline constexpr QLatin1StringView ERROR_RED{"#E5544B"};

inline QColor color(QLatin1StringView name) { return QColor(name); }

} // namespace palette
