#include "renaming/photo_dates.h"

#include "common/native_path.h"
#include "common/platform.h"
#include "image_metadata/containers.h"
#include "image_metadata/exiv2_access.h"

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
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace photo_dates {

namespace {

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

// How deep the elements of an XMP packet may nest before the rest of the packet is left unread.
// Cameras and editors write a dozen levels; a packet nested far deeper holds no date anyone
// wrote, and following it would cost time and memory for every level.
constexpr int DEEPEST_XMP_ELEMENT = 256;

// The XMP packet's dates. Read with Qt's XML reader rather than Exiv2's XMP layer, which keeps
// process-wide state that only one thread at a time may touch (see Exiv2Access): dates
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
// as its documentation says, so many threads decode blocks at once without holding Exiv2Access.
void from_exif(QByteArray tiff, Found &found)
{
    if (tiff.size() < 8)
        return;
    set_up_exiv2();  // messages of a damaged block go nowhere: a bad date is no news for a name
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
    using image_metadata::BlockKind;
    image_metadata::FileHead file(device);
    const image_metadata::Container container = image_metadata::container_of(file.head());
    Found found;
    image_metadata::walk(container, file, [&](BlockKind kind, const QByteArray &block) {
        if (kind == BlockKind::Exif)
            from_exif(block, found);
        else
            from_xmp(block, found);
        // Nothing later is preferred to an EXIF date taken. A TIFF is read again in whole only
        // when its head gave no date at all.
        return found.exif_original || (container == image_metadata::Container::Tiff && found.best());
    });
    return found.best();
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

std::vector<qint64> taken_keys(const QStringList &paths, const std::atomic<bool> *stop)
{
    const QList<FileDates> dates = read_all(paths, true, stop);
    std::vector<qint64> keys;
    keys.reserve(size_t(dates.size()));
    for (const FileDates &file : dates) {
        const bool known = file.exists && file.taken.isValid();
        keys.push_back(known ? file.taken.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    }
    return keys;
}

void forget_all()
{
    Memory::instance().clear();
}

} // namespace photo_dates
