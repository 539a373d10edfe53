/*
 * Packs a message into length-prefixed bytes and reads it back from bytes that may still be
 * arriving. encode() writes the string count, tab, token and paths in the order in which decode()
 * takes them off again. decode() keeps nothing between calls and starts at the first byte, so a
 * caller passes all it has received so far. A return before the status is set means Incomplete.
 */
#include "common/window_handover.h"

#include <QDir>
#include <QStringDecoder>
#include <QtEndian>

#include <optional>

using namespace Qt::StringLiterals;

namespace window_handover {

namespace {

using window_arguments::Tab;

QString tab_name(Tab tab)
{
    switch (tab) {
    case Tab::Renaming:
        return u"rename"_s;
    case Tab::Converting:
        return u"convert"_s;
    case Tab::Unchanged:
        break;
    }
    return QString();
}

void append_number(QByteArray &bytes, quint32 number)
{
    char big_endian[4];
    qToBigEndian(number, big_endian);
    bytes.append(big_endian, 4);
}

// The number at offset, when the bytes hold all four of it.
std::optional<quint32> number_at(const QByteArray &bytes, qsizetype offset)
{
    if (bytes.size() - offset < 4)
        return std::nullopt;
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

} // namespace

QByteArray encode(const Message &message)
{
    QByteArray bytes;
    // The count covers the tab and the token too: Renaming, no token and the path /a give 3, then
    // strings of 6, 0 and 2 bytes, in all 4 + 4 + 6 + 4 + 4 + 2 = 24 bytes.
    append_number(bytes, quint32(message.paths.size() + 2));
    const auto append_string = [&bytes](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        append_number(bytes, quint32(utf8.size()));
        bytes.append(utf8);
    };
    append_string(tab_name(message.tab));
    append_string(message.activation_token);
    for (const QString &path : message.paths)
        append_string(path);
    return bytes;
}

Decoded decode(const QByteArray &bytes)
{
    Decoded decoded;
    const std::optional<quint32> count = number_at(bytes, 0);
    if (!count)
        return decoded;
    // The lower bound guarantees a tab and a token, so both takeFirst() calls below find a string
    // to take.
    if (*count < 2 || *count > MAX_STRINGS) {
        decoded.status = Status::Malformed;
        return decoded;
    }
    qsizetype offset = 4;
    QStringList strings;
    for (quint32 index = 0; index < *count; ++index) {
        const std::optional<quint32> length = number_at(bytes, offset);
        if (!length)
            return decoded;
        offset += 4;
        // Tested before the bytes are waited for, so an oversized length is refused at once
        // instead of being reported as Incomplete.
        if (qsizetype(*length) > MAX_BYTES - offset) {
            decoded.status = Status::Malformed;
            return decoded;
        }
        if (bytes.size() - offset < qsizetype(*length))
            return decoded;
        // Stateless makes a sequence cut off at the string's end an error instead of a state kept
        // for more input.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(QByteArrayView(bytes).sliced(offset, *length));
        // A path holds no NUL; bytes that are no UTF-8 would name another file.
        if (utf8.hasError() || text.contains(QChar(0))) {
            decoded.status = Status::Malformed;
            return decoded;
        }
        strings.append(std::move(text));
        offset += *length;
    }
    // An empty name leaves the tab Unchanged; any other unknown name refuses the whole message.
    const QString tab = strings.takeFirst();
    if (tab == tab_name(Tab::Renaming)) {
        decoded.message.tab = Tab::Renaming;
    } else if (tab == tab_name(Tab::Converting)) {
        decoded.message.tab = Tab::Converting;
    } else if (!tab.isEmpty()) {
        decoded.status = Status::Malformed;
        return decoded;
    }
    decoded.message.activation_token = strings.takeFirst();
    // Only absolute paths: the window's working folder is not the sender's.
    for (const QString &path : std::as_const(strings)) {
        if (path.isEmpty() || QDir::isRelativePath(path)) {
            decoded.status = Status::Malformed;
            return decoded;
        }
    }
    decoded.message.paths = std::move(strings);
    decoded.status = Status::Complete;
    decoded.used = offset;
    return decoded;
}

} // namespace window_handover
