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
    m_bases.clear();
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
    if (!m_bases.isEmpty())
        m_bases.remove(first, last - first + 1);
}

void FileList::remove_sorted(const QList<int> &rows)
{
    QStringList kept;
    kept.reserve(m_paths.size() - rows.size());
    QStringList kept_bases;
    kept_bases.reserve(m_bases.isEmpty() ? 0 : kept.capacity());
    auto next_removed = rows.cbegin();
    for (int row = 0; row < m_paths.size(); ++row) {
        if (next_removed != rows.cend() && *next_removed == row) {
            m_path_set.remove(m_paths.at(row));
            ++next_removed;
        } else {
            kept.append(m_paths.at(row));
            if (!m_bases.isEmpty())
                kept_bases.append(m_bases.at(row));
        }
    }
    m_paths = std::move(kept);
    m_bases = std::move(kept_bases);
}

void FileList::reorder(const std::vector<int> &order)
{
    m_paths = list_order::reordered(m_paths, order);
    if (!m_bases.isEmpty())
        m_bases = list_order::reordered(m_bases, order);
}

qint64 modification_time_ns(const QString &path)
{
    // Straight from the file system, with its fractions of a second: QFileInfo's local-time
    // QDateTime costs a time zone conversion per file, which dominates a sort of many files.
    const std::optional<platform::EntryStatus> status = platform::file_status(path);
    return status ? status->modified_ns : 0;
}

namespace {

// A UTF-16 code unit's place in code point order: surrogates (D800..DFFF) sort above
// E000..FFFF in code point order, so they are lifted past it.
int code_point_rank(char16_t c)
{
    if (c >= 0xD800)
        return c >= 0xE000 ? c - 0x800 : c + 0x2000;
    return c;
}

// The value of a decimal digit of any script, or -1. A UTF-16 unit is looked at alone, so the
// digits above U+FFFF count as other characters.
int digit_value(QChar c)
{
    if (c.unicode() < 0x80)
        return c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1;
    return c.category() == QChar::Number_DecimalDigit ? c.digitValue() : -1;
}

// The indexes of the entries, sorted stably by less.
template <typename Less>
std::vector<int> stable_order(size_t size, Less &&less)
{
    std::vector<int> order(size);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), less);
    return order;
}

std::vector<QString> lower_base_names(const QStringList &list)
{
    std::vector<QString> keys;
    keys.reserve(size_t(list.size()));
    for (const QString &path : list)
        keys.push_back(paths::base_name(path).toLower());
    return keys;
}

} // namespace

int compare_code_points(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = a.at(i).unicode();
        const char16_t cb = b.at(i).unicode();
        if (ca != cb)
            return code_point_rank(ca) < code_point_rank(cb) ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compare_naturally(QStringView a, QStringView b)
{
    // Where a digit run meets another character it ranks as the digit '0': among ASCII text
    // that is where its own first digit would rank, and one place for the digits of every
    // script keeps the order transitive (a run of Arabic-Indic digits must not sort above a
    // letter that a run of Latin digits of greater value sorts below).
    const auto rank = [](QStringView text, qsizetype i) {
        return digit_value(text.at(i)) >= 0 ? int(u'0') : code_point_rank(text.at(i).unicode());
    };
    int zeros_order = 0;  // the first difference in leading zeros between runs of equal value
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit_value(a.at(i)) < 0 || digit_value(b.at(j)) < 0) {
            const int ra = rank(a, i);
            const int rb = rank(b, j);
            if (ra != rb)
                return ra < rb ? -1 : 1;
            ++i;
            ++j;
            continue;
        }
        // Two digit runs: by value, without converting them, so that no length overflows.
        qsizetype zeros_a = 0;
        qsizetype zeros_b = 0;
        while (i < a.size() && digit_value(a.at(i)) == 0) {
            ++zeros_a;
            ++i;
        }
        while (j < b.size() && digit_value(b.at(j)) == 0) {
            ++zeros_b;
            ++j;
        }
        qsizetype end_a = i;
        qsizetype end_b = j;
        while (end_a < a.size() && digit_value(a.at(end_a)) >= 0)
            ++end_a;
        while (end_b < b.size() && digit_value(b.at(end_b)) >= 0)
            ++end_b;
        if (end_a - i != end_b - j)
            return end_a - i < end_b - j ? -1 : 1;
        for (; i < end_a; ++i, ++j) {
            const int da = digit_value(a.at(i));
            const int db = digit_value(b.at(j));
            if (da != db)
                return da < db ? -1 : 1;
        }
        if (zeros_order == 0 && zeros_a != zeros_b)
            zeros_order = zeros_a < zeros_b ? -1 : 1;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return zeros_order != 0 ? zeros_order : compare_code_points(a, b);
}

namespace list_order {

std::vector<int> by_name(const QStringList &paths)
{
    const std::vector<QString> keys = lower_base_names(paths);
    return stable_order(keys.size(), [&keys](int x, int y) {
        return compare_code_points(keys[size_t(x)], keys[size_t(y)]) < 0;
    });
}

std::vector<int> naturally(const QStringList &paths)
{
    const std::vector<QString> keys = lower_base_names(paths);
    return stable_order(keys.size(), [&keys](int x, int y) {
        return compare_naturally(keys[size_t(x)], keys[size_t(y)]) < 0;
    });
}

std::vector<int> by_date(const QStringList &paths)
{
    // Reading the times is nearly all of the work and each file is independent: share it
    // between the processor's cores.
    std::vector<qint64> keys(size_t(paths.size()));
    const size_t n = keys.size();
    const size_t workers = n < 2000 ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    const size_t chunk = (n + workers - 1) / workers;
    const auto read_times = [&paths, &keys, n, chunk](size_t worker) {
        for (size_t i = worker * chunk; i < std::min(n, (worker + 1) * chunk); ++i)
            keys[i] = modification_time_ns(paths.at(qsizetype(i)));
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w)
        threads.emplace_back(read_times, w);
    read_times(0);
    for (std::thread &thread : threads)
        thread.join();
    return by_keys(keys);
}

std::vector<int> by_keys(const std::vector<qint64> &keys)
{
    return stable_order(keys.size(), [&keys](int x, int y) { return keys[size_t(x)] < keys[size_t(y)]; });
}

QStringList reordered(const QStringList &paths, const std::vector<int> &order)
{
    QStringList sorted;
    sorted.reserve(qsizetype(order.size()));
    for (int old_row : order)
        sorted.append(paths.at(old_row));
    return sorted;
}

} // namespace list_order

std::vector<int> FileList::name_order() const
{
    return list_order::by_name(m_paths);
}

std::vector<int> FileList::date_order() const
{
    return list_order::by_date(m_paths);
}

std::vector<int> FileList::natural_order() const
{
    return list_order::naturally(m_paths);
}

std::vector<int> FileList::order_by(const std::vector<qint64> &keys) const
{
    if (keys.size() != size_t(m_paths.size()))
        return {};
    return list_order::by_keys(keys);
}
