#include "ui/progress_row.h"

#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace {

// Below this the rate of the first files says little about the rest.
constexpr qint64 MIN_ESTIMATE_MS = 1000;

} // namespace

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

    status = new QLabel(this);
    status->setMinimumWidth(80);
    status->setTextFormat(Qt::PlainText);
    style::name_control(status, u"progress_status"_s, u"Status"_s);

    time_left = new QLabel(this);
    time_left->setTextFormat(Qt::PlainText);
    style::name_control(time_left, u"progress_time_left"_s, u"Time left"_s);

    btn_stop = style::outlined_button(u"Stop"_s, this, 60);
    style::name_control(btn_stop, u"btn_stop"_s, u"Stop"_s);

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
    status->clear();
    time_left->clear();
    btn_stop->setEnabled(true);
}

void ProgressRow::show_started(const QString &action, int number, int total, const QString &name)
{
    // Long names are cut in the middle, where the numbering of a series rarely is.
    const QString text = u"%1 %2 of %3: %4"_s.arg(action).arg(number).arg(total).arg(name);
    status->setText(status->fontMetrics().elidedText(text, Qt::ElideMiddle, qMax(80, status->width())));
    status->setToolTip(text);
    status->setAccessibleDescription(text);
}

void ProgressRow::show_done(int done, int total)
{
    bar->setValue(done);
    time_left->setText(time_left_text(m_clock.elapsed(), done, total));
}

void ProgressRow::show_stopping()
{
    btn_stop->setEnabled(false);
    time_left->setText(u"stopping…"_s);
}

QString ProgressRow::time_left_text(qint64 elapsed_ms, int done, int total)
{
    if (done <= 0 || done >= total || elapsed_ms < MIN_ESTIMATE_MS)
        return QString();
    const qint64 seconds = (elapsed_ms * (total - done) / done + 999) / 1000;
    const qint64 hours = seconds / 3600;
    const QString clock = hours > 0
        ? u"%1:%2:%3"_s.arg(hours).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'))
        : u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return u"about %1 left"_s.arg(clock);
}
