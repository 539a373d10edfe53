#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A path in the bytes the system's file functions take (QFile::encodeName). A run converts a path
// or two per file, so the common case, a short ASCII path, which every encoding spells alike,
// needs no allocation.
class NativePath
{
public:
    explicit NativePath(const QString &path)
    {
        if (path.size() < qsizetype(sizeof(m_short))) {
            const QChar *units = path.constData();
            qsizetype i = 0;
            for (; i < path.size() && units[i].unicode() < 0x80 && !units[i].isNull(); ++i)
                m_short[i] = char(units[i].unicode());
            if (i == path.size()) {
                m_short[i] = '\0';
                return;
            }
        }
        m_long = QFile::encodeName(path);
    }

    NativePath(const NativePath &) = delete;
    NativePath &operator=(const NativePath &) = delete;

    const char *data() const { return m_long.isNull() ? m_short : m_long.constData(); }

private:
    char m_short[512];
    QByteArray m_long;
};
