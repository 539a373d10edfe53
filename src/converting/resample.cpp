#include "converting/resample.h"

#include <QColorSpace>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>
#include <vector>

namespace resample {

namespace {

constexpr double RADIUS = 3;

double lanczos(double x)
{
    x = std::abs(x);
    if (x < 1e-12)
        return 1;
    if (x >= RADIUS)
        return 0;
    const double turned = std::numbers::pi * x;
    return RADIUS * std::sin(turned) * std::sin(turned / RADIUS) / (turned * turned);
}

// The inputs each output position of one direction takes, and their weights, which add up to
// one. When shrinking, the filter is stretched over as many inputs as one output covers, so
// that every input counts; near the edges the weights of the positions outside are left out
// and the rest share their part.
struct Kernel
{
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // taps per output position
    int taps = 0;

    Kernel(int inputs, int outputs)
        : first(size_t(outputs)), count(size_t(outputs))
    {
        const double scale = double(inputs) / outputs;
        const double stretch = std::max(scale, 1.0);
        const double support = RADIUS * stretch;
        taps = int(std::ceil(support)) * 2 + 2;
        weights.assign(size_t(outputs) * size_t(taps), 0.0f);
        std::vector<double> raw(static_cast<size_t>(taps));
        for (int out = 0; out < outputs; ++out) {
            const double centre = (out + 0.5) * scale;
            const int low = std::max(0, int(std::floor(centre - support)));
            const int high = std::min({inputs, int(std::ceil(centre + support)), low + taps});
            double sum = 0;
            for (int in = low; in < high; ++in) {
                raw[size_t(in - low)] = lanczos((in + 0.5 - centre) / stretch);
                sum += raw[size_t(in - low)];
            }
            first[size_t(out)] = low;
            count[size_t(out)] = high - low;
            float *row = weights.data() + size_t(out) * size_t(taps);
            for (int tap = 0; tap < high - low; ++tap)
                row[tap] = float(raw[size_t(tap)] / sum);
        }
    }
};

// How the pixels of one layout are read into channels and written back. Colour layouts hold
// four channels of Bits bits each in one integer, the alpha in the highest; grey layouts one.
template<typename Pixel, int Channels>
struct Layout
{
    static constexpr int BITS = int(sizeof(Pixel)) * 8 / Channels;
    static constexpr float MAXIMUM = float((std::uint64_t(1) << BITS) - 1);

    // Channels of one row of pixels as floats, the colours multiplied by their alpha.
    static void load(const uchar *line, int width, bool alpha, float *out)
    {
        const auto *pixels = reinterpret_cast<const Pixel *>(line);
        for (int x = 0; x < width; ++x) {
            const std::uint64_t pixel = pixels[x];
            float *channels = out + size_t(x) * Channels;
            for (int channel = 0; channel < Channels; ++channel)
                channels[channel] = float((pixel >> (BITS * channel)) & std::uint64_t(MAXIMUM));
            if (Channels == 4 && alpha) {
                const float weight = channels[3] / MAXIMUM;
                for (int channel = 0; channel < 3; ++channel)
                    channels[channel] *= weight;
            }
        }
    }

    // One row back into pixels: the colours divided by their alpha again, all rounded and
    // held within their range (the filter's negative lobes overshoot at sharp edges).
    static void store(const float *in, int width, bool alpha, uchar *line)
    {
        auto *pixels = reinterpret_cast<Pixel *>(line);
        for (int x = 0; x < width; ++x) {
            const float *channels = in + size_t(x) * Channels;
            float values[Channels];
            for (int channel = 0; channel < Channels; ++channel)
                values[channel] = std::clamp(channels[channel], 0.0f, MAXIMUM);
            if (Channels == 4 && alpha) {
                const float opacity = values[3];
                for (int channel = 0; channel < 3; ++channel) {
                    values[channel] =
                        opacity > 0 ? std::clamp(channels[channel] * MAXIMUM / opacity, 0.0f, MAXIMUM) : 0.0f;
                }
            }
            std::uint64_t pixel = 0;
            for (int channel = 0; channel < Channels; ++channel)
                pixel |= std::uint64_t(std::lround(values[channel])) << (BITS * channel);
            pixels[x] = Pixel(pixel);
        }
    }
};

// Runs work(begin, end) over [0, total) in up to threads slices at once.
template<typename Work>
void in_slices(int total, int threads, const Work &work)
{
    const int slices = std::clamp(threads, 1, std::max(1, total / 16));
    if (slices == 1) {
        work(0, total);
        return;
    }
    std::vector<std::thread> running;
    running.reserve(size_t(slices - 1));
    for (int slice = 1; slice < slices; ++slice)
        running.emplace_back(work, int(qint64(total) * slice / slices), int(qint64(total) * (slice + 1) / slices));
    work(0, int(qint64(total) / slices));
    for (std::thread &thread : running)
        thread.join();
}

template<typename Pixel, int Channels>
void scale(const QImage &source, QImage &target, bool alpha, int threads)
{
    using Pixels = Layout<Pixel, Channels>;
    const int in_width = source.width();
    const int out_width = target.width();
    const Kernel across(in_width, out_width);
    const Kernel down(source.height(), target.height());
    const size_t stride = size_t(out_width) * Channels;

    // Each slice of output rows scales the source rows it needs across as it goes, into a ring
    // of as many rows as one output row takes: the rows scaled across are kept as floats, so
    // that the filter's overshoot is kept for the second direction, without a copy of the
    // whole picture that a large one could not afford.
    in_slices(target.height(), threads, [&](int begin, int end) {
        std::vector<float> row(size_t(in_width) * Channels);
        std::vector<float> ring(stride * size_t(down.taps));
        std::vector<float> sums(stride);
        int next = down.first[size_t(begin)];
        for (int y = begin; y < end; ++y) {
            const int first = down.first[size_t(y)];
            const int count = down.count[size_t(y)];
            for (; next < first + count; ++next) {
                Pixels::load(source.constScanLine(next), in_width, alpha, row.data());
                float *out = ring.data() + stride * size_t(next % down.taps);
                for (int x = 0; x < out_width; ++x) {
                    const float *weights = across.weights.data() + size_t(x) * size_t(across.taps);
                    const float *in = row.data() + size_t(across.first[size_t(x)]) * Channels;
                    float pixel[Channels] = {};
                    for (int tap = 0; tap < across.count[size_t(x)]; ++tap) {
                        for (int channel = 0; channel < Channels; ++channel)
                            pixel[channel] += weights[tap] * in[size_t(tap) * Channels + size_t(channel)];
                    }
                    std::copy(pixel, pixel + Channels, out + size_t(x) * Channels);
                }
            }
            std::fill(sums.begin(), sums.end(), 0.0f);
            const float *weights = down.weights.data() + size_t(y) * size_t(down.taps);
            for (int tap = 0; tap < count; ++tap) {
                const float weight = weights[tap];
                const float *in = ring.data() + stride * size_t((first + tap) % down.taps);
                for (size_t index = 0; index < stride; ++index)
                    sums[index] += weight * in[index];
            }
            Pixels::store(sums.data(), out_width, alpha, target.scanLine(y));
        }
    });
}

bool is_deep(QImage::Format format)
{
    switch (format) {
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return true;
    default:
        return QImage::toPixelFormat(format).bitsPerPixel() >= 48;
    }
}

} // namespace

QImage lanczos3(const QImage &image, QSize size, int threads)
{
    if (image.isNull() || size.isEmpty())
        return QImage();
    const bool alpha = image.hasAlphaChannel();
    QImage::Format layout = QImage::Format_Invalid;
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16)
        layout = image.format();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    else if (image.format() == QImage::Format_CMYK8888)
        layout = image.format();  // four inks filtered alike, none of them an alpha; its profile stays right
#endif
    else if (is_deep(image.format()))
        layout = alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
    else
        layout = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Not premultiplied: the colours are weighted by their alpha here in floating point, which
    // keeps the colours of faint pixels that 8 premultiplied bits would round away.
    const QImage source = image.convertToFormat(layout);
    QImage target(size, layout);
    if (source.isNull() || target.isNull())
        return QImage();
    switch (layout) {
    case QImage::Format_Grayscale8:
        scale<quint8, 1>(source, target, false, threads);
        break;
    case QImage::Format_Grayscale16:
        scale<quint16, 1>(source, target, false, threads);
        break;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
        scale<quint64, 4>(source, target, alpha, threads);
        break;
    default:
        scale<quint32, 4>(source, target, alpha, threads);
        break;
    }
    target.setColorSpace(image.colorSpace());
    return target;
}

} // namespace resample
