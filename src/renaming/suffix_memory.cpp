#include "renaming/suffix_memory.h"

#include "common/platform.h"

#include <QFileInfo>

namespace {

// Where the name's letter case does not tell files apart, "Photo_1.jpg" and "photo_1.jpg" are
// one name and must share one memory.
QString fold_case(const QString &text)
{
    return platform::names_fold_case() ? text.toCaseFolded() : text;
}

bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

QString SuffixMemory::key(const QString &directory, const QString &stem, const QString &extension)
{
    // A run to one name asks for the same key twice per file and file after file: comparing is
    // cheaper than building and resolving it again.
    if (m_last_key && directory == m_last_directory && stem == m_last_stem && extension == m_last_extension)
        return *m_last_key;
    m_last_directory = directory;
    m_last_stem = stem;
    m_last_extension = extension;
    m_last_key = build_key(directory, stem, extension);
    return *m_last_key;
}

QString SuffixMemory::build_key(const QString &directory, const QString &stem, const QString &extension)
{
    // Two spellings of one folder ("/a/b" and "/a/./b") must share a memory, or a name freed
    // under one spelling would stay skipped under the other.
    auto found = m_directory_keys.constFind(directory);
    if (found == m_directory_keys.cend()) {
        QString resolved = directory.isEmpty() ? QString() : QFileInfo(directory).canonicalFilePath();
        if (resolved.isEmpty())
            resolved = directory;
        found = m_directory_keys.insert(directory, fold_case(resolved));
    }
    // No part contains a NUL, so the joined key is unambiguous.
    return *found + QChar(0) + fold_case(stem) + QChar(0) + fold_case(extension);
}

qint64 SuffixMemory::first_candidate(const QString &directory, const QString &stem, const QString &extension)
{
    return m_first_candidates.value(key(directory, stem, extension), 1);
}

void SuffixMemory::searched_up_to(const QString &directory, const QString &stem, const QString &extension,
                                  qint64 c)
{
    m_first_candidates.insert(key(directory, stem, extension), c + 1);
}

void SuffixMemory::lower(const QString &directory, const QString &stem, const QString &extension,
                         QStringView digits)
{
    // c is written in decimal without leading zeros: "x_01" is no candidate of "x". A number too
    // long for 64 bits is beyond any search anyway.
    if (digits.isEmpty() || digits.front() == u'0' || digits.size() > 18)
        return;
    const auto found = m_first_candidates.find(key(directory, stem, extension));
    if (found == m_first_candidates.end())
        return;
    const qint64 c = digits.toLongLong();
    if (c < *found)
        *found = c;
}

void SuffixMemory::freed(const QString &directory, const QString &base_name)
{
    if (m_first_candidates.isEmpty())
        return;
    // A candidate is stem + "_" + c + extension, where the extension is empty or runs from the
    // name's last dot. Both readings are tried, as the freed name does not tell which it was.
    // The extension is cut out only for a name that has the form: every file of a run passes here.
    const auto try_digits_ending_at = [&](qsizetype end) {
        qsizetype begin = end;
        while (begin > 0 && is_ascii_digit(base_name.at(begin - 1)))
            --begin;
        if (begin == end || begin == 0 || base_name.at(begin - 1) != u'_')
            return;
        lower(directory, base_name.left(begin - 1), base_name.mid(end), QStringView(base_name).sliced(begin, end - begin));
    };
    try_digits_ending_at(base_name.size());
    const qsizetype dot = base_name.lastIndexOf(u'.');
    if (dot > 0)
        try_digits_ending_at(dot);
}
