#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

class QIODevice;

// When a photo was taken and when a file was last changed, for the date fields of a pattern.
// Dates are wall-clock times, as the camera or the file system's local time wrote them, carried
// in QDateTimes of UTC so that no time zone moves them (an EXIF date has none).
// Safe to call from several threads at once.
namespace photo_dates {

// When the photo in device was taken, as its metadata says: EXIF DateTimeOriginal, else the
// EXIF creation date (DateTimeDigitized) or the XMP one; nothing when it says none or the format
// is not one a reader knows. Reads only the parts that hold metadata, from the start of the file
// for a JPEG. device is open for reading and may be moved.
std::optional<QDateTime> read_taken(QIODevice &device);

// A date as EXIF ("2024:05:03 14:30:00") or XMP ("2024-05-03T14:30:00+02:00", "2024-05") write
// it; nothing for a blank or impossible one ("0000:00:00 00:00:00").
std::optional<QDateTime> parse_date(QStringView text);

// The dates of one file.
struct FileDates
{
    bool exists = false;  // the file could be looked at; otherwise the dates are invalid
    QDateTime modified;
    QDateTime taken;             // the date taken, or the modification time where there is none
    bool taken_missing = false;  // taken is the modification time
};

// The dates of the file at path; with_taken reads its metadata too. What a file says is
// remembered for the life of the program per path, size and modification time, so asking again
// about an unchanged file costs a look at its size and time only.
FileDates file_dates(const QString &path, bool with_taken);

// The dates of many files, read by several threads; the result follows the order of paths.
// A set stop flag ends the reading early: the files not read yet come back without dates.
QList<FileDates> read_all(const QStringList &paths, bool with_taken, const std::atomic<bool> *stop = nullptr);

// The keys of "Sort by Date Taken", one per path in order: the date taken (the modification
// time where a file has none) in milliseconds, read by read_all; a file that is gone, or not
// reached before stop was set, gets the smallest key and sorts first.
std::vector<qint64> taken_keys(const QStringList &paths, const std::atomic<bool> *stop = nullptr);

// Forgets every remembered date (for benchmarks that time a first reading).
void forget_all();

} // namespace photo_dates
