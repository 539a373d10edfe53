#include "converting/quality_search.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace quality_search {

namespace {

constexpr int LOWEST = 1;
constexpr int HIGHEST = 100;

// How fast the logarithm of the bytes falls per quality step near the encoders' usual settings
// (about two fifths fewer bytes for ten steps down): the guess while only one size is known.
constexpr double USUAL_SLOPE = 0.05;
// Guesses from sizes that are all over the limit aim this much under it, and as much again with
// each encode, so that they land on a quality that fits rather than cost one more encode over it.
constexpr double MARGIN = 0.97;

struct Point
{
    int quality;
    double log_bytes;
};

double log_of(qint64 bytes)
{
    return std::log(double(std::max<qint64>(bytes, 1)));
}

// The quality at which the line through from with the given slope reaches target, rounded down
// so that it lands on the side that fits; nothing for a slope that says nothing.
std::optional<int> along(const Point &from, double slope, double target)
{
    if (!(slope > 1e-6))
        return std::nullopt;
    const double quality = from.quality + (target - from.log_bytes) / slope;
    if (!std::isfinite(quality))
        return std::nullopt;
    return int(std::floor(qBound(double(LOWEST - 1), quality, double(HIGHEST + 1))));
}

} // namespace

Found search(int start, qint64 max_bytes, const Encode &encode)
{
    start = qBound(LOWEST, start, HIGHEST);
    const double limit = log_of(max_bytes);
    Found found;
    std::optional<Point> fitting;  // the highest quality seen to fit
    std::optional<Point> over;     // the lowest quality seen over the limit
    std::optional<Point> last;     // the two sizes seen last, for the secant
    std::optional<Point> before_last;
    int quality = start;
    for (;;) {
        Attempt attempt = encode(quality);
        ++found.encodes;
        if (!attempt.error.isEmpty()) {
            found = Found{quality, std::move(attempt), false, found.encodes};
            return found;
        }
        const Point point{quality, log_of(attempt.bytes.size())};
        before_last = std::exchange(last, point);
        if (attempt.bytes.size() <= max_bytes) {
            fitting = point;
            found.quality = quality;
            found.attempt = std::move(attempt);
            found.fits = true;
        } else {
            over = point;
            if (!found.fits) {  // the lowest quality tried so far, kept should nothing fit
                found.quality = quality;
                found.attempt = std::move(attempt);
            }
        }

        if (fitting && (fitting->quality == start || (over && over->quality == fitting->quality + 1)))
            return found;
        if (!fitting && over->quality == LOWEST)
            return found;
        if (found.encodes >= MAX_ENCODES)
            return found;
        // The last encode the budget allows makes sure of a file within the limit, if any is.
        if (!fitting && found.encodes == MAX_ENCODES - 1) {
            quality = LOWEST;
            continue;
        }

        const double slope = before_last ? (last->log_bytes - before_last->log_bytes) / (last->quality - before_last->quality)
                                         : USUAL_SLOPE;
        // A quality just found to fit whose next step up the line through the last two sizes
        // puts over the limit is taken without encoding that step.
        if (fitting && last->quality == fitting->quality && slope > 0 && fitting->log_bytes + slope > limit)
            return found;
        // Between the highest quality that fits and the lowest over the limit: where that line
        // meets the limit, or the middle where it says nothing.
        const int low = fitting ? fitting->quality : LOWEST - 1;
        const int high = over->quality;
        // Guesses that keep coming out over aim lower each time.
        const double margin = fitting ? 0 : found.encodes * std::log(MARGIN);
        const std::optional<int> guess = along(*last, slope, limit + margin);
        quality = qBound(low + 1, guess.value_or((low + high) / 2), high - 1);
    }
}

} // namespace quality_search
