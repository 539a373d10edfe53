/*
 * Projects the remaining time from the average time per finished file and words it as a clock
 * reading.
 */
#include "common/time_left.h"

using namespace Qt::StringLiterals;

namespace {

// Before this, a guess swings too much to be worth showing.
constexpr qint64 MIN_ESTIMATE_MS = 1000;

} // namespace

QString time_left_text(qint64 elapsed_ms, int done, int total)
{
    // Ruling out zero done also protects the division below.
    if (done <= 0 || done >= total || elapsed_ms < MIN_ESTIMATE_MS)
        return QString();
    // Adding 999 rounds up to a whole second: 3 of 10 files in 10000 ms leave 23333 ms, shown as
    // 0:24.
    const qint64 seconds = (elapsed_ms * (total - done) / done + 999) / 1000;
    const qint64 hours = seconds / 3600;
    const QString clock = hours > 0
        ? u"%1:%2:%3"_s.arg(hours).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'))
        : u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return u"about %1 left"_s.arg(clock);
}
