#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// The files a run takes, in list order: full paths, each at most once (exact text). The window's
// list (FileListModel) and the command line take files by the same rules through this. The
// optional extension filter holds lower-cased extensions with their leading dot; an empty filter
// accepts every regular file.
class FileList
{
public:
    explicit FileList(const QStringList &allowed_extensions = {});

    const QStringList &allowed_extensions() const { return m_allowed_extensions; }

    // Whether a path names an existing regular file (links followed) that passes the filter.
    bool is_valid_file(const QString &path) const;
    // Whether the filter takes the name of path, wherever it is, without looking at the disk.
    bool takes_name(const QString &path) const;
    // Appends a path unless it is listed already or is not a valid file. Returns whether it was
    // added; about_to_add runs right before it is, as a model announces its new row. base is the
    // folder the file was found under (a dropped or named folder), empty for a file given itself.
    template <typename Hook>
    bool add(const QString &path, Hook &&about_to_add, const QString &base = {})
    {
        if (contains(path) || !is_valid_file(path))
            return false;
        append(path, about_to_add, base);
        return true;
    }
    bool add(const QString &path)
    {
        return add(path, [] {});
    }
    // As add(), for a path the caller has just seen to be a regular file (links followed), so
    // that a long list costs one look at each file, not two; only the filter is applied.
    bool add_seen_file(const QString &path, const QString &base = {})
    {
        if (path.isEmpty() || contains(path) || !takes_name(path))
            return false;
        append(path, [] {}, base);
        return true;
    }
    void clear();
    // Puts paths in the place of the listed ones, one for one. False, changing nothing, unless
    // paths holds one path per entry and none twice.
    bool replace_paths(const QStringList &paths);

    const QStringList &paths() const { return m_paths; }
    // The folder each entry was found under, by index as paths(); empty for entries given
    // themselves. An entry keeps its base through every reorder and removal.
    QStringList bases() const { return m_bases.isEmpty() ? QStringList(m_paths.size()) : m_bases; }
    qsizetype size() const { return m_paths.size(); }
    bool isEmpty() const { return m_paths.isEmpty(); }
    bool contains(const QString &path) const { return m_path_set.contains(path); }

    // Moves the entry at from to index to; the entries in between shift by one towards from.
    void move(int from, int to)
    {
        m_paths.move(from, to);
        if (!m_bases.isEmpty())
            m_bases.move(from, to);
    }
    // Takes the entries first to last out of the list.
    void remove_range(int first, int last);
    // Takes the entries at rows out of the list; rows are ascending, without repeats, in range.
    void remove_sorted(const QList<int> &rows);
    // Reorders the list so that entry i becomes old entry order[i].
    void reorder(const std::vector<int> &order);

    // The orders of "Sort Name" and "Sort Date", as for reorder(): ascending by lower-cased base
    // name, compared code point by code point, and by modification time (0 for a file that is
    // gone); both stable.
    std::vector<int> name_order() const;
    std::vector<int> date_order() const;
    // The order of "Sort Naturally": as name_order(), but with runs of digits compared by their
    // value (see compare_naturally); stable.
    std::vector<int> natural_order() const;
    // Ascending by keys, one per entry, as for reorder(); stable. Empty unless there is one key
    // per entry. "Sort by Date Taken" gets its keys from outside the list.
    std::vector<int> order_by(const std::vector<qint64> &keys) const;

private:
    template <typename Hook>
    void append(const QString &path, Hook &&about_to_add, const QString &base)
    {
        about_to_add();
        if (!base.isEmpty() || !m_bases.isEmpty()) {
            m_bases.resize(m_paths.size());  // the entries before the first base have none
            m_bases.append(base);
        }
        m_paths.append(path);
        m_path_set.insert(path);
    }

    QStringList m_allowed_extensions;
    QStringList m_paths;
    QSet<QString> m_path_set;
    QStringList m_bases;  // parallel to m_paths, or empty while no entry has a base
};

// Last modification time in nanoseconds since the epoch (links followed), 0 for a missing file.
qint64 modification_time_ns(const QString &path);

// Compares two texts code point by code point (UTF-16 code unit order differs for characters
// above U+FFFF versus U+E000..U+FFFF).
int compare_code_points(QStringView a, QStringView b);

// Compares two texts as compare_code_points does, except that a run of decimal digits (of any
// script) counts as one number and runs compare by value, however long: "file2" comes before
// "file10". Digit runs rank among the other characters where the digits 0 to 9 stand. Equal
// otherwise, the text whose first differing run has fewer leading zeros comes first ("7"
// before "07" before "007"), and last the code points decide, so only equal texts compare equal.
int compare_naturally(QStringView a, QStringView b);

// The orders of FileList (name_order, date_order, natural_order, order_by) for any paths, for a
// list that is not a FileList (the command line's files once listed).
namespace list_order {
std::vector<int> by_name(const QStringList &paths);
std::vector<int> by_date(const QStringList &paths);
std::vector<int> naturally(const QStringList &paths);
std::vector<int> by_keys(const std::vector<qint64> &keys);
// paths in order, as FileList::reorder puts them.
QStringList reordered(const QStringList &paths, const std::vector<int> &order);
} // namespace list_order
