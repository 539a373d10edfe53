#include "common/paths.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace paths {

QStringView native_separators()
{
#ifdef Q_OS_WIN
    return u"/\\";
#else
    return u"/";
#endif
}

qsizetype last_separator(QStringView path, QStringView separators)
{
    // Called several times per file of a run: one separator is a vectorised search, and two are
    // compared by hand rather than searched for at every character.
    if (separators.size() == 1)
        return path.lastIndexOf(separators.front());
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        for (const QChar separator : separators) {
            if (c == separator)
                return i;
        }
    }
    return -1;
}

QString directory_part(const QString &path, QStringView separators)
{
    const qsizetype sep = last_separator(path, separators);
    if (sep < 0)
        return QString();
    if (sep == 0)
        return path.left(1);
    return path.left(sep);
}

QString base_name(const QString &path, QStringView separators)
{
    return path.mid(last_separator(path, separators) + 1);
}

QString join(const QString &directory, const QString &name, QStringView separators)
{
    if (directory.isEmpty())
        return name;
    // One allocation: a run joins a name for every file.
    QString path;
    path.reserve(directory.size() + 1 + name.size());
    path += directory;
    if (!separators.contains(directory.back()))
        path += QLatin1Char('/');
    path += name;
    return path;
}

StemAndExtension split_extension(const QString &base_name)
{
    const qsizetype dot = base_name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        for (qsizetype i = 0; i < dot; ++i) {
            if (base_name.at(i) != QLatin1Char('.'))
                return {base_name.left(dot), base_name.mid(dot)};
        }
    }
    return {base_name, QString()};
}

QString folder_name(const QString &path, const QString &working_folder)
{
    const QString absolute =
        QDir::cleanPath(QDir::isRelativePath(path) ? working_folder + QLatin1Char('/') + path : path);
    // cleanPath writes "/" for every separator; a root ("/", "C:/", "//server/share/") ends in
    // one, so its last part is empty.
    const QString parent = directory_part(absolute, u"/");
#ifdef Q_OS_WIN
    if (parent.size() == 2 && parent.at(1) == QLatin1Char(':'))
        return QString();  // "C:": the drive's root
#endif
    return base_name(parent, u"/");
}

namespace {

// The length of the UTF-8 sequence at the start of bytes, or 0 when it is none: a stray or cut
// continuation byte, an overlong form, a surrogate, or a code point beyond U+10FFFF.
qsizetype utf8_sequence_length(QByteArrayView bytes)
{
    const auto byte = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (qsizetype i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool holds_exactly(QByteArrayView bytes)
{
#ifdef Q_OS_DARWIN
    // The system hands out names as UTF-8, and QFile::encodeName gives them back decomposed:
    // every valid name is held, whatever its form.
    return QUtf8StringView(bytes).isValidUtf8();
#else
    return QFile::encodeName(QFile::decodeName(bytes.toByteArray())) == bytes;
#endif
}

QString shown_name(QByteArrayView bytes)
{
    if (holds_exactly(bytes))
        return QFile::decodeName(bytes.toByteArray());
    // Names are UTF-8 wherever a name can fail to be held (the text of Qt 6 on Unix): the
    // sequences that are text read as such, every other byte is written out.
    QString shown;
    while (!bytes.isEmpty()) {
        const qsizetype length = utf8_sequence_length(bytes);
        if (length > 0) {
            shown += QString::fromUtf8(bytes.first(length));
            bytes = bytes.sliced(length);
        } else {
            const QString hex = QString::number(static_cast<unsigned char>(bytes.front()), 16).toUpper();
            shown += QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'));
            bytes = bytes.sliced(1);
        }
    }
    return shown;
}

std::optional<QString> local_file(const QUrl &url, QString *unheld)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // QUrl keeps a percent-encoded byte that is no UTF-8 as it came, and decodes it to U+FFFD:
    // the path it then gives names another file.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
#ifdef Q_OS_WIN
    const bool held = QUtf8StringView(bytes).isValidUtf8();  // names are Unicode; URLs carry UTF-8
#else
    const bool held = QFile::encodeName(url.path(QUrl::FullyDecoded)) == bytes;
#endif
    if (!held) {
        if (unheld)
            *unheld = (url.host().isEmpty() ? QString() : QStringLiteral("//") + url.host()) + shown_name(bytes);
        return std::nullopt;
    }
    return url.toLocalFile();
}

QString unheld_name_reason()
{
    return QStringLiteral("the name is not in the system's encoding, left alone");
}

QString unheld_name_message(const QString &shown)
{
    return shown + QStringLiteral(": ") + unheld_name_reason();
}

} // namespace paths
