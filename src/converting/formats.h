#pragma once

#include <QString>
#include <QStringList>

// The formats a conversion takes and makes, shared by the window and the command line.
namespace formats {

// Target extensions, in the order the format menu lists them.
inline QStringList targets()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("webp"),
            QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("tiff"), QStringLiteral("avif"),
            QStringLiteral("jxl")};
}

// Extensions (with their dot) of the files a conversion list takes; the content decides the
// decoder.
inline QStringList source_extensions()
{
    return {QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"), QStringLiteral(".webp"),
            QStringLiteral(".bmp"), QStringLiteral(".ico"),  QStringLiteral(".tiff"), QStringLiteral(".gif"),
            QStringLiteral(".heic"), QStringLiteral(".heif"), QStringLiteral(".hif"), QStringLiteral(".avif"),
            QStringLiteral(".jxl")};
}

} // namespace formats
