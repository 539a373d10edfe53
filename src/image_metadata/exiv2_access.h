#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// The one door to Exiv2's state that is shared by the whole process.
//
// Exiv2's XMP layer keeps process-wide state that it changes while decoding and encoding (the
// toolkit, the namespaces it meets) without guarding all of it, so one thread at a time works
// with Exiv2 while holding an Exiv2Access: reading, changing and writing metadata for a
// conversion. That part of a conversion is short beside decoding and encoding the pixels.
// Holding it also collects what Exiv2 says meanwhile.
//
// The one exception is ExifParser::decode, which Exiv2 documents as reentrant: the date readers
// decode EXIF blocks on many threads at once without the lock, after set_up_exiv2(), and read
// XMP packets with Qt's XML reader instead of Exiv2's XMP layer.
class Exiv2Access
{
public:
    Exiv2Access();
    ~Exiv2Access();
    Exiv2Access(const Exiv2Access &) = delete;
    Exiv2Access &operator=(const Exiv2Access &) = delete;

    // The first thing Exiv2 warned about, or an empty string.
    QString first_message() const;

private:
    std::lock_guard<std::mutex> m_lock;
    QStringList m_messages;
};

// Sets Exiv2 up once for the process: its XMP toolkit, and its messages, which go to the
// Exiv2Access the thread holds and nowhere (not to the standard error stream) otherwise. Safe to
// call from several threads at once; Exiv2Access calls it.
void set_up_exiv2();

// Exiv2's sentences as a reason after a colon, on one line and without the full stop. Their
// letter case stays: they name Exiv2's directories ("Thumbnail", "Image2").
QString as_exiv2_reason(const QString &text);
