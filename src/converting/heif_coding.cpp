#include "converting/heif_coding.h"

#include "converting/formats.h"
#include "converting/image_decoding.h"
#include "image_metadata/heif_metadata.h"

#include <QColorSpace>
#include <QHash>
#include <QIODevice>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QtEndian>

#include <libheif/heif.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace heif_coding {

namespace {

// AVIF settings, measured on the benchmark's photos (see the README): speed 7 takes about half
// the time of libheif's default 6 for 3 to 5 % more bytes (8 would halve it again but costs 45 %),
// and quality 48 (the format table's) against the default 50 takes that back, so that the files
// look like the original at no more bytes than ImageMagick's defaults give: a seventh of a camera
// JPEG's or less. 4:2:0 chroma, as web encoders use for photos.
constexpr int AVIF_SPEED = 7;

struct ContextDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct EncoderDeleter
{
    void operator()(heif_encoder *encoder) const { heif_encoder_release(encoder); }
};
struct NclxDeleter
{
    void operator()(heif_color_profile_nclx *nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct DecodingOptionsDeleter
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
struct EncodingOptionsDeleter
{
    void operator()(heif_encoding_options *options) const { heif_encoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

const QString TRUNCATED = u"the file is truncated"_s;

// libheif's message, with its letter case, as a reason after a colon.
QString reason(const heif_error &error)
{
    if (error.code == heif_error_Invalid_input && error.subcode == heif_suberror_End_of_data)
        return TRUNCATED;
    QString text = QString::fromUtf8(error.message ? error.message : "").simplified();
    while (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty() || text == u"Success")
        return u"the HEIF data cannot be decoded"_s;
    return text.at(0).toLower() + text.mid(1);
}

// Opens the file's boxes.
struct Opened
{
    Context context;
    Handle primary;
    QString error;
};

Opened open(const uchar *data, qint64 size)
{
    Opened opened;
    opened.context.reset(heif_context_alloc());
    if (!opened.context) {
        opened.error = u"there is not enough memory for the image"_s;
        return opened;
    }
    heif_error error = heif_context_read_from_memory_without_copy(opened.context.get(), data, size_t(size), nullptr);
    if (error.code != heif_error_Ok) {
        opened.error = reason(error);
        return opened;
    }
    heif_image_handle *primary = nullptr;
    error = heif_context_get_primary_image_handle(opened.context.get(), &primary);
    opened.primary.reset(primary);
    if (error.code != heif_error_Ok || !primary)
        opened.error = reason(error);
    return opened;
}

// What the primary image decodes to, read from the file's boxes. libheif reports an image's size
// from its size box ("ispe") alone, while a derived image (a grid of tiles, an overlay) decodes to
// the size its own data give: a file that claims 64 x 64 pixels may hold a grid of 20480 x 20480.
// What this cannot read is bounded all the same: decode() holds libheif to the sides found here.
namespace layout {

// How deep derived images may be built from one another: phones write a grid of coded tiles.
constexpr int DEEPEST_DERIVATION = 8;
// More than any image has; sums of pixels stop here instead of overflowing.
constexpr qint64 PIXELS_CAP = qint64(1) << 62;
// Beyond any file: offsets are held below this, so that sums of them do not overflow.
constexpr quint64 OFFSET_CAP = quint64(1) << 48;

struct Span
{
    qint64 begin = 0;
    qint64 end = 0;
};

struct Extent
{
    qint64 offset = 0;
    qint64 length = 0;  // 0: to the end of the file or of the item data box
};

struct Item
{
    QByteArray type;
    int construction = 0;  // 0: the extents are file offsets, 1: offsets into the item data box
    qint64 base_offset = 0;
    QList<Extent> extents;
    QSize size;                   // from its size box, when it has one
    QList<quint32> derived_from;  // the images a grid, overlay or identity is made of, in order
};

struct Layout
{
    quint32 primary = 0;
    QHash<quint32, Item> items;
    QHash<quint32, QList<quint32>> auxiliaries;  // of an image: its alpha plane, depth map, ...
    Span item_data;
};

// A big-endian number of 0 to 8 bytes.
quint64 number(const uchar *at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | at[i];
    return value;
}

// Reads fields one after another within a span; once a field does not fit, every read gives 0
// and ok() turns false.
class Fields
{
public:
    Fields(const uchar *data, Span span) : m_data(data), m_at(span.begin), m_end(span.end) {}

    quint64 read(int bytes)
    {
        if (!m_ok || bytes < 0 || bytes > 8 || m_end - m_at < bytes) {
            m_ok = false;
            return 0;
        }
        const quint64 value = number(m_data + m_at, bytes);
        m_at += bytes;
        return value;
    }
    qint64 at() const { return m_at; }
    bool ok() const { return m_ok; }

private:
    const uchar *m_data;
    qint64 m_at;
    qint64 m_end;
    bool m_ok = true;
};

// The boxes one after another within a span: each one's type and the span of its content.
class Boxes
{
public:
    Boxes(const uchar *data, Span span) : m_data(data), m_at(span.begin), m_end(span.end) {}

    bool next(QByteArray &type, Span &content)
    {
        if (m_end - m_at < 8)
            return false;
        quint64 size = number(m_data + m_at, 4);
        qint64 header = 8;
        if (size == 1) {
            if (m_end - m_at < 16)
                return false;
            size = number(m_data + m_at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(m_end - m_at);
        }
        if (size < quint64(header) || size > quint64(m_end - m_at))
            return false;
        type = QByteArray(reinterpret_cast<const char *>(m_data + m_at + 4), 4);
        content = {m_at + header, m_at + qint64(size)};
        m_at += qint64(size);
        return true;
    }

private:
    const uchar *m_data;
    qint64 m_at;
    qint64 m_end;
};

void read_item_infos(const uchar *data, Span span, Layout &layout)
{
    Fields fields(data, span);
    const int version = int(fields.read(1));
    fields.read(3);
    fields.read(version == 0 ? 2 : 4);  // the count: the boxes tell
    if (!fields.ok())
        return;
    Boxes boxes(data, {fields.at(), span.end});
    QByteArray type;
    Span content;
    while (boxes.next(type, content)) {
        if (type != "infe")
            continue;
        Fields infe(data, content);
        const int infe_version = int(infe.read(1));
        infe.read(3);
        if (infe_version < 2)
            continue;  // an early kind without an item type
        const auto id = quint32(infe.read(infe_version == 2 ? 2 : 4));
        infe.read(2);  // protection
        const quint64 item_type = infe.read(4);
        if (!infe.ok())
            continue;
        Item &item = layout.items[id];
        item.type = QByteArray(4, Qt::Uninitialized);
        qToBigEndian(quint32(item_type), item.type.data());
    }
}

void read_item_locations(const uchar *data, Span span, Layout &layout)
{
    Fields fields(data, span);
    const int version = int(fields.read(1));
    fields.read(3);
    const auto sizes = fields.read(1);
    const auto more_sizes = fields.read(1);
    const int offset_size = int(sizes >> 4);
    const int length_size = int(sizes & 15);
    const int base_offset_size = int(more_sizes >> 4);
    const int index_size = version == 1 || version == 2 ? int(more_sizes & 15) : 0;
    const quint64 count = fields.read(version < 2 ? 2 : 4);
    for (quint64 i = 0; i < count && fields.ok(); ++i) {
        const auto id = quint32(fields.read(version < 2 ? 2 : 4));
        const int construction = version == 1 || version == 2 ? int(fields.read(2) & 15) : 0;
        fields.read(2);  // data reference
        const auto base_offset = qint64(qMin(fields.read(base_offset_size), OFFSET_CAP));
        const quint64 extents = fields.read(2);
        QList<Extent> found;
        for (quint64 e = 0; e < extents && fields.ok(); ++e) {
            fields.read(index_size);
            const auto offset = qint64(qMin(fields.read(offset_size), OFFSET_CAP));
            const auto length = qint64(qMin(fields.read(length_size), OFFSET_CAP));
            found.append({offset, length});
        }
        if (!fields.ok())
            return;
        Item &item = layout.items[id];
        item.construction = construction;
        item.base_offset = base_offset;
        item.extents = std::move(found);
    }
}

void read_references(const uchar *data, Span span, Layout &layout)
{
    Fields fields(data, span);
    const int version = int(fields.read(1));
    fields.read(3);
    if (!fields.ok())
        return;
    const int id_size = version == 0 ? 2 : 4;
    Boxes boxes(data, {fields.at(), span.end});
    QByteArray type;
    Span content;
    while (boxes.next(type, content)) {
        if (type != "dimg" && type != "auxl")
            continue;
        Fields reference(data, content);
        const auto from = quint32(reference.read(id_size));
        const quint64 count = reference.read(2);
        QList<quint32> to;
        for (quint64 i = 0; i < count && reference.ok(); ++i)
            to.append(quint32(reference.read(id_size)));
        if (!reference.ok())
            continue;
        if (type == "dimg")
            layout.items[from].derived_from += to;
        else if (!to.isEmpty())
            layout.auxiliaries[to.first()].append(from);
    }
}

void read_properties(const uchar *data, Span span, Layout &layout)
{
    QList<QSize> sizes{QSize()};  // by the properties' index, which counts from 1
    Span associations;
    Boxes boxes(data, span);
    QByteArray type;
    Span content;
    while (boxes.next(type, content)) {
        if (type == "ipco") {
            Boxes properties(data, content);
            QByteArray property;
            Span body;
            while (properties.next(property, body)) {
                QSize size;
                if (property == "ispe") {
                    Fields fields(data, body);
                    fields.read(4);
                    const quint64 width = fields.read(4);
                    const quint64 height = fields.read(4);
                    if (fields.ok())
                        size = QSize(int(qMin<quint64>(width, INT_MAX)), int(qMin<quint64>(height, INT_MAX)));
                }
                sizes.append(size);
            }
        } else if (type == "ipma") {
            associations = content;
        }
    }
    Fields fields(data, associations);
    const int version = int(fields.read(1));
    const quint64 flags = fields.read(3);
    const quint64 count = fields.read(4);
    for (quint64 i = 0; i < count && fields.ok(); ++i) {
        const auto id = quint32(fields.read(version < 1 ? 2 : 4));
        const quint64 associated = fields.read(1);
        for (quint64 a = 0; a < associated && fields.ok(); ++a) {
            const quint64 index = (flags & 1) ? fields.read(2) & 0x7FFF : fields.read(1) & 0x7F;
            if (fields.ok() && index < quint64(sizes.size()) && sizes.at(qsizetype(index)).isValid())
                layout.items[id].size = sizes.at(qsizetype(index));
        }
    }
}

Layout read(const uchar *data, qint64 size)
{
    Layout layout;
    Boxes top(data, {0, size});
    QByteArray type;
    Span meta;
    while (top.next(type, meta) && type != "meta") {
    }
    if (type != "meta" || meta.end - meta.begin < 4)
        return layout;
    Boxes boxes(data, {meta.begin + 4, meta.end});  // after the version and flags
    Span content;
    while (boxes.next(type, content)) {
        if (type == "pitm") {
            Fields fields(data, content);
            const int version = int(fields.read(1));
            fields.read(3);
            layout.primary = quint32(fields.read(version == 0 ? 2 : 4));
        } else if (type == "iinf") {
            read_item_infos(data, content, layout);
        } else if (type == "iloc") {
            read_item_locations(data, content, layout);
        } else if (type == "iref") {
            read_references(data, content, layout);
        } else if (type == "iprp") {
            read_properties(data, content, layout);
        } else if (type == "idat") {
            layout.item_data = content;
        }
    }
    return layout;
}

// The first bytes of an item's data, at most wanted of them.
QByteArray data_of(const uchar *data, qint64 size, const Layout &layout, const Item &item, qint64 wanted)
{
    Span within{0, size};
    if (item.construction == 1)
        within = layout.item_data;
    else if (item.construction != 0)
        return QByteArray();
    QByteArray bytes;
    for (const Extent &extent : item.extents) {
        const qint64 begin = within.begin + item.base_offset + extent.offset;
        if (begin < within.begin || begin > within.end || bytes.size() >= wanted)
            break;
        const qint64 available = within.end - begin;
        const qint64 length = extent.length == 0 ? available : qMin(extent.length, available);
        bytes.append(reinterpret_cast<const char *>(data + begin), qsizetype(qMin(length, wanted - bytes.size())));
    }
    return bytes;
}

qint64 area(QSize size)
{
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

qint64 sum(qint64 a, qint64 b)
{
    return b > PIXELS_CAP - a ? PIXELS_CAP : a + b;
}

int clamped(qint64 side)
{
    return int(qBound(qint64(0), side, qint64(INT_MAX)));
}

// What decoding an image makes: the largest picture held at once (the output, or a tile or
// overlaid image larger than it), and the pixels decoded in all.
struct Produced
{
    QSize size;
    qint64 pixels = 0;
    QString error;
};

class Evaluation
{
public:
    Evaluation(const uchar *data, qint64 size, const Layout &layout) : m_data(data), m_size(size), m_layout(layout) {}

    Produced of(quint32 id, int depth)
    {
        if (const auto found = m_done.constFind(id); found != m_done.cend())
            return *found;
        if (depth > DEEPEST_DERIVATION || m_open.contains(id))
            return {QSize(), 0, u"the image is built of images nested too deeply"_s};
        m_open.insert(id);
        const Produced produced = evaluate(id, depth);
        m_open.remove(id);
        m_done.insert(id, produced);
        return produced;
    }

private:
    Produced evaluate(quint32 id, int depth)
    {
        const Item item = m_layout.items.value(id);
        Produced result{item.size, area(item.size), QString()};
        const bool grid = item.type == "grid";
        const bool overlay = item.type == "iovl";
        if (!grid && !overlay && item.type != "iden")
            return result;  // a coded image: its size box says what the decoder makes
        // The canvas a grid or an overlay is laid out on.
        const QByteArray head = data_of(m_data, m_size, m_layout, item, 2 + 8 + 8);
        const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
        const bool wide = head.size() > 1 && (bytes[1] & 1);
        const qsizetype canvas_at = grid ? 4 : 2 + 8;
        QSize canvas;
        if ((grid || overlay) && head.size() >= canvas_at + (wide ? 8 : 4)) {
            canvas = wide ? QSize(clamped(qint64(number(bytes + canvas_at, 4))), clamped(qint64(number(bytes + canvas_at + 4, 4))))
                          : QSize(int(number(bytes + canvas_at, 2)), int(number(bytes + canvas_at + 2, 2)));
        }
        QSize largest;  // of the images it is made of
        qint64 pixels = 0;
        for (const quint32 part : item.derived_from) {
            const Produced produced = of(part, depth + 1);
            if (!produced.error.isEmpty())
                return produced;
            largest = largest.expandedTo(produced.size);
            pixels = sum(pixels, produced.pixels);
        }
        QSize size = canvas.expandedTo(largest);
        if (grid && head.size() >= 4) {
            // The tiles side by side: more than the output where they reach beyond it.
            const qint64 columns = bytes[3] + 1;
            const qint64 rows = bytes[2] + 1;
            size = size.expandedTo(QSize(clamped(columns * qMax(0, largest.width())), clamped(rows * qMax(0, largest.height()))));
        }
        return {size, qMax(pixels, area(size)), QString()};
    }

    const uchar *m_data;
    qint64 m_size;
    const Layout &m_layout;
    QHash<quint32, Produced> m_done;
    QSet<quint32> m_open;
};

// What decoding the primary image makes, its alpha plane included.
Produced primary(const uchar *data, qint64 size)
{
    const Layout read_layout = read(data, size);
    if (!read_layout.items.contains(read_layout.primary))
        return {};
    Evaluation evaluation(data, size, read_layout);
    Produced result = evaluation.of(read_layout.primary, 0);
    for (const quint32 auxiliary : read_layout.auxiliaries.value(read_layout.primary)) {
        if (!result.error.isEmpty())
            break;
        const Produced produced = evaluation.of(auxiliary, 0);
        result.error = produced.error;
        result.size = result.size.expandedTo(produced.size);
        result.pixels = sum(result.pixels, produced.pixels);
    }
    return result;
}

} // namespace layout

int bytes_per_pixel_of(const heif_image_handle *handle)
{
    return heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 8 : 4;
}

// A colour description by numbers ("nclx") as a colour space: Display P3 is what phones write.
QColorSpace colour_space_of(const heif_color_profile_nclx &nclx)
{
    QColorSpace::TransferFunction transfer = QColorSpace::TransferFunction::SRgb;
    float gamma = 0.0f;
    switch (nclx.transfer_characteristics) {
    case heif_transfer_characteristic_linear:
        transfer = QColorSpace::TransferFunction::Linear;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = 2.2f;
        break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        transfer = QColorSpace::TransferFunction::Gamma;
        gamma = 2.8f;
        break;
    default:
        // sRGB's curve, and the video curves (BT.709, BT.601, BT.2020) that viewers show the same
        // way. HDR curves (PQ, HLG) have no counterpart in a profile of this kind.
        break;
    }
    switch (nclx.color_primaries) {
    case heif_color_primaries_ITU_R_BT_709_5:
    case heif_color_primaries_unspecified:
        if (transfer == QColorSpace::TransferFunction::SRgb)
            return QColorSpace::SRgb;
        return QColorSpace(QColorSpace::Primaries::SRgb, transfer, gamma);
    case heif_color_primaries_SMPTE_EG_432_1:
        return QColorSpace(QColorSpace::Primaries::DciP3D65, transfer, gamma);
    default:
        break;
    }
    const QPointF white(nclx.color_primary_white_x, nclx.color_primary_white_y);
    const QPointF red(nclx.color_primary_red_x, nclx.color_primary_red_y);
    const QPointF green(nclx.color_primary_green_x, nclx.color_primary_green_y);
    const QPointF blue(nclx.color_primary_blue_x, nclx.color_primary_blue_y);
    const QColorSpace custom(white, red, green, blue, transfer, gamma);
    return custom.isValid() ? custom : QColorSpace(QColorSpace::SRgb);
}

// The profile the file gives its primary image: an ICC profile where it has one, else the
// numbers, from the boxes or from the decoded image's bitstream.
QColorSpace colour_space_of(const heif_image_handle *handle, const heif_image *image)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (!icc.isEmpty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok) {
            const QColorSpace from_icc = QColorSpace::fromIccProfile(icc);
            if (from_icc.isValid())
                return from_icc;
        }
    }
    // libheif may hand out a profile together with an error: whatever it gives is freed.
    const auto ask = [](auto &&get) {
        heif_color_profile_nclx *nclx = nullptr;
        const heif_error error = get(&nclx);
        std::unique_ptr<heif_color_profile_nclx, NclxDeleter> owner(nclx);
        if (error.code != heif_error_Ok)
            owner.reset();
        return owner;
    };
    auto nclx = ask([handle](heif_color_profile_nclx **out) { return heif_image_handle_get_nclx_color_profile(handle, out); });
    if (!nclx)
        nclx = ask([image](heif_color_profile_nclx **out) { return heif_image_get_nclx_color_profile(image, out); });
    if (!nclx)
        return QColorSpace::SRgb;
    return colour_space_of(*nclx);
}

// 10 and 12-bit samples sit in the low bits of libheif's 16-bit words; QImage's 16-bit pixels
// span the whole range.
void widen_samples(QImage &image, int bits)
{
    if (bits >= 16 || bits <= 8)
        return;
    const quint32 top = (1u << bits) - 1;
    for (int y = 0; y < image.height(); ++y) {
        auto *samples = reinterpret_cast<quint16 *>(image.scanLine(y));
        const int count = image.width() * 4;
        for (int i = 0; i < count; ++i)
            samples[i] = quint16((quint32(qMin<quint32>(samples[i], top)) * 65535u + top / 2) / top);
    }
}

heif_error write_to_device(heif_context *, const void *data, size_t size, void *userdata)
{
    auto *device = static_cast<QIODevice *>(userdata);
    if (device->write(static_cast<const char *>(data), qint64(size)) != qint64(size))
        return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the device refused the bytes"};
    return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

} // namespace

Header read_header(const uchar *data, qint64 size)
{
    Header header;
    const Opened opened = open(data, size);
    if (!opened.error.isEmpty()) {
        header.error = opened.error;
        return header;
    }
    header.size = QSize(heif_image_handle_get_width(opened.primary.get()), heif_image_handle_get_height(opened.primary.get()));
    header.bytes_per_pixel = bytes_per_pixel_of(opened.primary.get());
    if (header.size.isEmpty()) {
        header.error = u"the image header cannot be read"_s;
        return header;
    }
    // A grid or an overlay decodes to the size its own data give, and its tiles to theirs.
    const layout::Produced produced = layout::primary(data, size);
    if (!produced.error.isEmpty()) {
        header.error = produced.error;
        return header;
    }
    if (layout::area(produced.size) > layout::area(header.size))
        header.size = produced.size;
    const qint64 most_pixels = image_decoding::ALLOCATION_LIMIT_BYTES / header.bytes_per_pixel;
    if (image_decoding::fits_allocation_limit(header.size, header.bytes_per_pixel) && produced.pixels > most_pixels) {
        header.error = u"the image is too large (its parts hold %1 megapixels; at most %2 megapixels are converted)"_s
                           .arg(produced.pixels / 1000000)
                           .arg(most_pixels / 1000000);
    }
    return header;
}

Decoded decode(const uchar *data, qint64 size, int threads)
{
    Decoded result;
    const Opened opened = open(data, size);
    if (!opened.error.isEmpty()) {
        result.error = opened.error;
        return result;
    }
    heif_context *context = opened.context.get();
    const heif_image_handle *handle = opened.primary.get();
    // libheif's own limit on the sides of what it decodes, from the size read_header() gave for
    // the pixel limit and the memory budget: a grid larger than that is refused by libheif too.
    const layout::Produced produced = layout::primary(data, size);
    if (!produced.error.isEmpty()) {
        result.error = produced.error;
        return result;
    }
    const int longest = qMax(qMax(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)),
                             qMax(produced.size.width(), produced.size.height()));
    if (longest > 0 && longest < INT_MAX)
        heif_context_set_maximum_image_size_limit(context, longest + 1);  // a side equal to the limit is refused
    // Phones cut their photos into tiles; 0 decodes them on the calling thread.
    heif_context_set_max_decoding_threads(context, threads > 1 ? threads : 0);
    result.images = qMax(1, heif_context_get_number_of_top_level_images(context));

    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, DecodingOptionsDeleter> options(heif_decoding_options_alloc());
    heif_image *decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get());
    const Image image(decoded);
    if (error.code != heif_error_Ok || !decoded) {
        result.error = reason(error);
        return result;
    }
    const QSize shown(heif_image_get_primary_width(decoded), heif_image_get_primary_height(decoded));
    if (shown.isEmpty()) {
        result.error = u"the image header cannot be read"_s;
        return result;
    }
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!plane || stride <= 0) {
        result.error = u"the HEIF data cannot be decoded"_s;
        return result;
    }
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle) != 0;
    QImage::Format format = QImage::Format_RGB888;
    int row_bytes = shown.width() * 3;
    if (deep) {
        // Three 16-bit samples have no QImage layout: RGBX64 with an opaque fourth.
        format = alpha ? (premultiplied ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBA64) : QImage::Format_RGBX64;
        row_bytes = shown.width() * (alpha ? 8 : 6);
    } else if (alpha) {
        format = premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
        row_bytes = shown.width() * 4;
    }
    if (stride < row_bytes) {
        result.error = u"the HEIF data cannot be decoded"_s;
        return result;
    }
    result.image = QImage(shown, format);
    if (result.image.isNull()) {
        result.error = u"there is not enough memory for the image"_s;
        return result;
    }
    for (int y = 0; y < shown.height(); ++y) {
        const uint8_t *from = plane + qsizetype(stride) * y;
        uchar *to = result.image.scanLine(y);
        if (deep && !alpha) {
            auto *samples = reinterpret_cast<quint16 *>(to);
            for (int x = 0; x < shown.width(); ++x) {
                quint16 rgb[3];
                std::memcpy(rgb, from + 6 * x, 6);
                samples[4 * x] = qFromLittleEndian(rgb[0]);
                samples[4 * x + 1] = qFromLittleEndian(rgb[1]);
                samples[4 * x + 2] = qFromLittleEndian(rgb[2]);
                samples[4 * x + 3] = 0xFFFF;
            }
        } else {
            std::memcpy(to, from, size_t(row_bytes));
        }
    }
    if (deep) {
        const int bits = heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved);
        widen_samples(result.image, bits);  // an opaque fourth sample stays full
    }
    result.image.setColorSpace(colour_space_of(handle, decoded));
    const MetadataBlocks blocks = heif_metadata::blocks_of(handle);
    result.exif = blocks.exif;
    result.xmp = blocks.xmp;
    return result;
}

bool can_encode_avif()
{
    return heif_have_encoder_for_format(heif_compression_AV1) != 0;
}

QString encode_avif(QIODevice &device, const QImage &source, const MetadataBlocks &metadata, int threads, QString *refused,
                    std::optional<int> quality)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return u"there is not enough memory for the image"_s;

    const Context context(heif_context_alloc());
    if (!context)
        return u"there is not enough memory for the image"_s;
    heif_encoder *raw_encoder = nullptr;
    heif_error error = heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &raw_encoder);
    const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(raw_encoder);
    if (error.code != heif_error_Ok || !raw_encoder)
        return u"the AVIF encoder is not available"_s;
    heif_encoder_set_lossy_quality(raw_encoder,
                                   int(*formats::encoder_quality(formats::traits(ImageFormat::Avif), quality)));
    heif_encoder_set_parameter_integer(raw_encoder, "speed", AVIF_SPEED);
    heif_encoder_set_parameter_integer(raw_encoder, "threads", qBound(1, threads, 16));
    heif_encoder_set_parameter_string(raw_encoder, "chroma", "420");

    heif_image *raw_image = nullptr;
    error = heif_image_create(image.width(), image.height(), heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw_image);
    const Image picture(raw_image);
    if (error.code != heif_error_Ok
        || heif_image_add_plane(raw_image, heif_channel_interleaved, image.width(), image.height(), 8).code != heif_error_Ok)
        return u"there is not enough memory for the image"_s;
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(raw_image, heif_channel_interleaved, &stride);
    const int row_bytes = image.width() * (alpha ? 4 : 3);
    if (!plane || stride < row_bytes)
        return u"there is not enough memory for the image"_s;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(plane + qsizetype(stride) * y, image.constScanLine(y), size_t(row_bytes));

    // sRGB by numbers: the matrix is BT.601's, as in JPEG, over the full range.
    const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
    if (nclx) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
    }
    const QColorSpace colour_space = image.colorSpace();
    if (colour_space.isValid() && colour_space != QColorSpace::SRgb) {
        const QByteArray icc = colour_space.iccProfile();
        if (heif_image_set_raw_color_profile(raw_image, "prof", icc.constData(), size_t(icc.size())).code != heif_error_Ok)
            return u"the AVIF encoder refused the colour profile"_s;
    } else if (nclx) {
        heif_image_set_nclx_color_profile(raw_image, nclx.get());
    }

    const std::unique_ptr<heif_encoding_options, EncodingOptionsDeleter> options(heif_encoding_options_alloc());
    options->save_alpha_channel = alpha ? 1 : 0;
    // The matrix the pixels are turned into YUV with, whether or not an ICC profile came along.
    options->output_nclx_profile = nclx.get();
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
    heif_image_handle *raw_handle = nullptr;
    error = heif_context_encode_image(context.get(), raw_image, raw_encoder, options.get(), &raw_handle);
    const Handle handle(raw_handle);
    if (error.code != heif_error_Ok || !raw_handle)
        return u"the AVIF encoder failed: %1"_s.arg(reason(error));
    // Metadata that does not fit costs a line, never the image.
    if (!metadata.exif.isEmpty()) {
        error = heif_context_add_exif_metadata(context.get(), raw_handle, metadata.exif.constData(),
                                               int(metadata.exif.size()));
        if (error.code != heif_error_Ok && refused)
            *refused = u"the EXIF data was refused: %1"_s.arg(reason(error));
    }
    if (!metadata.xmp.isEmpty()) {
        error = heif_context_add_XMP_metadata(context.get(), raw_handle, metadata.xmp.constData(),
                                              int(metadata.xmp.size()));
        if (error.code != heif_error_Ok && refused)
            *refused = u"the XMP data was refused: %1"_s.arg(reason(error));
    }
    heif_writer writer{1, write_to_device};
    error = heif_context_write(context.get(), &writer, &device);
    if (error.code != heif_error_Ok)
        return device.errorString().isEmpty() ? reason(error) : device.errorString();
    return QString();
}

} // namespace heif_coding
