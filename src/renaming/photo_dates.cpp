#include "renaming/photo_dates.h"

#include "common/platform.h"
#include "converting/heif_coding.h"
#include "converting/jxl_coding.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>
#include <QtEndian>

// Exiv2's headers one by one, as photo_metadata.cpp takes them: exiv2.hpp brings in a header
// that Windows lacks.
#include <exiv2/error.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/tags.hpp>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace photo_dates {

namespace {

// The EXIF block of a JPEG sits in its first segments, within the first few kilobytes; one read
// of this size finds it in every camera file seen, and a block beyond it costs a second read.
constexpr qint64 HEAD_BYTES = 64 * 1024;
// No metadata block a reader asks for is larger: a JPEG segment holds at most 64 KiB, and an
// EXIF or XMP chunk of other formats of more than this is no photo's.
constexpr qint64 LARGEST_BLOCK = 16 * 1024 * 1024;

// The file as the readers see it: its head read once, anything further asked for by offset.
class Source
{
public:
    explicit Source(QIODevice &device)
        : m_device(device)
    {
        if (m_device.seek(0))
            m_head = m_device.read(HEAD_BYTES);
    }

    const QByteArray &head() const { return m_head; }

    // The whole file, for formats whose libraries read from memory; empty for a file larger than
    // a photo of these formats gets.
    QByteArray all()
    {
        constexpr qint64 LARGEST_FILE = 256 * 1024 * 1024;
        const qint64 size = m_device.size();
        if (size <= m_head.size())
            return m_head;
        if (size > LARGEST_FILE || !m_device.seek(0))
            return {};
        return m_device.read(size);
    }

    // length bytes at offset, fewer where the file ends; from the head when they lie in it.
    QByteArray bytes(qint64 offset, qint64 length)
    {
        if (offset < 0 || length <= 0 || length > LARGEST_BLOCK)
            return {};
        if (offset + length <= m_head.size())
            return m_head.mid(offset, length);
        if (!m_device.seek(offset))
            return {};
        return m_device.read(length);
    }

private:
    QIODevice &m_device;
    QByteArray m_head;
};

// What a file's metadata says, in the order the dates are preferred.
struct Found
{
    std::optional<QDateTime> exif_original;
    std::optional<QDateTime> xmp_original;
    std::optional<QDateTime> exif_created;
    std::optional<QDateTime> xmp_created;

    std::optional<QDateTime> best() const
    {
        for (const auto *date : {&exif_original, &xmp_original, &exif_created, &xmp_created}) {
            if (*date)
                return *date;
        }
        return std::nullopt;
    }
};

void keep_first(std::optional<QDateTime> &slot, const std::optional<QDateTime> &date)
{
    if (!slot && date)
        slot = date;
}

// Exiv2 writes to the standard error stream what it finds odd in a file. A damaged date is no
// news for a name, so the default is silenced; a handler someone else set stays.
void quiet_exiv2_once()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (Exiv2::LogMsg::handler() == &Exiv2::LogMsg::defaultHandler)
            Exiv2::LogMsg::setHandler(nullptr);
    });
}

// How deep the elements of an XMP packet may nest before the rest of the packet is left unread.
// Cameras and editors write a dozen levels; a packet nested far deeper holds no date anyone
// wrote, and following it would cost time and memory for every level.
constexpr int DEEPEST_XMP_ELEMENT = 256;

// The XMP packet's dates. Read with Qt's XML reader rather than Exiv2's XMP layer, which keeps
// process-wide state that only one thread at a time may touch (see photo_metadata.cpp): dates
// are read by many threads at once. Reading stops once nothing later in the packet could give a
// preferred date.
void from_xmp(const QByteArray &packet, Found &found)
{
    static const QString EXIF_NS = u"http://ns.adobe.com/exif/1.0/"_s;
    static const QString XMP_NS = u"http://ns.adobe.com/xap/1.0/"_s;
    static const QString PHOTOSHOP_NS = u"http://ns.adobe.com/photoshop/1.0/"_s;
    const auto take = [&found](QStringView ns, QStringView name, QStringView value) {
        if (ns == EXIF_NS && name == u"DateTimeOriginal")
            keep_first(found.xmp_original, parse_date(value));
        else if ((ns == XMP_NS && name == u"CreateDate") || (ns == PHOTOSHOP_NS && name == u"DateCreated"))
            keep_first(found.xmp_created, parse_date(value));
    };
    const auto done = [&found] { return found.exif_original || found.xmp_original; };
    QXmlStreamReader xml(packet);
    int depth = 0;
    // The property element whose text is being gathered (its depth; 0 for none), with the text
    // outside its child elements.
    int property_depth = 0;
    QString property_ns;
    QString property_name;
    QString value;
    while (!done() && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (++depth > DEEPEST_XMP_ELEMENT)
                return;
            if (property_depth > 0)
                break;  // inside a property: not a property of the photo
            // Written as attributes of rdf:Description, or as elements of their own.
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                take(attribute.namespaceUri(), attribute.name(), attribute.value());
            const QStringView ns = xml.namespaceUri();
            if (ns == EXIF_NS || ns == XMP_NS || ns == PHOTOSHOP_NS) {
                property_depth = depth;
                property_ns = ns.toString();
                property_name = xml.name().toString();
                value.clear();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (depth == property_depth)
                value += xml.text();
            break;
        case QXmlStreamReader::EndElement:
            if (depth == property_depth) {
                take(property_ns, property_name, value);
                property_depth = 0;
            }
            --depth;
            break;
        default:
            break;
        }
    }
}

// Hides the maker note of an EXIF block from Exiv2 by giving its entry no bytes. A camera's
// maker note holds hundreds of tags of its own, some enciphered, which Exiv2 decodes with the
// rest: for a Sony photo twenty times the cost of everything else, and it holds no date a name
// uses. The block is this reader's copy.
void hide_maker_note(QByteArray &tiff)
{
    const bool little = tiff.startsWith("II");
    const auto u16 = [&](qsizetype at) -> quint32 {
        const auto *p = reinterpret_cast<const uchar *>(tiff.constData()) + at;
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [&](qsizetype at) -> quint32 {
        const auto *p = reinterpret_cast<const uchar *>(tiff.constData()) + at;
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    // The entry with tag in the directory at offset, or -1.
    const auto entry = [&](qint64 directory, quint32 tag) -> qsizetype {
        if (directory < 8 || directory + 2 > tiff.size())
            return -1;
        const qint64 count = u16(directory);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = directory + 2 + 12 * i;
            if (at + 12 > tiff.size())
                return -1;
            if (u16(at) == tag)
                return at;
        }
        return -1;
    };
    if (tiff.size() < 8)
        return;
    const qsizetype pointer = entry(u32(4), 0x8769);
    if (pointer < 0)
        return;
    const qsizetype maker_note = entry(u32(pointer + 8), 0x927C);
    if (maker_note < 0)
        return;
    tiff.replace(maker_note + 4, 4, QByteArray(4, '\0'));  // the count of its bytes
}

// The dates of an EXIF block, which is laid out as a TIFF file. Exiv2's EXIF code is reentrant,
// as its documentation says, so many threads decode blocks at once.
void from_exif(QByteArray tiff, Found &found)
{
    if (tiff.size() < 8)
        return;
    quiet_exiv2_once();
    hide_maker_note(tiff);
    const auto date_of = [](const Exiv2::ExifData &exif, const char *key) -> std::optional<QDateTime> {
        const auto datum = exif.findKey(Exiv2::ExifKey(key));
        if (datum == exif.end())
            return std::nullopt;
        return parse_date(QString::fromStdString(datum->toString()));
    };
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte *>(tiff.constData()), uint32_t(tiff.size()));
        keep_first(found.exif_original, date_of(exif, "Exif.Photo.DateTimeOriginal"));
        keep_first(found.exif_original, date_of(exif, "Exif.Image.DateTimeOriginal"));
        keep_first(found.exif_created, date_of(exif, "Exif.Photo.DateTimeDigitized"));
        // A TIFF keeps its XMP packet among its tags.
        const auto packet = exif.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
        if (packet != exif.end() && packet->size() > 0) {
            QByteArray bytes(qsizetype(packet->size()), Qt::Uninitialized);
            packet->copy(reinterpret_cast<Exiv2::byte *>(bytes.data()), Exiv2::invalidByteOrder);
            from_xmp(bytes, found);
        }
    } catch (...) {
        // A damaged block has no date to give; what was found before it stays.
    }
}

const QByteArray EXIF_HEADER("Exif\0\0", 6);
const QByteArray XMP_HEADER("http://ns.adobe.com/xap/1.0/\0", 29);

// JPEG: the metadata are APP1 segments before the first scan.
bool is_jpeg(const QByteArray &head)
{
    return head.startsWith("\xFF\xD8\xFF");
}

std::optional<QDateTime> read_jpeg(Source &source)
{
    Found found;
    qint64 at = 2;
    for (int segments = 0; segments < 256; ++segments) {
        const QByteArray marker = source.bytes(at, 4);
        if (marker.size() < 4 || quint8(marker.at(0)) != 0xFF)
            break;
        const quint8 kind = quint8(marker.at(1));
        if (kind == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (kind == 0xD8 || kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (kind == 0xDA || kind == 0xD9)  // the image data begin: no metadata after this
            break;
        const qint64 length = qFromBigEndian<quint16>(marker.constData() + 2);
        if (length < 2)
            break;
        if (kind == 0xE1) {
            const QByteArray segment = source.bytes(at + 4, length - 2);
            if (segment.startsWith(EXIF_HEADER))
                from_exif(segment.sliced(EXIF_HEADER.size()), found);
            else if (segment.startsWith(XMP_HEADER))
                from_xmp(segment.sliced(XMP_HEADER.size()), found);
            if (found.exif_original)
                break;  // nothing later is preferred
        }
        at += 2 + length;
    }
    return found.best();
}

// TIFF: the file is the EXIF block. Its directories may point past the head; then once more with
// the whole file.
bool is_tiff(const QByteArray &head)
{
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

std::optional<QDateTime> read_tiff(Source &source)
{
    Found found;
    from_exif(source.head(), found);
    if (!found.best() && source.head().size() == HEAD_BYTES)
        from_exif(source.bytes(0, LARGEST_BLOCK), found);
    return found.best();
}

// PNG: an eXIf chunk, and XMP in an uncompressed iTXt chunk; chunks anywhere in the file, so
// the image data are stepped over by their lengths rather than read.
bool is_png(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1A\n");
}

std::optional<QDateTime> read_png(Source &source)
{
    Found found;
    static const QByteArray XMP_KEYWORD("XML:com.adobe.xmp\0\0\0\0\0", 22);  // keyword, no compression, no language
    qint64 at = 8;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray header = source.bytes(at, 8);
        if (header.size() < 8)
            break;
        const qint64 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.sliced(4, 4);
        if (type == "IEND")
            break;
        if (type == "eXIf") {
            from_exif(source.bytes(at + 8, length), found);
        } else if (type == "iTXt") {
            const QByteArray text = source.bytes(at + 8, length);
            if (text.startsWith(XMP_KEYWORD))
                from_xmp(text.sliced(XMP_KEYWORD.size()), found);
        }
        if (found.exif_original)
            break;
        at += 12 + length;
    }
    return found.best();
}

// WebP: RIFF chunks "EXIF" (some writers keep JPEG's "Exif" header in it) and "XMP ".
bool is_webp(const QByteArray &head)
{
    return head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WEBP";
}

std::optional<QDateTime> read_webp(Source &source)
{
    Found found;
    qint64 at = 12;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray header = source.bytes(at, 8);
        if (header.size() < 8)
            break;
        const qint64 length = qFromLittleEndian<quint32>(header.constData() + 4);
        const QByteArray type = header.first(4);
        if (type == "EXIF") {
            QByteArray exif = source.bytes(at + 8, length);
            if (exif.startsWith(EXIF_HEADER))
                exif.remove(0, EXIF_HEADER.size());
            from_exif(exif, found);
        } else if (type == "XMP ") {
            from_xmp(source.bytes(at + 8, length), found);
        }
        if (found.exif_original)
            break;
        at += 8 + length + (length & 1);
    }
    return found.best();
}

// HEIF (HEIC) and AVIF, and JPEG XL: their libraries find the EXIF and XMP blocks, wherever in
// the file they lie, without decoding the image.
bool is_heif(const QByteArray &head)
{
    return !heif_coding::format_of(reinterpret_cast<const uchar *>(head.constData()), head.size()).isEmpty();
}

bool is_jxl(const QByteArray &head)
{
    return jxl_coding::is_jxl(reinterpret_cast<const uchar *>(head.constData()), head.size());
}

template<typename Blocks>
std::optional<QDateTime> from_blocks(const Blocks &blocks)
{
    Found found;
    from_exif(blocks.exif, found);
    if (!blocks.xmp.isEmpty())
        from_xmp(blocks.xmp, found);
    return found.best();
}

std::optional<QDateTime> read_heif(Source &source)
{
    const QByteArray file = source.all();
    return from_blocks(heif_coding::read_metadata(reinterpret_cast<const uchar *>(file.constData()), file.size()));
}

std::optional<QDateTime> read_jxl(Source &source)
{
    const QByteArray file = source.all();
    return from_blocks(jxl_coding::read_metadata(reinterpret_cast<const uchar *>(file.constData()), file.size()));
}

// One reader per format, recognised by content.
struct Reader
{
    bool (*recognises)(const QByteArray &head);
    std::optional<QDateTime> (*read)(Source &source);
};

constexpr Reader READERS[] = {
    {is_jpeg, read_jpeg},
    {is_tiff, read_tiff},
    {is_png, read_png},
    {is_webp, read_webp},
    {is_heif, read_heif},
    {is_jxl, read_jxl},
};

// A file's size and modification time (links followed), which tell whether it changed.
struct Stamp
{
    qint64 size = 0;
    qint64 modified_ns = 0;

    friend bool operator==(const Stamp &, const Stamp &) = default;
};

std::optional<Stamp> stamp_of(const QString &path)
{
    const std::optional<platform::EntryStatus> status = platform::file_status(path);
    if (!status || status->folder)
        return std::nullopt;
    return Stamp{status->size, status->modified_ns};
}

// The local wall-clock time of a moment, in a QDateTime of UTC (see the header).
QDateTime wall_clock(qint64 since_epoch_ns)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(since_epoch_ns / 1000000, Qt::LocalTime);
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

struct Remembered
{
    Stamp stamp;
    std::optional<QDateTime> taken;
};

// What files said, per path. Bounded, so that a program left open for weeks of lists does not
// grow without end: past the bound it starts afresh.
class Memory
{
public:
    static Memory &instance()
    {
        static Memory memory;
        return memory;
    }

    bool find(const QString &path, const Stamp &stamp, std::optional<QDateTime> &taken)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto entry = m_entries.constFind(path);
        if (entry == m_entries.cend() || !(entry->stamp == stamp))
            return false;
        taken = entry->taken;
        return true;
    }

    void keep(const QString &path, const Stamp &stamp, const std::optional<QDateTime> &taken)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_entries.size() >= BOUND)
            m_entries.clear();
        m_entries.insert(path, {stamp, taken});
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    static constexpr qsizetype BOUND = 1000000;
    std::mutex m_mutex;
    QHash<QString, Remembered> m_entries;
};

} // namespace

std::optional<QDateTime> parse_date(QStringView text)
{
    // The numbers in order: year, month, day, hour, minute, second; anything between them
    // separates ("2024:05:03 14:30:00", "2024-05-03T14:30:00.5+02:00"). Only the first six count.
    int numbers[6] = {0, 1, 1, 0, 0, 0};
    int count = 0;
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    while (i < text.size() && count < 6) {
        if (!text.at(i).isDigit() || text.at(i).unicode() > u'9') {
            // A date begins with its year; letters or signs before it are no date.
            if (count == 0)
                return std::nullopt;
            ++i;
            continue;
        }
        int value = 0;
        int digits = 0;
        while (i < text.size() && text.at(i).unicode() >= u'0' && text.at(i).unicode() <= u'9' && digits < 9) {
            value = value * 10 + (text.at(i).unicode() - u'0');
            ++digits;
            ++i;
        }
        numbers[count++] = value;
    }
    if (count == 0)
        return std::nullopt;
    const QDate date(numbers[0], numbers[1], numbers[2]);
    const QTime time(numbers[3], numbers[4], numbers[5]);
    // Year 0 is what cameras write for "not set"; a year of more than four digits is no date of
    // these formats.
    if (numbers[0] < 1 || numbers[0] > 9999 || !date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

std::optional<QDateTime> read_taken(QIODevice &device)
{
    Source source(device);
    for (const Reader &reader : READERS) {
        if (reader.recognises(source.head()))
            return reader.read(source);
    }
    return std::nullopt;
}

FileDates file_dates(const QString &path, bool with_taken)
{
    FileDates dates;
    const std::optional<Stamp> stamp = stamp_of(path);
    if (!stamp)
        return dates;
    dates.exists = true;
    dates.modified = wall_clock(stamp->modified_ns);
    if (!with_taken)
        return dates;
    std::optional<QDateTime> taken;
    if (!Memory::instance().find(path, *stamp, taken)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            taken = read_taken(file);
            // What a file that cannot be read says is not remembered: it may be readable next time.
            Memory::instance().keep(path, *stamp, taken);
        }
    }
    dates.taken = taken.value_or(dates.modified);
    dates.taken_missing = !taken;
    return dates;
}

QList<FileDates> read_all(const QStringList &paths, bool with_taken, const std::atomic<bool> *stop)
{
    QList<FileDates> dates(paths.size());
    if (paths.isEmpty())
        return dates;
    // More threads than processors: most of a first reading waits for the disk.
    constexpr qsizetype FILES_PER_CLAIM = 16;
    const qsizetype claims = (paths.size() + FILES_PER_CLAIM - 1) / FILES_PER_CLAIM;
    const qsizetype threads =
        std::min<qsizetype>(claims, 2 * std::max<qsizetype>(1, qsizetype(std::thread::hardware_concurrency())));
    std::atomic<qsizetype> next{0};
    FileDates *out = dates.data();  // no detaching while threads write
    const auto work = [&] {
        for (;;) {
            if (stop && stop->load(std::memory_order_relaxed))
                return;
            const qsizetype first = next.fetch_add(FILES_PER_CLAIM);
            if (first >= paths.size())
                return;
            const qsizetype last = std::min(first + FILES_PER_CLAIM, paths.size());
            for (qsizetype i = first; i < last; ++i)
                out[i] = file_dates(paths.at(i), with_taken);
        }
    };
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    return dates;
}

void forget_all()
{
    Memory::instance().clear();
}

} // namespace photo_dates
