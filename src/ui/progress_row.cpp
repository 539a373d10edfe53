#include "ui/progress_row.h"

#include "common/time_left.h"
#include "look/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// As wide as the longest time it shows, whatever it shows now: the bar and the status keep their
// widths when an estimate appears, changes its length or goes.
class TimeLeftLabel : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        // "about 99:59:59 left": a run of more days than four is not worth the room.
        const qint64 longest_ms = ((99 * 60 + 59) * 60 + 59) * qint64(1000);
        int width = 0;
        for (const QString &text : {ProgressRow::time_left_text(longest_ms, 1, 2), ProgressRow::stopping_text()})
            width = qMax(width, metrics.horizontalAdvance(text));
        const QMargins margins = contentsMargins();
        return {width + margins.left() + margins.right() + 2 * qMax(0, indent()),
                qMax(QLabel::sizeHint().height(), metrics.height() + margins.top() + margins.bottom())};
    }

    QSize minimumSizeHint() const override { return sizeHint(); }
};

// Shows its text cut in the middle to the width it has now, where the numbering of a series rarely
// is: the row may still be hidden, and so narrow, when a run names its first file.
class StatusLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()),
                              foregroundRole());
    }
};

} // namespace

QString ProgressRow::stopping_text()
{
    return u"stopping…"_s;
}

ProgressRow::ProgressRow(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    bar = new QProgressBar(this);
    bar->setTextVisible(false);
    bar->setFixedHeight(14);
    style::name_control(bar, u"progress_bar"_s, u"Progress"_s);

    status = new StatusLabel(this);
    status->setMinimumWidth(80);
    // Its share of the row, never the length of the name it shows, sets its width: the bar would
    // shrink and grow from file to file.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status->setTextFormat(Qt::PlainText);
    style::name_control(status, u"progress_status"_s, u"Status"_s);

    time_left = new TimeLeftLabel(this);
    time_left->setTextFormat(Qt::PlainText);
    time_left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    time_left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);  // by Stop, whatever its length
    style::name_control(time_left, u"progress_time_left"_s, u"Time left"_s);

    btn_stop = style::outlined_button(u"Stop"_s, this, 60);
    style::name_control(btn_stop, u"btn_stop"_s, u"Stop"_s);
    style::set_access_key(btn_stop, u's');

    row->addWidget(bar, 2);
    row->addWidget(status, 3);
    row->addWidget(time_left);
    row->addWidget(btn_stop);
}

void ProgressRow::reset(int total)
{
    m_clock.start();
    bar->setRange(0, qMax(1, total));
    bar->setValue(0);
    status->setToolTip(QString());
    show_text(status, QString(), u"Status"_s);
    set_time_left(QString());
    btn_stop->setEnabled(true);
}

void ProgressRow::show_started(const QString &action, int number, int total, const QString &name)
{
    const QString text = u"%1 %2 of %3: %4"_s.arg(action).arg(number).arg(total).arg(name);
    status->setToolTip(text);
    show_text(status, text, u"Status"_s);
}

void ProgressRow::show_done(int done, int total)
{
    bar->setValue(done);
    set_time_left(time_left_text(m_clock.elapsed(), done, total));
}

void ProgressRow::show_stopping()
{
    btn_stop->setEnabled(false);
    set_time_left(stopping_text());
}

void ProgressRow::set_time_left(const QString &text)
{
    show_text(time_left, text, u"Time left"_s);
}

void ProgressRow::show_text(QLabel *label, const QString &text, const QString &what)
{
    label->setText(text);
    // A screen reader reads a label's name, and announces it as it changes (the name set here
    // tells it so): the name is what the label shows, the description what it is. An empty
    // label is named by what it is.
    label->setAccessibleName(text.isEmpty() ? what : text);
    label->setAccessibleDescription(text.isEmpty() ? QString() : what);
}

QString ProgressRow::time_left_text(qint64 elapsed_ms, int done, int total)
{
    return ::time_left_text(elapsed_ms, done, total);  // the command line's progress says the same
}
