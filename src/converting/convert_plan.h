#pragma once

#include <QSet>
#include <QString>

// What a conversion run would do with each file, worked out without writing anything: the name
// the new image would take and, for a file the run would refuse at once, why. Files are planned
// in list order, as the run converts them, so names taken earlier in the list count as taken.
// Only the file's first bytes are read: a file damaged further in passes here and fails in the
// run.
class ConversionPlanner
{
public:
    // With an output folder the new files are planned there, as output_folder::for_source() puts
    // them for each file's base; the folders it would make count as empty.
    ConversionPlanner(const QString &target_extension, bool keep_old, const QString &output_folder = {});

    struct Planned
    {
        QString new_path;  // empty when the run would not convert the file
        QString error;     // why not, in the words of the run's failure line
        // The file already is in the target format under the new name: the run leaves it as it
        // is, which is no failure.
        bool already_in_format = false;
    };
    Planned plan(const QString &source_path, const QString &base = {});

private:
    bool is_free(const QString &path) const;

    QString m_target;
    bool m_keep_old;
    QString m_output_folder;
    QSet<QString> m_claimed;  // new names planned so far
    QSet<QString> m_freed;    // sources planned to go
};
