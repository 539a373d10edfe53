#pragma once

#include "converting/convert_options.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>

// What the converting tab's "More options" row holds, as plain values, and the ConvertOptions a
// run takes from them. Each field keeps its number while its mode or the target leaves it out,
// so that going back finds it as it was; only what applies reaches the run.
struct ConvertChoices
{
    static constexpr int DEFAULT_LONGEST_SIDE = 2048;
    static constexpr int DEFAULT_PERCENTAGE = 50;
    static constexpr QSize DEFAULT_BOX{1920, 1080};
    static constexpr int DEFAULT_MAX_KILOBYTES = 300;
    // The largest side a field takes: far beyond any photo, as the sizes are never enlarged.
    static constexpr int MOST_PIXELS = 100000;
    static constexpr int MOST_KILOBYTES = 1024 * 1024;
    static constexpr qint64 BYTES_PER_KILOBYTE = 1024;

    ResizeSpec::Mode size_mode = ResizeSpec::Mode::Original;
    int longest_side = DEFAULT_LONGEST_SIDE;
    int percentage = DEFAULT_PERCENTAGE;  // 1 to 100
    QSize box = DEFAULT_BOX;
    std::optional<int> quality;        // empty: each encoder's usual setting ("Default")
    std::optional<int> max_kilobytes;  // empty: no limit
    bool strip_location = false;
    QString output_folder;  // empty: each new file next to its original

    // The number fields a size mode reads.
    struct SizeFields
    {
        bool longest_side = false;
        bool percentage = false;
        bool box = false;
    };
    static SizeFields size_fields(ResizeSpec::Mode mode);

    // The size menu's entries in their order, each with the mode it chooses.
    static const QList<std::pair<ResizeSpec::Mode, QString>> &size_modes();

    // Whether the quality and the size limit apply to a target extension: to the lossy formats
    // alone, whose encoders trade bytes for fidelity.
    static bool takes_quality(const QString &target_extension);

    // The options a run to target_extension takes: the numbers the size mode reads, and the
    // quality and the size limit where the target takes them.
    ConvertOptions options_for(const QString &target_extension) const;
};
