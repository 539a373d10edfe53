#include "image_metadata/exiv2_access.h"

// Exiv2's headers one by one: exiv2.hpp brings in its version header, which needs a POSIX
// regex.h that Windows lacks.
#include <exiv2/error.hpp>
#include <exiv2/xmp_exiv2.hpp>

using namespace Qt::StringLiterals;

namespace {

// Exiv2 reports through one handler for the whole process; its messages go to the call under
// way on the thread that caused them.
thread_local QStringList *t_messages = nullptr;

void collect_message(int level, const char *message)
{
    if (t_messages && message && level >= Exiv2::LogMsg::warn)
        t_messages->append(QString::fromUtf8(message));
}

std::mutex &exiv2_mutex()
{
    static std::mutex instance;
    return instance;
}

} // namespace

void set_up_exiv2()
{
    static std::once_flag set_up;
    std::call_once(set_up, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(collect_message);
    });
}

QString as_exiv2_reason(const QString &text)
{
    QString reason = text.simplified();
    while (reason.endsWith(u'.'))
        reason.chop(1);
    return reason.isEmpty() ? u"an unknown error"_s : reason;
}

Exiv2Access::Exiv2Access()
    : m_lock(exiv2_mutex())
{
    set_up_exiv2();
    t_messages = &m_messages;
}

Exiv2Access::~Exiv2Access()
{
    t_messages = nullptr;
}

QString Exiv2Access::first_message() const
{
    return m_messages.isEmpty() ? QString() : as_exiv2_reason(m_messages.first());
}
