#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The search behind a size limit: the highest quality, from a start downwards, whose file fits
// within a number of bytes, in a few encodes of pixels decoded and resized once.
namespace quality_search {

// One encode at one quality: the whole file as it would be written.
struct Attempt
{
    QByteArray bytes;
    QString error;    // why nothing could be encoded; the search ends with it
    QString problem;  // metadata left out of these bytes, for a note
};

using Encode = std::function<Attempt(int quality)>;

struct Found
{
    int quality = 0;
    Attempt attempt;   // the bytes at that quality
    bool fits = false;  // false: over the limit even at the lowest quality, or an error
    int encodes = 0;
};

// Never more encodes than this per file: the search costs little more than the one encode a
// file takes without a limit, whose decoding and resizing it shares.
constexpr int MAX_ENCODES = 5;

// The highest quality from start (1 to 100) down to 1 whose bytes are at most max_bytes, found
// in at most MAX_ENCODES encodes; when none fits, the bytes at quality 1. Bytes grow roughly
// exponentially with the quality in every lossy encoder, so the next quality tried is predicted
// from the sizes seen (a secant on their logarithms), halving the interval left where that
// fails. The search ends at a quality that fits when the next step up is known or predicted
// to be over the limit, or when the encodes are spent, with the highest quality found to fit.
Found search(int start, qint64 max_bytes, const Encode &encode);

} // namespace quality_search
