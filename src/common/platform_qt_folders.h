#pragma once

// FolderReader on Qt's listing, for the systems whose file names are text rather than bytes
// (Windows, macOS): there Qt's listing represents every one of them. The platform source of such
// a system includes this file once, in place of definitions of its own.

#include "common/platform.h"

#include <QDirIterator>
#include <QFileInfo>

namespace platform {

namespace {

QDirIterator *iterator_of(void *listing)
{
    return static_cast<QDirIterator *>(listing);
}

} // namespace

bool FolderReader::open(const QString &path)
{
    close();
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return false;
    m_listing = new QDirIterator(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return true;
}

void FolderReader::close()
{
    delete iterator_of(m_listing);
    m_listing = nullptr;
}

std::optional<FolderEntry> FolderReader::next()
{
    QDirIterator *it = iterator_of(m_listing);
    while (it && it->hasNext()) {
        it->next();
        const QFileInfo info = it->fileInfo();
        if (info.isDir()) {
            const bool link = info.isSymbolicLink() || info.isJunction();
            return FolderEntry{info.fileName(), link ? FolderEntry::Kind::LinkToFolder : FolderEntry::Kind::Folder};
        }
        if (info.isFile())
            return FolderEntry{info.fileName(), FolderEntry::Kind::File};
    }
    return std::nullopt;
}

} // namespace platform
