#pragma once

#include "renaming/pattern_fields.h"

#include <QString>
#include <QStringView>

#include <memory>

// The pure part of renaming: how a typed number is read and how each rename mode turns a stem
// into a new stem. Lengths and positions count Unicode code points, so a name with an emoji or an
// accented letter is cut where a person counts, never between the halves of a surrogate pair.
namespace rename_rules {

// Reading of X and of the start number: white space around it is ignored; what remains must be
// an optional "+" or "-" and decimal digits, with single underscores allowed between two digits.
struct IntegerReading
{
    enum class Status { Ok, NotAnInteger, OutOfRange };

    Status status = Status::NotAnInteger;
    // For OutOfRange the nearest 64-bit value, which is all a cut of a stem can need.
    qint64 value = 0;

    bool is_integer() const { return status != Status::NotAnInteger; }
};
IntegerReading read_integer(QStringView text);

// Number of code points; a lone surrogate counts as one.
qsizetype code_point_count(QStringView text);

// How many leading code points X keeps of a stem of n code points: min(X, n) for X >= 0 and
// max(n + X, 0) for X < 0.
qint64 characters_kept(qint64 x, qsizetype n);

QString after_x_characters(const QString &stem, qint64 x);
QString before_x_characters(const QString &stem, qint64 x);
QString after_expression(const QString &stem, const QString &expression);
QString before_expression(const QString &stem, const QString &expression);
QString remove_expression(const QString &stem, const QString &expression);

// The decimal text of start + count. Never overflows: count is a number of files, and a
// non-negative start is added in unsigned arithmetic.
QString number_text(qint64 start, qint64 count);

// One run of "@" of the given length replaced by the number: padded on the left with zeros to
// the run's length, a minus sign staying in front and counting toward it; never cut.
QString replace_match(qsizetype run_length, const QString &number);

// The pattern with every maximal run of "@" replaced by replace_match.
QString ordered_name(const QString &pattern, const QString &number);

// A rename mode with its value read once for the whole run.
struct Rule
{
    QString mode;   // one of the rename_mode captions
    QString value;  // the expression or the pattern, as typed
    qint64 x = 0;   // for the two "X characters" modes
    qint64 start = 1;  // for "Ordered renaming"
    // The pattern's fields, read once by read_rule(); nothing for a pattern without any.
    std::shared_ptr<const pattern_fields::Pattern> pattern = nullptr;
};

// The new stem of a file whose stem is given, when count files have been renamed before it in
// this run; fields are what the file gives the pattern's fields. An unknown mode leaves the stem
// as it is.
QString new_stem(const Rule &rule, const QString &stem, qint64 count, const pattern_fields::FileFields &fields = {});

} // namespace rename_rules
