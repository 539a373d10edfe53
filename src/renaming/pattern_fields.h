#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

// Fields in the pattern of "Ordered renaming": {name}, {folder}, {taken}, {taken:FORMAT},
// {modified} and {modified:FORMAT}, each replaced per file. Everything else is pattern text as
// before, runs of "@" included; "{{" and "}}" write a brace, and text in braces that is not a
// field stays as it is written. Pure: the values come in as FileFields.
namespace pattern_fields {

// What a file gives the fields. The dates are wall-clock times as the file or the camera wrote
// them (see photo_dates); an invalid one has not been read, as the pattern does not use it.
struct FileFields
{
    QString folder;      // the name of the folder the file is in
    QDateTime taken;     // when the photo was taken, or its modification time where it does not say
    QDateTime modified;  // the file's modification time
};

// The format a date field without one uses.
inline const QString DEFAULT_DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

class Pattern
{
public:
    enum class Field { Name, Folder, Taken, Modified };

    // Nothing when the pattern holds neither a field nor a doubled brace: such a pattern means
    // what it always meant, and rename_rules::ordered_name builds it.
    static std::shared_ptr<const Pattern> parse(const QString &pattern);

    bool uses(Field field) const;
    // Whether a file's dates must be read before its name can be built.
    bool uses_dates() const { return uses(Field::Taken) || uses(Field::Modified); }

    // The stem for a file whose current stem is given, with its number's text in every run of "@".
    QString build(const QString &stem, const QString &number, const FileFields &fields) const;
    // The same with every run of "@" a NUL (rename_rules::without_numbers), for telling names apart.
    QString build_without_numbers(const QString &stem, const FileFields &fields) const;

private:
    struct Part
    {
        bool is_field = false;
        Field field = Field::Name;
        QString text;  // pattern text (where "@" runs are numbers), or a date field's format
    };
    QList<Part> m_parts;

    template <typename Text>
    QString assemble(const QString &stem, const FileFields &fields, const Text &text_of) const;
};

} // namespace pattern_fields
