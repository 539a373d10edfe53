#pragma once

#include <QString>

// Where a run with an output folder (ConvertOptions::output_folder) puts its new files: the tree
// below the folder a file was found under is rebuilt inside the output folder, and nothing ever
// lands outside it.
namespace output_folder {

// The folder for the new file of source_path: the source's own folder without an output folder;
// otherwise the output folder, with the folders between base and the source's folder below it
// (a dropped ~/Photos holding a/b.jpg, into ~/Out: ~/Out/a). A base that is empty, does not hold
// the source, or is the source's own folder puts the file directly into the output folder. Paths
// are compared as written, made absolute and with their "." and ".." steps resolved; the disk is
// not asked. A relative output folder gives a relative folder, as the source does.
QString for_source(const QString &source_path, const QString &output_folder, const QString &base = {});

// Why no file can go into output_folder (an empty one is no output folder and has none): it is
// gone, as a drive taken out leaves it, or it is no folder. Empty when files may be tried.
QString problem(const QString &output_folder);

// Makes folder, which for_source() gave below output_folder, with the folders above it that are
// missing, but never the output folder itself: a folder on a drive taken out would otherwise be
// made on the disk below it. Returns why that failed, or an empty string.
QString make(const QString &folder, const QString &output_folder);

} // namespace output_folder
