#include "file_list/file_list.h"

#include "common/paths.h"
#include "common/platform.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <thread>

FileList::FileList(const QStringList &allowed_extensions)
{
    for (const QString &extension : allowed_extensions)
        m_allowed_extensions.append(extension.toLower());
}

bool FileList::is_valid_file(const QString &path) const
{
    if (path.isEmpty())
        return false;
    // The name is checked before the disk: a folder of mixed files then costs no look-up for
    // the files the filter refuses anyway.
    return takes_name(path) && QFileInfo(path).isFile();
}

bool FileList::takes_name(const QString &path) const
{
    if (m_allowed_extensions.isEmpty())
        return true;
    const QString extension = paths::split_extension(paths::base_name(path)).extension.toLower();
    return m_allowed_extensions.contains(extension);
}

void FileList::clear()
{
    m_paths.clear();
    m_path_set.clear();
}

bool FileList::replace_paths(const QStringList &paths)
{
    if (paths.size() != m_paths.size())
        return false;
    QSet<QString> path_set(paths.cbegin(), paths.cend());
    if (path_set.size() != paths.size())
        return false;
    m_paths = paths;
    m_path_set = std::move(path_set);
    return true;
}

void FileList::remove_range(int first, int last)
{
    for (int row = first; row <= last; ++row)
        m_path_set.remove(m_paths.at(row));
    m_paths.remove(first, last - first + 1);
}

void FileList::remove_sorted(const QList<int> &rows)
{
    QStringList kept;
    kept.reserve(m_paths.size() - rows.size());
    auto next_removed = rows.cbegin();
    for (int row = 0; row < m_paths.size(); ++row) {
        if (next_removed != rows.cend() && *next_removed == row) {
            m_path_set.remove(m_paths.at(row));
            ++next_removed;
        } else {
            kept.append(m_paths.at(row));
        }
    }
    m_paths = std::move(kept);
}

void FileList::reorder(const std::vector<int> &order)
{
    QStringList sorted;
    sorted.reserve(m_paths.size());
    for (int old_row : order)
        sorted.append(m_paths.at(old_row));
    m_paths = std::move(sorted);
}

qint64 modification_time_ns(const QString &path)
{
    // Straight from the file system, with its fractions of a second: QFileInfo's local-time
    // QDateTime costs a time zone conversion per file, which dominates a sort of many files.
    const std::optional<platform::EntryStatus> status = platform::file_status(path);
    return status ? status->modified_ns : 0;
}

int compare_code_points(QStringView a, QStringView b)
{
    // Surrogates (D800..DFFF) sort above E000..FFFF in code point order: lift them past it.
    const auto fix = [](char16_t c) -> int {
        if (c >= 0xD800)
            return c >= 0xE000 ? c - 0x800 : c + 0x2000;
        return c;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(i).unicode();
        if (ca != cb)
            return fix(ca) < fix(cb) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::vector<int> FileList::name_order() const
{
    std::vector<QString> keys;
    keys.reserve(size_t(m_paths.size()));
    for (const QString &path : m_paths)
        keys.push_back(paths::base_name(path).toLower());
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int x, int y) {
        return compare_code_points(keys[size_t(x)], keys[size_t(y)]) < 0;
    });
    return order;
}

std::vector<int> FileList::date_order() const
{
    // Reading the times is nearly all of the work and each file is independent: share it
    // between the processor's cores.
    std::vector<qint64> keys(size_t(m_paths.size()));
    const size_t n = keys.size();
    const size_t workers = n < 2000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t chunk = (n + workers - 1) / workers;
    const auto read_times = [this, &keys, n, chunk](size_t worker) {
        for (size_t i = worker * chunk; i < std::min(n, (worker + 1) * chunk); ++i)
            keys[i] = modification_time_ns(m_paths.at(qsizetype(i)));
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back(read_times, w);
    read_times(0);
    for (std::thread &thread : threads)
        thread.join();
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](int x, int y) { return keys[size_t(x)] < keys[size_t(y)]; });
    return order;
}
