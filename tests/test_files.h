#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Small fixtures the tests make in their own temporary folders.

// Writes a file with the given bytes and returns its path; a test cannot go on without it.
inline QString write_test_file(const QString &path, const QByteArray &bytes = QByteArrayLiteral("x"))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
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
