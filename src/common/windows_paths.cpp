/*
 * Decides how a path is spelled for Win32 calls and which file names Windows refuses, from the
 * text alone and without touching the disk. win32_form() chooses between the plain and the long
 * spelling. name_problem() asks is_reserved_name() first, then looks at the last character, so
 * "nul." is reported as a device name.
 */
#include "common/windows_paths.h"

#include <array>

using namespace Qt::StringLiterals;

namespace windows_paths {

namespace {

// A path such as C:name, with no separator after the colon, is relative to the drive's current
// folder and does not count.
bool is_drive_absolute(QStringView path)
{
    const auto letter = [](QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    return path.size() >= 3 && letter(path.at(0)) && path.at(1) == u':' && path.at(2) == u'\\';
}

} // namespace

QString win32_form(const QString &absolute_path)
{
    QString native = absolute_path;
    native.replace(u'/', u'\\');
    // Prefixed paths must leave here: they also begin with two backslashes, and the server test
    // below would prefix them again.
    if (native.size() < LONG_PATH_LENGTH || native.startsWith(u"\\\\?\\"_s) || native.startsWith(u"\\\\.\\"_s))
        return native;
    if (native.startsWith(u"\\\\"_s))
        return u"\\\\?\\UNC\\"_s + native.mid(2);
    if (is_drive_absolute(native))
        return u"\\\\?\\"_s + native;
    return native;
}

bool is_reserved_name(QStringView name)
{
    // Windows looks at the part before the first "." (or the ":" of a stream), without the
    // spaces at its end.
    qsizetype end = 0;
    while (end < name.size() && name.at(end) != u'.' && name.at(end) != u':')
        ++end;
    // For "com1 .log" the scan stops at 5 and this brings end back to 4, leaving "com1".
    while (end > 0 && name.at(end - 1) == u' ')
        --end;
    const QStringView device = name.first(end);

    static constexpr std::array<QStringView, 4> plain = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const QStringView reserved : plain) {
        if (device.compare(reserved, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (device.size() != 4)
        return false;
    const QStringView port = device.first(3);
    if (port.compare(u"COM", Qt::CaseInsensitive) != 0 && port.compare(u"LPT", Qt::CaseInsensitive) != 0)
        return false;
    const QChar number = device.at(3);
    return (number >= u'0' && number <= u'9') || number == u'\u00B9' || number == u'\u00B2' || number == u'\u00B3';
}

QString name_problem(QStringView name)
{
    if (is_reserved_name(name))
        return QStringLiteral("Windows reserves that name for a device");
    if (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        return QStringLiteral("Windows does not allow a name that ends in a dot or a space");
    return QString();
}

} // namespace windows_paths
