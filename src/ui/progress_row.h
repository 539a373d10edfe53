#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// What a tab shows in place of its buttons while its run lasts: a bar, the file most recently
// started, the time left once it can be estimated, and "Stop".
class ProgressRow : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressRow(QWidget *parent = nullptr);

    QProgressBar *bar = nullptr;
    QLabel *status = nullptr;     // "Converting 12 of 40: photo.jpg"
    QLabel *time_left = nullptr;  // "about 0:35 left"
    QPushButton *btn_stop = nullptr;

    // A new run of total files, begun now.
    void reset(int total);
    void show_started(const QString &action, int number, int total, const QString &name);
    void show_done(int done, int total);
    void show_stopping();

    // "about 0:35 left", "about 1:02:03 left"; empty when nothing is done yet or too little time
    // has passed to tell.
    static QString time_left_text(qint64 elapsed_ms, int done, int total);
    // In the time left's place once Stop is pressed.
    static QString stopping_text();

private:
    void set_time_left(const QString &text);
    static void show_text(QLabel *label, const QString &text, const QString &what);

    QElapsedTimer m_clock;
};
