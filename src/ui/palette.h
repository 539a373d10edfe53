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

inline QColor color(QLatin1StringView name) { return QColor(name); }

} // namespace palette
