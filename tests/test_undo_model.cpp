// Random sequences of rename runs against a model of the folders: runs (some two at once, some
// renaming nothing, some killed at a random instant), names taken by other programs in between,
// Undos (some killed too) and pruning. After every sequence the names taken are freed and Undo
// is repeated until it has nothing left: every file must have the name it had before the
// sequence, and no file may have been replaced or lost.
//
// The test command runs it for a few seconds; a long run, with the seed of a failure to repeat:
//   QTEST_FUNCTION_TIMEOUT=3600000 AMBREL_MODEL_SECONDS=1800 build/tests/test_undo_model
//   AMBREL_MODEL_SEED=1234 AMBREL_MODEL_SECONDS=1 build/tests/test_undo_model

#include "renaming/rename_journal.h"

#include "killed_rename.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using namespace Qt::StringLiterals;

namespace {

// The rules a run picks from: numbered names, one name for all (numbered suffixes), names that
// meet the files' own, a rule that renames nothing, one that shortens some names.
const QList<QStringList> RULES = {
    {u"--pattern"_s, u"R-@"_s},       {u"--pattern"_s, u"R-@@"_s},     {u"--pattern"_s, u"Photo"_s},
    {u"--pattern"_s, u"DSC0000@"_s}, {u"--remove"_s, u"zzz"_s},      {u"--remove"_s, u"0"_s},
    {u"--pattern"_s, u"{name}-@"_s}, {u"--after-chars"_s, u"4"_s},
};

class Sequence
{
public:
    Sequence(QRandomGenerator &random, const QString &root)
        : m_random(random)
        , m_root(root)
        , m_state(root + u"/state"_s)
    {
        QDir().mkpath(m_state);
        static const int SIZES[] = {3, 12, 60, 400};
        for (const QString &folder : {u"A"_s, u"B"_s}) {
            const QString path = root + u'/' + folder;
            QDir().mkpath(path);
            m_folders.append(path);
            m_names.append(make_named_files(path, SIZES[m_random.bounded(4)]));
        }
    }

    // One random step; what it did, for the report of a failure.
    QString step()
    {
        const int what = int(m_random.bounded(100));
        if (what < 45 && m_runs < MAX_RUNS)
            return run_one(int(m_random.bounded(2)));
        if (what < 55 && m_runs + 1 < MAX_RUNS) {
            // Two at once, one in each folder.
            QProcess first;
            QProcess second;
            const QString one = start_run(first, 0);
            const QString two = start_run(second, 1);
            m_runs += 2;
            return end_run(first, one) + u"; "_s + end_run(second, two);
        }
        if (what < 70)
            return take_a_name();
        if (what < 95)
            return undo(m_random.bounded(3) == 0);
        rename_journal::prune(m_state + u"/ambrel"_s);
        return u"prune"_s;
    }

    // Frees the names taken, then undoes until nothing is left; what is wrong afterwards.
    QStringList finish(QStringList &log)
    {
        QStringList wrong;
        for (const QString &path : std::as_const(m_blockers)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.readAll() != "taken by another program")
                wrong.append(path + u" was replaced or moved"_s);
            file.close();
            QFile::remove(path);
        }
        for (int round = 0; round < MAX_RUNS * 2 + 4; ++round) {
            const QString said = undo(false);
            log.append(said);
            if (said.contains(u"No rename run can be undone."_s))
                break;
        }
        for (qsizetype folder = 0; folder < m_folders.size(); ++folder)
            wrong += names_not_back(m_folders.at(folder), m_names.at(folder));
        return wrong;
    }

private:
    // Few enough that pruning never takes a run that may still be undone.
    static constexpr int MAX_RUNS = rename_journal::KEPT_RUNS - 1;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_STATE_HOME"_s, m_state);
        return environment;
    }

    // The files a run lists: some of the folder's, in a random order; never a name taken by
    // another program.
    QStringList pick(int folder)
    {
        QStringList files;
        const QStringList present = QDir(m_folders.at(folder)).entryList(QDir::Files, QDir::Name);
        for (const QString &name : present) {
            const QString path = m_folders.at(folder) + u'/' + name;
            if (!m_blockers.contains(path) && m_random.bounded(5) != 0)
                files.append(path);
        }
        for (qsizetype i = files.size() - 1; i > 0; --i)
            files.swapItemsAt(i, qsizetype(m_random.bounded(quint32(i + 1))));
        return files;
    }

    QString start_run(QProcess &process, int folder)
    {
        const QStringList rule = RULES.at(qsizetype(m_random.bounded(quint32(RULES.size()))));
        const QStringList files = pick(folder);
        process.setProcessEnvironment(environment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QStringLiteral(AMBREL_CLI), QStringList{u"rename"_s} + rule + QStringList{u"-q"_s} + files);
        if (!process.waitForStarted())
            qFatal("the command line did not start");
        return u"rename %1 of %2 files in %3"_s.arg(rule.join(u' ')).arg(files.size()).arg(paths_name(folder));
    }

    QString end_run(QProcess &process, const QString &what)
    {
        if (m_random.bounded(3) == 0) {
            QThread::usleep(ulong(m_random.bounded(40000)));
            kill(process);
            return what + u", killed"_s;
        }
        process.waitForFinished(120000);
        return what + u", exit %1"_s.arg(process.exitCode());
    }

    QString run_one(int folder)
    {
        QProcess process;
        const QString what = start_run(process, folder);
        ++m_runs;
        return end_run(process, what);
    }

    QString undo(bool killed)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral(AMBREL_CLI), {u"undo"_s, u"-q"_s});
        if (!process.waitForStarted())
            qFatal("the command line did not start");
        if (killed) {
            QThread::usleep(ulong(m_random.bounded(30000)));
            kill(process);
            return u"undo, killed"_s;
        }
        process.waitForFinished(120000);
        return u"undo: "_s + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    }

    // Another program takes one of the files' first names, or a name a run would give.
    QString take_a_name()
    {
        const int folder = int(m_random.bounded(2));
        const QStringList &names = m_names.at(folder);
        QString name = m_random.bounded(2) == 0 ? names.at(qsizetype(m_random.bounded(quint32(names.size()))))
                                                : u"R-%1.jpg"_s.arg(m_random.bounded(1, 5));
        const QString path = m_folders.at(folder) + u'/' + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return u"take %1: in use"_s.arg(name);
        file.write("taken by another program");
        m_blockers.append(path);
        return u"take %1 in %2"_s.arg(name, paths_name(folder));
    }

    static void kill(QProcess &process)
    {
#ifdef Q_OS_UNIX
        ::kill(pid_t(process.processId()), SIGKILL);
#else
        process.kill();
#endif
        process.waitForFinished(60000);
    }

    QString paths_name(int folder) const { return folder == 0 ? u"A"_s : u"B"_s; }

    QRandomGenerator &m_random;
    QString m_root;
    QString m_state;
    QStringList m_folders;
    QList<QStringList> m_names;  // each folder's files before the sequence
    QStringList m_blockers;      // names taken by "another program"
    int m_runs = 0;
};

} // namespace

class TestUndoModel : public QObject
{
    Q_OBJECT

private slots:
    void successive_undos_give_every_name_back()
    {
#ifndef Q_OS_UNIX
        QSKIP("the runs are killed with SIGKILL");
#endif
        const int seconds = qEnvironmentVariableIsSet("AMBREL_MODEL_SECONDS")
                                ? qEnvironmentVariableIntValue("AMBREL_MODEL_SECONDS")
                                : 20;
        const quint32 first_seed = qEnvironmentVariableIsSet("AMBREL_MODEL_SEED")
                                       ? quint32(qEnvironmentVariableIntValue("AMBREL_MODEL_SEED"))
                                       : QRandomGenerator::global()->generate();
        QElapsedTimer elapsed;
        elapsed.start();
        int sequences = 0;
        int steps = 0;
        for (quint32 seed = first_seed; sequences == 0 || elapsed.elapsed() < qint64(seconds) * 1000; ++seed) {
            QRandomGenerator random(seed);
            QTemporaryDir root;
            QVERIFY(root.isValid());
            Sequence sequence(random, root.path());
            QStringList log;
            const int length = int(random.bounded(1, 16));
            for (int step = 0; step < length; ++step)
                log.append(sequence.step());
            steps += length;
            const QStringList wrong = sequence.finish(log);
            if (!wrong.isEmpty()) {
                root.setAutoRemove(false);  // its folders and journals, for a person to look at
                log.append(u"kept in %1"_s.arg(root.path()));
            }
            QVERIFY2(wrong.isEmpty(), qPrintable(u"seed %1 (AMBREL_MODEL_SEED=%1 AMBREL_MODEL_SECONDS=1 to repeat):\n"
                                                 "  %2\nwrong afterwards:\n  %3"_s.arg(seed)
                                                     .arg(log.join(u"\n  "_s), wrong.mid(0, 20).join(u"\n  "_s))));
            ++sequences;
        }
        qInfo("%d sequences, %d steps in %lld s, seeds from %u", sequences, steps, elapsed.elapsed() / 1000, first_seed);
    }
};

QTEST_GUILESS_MAIN(TestUndoModel)
#include "test_undo_model.moc"
