#pragma once

#include <QString>
#include <QStringList>

// The six rename modes, identified by their menu captions, in menu order.
namespace rename_mode {

inline const QString AFTER_X_CHARACTERS = QStringLiteral("After X characters");
inline const QString BEFORE_X_CHARACTERS = QStringLiteral("Before X characters");
inline const QString AFTER_EXPRESSION = QStringLiteral("After expression");
inline const QString BEFORE_EXPRESSION = QStringLiteral("Before expression");
inline const QString REMOVE_EXPRESSION = QStringLiteral("Remove expression only");
inline const QString ORDERED_RENAMING = QStringLiteral("Ordered renaming");

inline QStringList captions()
{
    return {AFTER_X_CHARACTERS, BEFORE_X_CHARACTERS, AFTER_EXPRESSION,
            BEFORE_EXPRESSION,  REMOVE_EXPRESSION,   ORDERED_RENAMING};
}

} // namespace rename_mode
