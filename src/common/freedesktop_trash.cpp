#include "common/freedesktop_trash.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace trash::freedesktop {

namespace {

constexpr char info_suffix[] = ".trashinfo";
constexpr qsizetype info_suffix_size = sizeof info_suffix - 1;
// The longest name most file systems take; the trash folder's own limit where it is lower.
constexpr qsizetype longest_name = 255;
// Names tried in the trash before it counts as full of this name.
constexpr int name_tries = 1000;
// More folders than any path holds: walks up a path stop here at the latest.
constexpr int deepest = 4096;

QString no_usable_trash()
{
    return u"the volume has no usable trash"_s;
}

// The folder of an absolute path; "/" for an entry at the root.
QByteArray folder_of(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Empty where folder is there or has been made with owner-only access, else why not. Whether
// what is there is a usable folder shows when files are put into it.
QString ensure_folder(const QByteArray &folder)
{
    if (::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST)
        return {};
    return qt_error_string(errno);
}

// A folder of this user's own at path, made with owner-only access where missing. On a shared
// volume anyone may plant a symlink or a folder of their own under a name meant for another
// user, to catch what that user throws away: an existing one must be a real folder and ours.
bool own_folder(const QByteArray &path, QString &reason)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        reason = qt_error_string(errno);
        return false;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        reason = qt_error_string(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        reason = no_usable_trash();
        return false;
    }
    return true;
}

// Whether the home trash lies on device. Where it is still to be made, the nearest folder above
// it that exists tells.
bool home_trash_on(const QByteArray &home_trash, dev_t device)
{
    QByteArray path = home_trash;
    for (int depth = 0; depth < deepest; ++depth) {
        struct stat st;
        if (::stat(path.constData(), &st) == 0)
            return st.st_dev == device;
        if (path == "/")
            return false;
        path = folder_of(path);
    }
    return false;
}

// The top folder of the volume holding folder (which has no symlinks): the last folder upwards
// still on device.
QByteArray top_folder(QByteArray folder, dev_t device)
{
    for (int depth = 0; depth < deepest && folder != "/"; ++depth) {
        const QByteArray parent = folder_of(folder);
        struct stat st;
        if (::stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// The longest name folder takes.
qsizetype name_limit(const QByteArray &folder)
{
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return limit > 0 && limit < longest_name ? qsizetype(limit) : longest_name;
}

// The name a file called name gets in the trash on the given attempt (0 for the first), such
// that its information file, the name and ".trashinfo", fits into limit bytes. From the second
// attempt on "_<attempt>" goes before the extension. A name too long loses the end of its
// stem, cut between UTF-8 characters, and keeps its extension where that is short enough to be
// one. Empty where no name fits.
QByteArray trash_name(const QByteArray &name, int attempt, qsizetype limit)
{
    const QByteArray counter = attempt > 0 ? '_' + QByteArray::number(attempt) : QByteArray();
    const qsizetype room = limit - info_suffix_size - counter.size();
    if (room < 1)
        return {};
    // As elsewhere in the program, the extension starts at the last dot with something other
    // than dots before it: ".profile" has none.
    const qsizetype dot = name.lastIndexOf('.');
    const bool has_extension = dot > 0 && std::any_of(name.cbegin(), name.cbegin() + dot, [](char c) { return c != '.'; });
    QByteArray stem = has_extension ? name.left(dot) : name;
    QByteArray extension = has_extension ? name.mid(dot) : QByteArray();
    if (stem.size() + extension.size() > room) {
        if (extension.size() > room / 2) {
            stem = name;
            extension.clear();
        }
        qsizetype cut = room - extension.size();
        // A UTF-8 character has at most three bytes after its first.
        for (int back = 0; back < 3 && cut > 0 && (uchar(stem.at(cut)) & 0xC0) == 0x80; ++back)
            --cut;
        stem.truncate(cut);
    }
    const QByteArray trashed = stem + counter + extension;
    return trashed.size() > counter.size() ? trashed : QByteArray();
}

// Writes all of bytes to fd: empty when done, else why not. A full disk writes short.
QString write_all(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    int interruptions = 0;
    // Each round writes something, or is one of a few interruptions, or ends the loop.
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written > 0)
            done += written;
        else if (written < 0 && errno == EINTR && ++interruptions < 100)
            continue;
        else
            return qt_error_string(written == 0 ? ENOSPC : errno);
    }
    return {};
}

enum class Placed { Done, Taken, Failed };

// Renames from to to unless something is there already: a file left in the trash without its
// information file is still somebody's. Linux checks and renames in one step where the file
// system can; elsewhere a look beforehand has to do.
Placed place(const QByteArray &from, const QByteArray &to, int &error)
{
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Placed::Done;
    if (errno == EEXIST)
        return Placed::Taken;
    if (errno != EINVAL && errno != ENOSYS) {
        error = errno;
        return Placed::Failed;
    }
#endif
    struct stat st;
    if (::lstat(to.constData(), &st) == 0)
        return Placed::Taken;
    if (errno != ENOENT) {
        error = errno;
        return Placed::Failed;
    }
    if (::rename(from.constData(), to.constData()) == 0)
        return Placed::Done;
    error = errno;
    return Placed::Failed;
}

} // namespace

Folder volume_trash(const QByteArray &top)
{
    const QByteArray base = top.endsWith('/') ? top : top + '/';
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    QString reason;
    // The shared trash counts only as an administrator makes it: a real folder whose sticky bit
    // keeps users from taking each other's folders in it away.
    struct stat shared;
    if (::lstat((base + ".Trash").constData(), &shared) == 0 && S_ISDIR(shared.st_mode)
        && (shared.st_mode & S_ISVTX)) {
        const QByteArray mine = base + ".Trash/" + uid;
        if (own_folder(mine, reason))
            return {mine, {}};
    }
    const QByteArray own = base + ".Trash-" + uid;
    if (own_folder(own, reason))
        return {own, {}};
    return {{}, reason};
}

QString move_into(const QByteArray &path, const QByteArray &trash, const QByteArray &top)
{
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    for (const QByteArray &folder : {files, info}) {
        if (const QString reason = ensure_folder(folder); !reason.isEmpty())
            return reason;
    }

    // A volume's trash records paths below its top folder, as the volume may be mounted
    // elsewhere when the file is restored.
    QByteArray recorded = path;
    if (!top.isEmpty()) {
        const QByteArray base = top.endsWith('/') ? top : top + '/';
        if (!path.startsWith(base))
            return no_usable_trash();
        recorded = path.mid(base.size());
    }
    const QByteArray text = "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s).toLatin1() + '\n';

    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype limit = std::min(name_limit(files), name_limit(info));
    for (int attempt = 0; attempt < name_tries; ++attempt) {
        const QByteArray trashed = trash_name(name, attempt, limit);
        if (trashed.isEmpty())
            return qt_error_string(ENAMETOOLONG);
        // Making the information file is what takes the name: it fails where another thread or
        // program holds the name already.
        const QByteArray info_file = info + '/' + trashed + info_suffix;
        const int fd = ::open(info_file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return qt_error_string(errno);
        }
        QString reason = write_all(fd, text);
        if (::close(fd) != 0 && reason.isEmpty())
            reason = qt_error_string(errno);
        if (reason.isEmpty()) {
            int error = 0;
            const Placed placed = place(path, files + '/' + trashed, error);
            if (placed == Placed::Done)
                return {};
            if (placed == Placed::Taken) {
                ::unlink(info_file.constData());
                continue;
            }
            reason = qt_error_string(error);
        }
        ::unlink(info_file.constData());
        return reason;
    }
    return u"the trash holds %1 files of this name already"_s.arg(name_tries);
}

QString move_to_trash(const QByteArray &path)
{
    if (path.isEmpty())
        return qt_error_string(ENOENT);
    // Cleaned as Latin-1, which keeps every byte as it is, so that names that are not UTF-8
    // survive.
    const QByteArray absolute = QDir::cleanPath(QString::fromLatin1(
        path.startsWith('/') ? path : QFile::encodeName(QDir::currentPath()) + '/' + path)).toLatin1();
    const QByteArray name = absolute.mid(absolute.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return u"a folder at the top of the volume cannot go to the trash"_s;
    struct stat file;
    if (::lstat(absolute.constData(), &file) != 0)
        return qt_error_string(errno);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QByteArray home_trash = QFile::encodeName(data) + "/Trash";
        if (home_trash_on(home_trash, file.st_dev)) {
            // Where the folders above cannot be made, making the trash itself says why.
            QDir().mkpath(data);
            if (const QString reason = ensure_folder(home_trash); !reason.isEmpty())
                return reason;
            return move_into(absolute, home_trash, {});
        }
    }

    // The file's folder without symlinks, so that walking up finds the volume's top folder and
    // the path below it is the one the volume holds.
    char *real = ::realpath(folder_of(absolute).constData(), nullptr);
    if (!real)
        return qt_error_string(errno);
    const QByteArray folder(real);
    std::free(real);
    const QByteArray top = top_folder(folder, file.st_dev);
    const Folder trash = volume_trash(top);
    if (trash.path.isEmpty())
        return trash.reason;
    return move_into(joined(folder, name), trash.path, top);
}

} // namespace trash::freedesktop

#endif
