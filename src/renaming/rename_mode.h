#pragma once

#include <QString>
#include <QStringList>

// The rename modes, identified by their menu captions, in menu order.
namespace rename_mode {

inline const QString AFTER_X_CHARACTERS = QStringLiteral("After X characters");
inline const QString BEFORE_X_CHARACTERS = QStringLiteral("Before X characters");
inline const QString AFTER_EXPRESSION = QStringLiteral("After expression");
inline const QString BEFORE_EXPRESSION = QStringLiteral("Before expression");
inline const QString REMOVE_EXPRESSION = QStringLiteral("Remove expression only");
inline const QString ORDERED_RENAMING = QStringLiteral("Ordered renaming");
inline const QString REPLACE = QStringLiteral("Replace");
inline const QString CHANGE_CASE = QStringLiteral("Change case");

inline QStringList captions()
{
    return {AFTER_X_CHARACTERS, BEFORE_X_CHARACTERS, AFTER_EXPRESSION, BEFORE_EXPRESSION,
            REMOVE_EXPRESSION,  ORDERED_RENAMING,    REPLACE,          CHANGE_CASE};
}

// The letter cases of "Change case", by their menu captions, in menu order: the value of a
// request in that mode is one of them.
inline const QString LOWER_CASE = QStringLiteral("lower case");
inline const QString UPPER_CASE = QStringLiteral("UPPER CASE");
inline const QString TITLE_CASE = QStringLiteral("Title Case");
inline const QString SENTENCE_CASE = QStringLiteral("Sentence case");

inline QStringList letter_cases()
{
    return {LOWER_CASE, UPPER_CASE, TITLE_CASE, SENTENCE_CASE};
}

} // namespace rename_mode
