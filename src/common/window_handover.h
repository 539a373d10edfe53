#pragma once

#include "common/window_arguments.h"

#include <QByteArray>
#include <QStringList>

// What a second start of the window hands to the one that is open: the tab, the desktop's
// activation token and the files. On the wire a message is a list of UTF-8 strings, the tab's
// name first ("", "rename" or "convert"), the token second (maybe empty), then the paths: the
// number of strings, then each string's length in bytes and its bytes, every number four bytes,
// most significant first.
namespace window_handover {

struct Message
{
    window_arguments::Tab tab = window_arguments::Tab::Unchanged;
    QStringList paths;
    // The XDG_ACTIVATION_TOKEN the desktop gave the start that sent the message: with it the
    // open window may take the front on Wayland, where a window cannot take it unasked.
    QString activation_token;

    bool operator==(const Message &) const = default;
};

// The most strings and bytes a message may hold; more is refused as malformed. A list of a
// million paths fits, and a stray peer cannot make the window hold gigabytes.
constexpr quint32 MAX_STRINGS = 1'000'000;
constexpr qsizetype MAX_BYTES = 256 * 1024 * 1024;

QByteArray encode(const Message &message);

enum class Status {
    Complete,    // message holds what the first used bytes said
    Incomplete,  // the bytes so far are the start of a message: wait for more
    Malformed,   // no message starts so: drop the connection
};

struct Decoded
{
    Status status = Status::Incomplete;
    Message message;
    qsizetype used = 0;  // bytes taken by the message, when complete
};

// Reads the message at the start of bytes.
Decoded decode(const QByteArray &bytes);

} // namespace window_handover
