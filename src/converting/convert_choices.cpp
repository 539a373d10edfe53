/*
 * Narrows the values held for the converting tab to the options one run needs. options_for() asks
 * size_fields() which number the size mode reads and takes_quality() whether the target has a
 * quality setting, and copies only those numbers. What it leaves out keeps the defaults of
 * ConvertOptions.
 */
#include "converting/convert_choices.h"

#include "converting/formats.h"

ConvertChoices::SizeFields ConvertChoices::size_fields(ResizeSpec::Mode mode)
{
    // The values go by position, in the declaration order of SizeFields; Original matches none of
    // them.
    return {mode == ResizeSpec::Mode::LongestSide, mode == ResizeSpec::Mode::Percentage,
            mode == ResizeSpec::Mode::FitWithin};
}

const QList<std::pair<ResizeSpec::Mode, QString>> &ConvertChoices::size_modes()
{
    static const QList<std::pair<ResizeSpec::Mode, QString>> modes{
        {ResizeSpec::Mode::Original, QStringLiteral("Original size")},
        {ResizeSpec::Mode::LongestSide, QStringLiteral("Longest side")},
        {ResizeSpec::Mode::Percentage, QStringLiteral("Percentage")},
        {ResizeSpec::Mode::FitWithin, QStringLiteral("Fit within W \u00D7 H")},
    };
    return modes;
}

bool ConvertChoices::takes_quality(const QString &target_extension)
{
    const std::optional<ImageFormat> format = formats::for_target_extension(target_extension);
    if (!format)
        return false;
    const formats::Traits &traits = formats::traits(*format);
    return traits.lossy && traits.quality.kind != formats::QualityScale::Kind::None;
}

ConvertOptions ConvertChoices::options_for(const QString &target_extension) const
{
    ConvertOptions options;
    options.resize.mode = size_mode;
    const SizeFields fields = size_fields(size_mode);
    if (fields.longest_side)
        options.resize.longest_side = longest_side;
    if (fields.percentage)
        options.resize.percentage = percentage;
    if (fields.box)
        options.resize.box = box;
    // Leaving these unset matters beyond the encoder: ConvertOptions::shrinks() is true as soon as
    // either holds a value.
    if (takes_quality(target_extension)) {
        options.quality = quality;
        // A limit of 300 becomes 300 * 1024 = 307200 bytes.
        if (max_kilobytes)
            options.max_bytes = *max_kilobytes * BYTES_PER_KILOBYTE;
    }
    options.strip_location = strip_location;
    options.output_folder = output_folder;
    return options;
}
