#include "converting/photo_metadata.h"

#include "image_metadata/exiv2_access.h"

#include <QFile>
#include <QStringList>

// Exiv2's headers one by one: exiv2.hpp brings in its version header, which needs a POSIX
// regex.h that Windows lacks.
#include <exiv2/convert.hpp>
#include <exiv2/error.hpp>
#include <exiv2/image.hpp>
#include <exiv2/tags.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace photo_metadata {

struct Metadata::Data
{
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
};

Metadata::Metadata() = default;
Metadata::Metadata(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}
Metadata::~Metadata() = default;
Metadata::Metadata(Metadata &&) noexcept = default;
Metadata &Metadata::operator=(Metadata &&) noexcept = default;

bool Metadata::empty() const
{
    return !m_data || (m_data->exif.empty() && m_data->xmp.empty() && m_data->iptc.empty());
}

namespace {

enum Part { EXIF = 1, XMP = 2, IPTC = 4 };

// Runs work, which calls Exiv2; returns why it threw, or an empty string. Exiv2 throws its own
// errors, the standard library's (a count that asks for gigabytes) and in rare paths others.
template<typename Work>
QString guarded(Work &&work)
{
    try {
        work();
        return QString();
    } catch (const Exiv2::Error &error) {
        return as_exiv2_reason(QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        return as_exiv2_reason(QString::fromUtf8(error.what()));
    } catch (...) {
        return u"an unknown error"_s;
    }
}

// The tags of the first directory that describe how a TIFF stores its pixels, the colour profile
// and the XMP and IPTC blocks a TIFF keeps among its tags: a converted file has its own layout
// and profile, and the blocks are carried as XMP and IPTC.
bool describes_storage(const std::string &key)
{
    static const char *const keys[] = {
        "Exif.Image.NewSubfileType", "Exif.Image.SubfileType", "Exif.Image.BitsPerSample",
        "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation", "Exif.Image.Thresholding",
        "Exif.Image.CellWidth", "Exif.Image.CellLength", "Exif.Image.FillOrder", "Exif.Image.StripOffsets",
        "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip", "Exif.Image.StripByteCounts",
        "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor", "Exif.Image.ColorMap", "Exif.Image.TileWidth",
        "Exif.Image.TileLength", "Exif.Image.TileOffsets", "Exif.Image.TileByteCounts", "Exif.Image.SubIFDs",
        "Exif.Image.ExtraSamples", "Exif.Image.SampleFormat", "Exif.Image.JPEGTables", "Exif.Image.JPEGProc",
        "Exif.Image.JPEGInterchangeFormat", "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.YCbCrSubSampling", "Exif.Image.InterColorProfile", "Exif.Image.XMLPacket",
        "Exif.Image.IPTCNAA", "Exif.Image.ImageResources", "Exif.Image.MinSampleValue",
        "Exif.Image.MaxSampleValue", "Exif.Image.SMinSampleValue", "Exif.Image.SMaxSampleValue",
        "Exif.Image.TransferFunction", "Exif.Image.TransferRange",
    };
    for (const char *storage : keys) {
        if (key == storage)
            return true;
    }
    return false;
}

// Directories beside the photo's own: the thumbnail (it shows the old orientation), and the
// further images and pages of a TIFF, which the converted file does not hold.
bool other_image(const std::string &group)
{
    return group == "Thumbnail" || group.rfind("SubImage", 0) == 0 || group.rfind("SubThumb", 0) == 0
        || group == "Image2" || group == "Image3" || group == "PanasonicRaw";
}

// The previews and thumbnails a camera keeps in its maker note show the old orientation as well.
// Tags that only describe them are small and stay.
bool maker_note_preview(const Exiv2::Exifdatum &datum)
{
    const std::string group = datum.groupName();
    if (!Exiv2::ExifTags::isMakerGroup(group))
        return false;
    const auto names_preview = [](const std::string &name) {
        return name.find("Preview") != std::string::npos || name.find("Thumbnail") != std::string::npos;
    };
    constexpr long SMALL_BYTES = 1024;
    return names_preview(group)
        || (names_preview(datum.tagName()) && (datum.sizeDataArea() > 0 || long(datum.size()) > SMALL_BYTES));
}

// A tag of a type the TIFF format does not define: copied into a TIFF, it makes readers refuse
// the whole file.
bool unknown_type(const Exiv2::Exifdatum &datum)
{
    const int type = int(datum.typeId());
    return type < Exiv2::unsignedByte || (type > Exiv2::tiffIfd && type != 16 && type != 17 && type != 18);
}

void drop_foreign_tags(Exiv2::ExifData &exif)
{
    for (auto datum = exif.begin(); datum != exif.end();) {
        if (describes_storage(datum->key()) || other_image(datum->groupName()) || maker_note_preview(*datum)
            || unknown_type(*datum))
            datum = exif.erase(datum);
        else
            ++datum;
    }
}

int parts_of(const Metadata::Data &data)
{
    return (data.exif.empty() ? 0 : EXIF) | (data.xmp.empty() ? 0 : XMP) | (data.iptc.empty() ? 0 : IPTC);
}

// Gives a tag that is there the value, and leaves a tag that is not alone.
template<typename Container, typename Key>
void update_present(Container &container, const char *key, const std::string &value)
{
    const auto datum = container.findKey(Key(key));
    if (datum != container.end() && datum->toString() != value)
        datum->setValue(value);
}

// Adds the source's entries to target's, a source entry replacing one of target's with its key.
template<typename Container, typename Key>
void merge_into(Container &target, const Container &source)
{
    for (const auto &datum : source) {
        const auto existing = target.findKey(Key(datum.key()));
        if (existing != target.end())
            target.erase(existing);
    }
    for (const auto &datum : source)
        target.add(datum);
}

// Adds the items of an unordered XMP list (keywords) that target lacks.
void join_bags(Exiv2::Xmpdatum &target, const Exiv2::Xmpdatum &more)
{
    Exiv2::XmpArrayValue joined(Exiv2::xmpBag);
    std::vector<std::string> items;
    for (decltype(target.count()) i = 0; i < target.count(); ++i)
        items.push_back(target.toString(i));
    for (decltype(more.count()) i = 0; i < more.count(); ++i) {
        if (std::find(items.begin(), items.end(), more.toString(i)) == items.end())
            items.push_back(more.toString(i));
    }
    for (const std::string &item : items)
        joined.read(item);
    target.setValue(&joined);
}

// Sets the given parts of source into image, beside what it already holds: the tags of its own
// layout, and what an earlier pass wrote.
// A WebP chunk of odd length carries a pad byte, which some readers (ImageMagick 6) take as part
// of the XMP packet and then call it corrupt. The packet is serialised here as Exiv2 would, and
// an odd one gets one more byte of the padding the packet format provides before its trailer.
void set_even_xmp_packet(Exiv2::Image &image, const Exiv2::XmpData &xmp)
{
    std::string packet;
    if (xmp.empty()
        || Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting) != 0)
        return;  // Exiv2 serialises it itself and says what went wrong
    if (packet.size() % 2 != 0) {
        const std::string::size_type trailer = packet.rfind("<?xpacket end=");
        packet.insert(trailer == std::string::npos ? packet.size() : trailer, 1, ' ');
    }
    image.setXmpPacket(packet);
    image.writeXmpFromPacket(true);
}

// What changes in the EXIF of a converted picture: its size, and where the pixels were turned,
// its orientation.
void edit_exif(Exiv2::ExifData &exif, QSize size, bool upright)
{
    if (upright)
        exif["Exif.Image.Orientation"] = uint16_t(1);
    exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
    exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
    update_present<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Image.ImageWidth", std::to_string(size.width()));
    update_present<Exiv2::ExifData, Exiv2::ExifKey>(exif, "Exif.Image.ImageLength", std::to_string(size.height()));
}

void edit_xmp(Exiv2::XmpData &xmp, QSize size, bool upright)
{
    const std::string width = std::to_string(size.width());
    const std::string height = std::to_string(size.height());
    if (upright)
        update_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.Orientation", "1");
    update_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.exif.PixelXDimension", width);
    update_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.exif.PixelYDimension", height);
    update_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.ImageWidth", width);
    update_present<Exiv2::XmpData, Exiv2::XmpKey>(xmp, "Xmp.tiff.ImageLength", height);
}

// For formats without a place for IPTC: its fields have XMP names (IPTC Core), which hold them
// where the XMP does not already say otherwise; keywords join the XMP's.
void add_iptc_as_xmp(Exiv2::XmpData &xmp, const Exiv2::IptcData &iptc)
{
    Exiv2::XmpData from_iptc;
    Exiv2::copyIptcToXmp(iptc, from_iptc);
    for (const auto &datum : from_iptc) {
        const auto existing = xmp.findKey(Exiv2::XmpKey(datum.key()));
        if (existing == xmp.end())
            xmp.add(datum);
        else if (existing->typeId() == Exiv2::xmpBag && datum.typeId() == Exiv2::xmpBag)
            join_bags(*existing, datum);
    }
}

void add_parts(Exiv2::Image &image, const Metadata::Data &source, int parts, QSize size, bool upright)
{
    if (parts & EXIF) {
        Exiv2::ExifData exif = image.exifData();
        merge_into<Exiv2::ExifData, Exiv2::ExifKey>(exif, source.exif);
        edit_exif(exif, size, upright);
        image.setExifData(exif);
    }
    Exiv2::XmpData xmp = image.xmpData();
    if (parts & XMP) {
        merge_into<Exiv2::XmpData, Exiv2::XmpKey>(xmp, source.xmp);
        edit_xmp(xmp, size, upright);
    }
    if (parts & IPTC) {
        if (image.checkMode(Exiv2::mdIptc) & Exiv2::amWrite)
            image.setIptcData(source.iptc);
        else
            add_iptc_as_xmp(xmp, source.iptc);  // WebP
    }
    if (parts & (XMP | IPTC)) {
        image.setXmpData(xmp);
        if (image.mimeType() == "image/webp")
            set_even_xmp_packet(image, xmp);
    }
}

// Exiv2 fits the EXIF block of every format but TIFF into the 64 KiB of a JPEG segment by
// leaving out its largest tags without a word. Only tags this large can go that way.
constexpr long LARGE_TAG_BYTES = 4096;

// Why tags of exif are missing from the written file, or an empty string.
QString left_out(const Exiv2::ExifData &exif, const Exiv2::byte *written, qint64 length)
{
    std::vector<std::string> large;
    for (const auto &datum : exif) {
        if (long(datum.size()) > LARGE_TAG_BYTES)
            large.push_back(datum.key());
    }
    if (large.empty())
        return QString();
    auto image = Exiv2::ImageFactory::open(written, length);
    image->readMetadata();
    const Exiv2::ExifData &kept = image->exifData();
    for (const std::string &key : large) {
        if (kept.findKey(Exiv2::ExifKey(key)) == kept.end())
            return u"the EXIF tag %1 is too large to fit"_s.arg(QString::fromStdString(key));
    }
    return QString();
}

// The bytes of an open file, mapped where the system allows: Exiv2 reads only the pages it needs
// and nothing is copied. The mapping is private, so changes Exiv2 makes in place stay out of the
// file. Read into memory otherwise.
class FileBytes
{
public:
    explicit FileBytes(QFile &file)
        : m_file(file)
        , m_size(file.size())
    {
        if (m_size > 0)
            m_mapped = file.map(0, m_size, QFileDevice::MapPrivateOption);
        if (!m_mapped) {
            const qint64 position = file.pos();
            if (file.seek(0))
                m_read = file.readAll();
            file.seek(position);
            if (m_read.size() != m_size)
                m_size = -1;
        }
    }
    ~FileBytes() { release(); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    bool ok() const { return m_size >= 0; }
    Exiv2::byte *data() { return m_mapped ? m_mapped : reinterpret_cast<Exiv2::byte *>(m_read.data()); }
    qint64 size() const { return m_size; }

    void release()
    {
        if (m_mapped)
            m_file.unmap(m_mapped);
        m_mapped = nullptr;
        m_read = QByteArray();
    }

private:
    QFile &m_file;
    qint64 m_size;
    uchar *m_mapped = nullptr;
    QByteArray m_read;
};

struct Pass
{
    bool written = false;  // the file holds the parts now, all or with what problem names left out
    QString problem;       // why Exiv2 left something out or refused the whole
    QString error;         // the device failed while the file was written again
};

// Changes the metadata of an image Exiv2 has read; false when there is nothing to change.
using Edit = std::function<bool(Exiv2::Image &image)>;
// Why some of what an edit asked for is missing from the changed bytes, or an empty string.
using Check = std::function<QString(const Exiv2::byte *changed, qint64 length)>;
// Puts the changed bytes where the image came from; returns why it could not, or an empty string.
using Store = std::function<QString(const Exiv2::byte *changed, qint64 length)>;

// Writes the image in data again with edit's changes, and stores it.
Pass rewrite(Exiv2::byte *data, qint64 size, const Edit &edit, const Check &check, const Store &store)
{
    Pass pass;
    Exiv2Access access;
    const QString failure = guarded([&] {
        auto image = Exiv2::ImageFactory::open(data, size);
        if (!image.get())
            throw std::runtime_error("the new file is in a format Exiv2 does not know");
        image->readMetadata();
        if (!edit(*image))
            return;
        image->writeMetadata();

        // Exiv2 built the new file in memory or, for some changes to a TIFF, changed the bytes
        // where they lie; those are copied, as the file is about to be written from them.
        Exiv2::BasicIo &io = image->io();
        const Exiv2::byte *tagged = io.mmap();
        const qint64 length = qint64(io.size());
        QByteArray changed_in_place;
        if (tagged == data) {
            changed_in_place = QByteArray(reinterpret_cast<const char *>(tagged), length);
            tagged = reinterpret_cast<const Exiv2::byte *>(changed_in_place.constData());
        }
        if (check)
            pass.problem = check(tagged, length);
        pass.error = store(tagged, length);
        pass.written = pass.error.isEmpty();
    });
    if (!failure.isEmpty())
        pass.problem = failure;
    else if (pass.problem.isEmpty())
        pass.problem = access.first_message();
    return pass;
}

// Writes the image in bytes again with edit's changes, in place.
Pass rewrite_bytes(QByteArray &bytes, const Edit &edit, const Check &check = {})
{
    return rewrite(reinterpret_cast<Exiv2::byte *>(bytes.data()), bytes.size(), edit, check,
                   [&bytes](const Exiv2::byte *changed, qint64 length) {
                       bytes = QByteArray(reinterpret_cast<const char *>(changed), qsizetype(length));
                       return QString();
                   });
}

// The edit that adds the given parts of source to a picture of size pixels.
Edit adding(QSize size, bool upright, const Metadata::Data &source, int parts)
{
    return [=, &source](Exiv2::Image &image) {
        add_parts(image, source, parts, size, upright);
        return true;
    };
}

// Why tags of source's EXIF are missing from the bytes a pass wrote, for passes that add it.
Check weighing(const Metadata::Data &source, int parts)
{
    if (!(parts & EXIF))
        return {};
    return [&source](const Exiv2::byte *changed, qint64 length) { return left_out(source.exif, changed, length); };
}

// Writes the image in file again with the given parts of source added.
Pass add_to_file(QFile &file, QSize size, bool upright, const Metadata::Data &source, int parts)
{
    // The file as the encoder wrote it, or as an earlier pass left it.
    FileBytes bytes(file);
    if (!bytes.ok()) {
        Pass pass;
        pass.problem = u"the new file could not be read back: %1"_s.arg(file.errorString());
        return pass;
    }
    return rewrite(bytes.data(), bytes.size(), adding(size, upright, source, parts), weighing(source, parts),
                   [&](const Exiv2::byte *tagged, qint64 length) {
                       bytes.release();  // not every system writes to or shortens a mapped file
                       if (!file.seek(0) || file.write(reinterpret_cast<const char *>(tagged), length) != length
                           || !file.flush() || (file.size() != length && !file.resize(length)))
                           return file.errorString();
                       return QString();
                   });
}

// What read_into reads into a new Metadata, without the tags a new file must not take, and what
// went wrong as a reason.
template<typename Read>
Reading reading_by(Read &&read_into)
{
    Reading reading;
    auto content = std::make_unique<Metadata::Data>();
    {
        Exiv2Access access;
        reading.problem = guarded([&] {
            read_into(*content);
            drop_foreign_tags(content->exif);
        });
        if (reading.problem.isEmpty())
            reading.problem = access.first_message();
        if (!reading.problem.isEmpty())
            reading.problem = u"damaged metadata: "_s + reading.problem;
    }
    reading.metadata = Metadata(std::move(content));
    return reading;
}

// Whether Exiv2 reads and writes the metadata of format's files.
bool through_exiv2(ImageFormat format)
{
    return formats::traits(format).metadata == formats::MetadataWay::Exiv2;
}

} // namespace

Reading read(QFile &file, ImageFormat format)
{
    Reading reading;
    const qint64 size = file.size();
    if (!through_exiv2(format) || size <= 0)
        return reading;

    FileBytes bytes(file);
    if (!bytes.ok()) {
        reading.problem = file.errorString();
        return reading;
    }

    return reading_by([&](Metadata::Data &content) {
        auto image = Exiv2::ImageFactory::open(bytes.data(), bytes.size());
        if (!image.get())
            throw std::runtime_error("the file is in a format Exiv2 does not know");
        image->readMetadata();
        content.exif = image->exifData();
        content.xmp = image->xmpData();
        content.iptc = image->iptcData();
    });
}

Reading from_blocks(const MetadataBlocks &found)
{
    const QByteArray &exif = found.exif;
    const QByteArray &xmp = found.xmp;
    return reading_by([&](Metadata::Data &content) {
        if (!exif.isEmpty()) {
            Exiv2::ExifParser::decode(content.exif, reinterpret_cast<const Exiv2::byte *>(exif.constData()),
                                      uint32_t(exif.size()));
        }
        if (!xmp.isEmpty() && Exiv2::XmpParser::decode(content.xmp, xmp.toStdString()) != 0)
            throw std::runtime_error("the XMP packet cannot be read");
    });
}

MetadataBlocks blocks(const Metadata &metadata, QSize size, bool upright)
{
    MetadataBlocks blocks;
    if (metadata.empty())
        return blocks;
    const Metadata::Data &source = *metadata.data();
    Exiv2Access access;
    blocks.problem = guarded([&] {
        if (!source.exif.empty()) {
            Exiv2::ExifData exif = source.exif;
            edit_exif(exif, size, upright);
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            blocks.exif = QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.size()));
        }
        Exiv2::XmpData xmp = source.xmp;
        if (!source.iptc.empty())
            add_iptc_as_xmp(xmp, source.iptc);
        if (!xmp.empty()) {
            edit_xmp(xmp, size, upright);
            std::string packet;
            if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat | Exiv2::XmpParser::omitAllFormatting)
                != 0)
                throw std::runtime_error("the XMP packet cannot be written");
            blocks.xmp = QByteArray::fromStdString(packet);
        }
    });
    if (blocks.problem.isEmpty())
        blocks.problem = access.first_message();
    return blocks;
}

namespace {

// What write() does, with add(parts) adding parts of the metadata to the image.
template<typename Add>
Writing write_by(ImageFormat format, const Metadata &metadata, Add &&add)
{
    Writing writing;
    if (!through_exiv2(format) || metadata.empty())
        return writing;
    const int parts = parts_of(*metadata.data());
    const Pass whole = add(parts);
    writing.problem = whole.problem;
    writing.error = whole.error;
    if (whole.written || !whole.error.isEmpty())
        return writing;
    // Exiv2 refused the whole, for example an XMP packet too large for a JPEG segment. One part
    // at a time, the file keeps the parts it takes.
    for (const Part part : {EXIF, XMP, IPTC}) {
        if (!(parts & part) || parts == part)
            continue;
        const Pass one = add(part);
        if (!one.error.isEmpty()) {
            writing.error = one.error;
            break;
        }
    }
    return writing;
}

// The key's last property name, without the namespace prefix or path before it:
// "GPSLatitude" of "Xmp.exif.GPSLatitude" and of
// "Xmp.iptcExt.LocationCreated[1]/Iptc4xmpExt:GPSLatitude".
std::string property_name(const std::string &key)
{
    const std::string::size_type cut = key.find_last_of(".:/");
    return cut == std::string::npos ? key : key.substr(cut + 1);
}

// The GPS directory of the EXIF, and its pointer where Exiv2 shows it.
bool is_location(const Exiv2::Exifdatum &datum)
{
    return datum.groupName() == "GPSInfo" || datum.key() == "Exif.Image.GPSTag";
}

// The XMP properties taken from a GPS: exif:GPSLatitude and its kin, the GPS fields of IPTC's
// location structures, and those cameras and drones name the same way (GpsLatitude). Place
// names someone typed (a city, a country) are not location from a GPS and stay.
bool is_location(const Exiv2::Xmpdatum &datum)
{
    const std::string name = property_name(datum.key());
    return name.size() >= 3 && (name[0] == 'G' || name[0] == 'g') && (name[1] == 'P' || name[1] == 'p')
        && (name[2] == 'S' || name[2] == 's');
}

template<typename Container>
bool erase_location(Container &container)
{
    bool erased = false;
    for (auto datum = container.begin(); datum != container.end();) {
        if (is_location(*datum)) {
            datum = container.erase(datum);
            erased = true;
        } else {
            ++datum;
        }
    }
    return erased;
}

template<typename Container>
bool holds_location(const Container &container)
{
    return std::any_of(container.begin(), container.end(), [](const auto &datum) { return is_location(datum); });
}

} // namespace

Writing write(QFile &file, ImageFormat format, QSize size, bool upright, const Metadata &metadata)
{
    return write_by(format, metadata, [&](int parts) {
        return add_to_file(file, size, upright, *metadata.data(), parts);
    });
}

Writing write(QByteArray &bytes, ImageFormat format, QSize size, bool upright, const Metadata &metadata)
{
    return write_by(format, metadata, [&](int parts) {
        const Metadata::Data &source = *metadata.data();
        return rewrite_bytes(bytes, adding(size, upright, source, parts), weighing(source, parts));
    });
}

bool has_location(const Metadata &metadata)
{
    const Metadata::Data *data = metadata.data();
    return data && (holds_location(data->exif) || holds_location(data->xmp));
}

void leave_out_location(Metadata &metadata)
{
    if (Metadata::Data *data = metadata.data()) {
        erase_location(data->exif);
        erase_location(data->xmp);
    }
}

bool remove_location(QByteArray &bytes)
{
    bool none = false;
    const Pass pass = rewrite_bytes(bytes, [&none](Exiv2::Image &image) {
        Exiv2::ExifData exif = image.exifData();
        Exiv2::XmpData xmp = image.xmpData();
        const bool from_exif = erase_location(exif);
        const bool from_xmp = erase_location(xmp);
        if (from_exif)
            image.setExifData(exif);
        if (from_xmp) {
            image.setXmpData(xmp);
            if (image.mimeType() == "image/webp")
                set_even_xmp_packet(image, xmp);
        }
        none = !from_exif && !from_xmp;
        return !none;
    });
    return pass.written || none;
}

} // namespace photo_metadata
