#include "renaming/rename_job.h"
#include "renaming/journal_file.h"
#include "renaming/journal_lines.h"
#include "renaming/rename_journal.h"
#include "renaming/rename_mode.h"

#include "killed_rename.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Runs a job to its end and returns its outcome.
RunOutcome finish(BatchJob &job)
{
    QSignalSpy finished(&job, &BatchJob::finished);
    job.start();
    if (!finished.wait(120000))
        qFatal("the job did not finish");
    return finished.at(0).at(0).value<RunOutcome>();
}

// A folder of named files and a state folder for the journals, both fresh.
struct Fixture
{
    QTemporaryDir root;
    QString files;
    QString state;
    QStringList names;

    explicit Fixture(int count = 4)
        : files(root.filePath(u"files"_s))
        , state(root.filePath(u"state"_s))
    {
        QDir().mkpath(files);
        QDir().mkpath(state);
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        names = make_named_files(files, count);
    }

    QStringList paths() const
    {
        QStringList all;
        for (const QString &name : names)
            all.append(files + u'/' + name);
        return all;
    }

    QString journal_folder() const { return state + u"/ambrel"_s; }

    RunOutcome rename(const QString &pattern)
    {
        RenameJob job({paths(), rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
        return finish(job);
    }
};

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The line of the journal that starts with prefix, from its start to its line break.
std::pair<qsizetype, qsizetype> line_span(const QByteArray &text, const QByteArray &prefix)
{
    const qsizetype start = text.startsWith(prefix) ? 0 : text.indexOf('\n' + prefix) + 1;
    if (start <= 0 && !text.startsWith(prefix))
        qFatal("no line %s", prefix.constData());
    return {start, text.indexOf('\n', start) + 1};
}

} // namespace

class TestRenameJournal : public QObject
{
    Q_OBJECT

private slots:
    void escaping_round_trip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"photo.jpg"_s;
        QTest::newRow("tab, line breaks, backslash") << u"a\tb\nc\rd\\e\\t"_s;
        QTest::newRow("controls") << u"\x01\x1f\x7f"_s;
        QTest::newRow("emoji and accents") << u"été 🐈.jpg"_s;
        QTest::newRow("lone surrogates") << QString(QChar(0xd800)) + u"x"_s + QChar(0xdc00);
        QTest::newRow("looks escaped") << u"\\x41 \\u0041"_s;
        QTest::newRow("empty") << QString();
    }

    // Every name comes back exactly, and its escaped form holds no tab or line break.
    void escaping_round_trip()
    {
        QFETCH(QString, text);
        const QByteArray written = rename_journal::escaped(text);
        QVERIFY(!written.contains('\t') && !written.contains('\n') && !written.contains('\r'));
        QCOMPARE(rename_journal::unescaped(written), std::optional<QString>(text));
    }

    void unescaping_refuses_what_was_never_written_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("unknown escape") << QByteArray("a\\qb");
        QTest::newRow("backslash at the end") << QByteArray("ab\\");
        QTest::newRow("short hex") << QByteArray("a\\x4");
        QTest::newRow("escaped letter as surrogate") << QByteArray("\\u0041");
        QTest::newRow("raw tab") << QByteArray("a\tb");
        QTest::newRow("invalid UTF-8") << QByteArray("a\xff");
    }

    void unescaping_refuses_what_was_never_written()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(rename_journal::unescaped(text), std::nullopt);
    }

    // The journal of a finished run reads back as the job's own records, the numbered names of a
    // taken name included, and Undo from it in another job gives every name back, once.
    void finished_run_reads_back_and_is_undone_once()
    {
        Fixture fixture(5);
        QFile taken(fixture.files + u"/Photo.jpg"_s);
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("someone else's");
        taken.close();
        RenameJob job({fixture.paths(), rename_mode::ORDERED_RENAMING, u"Photo"_s, u"1"_s});
        QCOMPARE(finish(job).message, u"Renamed 5 files."_s);

        const QString journal = rename_journal::undoable_run();
        QCOMPARE(journal, job.journal_path());
        const rename_journal::Reading reading = rename_journal::read(journal, read_all(journal));
        QCOMPARE(reading.problem, QString());
        QCOMPARE(reading.state, rename_journal::Reading::State::Finished);
        QCOMPARE(reading.records.size(), job.records().size());
        for (qsizetype i = 0; i < reading.records.size(); ++i) {
            QCOMPARE(reading.records.at(i).from, job.records().at(i).from);
            QCOMPARE(reading.records.at(i).to, job.records().at(i).to);
            QCOMPARE(reading.records.at(i).snapshot, job.records().at(i).snapshot);
        }

        UndoJob undo(journal, {});
        QCOMPARE(finish(undo).message, u"Undid 5 renames."_s);
        QCOMPARE(QDir(fixture.files).entryList(QDir::Files).size(), 6);
        QCOMPARE(read_all(fixture.files + u"/Photo.jpg"_s), QByteArray("someone else's"));
        QCOMPARE(rename_journal::undoable_run(), QString());
    }

    void damaged_journals_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("given_back");
        QTest::newRow("a name changed") << u"change"_s << true << 0;
        QTest::newRow("a line removed") << u"remove"_s << true << 0;
        QTest::newRow("two lines swapped") << u"swap"_s << true << 0;
        QTest::newRow("a line added") << u"add"_s << true << 0;
        QTest::newRow("the head changed") << u"head"_s << true << 0;
        // What a crash leaves: the lines before the cut are followed, each checked on the disk.
        QTest::newRow("last line cut in half") << u"cut"_s << false << 3;
        QTest::newRow("zero bytes at the end") << u"zeros"_s << false << 3;
        QTest::newRow("cut in the head") << u"cut head"_s << false << 0;
    }

    // A journal changed by hand or damaged is refused with a message, and nothing moves; one cut
    // off by a crash still gives back what its intact lines name.
    void damaged_journals()
    {
        QFETCH(QString, damage);
        QFETCH(bool, refused);
        QFETCH(int, given_back);
        Fixture fixture(4);
        QCOMPARE(fixture.rename(u"N-@"_s).message, u"Renamed 4 files."_s);
        const QString journal = rename_journal::journals(fixture.journal_folder()).last();
        QByteArray text = read_all(journal);
        // Without its end, as a run killed after its fourth record was on the disk.
        text.truncate(line_span(text, "end\t").first);
        const auto [last, last_end] = line_span(text, "rename\t3\t");
        if (damage == u"change") {
            text.replace("DSC00001.jpg", "DSC00009.jpg");
        } else if (damage == u"remove") {
            const auto [start, end] = line_span(text, "rename\t1\t");
            text.remove(start, end - start);
        } else if (damage == u"swap") {
            const auto [first, first_end] = line_span(text, "rename\t1\t");
            const auto [second, second_end] = line_span(text, "rename\t2\t");
            const QByteArray one = text.mid(first, first_end - first);
            const QByteArray two = text.mid(second, second_end - second);
            text = text.left(first) + two + one + text.mid(second_end);
        } else if (damage == u"add") {
            text += "rename\t9\t0\ta\tb\t1\t2\t3\t4\t00000000\n";
        } else if (damage == u"head") {
            text.replace("ambrel rename journal\t1", "ambrel rename journal\t2");
        } else if (damage == u"cut") {
            text.truncate(last + (last_end - last) / 2);
        } else if (damage == u"zeros") {
            text = text.left(last) + QByteArray(last_end - last, '\0');
        } else if (damage == u"cut head") {
            text.truncate(10);
        }
        write_all(journal, text);

        const QString offered = rename_journal::undoable_run();
        QCOMPARE(offered.isEmpty(), !refused && given_back == 0);
        const RunOutcome outcome = rename_journal::undo_journal(journal);
        if (refused) {
            QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
            QVERIFY2(outcome.message.startsWith(u"Undo Rename does not follow the journal of the last rename run: "_s),
                     qPrintable(outcome.message));
            QVERIFY2(outcome.message.contains(QDir::toNativeSeparators(journal)), qPrintable(outcome.message));
            QVERIFY2(outcome.message.endsWith(u"Nothing was renamed back."_s), qPrintable(outcome.message));
            QCOMPARE(read_all(journal), text);  // left for a person to look at
        } else if (given_back == 0) {
            QCOMPARE(outcome.message, u"The last rename run renamed no files."_s);
        } else {
            // The fourth rename has no whole record: it stays, and only a person reading the
            // journal can tell where that file came from.
            QCOMPARE(outcome.message, u"The rename run did not reach its end. Undid %1 renames."_s.arg(given_back));
        }
        const QStringList present = QDir(fixture.files).entryList(QDir::Files, QDir::Name);
        QCOMPARE(present.filter(u"DSC"_s).size(), given_back);
        QCOMPARE(present.size(), 4);
        if (!refused && given_back > 0)
            QCOMPARE(rename_journal::undoable_run(), QString());  // noted as undone, after the cut
    }

    // A journal that cannot be written stops the run before the first rename that it could not
    // record, with the reason; every rename made has its record, and Undo gives them all back.
    void unwritable_journal_stops_the_run_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("some_renamed");
        QTest::newRow("the folder is a file") << u"file"_s << false;
        QTest::newRow("read-only folder") << u"read-only"_s << false;
        QTest::newRow("full disk at the start") << u"no room"_s << false;
        QTest::newRow("full disk during the run") << u"room for a few"_s << true;
    }

    void unwritable_journal_stops_the_run()
    {
        QFETCH(QString, how);
        QFETCH(bool, some_renamed);
        Fixture fixture(2000);
        if (how == u"file") {
            write_all(fixture.journal_folder(), "not a folder");
        } else if (how == u"read-only") {
#ifdef Q_OS_UNIX
            if (::geteuid() == 0)
                QSKIP("file permissions do not stop root from writing");
#endif
            QVERIFY(QFile::setPermissions(fixture.state, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
#ifdef Q_OS_UNIX
        // A file size limit acts out a full disk, for root too: the system refuses the write.
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (how == u"no room" || how == u"room for a few") {
            struct rlimit limited = before;
            limited.rlim_cur = how == u"no room" ? 0 : 4096;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        }
#else
        if (how == u"no room" || how == u"room for a few")
            QSKIP("acted out with a file size limit on Unix only");
#endif
        RenameJob job({fixture.paths(), rename_mode::ORDERED_RENAMING, u"IMG-@@@@@"_s, u"1"_s});
        const RunOutcome outcome = finish(job);
#ifdef Q_OS_UNIX
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);
#endif
        QFile::setPermissions(fixture.state, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
        if (how == u"file" || how == u"read-only") {
            QVERIFY2(outcome.message.startsWith(u"An error occurred: cannot write the journal that lets Undo Rename "
                                                "work after a restart: "_s),
                     qPrintable(outcome.message));
            QVERIFY2(outcome.message.endsWith(u"Nothing was renamed."_s), qPrintable(outcome.message));
        } else {
            QVERIFY2(outcome.message.contains(u"its record cannot be written to the journal"_s), qPrintable(outcome.message));
        }
        const int renamed = int(QDir(fixture.files).entryList({u"IMG-*"_s}, QDir::Files).size());
        QCOMPARE(renamed, int(job.records().size()));
        QCOMPARE(renamed > 0, some_renamed);
        QVERIFY(renamed < 2000);
        if (!some_renamed) {
            QVERIFY(names_not_back(fixture.files, fixture.names).isEmpty());
            return;
        }
        const QString journal = rename_journal::undoable_run();
        QVERIFY(!journal.isEmpty());
        const RunOutcome undone = rename_journal::undo_journal(journal);
        QVERIFY2(undone.message.contains(u"Undid %1 renames."_s.arg(renamed)), qPrintable(undone.message));
        QCOMPARE(names_not_back(fixture.files, fixture.names), QStringList());
    }

    // The last ten runs keep their journals; the newest is the last run.
    void old_journals_are_removed()
    {
        Fixture fixture(1);
        QString last;
        for (int run = 0; run < rename_journal::KEPT_RUNS + 3; ++run) {
            RenameJob job({fixture.paths(), rename_mode::ORDERED_RENAMING, u"run-%1"_s.arg(run), u"1"_s});
            QCOMPARE(finish(job).message, u"Renamed 1 files."_s);
            fixture.names = QStringList{u"run-%1.jpg"_s.arg(run)};
            last = job.journal_path();
        }
        const QStringList kept = rename_journal::journals(fixture.journal_folder());
        QCOMPARE(kept.size(), rename_journal::KEPT_RUNS);
        QCOMPARE(kept.last(), last);
        QVERIFY(read_all(kept.first()).contains("\trun-3\t"));
        QCOMPARE(rename_journal::undoable_run(), last);
    }

    // A run in progress elsewhere holds its journal: Undo neither offers nor takes it back.
    void journal_in_use_is_left_alone()
    {
        Fixture fixture(2);
        QCOMPARE(fixture.rename(u"N-@"_s).message, u"Renamed 2 files."_s);
        const QString journal = rename_journal::undoable_run();
        QVERIFY(!journal.isEmpty());
        rename_journal::JournalFile held;
        bool busy = false;
        QString error;
        QVERIFY(held.open(journal, busy, error));
        QCOMPARE(rename_journal::undoable_run(), QString());
        const RunOutcome outcome = rename_journal::undo_journal(journal);
        QVERIFY2(outcome.message.contains(u"still going on"_s), qPrintable(outcome.message));
        held.close();
        QCOMPARE(rename_journal::undoable_run(), journal);

        // Someone only reading it (a window looking which run Undo would take) is no run: it
        // neither hides the run from other readers nor makes Undo refuse it.
        rename_journal::JournalFile reader;
        QVERIFY(reader.open(journal, busy, error, rename_journal::JournalFile::Access::Read));
        const rename_journal::UndoHistory history = rename_journal::undo_history(fixture.journal_folder(), true);
        QCOMPARE(history.busy, 0);
        QCOMPARE(history.runs.size(), 1);
        QTimer::singleShot(100, [&reader] { reader.close(); });
        QString said;
        std::thread undo([&] { said = rename_journal::undo_journal(journal).message; });
        QTRY_VERIFY(!QFile::exists(fixture.files + u"/N-1.jpg"_s));
        undo.join();
        QCOMPARE(said, u"Undid 2 renames."_s);
    }

    // Undo goes back run by run, as an editor's undo does: a run that renamed nothing, a run
    // held by another program and a partial Undo neither hide nor use up the runs before them.
    void undo_goes_back_run_by_run()
    {
        Fixture fixture(3);
        const QStringList first_names = fixture.names;
        QCOMPARE(fixture.rename(u"R-@"_s).message, u"Renamed 3 files."_s);
        const QString first = rename_journal::undoable_run();
        fixture.names = {u"R-1.jpg"_s, u"R-2.jpg"_s, u"R-3.jpg"_s};

        // A run that renames nothing comes between, and leaves no journal to follow.
        RenameJob nothing({fixture.paths(), rename_mode::REMOVE_EXPRESSION, u"zzz"_s, QString()});
        finish(nothing);
        QCOMPARE(rename_journal::undoable_run(), first);

        QCOMPARE(fixture.rename(u"S-@"_s).message, u"Renamed 3 files."_s);
        const QString second = rename_journal::undoable_run();
        QVERIFY(second != first);
        rename_journal::UndoHistory history = rename_journal::undo_history(fixture.journal_folder(), false);
        QCOMPARE(history.runs.size(), 2);
        QCOMPARE(history.runs.at(0).path, second);
        QCOMPARE(history.runs.at(1).path, first);
        QVERIFY(history.runs.at(0).ready);
        QVERIFY(!history.runs.at(1).ready);  // its files have the second run's names
        QCOMPARE(history.runs.at(0).files, qsizetype(3));
        QCOMPARE(history.runs.at(0).folders, QStringList{fixture.files});

        // Another program takes an old name: Undo gives back the rest and says why one stays.
        write_all(fixture.files + u"/R-2.jpg"_s, "newcomer");
        RunOutcome outcome = rename_journal::undo_journal(second);
        QCOMPARE(outcome.message, u"Undid 2 renames. Left 1 file as it is: S-2.jpg (its old name \"R-2.jpg\" is taken)"_s);
        // While the name is taken that run cannot go on; the one before it is reachable.
        QCOMPARE(rename_journal::undoable_run(), first);
        QVERIFY(QFile::remove(fixture.files + u"/R-2.jpg"_s));
        history = rename_journal::undo_history(fixture.journal_folder(), true);
        QCOMPARE(history.runs.size(), 1);
        QCOMPARE(history.runs.first().path, second);
        QCOMPARE(history.runs.first().files, qsizetype(1));
        QCOMPARE(rename_journal::undo_journal(second).message, u"Undid 1 rename."_s);
        QCOMPARE(rename_journal::undoable_run(), first);
        QCOMPARE(rename_journal::undo_journal(first).message, u"Undid 3 renames."_s);
        QCOMPARE(rename_journal::undoable_run(), QString());
        QCOMPARE(names_not_back(fixture.files, first_names), QStringList());
    }

    // A run going on in another program is passed over, with a word, and its journal is never
    // pruned; journals with nothing left to give back are.
    void run_held_elsewhere_is_passed_over_and_kept()
    {
        Fixture fixture(4);
        const QStringList all = fixture.paths();
        RenameJob first({all.mid(0, 2), rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s});
        QCOMPARE(finish(first).message, u"Renamed 2 files."_s);
        RenameJob second({all.mid(2), rename_mode::ORDERED_RENAMING, u"M-@"_s, u"1"_s});
        QCOMPARE(finish(second).message, u"Renamed 2 files."_s);
        const QString older = first.journal_path();
        const QString newer = second.journal_path();
        rename_journal::JournalFile held;
        bool busy = false;
        QString error;
        QVERIFY(held.open(newer, busy, error));
        const rename_journal::UndoHistory history = rename_journal::undo_history(fixture.journal_folder(), true);
        QCOMPARE(history.busy, 1);
        QCOMPARE(history.runs.size(), 1);
        QCOMPARE(history.runs.first().path, older);

        rename_journal::prune(fixture.journal_folder(), 0);
        QCOMPARE(rename_journal::journals(fixture.journal_folder()), QStringList{newer});
        held.close();
        QCOMPARE(rename_journal::undo_journal(newer).message, u"Undid 2 renames."_s);
        rename_journal::prune(fixture.journal_folder());
        QCOMPARE(rename_journal::journals(fixture.journal_folder()), QStringList());
    }

    // A later run may give a file its old name again; while that run cannot be undone (its own
    // old name is taken), an Undo of the earlier run finds the file under its old name and must
    // keep it in the run, which gives it back once the later run is undone.
    void file_given_its_old_name_by_a_later_run()
    {
        Fixture fixture(0);
        const QString a = fixture.files + u"/a.jpg"_s;
        const QString x = fixture.files + u"/X.jpg"_s;
        write_all(a, "a.jpg");
        RenameJob first({{a}, rename_mode::ORDERED_RENAMING, u"X"_s, u"1"_s});
        finish(first);
        RenameJob second({{x}, rename_mode::ORDERED_RENAMING, u"a"_s, u"1"_s});
        finish(second);
        QVERIFY(QFile::exists(a));
        write_all(x, "taken by another program");

        // The second run waits for its old name; the first has nothing to do now.
        QCOMPARE(rename_journal::undoable_run(), QString());
        QCOMPARE(rename_journal::undo_journal(first.journal_path()).message, u"Undid 0 renames."_s);
        QVERIFY(QFile::remove(x));
        QCOMPARE(rename_journal::undoable_run(), second.journal_path());
        QCOMPARE(rename_journal::undo_next().message, u"Undid 1 rename."_s);
        QCOMPARE(rename_journal::undoable_run(), first.journal_path());
        QCOMPARE(rename_journal::undo_next().message, u"Undid 1 rename."_s);
        QCOMPARE(read_all(a), QByteArray("a.jpg"));
        QVERIFY(!QFile::exists(x));
    }

    // Pruning tells from a journal's last line whether its run may still be undone: a head cut
    // short, zeros a power cut left, a run given back in full or one that renamed nothing go.
    void prune_judges_by_the_last_line_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("head cut short") << QByteArray("ambrel ren") << false;
        QTest::newRow("zeros") << QByteArray(4096, '\0') << false;
        QTest::newRow("given back in full") << QByteArray("x\nundid\t3\t0\t00000000\n") << false;
        QTest::newRow("renamed nothing") << QByteArray("x\nend\t0\t0\t00000000\n") << false;
        QTest::newRow("given back in part") << QByteArray("x\nundid\t2\t1\t00000000\n") << true;
        QTest::newRow("finished") << QByteArray("x\nend\t2\t2\t00000000\n") << true;
        QTest::newRow("cut short") << QByteArray("x\nrename\t0\t0\ta\tb\t1\t2\t3\t4\t00000000\n") << true;
    }

    void prune_judges_by_the_last_line()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, kept);
        Fixture fixture(0);
        QDir().mkpath(fixture.journal_folder());
        const QString journal = fixture.journal_folder() + u"/rename-00000001-20260101T000000.txt"_s;
        write_all(journal, text);
        rename_journal::prune(fixture.journal_folder());
        QCOMPARE(QFile::exists(journal), kept);
    }

    // A dry run of Undo finds, as the real one does, a file that a run cut short gave a numbered
    // name whose note the crash took.
    void dry_run_finds_an_unnoted_numbered_name()
    {
        QTemporaryDir tmp;
        const QString from = tmp.filePath(u"a.jpg"_s);
        const QString landed = tmp.filePath(u"x_1.jpg"_s);
        write_all(from, "a");
        const std::optional<FileSnapshot> snapshot = file_snapshot(from);
        QVERIFY(QFile::rename(from, landed));
        write_all(tmp.filePath(u"x.jpg"_s), "another file");
        RenameRecord record{from, tmp.filePath(u"x.jpg"_s), snapshot, true, 0};
        for (const bool dry : {true, false}) {
            QList<UndoStep> steps;
            undo_renames({record}, {}, &steps, dry);
            QCOMPARE(steps.size(), 1);
            QCOMPARE(steps.first().result, UndoStep::Result::GivenBack);
            QCOMPARE(steps.first().now_at, landed);
            QCOMPARE(QFile::exists(from), !dry);
        }
    }

    // Undo Rename takes the newest run when it starts, not the one it offered before: another
    // program may have made a run since.
    void undo_job_takes_the_newest_run()
    {
        Fixture fixture(4);
        const QStringList all = fixture.paths();
        RenameJob first({all.mid(0, 2), rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s});
        finish(first);
        const QString offered = rename_journal::undoable_run();
        RenameJob second({all.mid(2), rename_mode::ORDERED_RENAMING, u"M-@"_s, u"1"_s});
        finish(second);
        std::unique_ptr<UndoJob> undo = UndoJob::newest_run({});
        QCOMPARE(finish(*undo).message, u"Undid 2 renames."_s);
        QCOMPARE(rename_journal::undoable_run(), offered);
        QVERIFY(QFile::exists(all.at(2)));
        QVERIFY(!QFile::exists(all.at(0)));
    }

    // A file listed after the name another listed file takes gets its record when the run comes
    // to it, after the records written ahead of later files; Undo follows such a journal.
    void record_written_after_later_ones_is_followed()
    {
        Fixture fixture(300);
        QStringList files = fixture.paths();
        files.insert(0, fixture.files + u"/a.jpg"_s);
        files.insert(1, fixture.files + u"/F-1.jpg"_s);  // not there when the run starts
        write_all(files.first(), "a.jpg");
        RenameJob job({files, rename_mode::ORDERED_RENAMING, u"F-@"_s, u"1"_s});
        finish(job);
        QVERIFY(!QFile::exists(files.first()));
        const QString journal = rename_journal::undoable_run();
        QCOMPARE(journal, job.journal_path());
        const QByteArray text = read_all(journal);
        const rename_journal::Reading reading = rename_journal::read(journal, text);
        QCOMPARE(reading.problem, QString());
        qInfo("the record of the second file is line %lld of %lld", qint64(text.left(text.indexOf("\nrename\t1\t")).count('\n') + 2),
              qint64(text.count('\n')));
        const RunOutcome undone = rename_journal::undo_journal(journal);
        QCOMPARE(undone.kind, RunOutcome::Kind::Information);
        QCOMPARE(names_not_back(fixture.files, fixture.names + QStringList{u"a.jpg"_s}), QStringList());
    }

    // An Undo cut short, taken up again, counts as given back what the first one gave back.
    void undo_taken_up_again_counts_right()
    {
        Fixture fixture(20);
        QCOMPARE(fixture.rename(u"X-@@"_s).message, u"Renamed 20 files."_s);
        const QString journal = rename_journal::undoable_run();
        // The first Undo gave back the last ten, then was killed before it noted them.
        for (int i = 19; i >= 10; --i) {
            QVERIFY(QFile::rename(fixture.files + u"/X-%1.jpg"_s.arg(i + 1, 2, 10, QChar(u'0')),
                                  fixture.files + u'/' + fixture.names.at(i)));
        }
        QCOMPARE(rename_journal::undoable_run(), journal);
        const RunOutcome outcome = rename_journal::undo_journal(journal);
        QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
        QCOMPARE(outcome.message, u"Undid 10 renames."_s);
        QCOMPARE(names_not_back(fixture.files, fixture.names), QStringList());
        QCOMPARE(rename_journal::undoable_run(), QString());
    }

    // What the window's Undo Rename says it will take back.
    void undo_is_described_data()
    {
        QTest::addColumn<qsizetype>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<int>("days_ago");
        QTest::addColumn<bool>("unfinished");
        QTest::addColumn<QString>("said");
        const QString ren = QDir::toNativeSeparators(u"ren"_s) + QDir::separator();
        QTest::newRow("today") << qsizetype(30) << QStringList{QDir::tempPath() + u"/ren"_s} << 0 << false
                               << u"Undo renaming of 30 files in %1, today 14:02"_s.arg(ren);
        QTest::newRow("one file yesterday") << qsizetype(1) << QStringList{QDir::tempPath() + u"/ren"_s} << 1 << false
                                            << u"Undo renaming of 1 file in %1, yesterday 14:02"_s.arg(ren);
        QTest::newRow("folders, cut short") << qsizetype(4) << QStringList{QDir::tempPath() + u"/a"_s, QDir::tempPath() + u"/b"_s} << 3 << true
                                            << u"Undo renaming of 4 files in 2 folders, 2026-03-07 14:02 (cut short)"_s;
    }

    void undo_is_described()
    {
        QFETCH(qsizetype, files);
        QFETCH(QStringList, folders);
        QFETCH(int, days_ago);
        QFETCH(bool, unfinished);
        QFETCH(QString, said);
        const QDateTime now(QDate(2026, 3, 10), QTime(18, 0));
        rename_journal::UndoableRun run;
        run.started = QDateTime(now.date().addDays(-days_ago), QTime(14, 2)).toUTC();
        run.files = files;
        run.folders = folders;
        run.unfinished = unfinished;
        QCOMPARE(rename_journal::describe(run, now), said);
    }

#ifdef Q_OS_UNIX
    void killed_run_is_undone_by_a_new_process_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("rounds");
        QTest::newRow("numbered") << u"IMG-@@@@@"_s << 3;
        // Every file but the first takes a numbered name, which the journal notes after the rename.
        QTest::newRow("one name, numbered suffixes") << u"Photo"_s << 2;
    }

    // A 5,000-file run of the command line killed at random instants, then `ambrel-cli undo`:
    // every file that has another name gets its own back, none is lost or replaced.
    void killed_run_is_undone_by_a_new_process()
    {
        QFETCH(QString, pattern);
        QFETCH(int, rounds);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        int cut_short = 0;
        for (int round = 0; round < rounds; ++round) {
            Fixture fixture(5000);
            const KilledRename killed = rename_and_kill(fixture.files, fixture.names, fixture.state, pattern, random, 150);
            cut_short += killed.renamed > 0 && killed.renamed < 5000 ? 1 : 0;

            QProcess undo;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"XDG_STATE_HOME"_s, fixture.state);
            undo.setProcessEnvironment(environment);
            undo.start(QStringLiteral(AMBREL_CLI), {u"undo"_s});
            QVERIFY(undo.waitForFinished(120000));
            const QString said = QString::fromLocal8Bit(undo.readAllStandardError());
            const QString context = u"seed %1, round %2, %3 renamed: %4"_s.arg(seed).arg(round).arg(killed.renamed).arg(said);
            QCOMPARE(names_not_back(fixture.files, fixture.names), QStringList());
            if (killed.renamed > 0) {
                QVERIFY2(undo.exitCode() == 0, qPrintable(context));
                QVERIFY2(said.contains(killed.renamed == 1 ? u"Undid 1 rename."_s : u"Undid %1 renames."_s.arg(killed.renamed)), qPrintable(context));
            }
        }
        qInfo("%d of %d rounds killed the run in its middle (seed %u)", cut_short, rounds, seed);
    }
#endif
};

QTEST_GUILESS_MAIN(TestRenameJournal)
#include "test_rename_journal.moc"
