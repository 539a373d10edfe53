#include "converting/heif_coding.h"
#include "converting/jxl_coding.h"
#include "file_list/file_list.h"
#include "renaming/photo_dates.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include "photo_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;
using namespace photo_fixtures;

namespace {

QDateTime wall(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// A small picture in AVIF, JPEG XL, or a JPEG repacked into JPEG XL, carrying exif.
QByteArray modern_with(const char *format, const QByteArray &exif)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (qstrcmp(format, "AVIF") == 0)
        heif_coding::encode_avif(buffer, image, {exif, {}}, 1);
    else if (qstrcmp(format, "JXL") == 0)
        jxl_coding::encode(buffer, image, {exif, {}}, 1);
    else
        jxl_coding::encode_jpeg(buffer, jpeg_with(exif), 1);
    return buffer.data();
}

// A PNG with the XMP packet in its iTXt chunk, before the image data.
QByteArray png_with_xmp(const QByteArray &packet)
{
    const QByteArray png = plain_png();
    const qsizetype after_header = 8 + 25;
    return png.left(after_header) + png_chunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22) + packet)
        + png.mid(after_header);
}

// An XMP packet whose description holds `levels` nested elements, with a date taken as an
// element before them (before) or at their bottom (inside).
QByteArray nested_xmp(int levels, const QByteArray &before, const QByteArray &inside)
{
    const auto date = [](const QByteArray &when) {
        return when.isEmpty() ? QByteArray() : "<exif:DateTimeOriginal>" + when + "</exif:DateTimeOriginal>";
    };
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"
        + date(before) + QByteArray("<rdf:Bag>").repeated(levels) + date(inside) + QByteArray("</rdf:Bag>").repeated(levels)
        + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::optional<QDateTime> taken_of(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return photo_dates::read_taken(buffer);
}

} // namespace

class TestPhotoDates : public QObject
{
    Q_OBJECT

private slots:
    void parse_date_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");  // invalid: no date
        QTest::newRow("EXIF") << u"2024:05:03 14:30:09"_s << wall(2024, 5, 3, 14, 30, 9);
        QTest::newRow("EXIF with trailing blanks") << u"2024:05:03 14:30:09  "_s << wall(2024, 5, 3, 14, 30, 9);
        QTest::newRow("XMP with zone and fraction") << u"2024-05-03T14:30:09.25+02:00"_s << wall(2024, 5, 3, 14, 30, 9);
        QTest::newRow("XMP day only") << u"2024-05-03"_s << wall(2024, 5, 3);
        QTest::newRow("XMP month only") << u"2024-05"_s << wall(2024, 5, 1);
        QTest::newRow("not set by the camera") << u"0000:00:00 00:00:00"_s << QDateTime();
        QTest::newRow("blank") << u"    :  :     :  :  "_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
        QTest::newRow("month 13") << u"2024:13:03 14:30:09"_s << QDateTime();
        QTest::newRow("hour 25") << u"2024:05:03 25:30:09"_s << QDateTime();
        QTest::newRow("words") << u"yesterday"_s << QDateTime();
        QTest::newRow("digits without separators") << u"20240503"_s << QDateTime();
        QTest::newRow("Arabic-Indic digits are no date") << u"٢٠٢٤:05:03 14:30:09"_s << QDateTime();
    }

    void parse_date()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        QCOMPARE(photo_dates::parse_date(text).value_or(QDateTime()), expected);
    }

    // Which date a file gives, in every format a reader knows and with the metadata in every place.
    void read_taken_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QDateTime>("expected");  // invalid: none
        const QByteArray original = "2024:05:03 14:30:00";
        const QByteArray digitized = "2023:01:02 08:00:00";
        const QDateTime when = wall(2024, 5, 3, 14, 30);
        QTest::newRow("JPEG, date taken") << jpeg_with(exif_block(original, digitized)) << when;
        QTest::newRow("JPEG, creation date only") << jpeg_with(exif_block({}, digitized)) << wall(2023, 1, 2, 8);
        QTest::newRow("JPEG, date taken not set") << jpeg_with(exif_block("0000:00:00 00:00:00", digitized))
                                                  << wall(2023, 1, 2, 8);
        QTest::newRow("JPEG, no EXIF") << plain_jpeg() << QDateTime();
        QTest::newRow("JPEG, EXIF without dates") << jpeg_with(exif_block({})) << QDateTime();
        QTest::newRow("JPEG, XMP creation date") << jpeg_with({}, xmp_packet({{"xmp:CreateDate", "2022-12-31T23:59:59+01:00"}}))
                                                 << wall(2022, 12, 31, 23, 59, 59);
        QTest::newRow("JPEG, XMP date taken as an element")
            << jpeg_with({}, xmp_packet({{"xmp:CreateDate", "2020-01-01"}, {"exif:DateTimeOriginal", "2021-06-07T10:11:12"}}, true))
            << wall(2021, 6, 7, 10, 11, 12);
        QTest::newRow("JPEG, EXIF date taken before XMP")
            << jpeg_with(exif_block(original), xmp_packet({{"exif:DateTimeOriginal", "2021-06-07T10:11:12"}})) << when;
        QTest::newRow("JPEG, XMP date taken before EXIF creation date")
            << jpeg_with(exif_block({}, digitized), xmp_packet({{"exif:DateTimeOriginal", "2021-06-07T10:11:12"}}))
            << wall(2021, 6, 7, 10, 11, 12);
        // Two ICC segments push the EXIF block past the first read; a maker note makes it large.
        QTest::newRow("JPEG, EXIF beyond the first 64 KiB") << jpeg_with(exif_block(original, {}, 30000), {}, 90000)
                                                            << when;
        QTest::newRow("JPEG, damaged EXIF") << jpeg_with(QByteArray("II*\0\xFF\xFF\xFF\x7F garbage", 16)) << QDateTime();
        // What a cut block holds is read, up to where it ends.
        const QByteArray long_block = jpeg_with(exif_block(original, {}, 2000));
        QTest::newRow("JPEG cut after its date") << long_block.left(300) << when;
        QTest::newRow("JPEG cut before its date") << long_block.left(60) << QDateTime();
        QTest::newRow("TIFF") << exif_block(original) << when;
        QTest::newRow("PNG, eXIf after the image data") << png_with_exif(exif_block(original)) << when;
        QTest::newRow("WebP, EXIF chunk") << webp_with_exif(exif_block(original)) << when;
        QTest::newRow("WebP, EXIF chunk with JPEG's header")
            << webp_with_exif(QByteArray("Exif\0\0", 6) + exif_block(original)) << when;
        QTest::newRow("AVIF") << modern_with("AVIF", exif_block(original)) << when;
        QTest::newRow("JPEG XL") << modern_with("JXL", exif_block(original, digitized)) << when;
        QTest::newRow("JPEG repacked into JPEG XL") << modern_with("JPEG", exif_block({}, digitized)) << wall(2023, 1, 2, 8);
        QTest::newRow("AVIF without EXIF") << modern_with("AVIF", {}) << QDateTime();
        QTest::newRow("text file") << QByteArray("2024:05:03 14:30:00") << QDateTime();
        QTest::newRow("empty file") << QByteArray() << QDateTime();
    }

    void read_taken()
    {
        QFETCH(QByteArray, file);
        QFETCH(QDateTime, expected);
        QCOMPARE(taken_of(file).value_or(QDateTime()), expected);
    }

    // An XMP packet nested ever deeper is read only to a depth no photo's reaches: the date
    // before the deep part counts, one at its bottom does not.
    void deep_xmp_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QDateTime>("expected");  // invalid: none
        const QByteArray date = "2021-06-07T10:11:12";
        QTest::newRow("nested a little") << png_with_xmp(nested_xmp(12, {}, date)) << wall(2021, 6, 7, 10, 11, 12);
        QTest::newRow("date before the deep part") << png_with_xmp(nested_xmp(200000, date, {})) << wall(2021, 6, 7, 10, 11, 12);
        QTest::newRow("date at the bottom of the deep part") << png_with_xmp(nested_xmp(200000, {}, date)) << QDateTime();
    }

    void deep_xmp()
    {
        QFETCH(QByteArray, file);
        QFETCH(QDateTime, expected);
        QCOMPARE(taken_of(file).value_or(QDateTime()), expected);
    }

    // A file without a date taken gives its modification time and says so; the date of a file
    // is read once while its size and time stay, and again once either changes.
    void file_dates_remember_while_the_file_stays()
    {
        QTemporaryDir tmp;
        const QString photo = write_test_file(tmp.filePath(u"photo.jpg"_s), jpeg_with(exif_block("2024:05:03 14:30:00")));
        const QString plain = write_test_file(tmp.filePath(u"plain.jpg"_s), plain_jpeg());
        const QDateTime noon = QDateTime(QDate(2021, 3, 4), QTime(12, 0), Qt::LocalTime);
        set_modified(photo, noon);
        set_modified(plain, noon);

        const photo_dates::FileDates dated = photo_dates::file_dates(photo, true);
        QVERIFY(dated.exists);
        QCOMPARE(dated.taken, wall(2024, 5, 3, 14, 30));
        QVERIFY(!dated.taken_missing);
        QCOMPARE(dated.modified, wall(2021, 3, 4, 12));
        const photo_dates::FileDates undated = photo_dates::file_dates(plain, true);
        QVERIFY(undated.taken_missing);
        QCOMPARE(undated.taken, wall(2021, 3, 4, 12));
        QVERIFY(!photo_dates::file_dates(tmp.filePath(u"gone.jpg"_s), true).exists);

        // Another date of the same length, the time put back: the remembered date stands.
        write_test_file(photo, jpeg_with(exif_block("1999:09:09 09:09:09")));
        set_modified(photo, noon);
        QCOMPARE(photo_dates::file_dates(photo, true).taken, wall(2024, 5, 3, 14, 30));
        // A new time: read again.
        set_modified(photo, noon.addSecs(1));
        QCOMPARE(photo_dates::file_dates(photo, true).taken, wall(1999, 9, 9, 9, 9, 9));

        // Many files at once come back in their order.
        QStringList paths;
        for (int i = 0; i < 100; ++i)
            paths.append(i % 3 == 0 ? plain : i % 3 == 1 ? photo : tmp.filePath(u"gone.jpg"_s));
        const QList<photo_dates::FileDates> all = photo_dates::read_all(paths, true);
        QCOMPARE(all.size(), paths.size());
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(all.at(i).exists, i % 3 != 2);
            QCOMPARE(all.at(i).taken_missing, i % 3 == 0);
        }
    }

    // "Sort by Date Taken": by the date taken in the photo's own wall-clock time, the
    // modification time (also wall-clock) for a file without one, a gone file first, and equal
    // dates in list order.
    void taken_order()
    {
        QTemporaryDir tmp;
        const auto photo = [&tmp](const QString &name, const QByteArray &taken) {
            return write_test_file(tmp.filePath(name), jpeg_with(exif_block(taken)));
        };
        const QString late = photo(u"late.jpg"_s, "2024:05:03 14:30:00");
        const QString morning = photo(u"morning.jpg"_s, "2022:06:01 11:00:00");
        const QString afternoon = photo(u"afternoon.jpg"_s, "2022:06:01 13:00:00");
        const QString twin = photo(u"twin.jpg"_s, "2022:06:01 13:00:00");
        const QString early = photo(u"early.jpg"_s, "1969:12:31 23:00:00");  // before the epoch
        const QString plain = write_test_file(tmp.filePath(u"plain.png"_s), plain_png());
        const QString gone = tmp.filePath(u"gone.jpg"_s);
        // Any time zone puts noon of the machine's clock between the two photos of that day.
        set_modified(plain, QDateTime(QDate(2022, 6, 1), QTime(12, 0), Qt::LocalTime));
        for (const QString &path : {late, morning, afternoon, twin, early})
            set_modified(path, QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime));

        const QStringList paths{twin, late, gone, plain, afternoon, morning, early};
        const std::vector<qint64> keys = photo_dates::taken_keys(paths);
        QCOMPARE(keys.size(), size_t(paths.size()));
        QCOMPARE(list_order::reordered(paths, list_order::by_keys(keys)),
                 (QStringList{gone, early, morning, plain, twin, afternoon, late}));
    }
};

QTEST_GUILESS_MAIN(TestPhotoDates)
#include "test_photo_dates.moc"
