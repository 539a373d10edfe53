#include "converting/convert_options.h"

#include <QtMath>

#include <algorithm>

QSize ResizeSpec::applied_to(QSize source_size) const
{
    const int width = source_size.width();
    const int height = source_size.height();
    if (width <= 0 || height <= 0)
        return source_size;
    double scale = 1;
    switch (mode) {
    case Mode::Original:
        return source_size;
    case Mode::LongestSide:
        scale = double(longest_side) / std::max(width, height);
        break;
    case Mode::Percentage:
        scale = percentage / 100;
        break;
    case Mode::FitWithin:
        scale = std::min(double(box.width()) / width, double(box.height()) / height);
        break;
    }
    if (!(scale < 1))
        return source_size;  // also for a scale that is no number
    // The side the scale was worked out from lands on its number exactly; the other is rounded.
    const auto side = [scale](int length) { return std::max(1, qRound(length * scale)); };
    QSize wanted(side(width), side(height));
    if (mode == Mode::LongestSide)
        (width >= height ? wanted.rwidth() : wanted.rheight()) = std::max(1, longest_side);
    return wanted.boundedTo(source_size);
}
