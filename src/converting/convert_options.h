#pragma once

#include <QSize>
#include <QString>

#include <optional>

// How large the new image is made: as large as its source, or smaller. A picture is never
// enlarged, whatever the numbers ask: enlarging adds bytes and no detail.
struct ResizeSpec
{
    enum class Mode {
        Original,     // the source's size
        LongestSide,  // the longer side becomes longest_side pixels
        Percentage,   // both sides become percentage percent of the source's
        FitWithin,    // as large as fits within box, keeping the proportions
    };
    Mode mode = Mode::Original;
    int longest_side = 0;
    double percentage = 100;
    QSize box;

    // The size an upright image of source_size is made: never larger than it, at least one
    // pixel each way, the proportions kept to the nearest pixel.
    QSize applied_to(QSize source_size) const;
    bool changes_size() const { return mode != Mode::Original; }
};

// What a run does to the pixels besides changing their format. The defaults write what the
// converter always wrote, byte for byte.
struct ConvertOptions
{
    ResizeSpec resize;
    // 1 to 100 for the lossy targets, mapped to each encoder's own scale by
    // formats::encoder_quality(); empty keeps each encoder's usual setting. Lossless targets
    // take no quality.
    std::optional<int> quality;
    // At most this many bytes per new file, for the lossy targets: the quality is searched
    // downwards from `quality` (or the encoder's usual setting) for the largest that fits.
    std::optional<qint64> max_bytes;
    // Leave the location (GPS in EXIF and XMP) out of the new file, and nothing else.
    bool strip_location = false;
    // Where the new files go: empty puts each next to its source, as always.
    QString output_folder;

    static constexpr int LOWEST_QUALITY = 1;
    static constexpr int HIGHEST_QUALITY = 100;

    // Whether the new files are smaller copies rather than the whole picture, so that letting
    // the sources go loses something.
    bool shrinks() const { return resize.changes_size() || quality.has_value() || max_bytes.has_value(); }
};
