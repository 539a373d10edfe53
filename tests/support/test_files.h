#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <list>

// Small fixtures the tests make in their own temporary folders.

// Points the rename journals, which live in the user's state folder, into a new folder of the
// test program's own, so no test ever writes into the user's or sees another test's.
inline void use_own_state_folder()
{
    static std::list<QTemporaryDir> folders;
    const QString path = folders.emplace_back().path();
    qputenv("XDG_STATE_HOME", QFile::encodeName(path));
    qputenv("LOCALAPPDATA", QFile::encodeName(path));
}

// Writes a file with the given bytes and returns its path; a test cannot go on without it.
inline QString write_test_file(const QString &path, const QByteArray &bytes = QByteArrayLiteral("x"))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

// The same for the file name in dir.
inline QString write_bytes(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    return write_test_file(dir.filePath(name), bytes);
}

// A file's bytes, empty when it cannot be read.
inline QByteArray read_test_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// image in the given format, as Qt writes it; a test cannot go on without it.
inline QByteArray encoded_image(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot encode test image");
    return bytes;
}

// Little-endian fields for hand-made file headers.
inline QByteArray le16(quint16 value)
{
    QByteArray bytes(2, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Creates the files and folders named relative to root (a name ending in "/" is a folder) and
// returns root.
inline QString make_test_tree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = root + u'/' + entry;
        QDir().mkpath(entry.endsWith(u'/') ? path : path.left(path.lastIndexOf(u'/')));
        if (!entry.endsWith(u'/'))
            write_test_file(path);
    }
    return root;
}

// A desktop trash of the test's own for as long as it lives, so that sources a conversion
// throws away land there instead of in the user's trash (Linux; the variables are read on each
// call). The home trash takes only files on its own volume, which the tests' temporary files
// share; HOME moves along, as the data folder lies below it where XDG_DATA_HOME is unset.
class TestTrash
{
public:
    TestTrash()
        : m_home(qgetenv("HOME"))
        , m_data(qgetenv("XDG_DATA_HOME"))
        , m_had_data(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        if (!m_dir.isValid())
            qFatal("cannot make a folder for the trash");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~TestTrash()
    {
        qputenv("HOME", m_home);
        if (m_had_data)
            qputenv("XDG_DATA_HOME", m_data);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    TestTrash(const TestTrash &) = delete;
    TestTrash &operator=(const TestTrash &) = delete;

    QString path() const { return m_dir.filePath(QStringLiteral("Trash")); }

    // The contents of the trashed files, sorted.
    QByteArrayList contents() const
    {
        QByteArrayList all;
        const QDir files(path() + QStringLiteral("/files"));
        for (const QString &name : files.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(files.filePath(name));
            all.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    // The places the trashed files came from, as the trash records them for restoring, sorted.
    QStringList origins() const
    {
        QStringList all;
        const QDir info(path() + QStringLiteral("/info"));
        for (const QString &name : info.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(info.filePath(name));
            file.open(QIODevice::ReadOnly);
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("Path="))
                    all.append(QUrl::fromPercentEncoding(line.mid(5)));
            }
        }
        all.sort();
        return all;
    }

private:
    QByteArray m_home;
    QByteArray m_data;
    bool m_had_data;
    QTemporaryDir m_dir;
};
