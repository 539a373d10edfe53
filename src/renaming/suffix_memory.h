#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Where the search for a free name "stem_c.ext" may start, per folder, stem and extension.
// Probing c = 1, 2, 3, ... afresh for every file makes renaming n files to one name cost n²/2
// look-ups; remembering where the last search ended keeps it to a probe or two per file. The
// memory follows the run's own renames: a rename that frees a name of the form "stem_c.ext" lowers
// the start again, so for a folder nothing else changes the first free c is still the one found.
class SuffixMemory
{
public:
    // The first c worth probing; every c from 1 up to it is known to be taken.
    qint64 first_candidate(const QString &directory, const QString &stem, const QString &extension);

    // The search for stem and extension probed every c from first_candidate up to c, and a file
    // now holds "stem_c.ext".
    void searched_up_to(const QString &directory, const QString &stem, const QString &extension, qint64 c);

    // A file moved away from directory/base_name, so that name is free again.
    void freed(const QString &directory, const QString &base_name);

private:
    QString key(const QString &directory, const QString &stem, const QString &extension);
    QString build_key(const QString &directory, const QString &stem, const QString &extension);
    void lower(const QString &directory, const QString &stem, const QString &extension, QStringView digits);

    QHash<QString, QString> m_directory_keys;  // folder as written -> the folder it resolves to
    QHash<QString, qint64> m_first_candidates;
    QString m_last_directory;  // the parts of the last key asked for
    QString m_last_stem;
    QString m_last_extension;
    std::optional<QString> m_last_key;
};
