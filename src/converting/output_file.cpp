#include "converting/output_file.h"

#include "common/folder_sync.h"
#include "common/no_replace_rename.h"
#include "common/paths.h"
#include "common/platform.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace output_file {

namespace {

// Far more than any folder holds; the bound only keeps a broken file system from looping.
constexpr int MAX_NUMBER = 100000;

bool is_taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();  // a dangling link still holds its name
}

QString sync_to_disk(QFileDevice &file)
{
    // The system may keep written data in its cache and lose it in a crash while the deletion of
    // the source, a change of the folder, already stands.
    return platform::sync_file(file);
}

// Qt reports a write that the file system cut short (a full disk or quota, a file size limit) as
// "Unknown error": the system said why only to the next write, which Qt never made. One more
// write at the end of the doomed temporary file asks again.
QString failed_write_reason(QFileDevice &file, const QString &error)
{
    const QString reason = platform::write_failure_reason(file);
    return reason.isEmpty() ? error : reason;
}

} // namespace

QString sync_folder(const QString &folder)
{
    const QString error = sync_folder_entries(folder);
    if (folder_synced)
        folder_synced(folder);
    return error;
}

QString numbered_path(const QString &wanted_path, int number)
{
    if (number == 0)
        return wanted_path;
    const paths::StemAndExtension parts = paths::split_extension(paths::base_name(wanted_path));
    return paths::join(paths::directory_part(wanted_path),
                       parts.stem + QLatin1Char('_') + QString::number(number) + parts.extension);
}

Placed write_new(const QString &wanted_path, const Encoder &encode, QFileDevice::Permissions permissions, bool sync,
                 const Finisher &finish)
{
    const QString folder = QFileInfo(wanted_path).absolutePath();
    QTemporaryFile temporary(folder + u"/.converting-XXXXXX.part"_s);
    if (!temporary.open())
        return {QString(), u"cannot create a file in %1: %2"_s.arg(folder, temporary.errorString())};

    QString error = encode(temporary);
    if (error.isEmpty() && temporary.error() != QFileDevice::NoError)
        error = temporary.errorString();  // a write refused on the way, for example on a full disk
    if (error.isEmpty() && !temporary.flush())
        error = temporary.errorString();
    if (error.isEmpty() && finish) {
        error = finish(temporary);
        if (error.isEmpty() && !temporary.flush())
            error = temporary.errorString();
    }
    if (!error.isEmpty())
        return {QString(), failed_write_reason(temporary, error)};  // the temporary file removes itself
    if (sync)
        error = sync_to_disk(temporary);
    if (!error.isEmpty())
        return {QString(), error};
    temporary.setPermissions(permissions);  // cosmetic: a failure leaves the owner's default

    for (int number = 0; number < MAX_NUMBER; ++number) {
        const QString candidate = numbered_path(wanted_path, number);
        if (is_taken(candidate))
            continue;
        if (temporary.rename(candidate)) {
            // Otherwise the destructor would remove the file under its new name.
            temporary.setAutoRemove(false);
            if (sync) {
                if (const QString folder_error = sync_folder(folder); !folder_error.isEmpty())
                    return {candidate, u"its folder could not be flushed to disk: %1"_s.arg(folder_error)};
            }
            return {candidate, QString()};
        }
        if (!is_taken(candidate))  // not a name taken meanwhile, a real failure
            return {QString(), temporary.errorString()};
    }
    return {QString(), u"no free file name next to %1"_s.arg(wanted_path)};
}

Placed move_new(const QString &source_path, const QString &wanted_path)
{
    for (int number = 0; number < MAX_NUMBER; ++number) {
        const QString candidate = numbered_path(wanted_path, number);
        if (is_taken(candidate))
            continue;
        QString error;
        if (rename_without_replacing(source_path, candidate, error))
            return {candidate, QString()};
        if (!is_taken(candidate))  // not a name taken meanwhile, a real failure
            return {QString(), error};
    }
    return {QString(), u"no free file name next to %1"_s.arg(wanted_path)};
}

bool copy_file_times(QFileDevice &source, QFileDevice &file)
{
    // Bytes still buffered would be written afterwards and stamp the file with the present.
    if (!file.flush())
        return false;
    // To the nanosecond, where QDateTime stops at milliseconds: files saved within one
    // millisecond keep their order.
    if (const std::optional<bool> copied = platform::copy_file_times(source, file))
        return *copied;
    const QDateTime modified = source.fileTime(QFileDevice::FileModificationTime);
    if (!modified.isValid() || !file.setFileTime(modified, QFileDevice::FileModificationTime))
        return false;
    const QDateTime accessed = source.fileTime(QFileDevice::FileAccessTime);
    if (accessed.isValid())
        file.setFileTime(accessed, QFileDevice::FileAccessTime);
    return true;
}

QString copy_bytes(QFile &source, QIODevice &device)
{
    if (!source.seek(0))
        return source.errorString();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(buffer.data(), buffer.size());
        if (got < 0)
            return source.errorString();
        if (got == 0)
            return QString();
        if (device.write(buffer.constData(), got) != got)
            return device.errorString();
    }
}

bool same_file(const QString &first, const QString &second)
{
    // Identity, not spelling: in a folder marked case-sensitive, photo.png and PHOTO.png are two
    // files.
    const std::optional<platform::EntryStatus> first_status = platform::file_status(first);
    const std::optional<platform::EntryStatus> second_status = first_status ? platform::file_status(second) : std::nullopt;
    return second_status && first_status->volume == second_status->volume && first_status->file == second_status->file;
}

} // namespace output_file
