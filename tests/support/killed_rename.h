#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QThread>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

// A rename run of ambrel-cli killed at a random instant, as a crash or a power cut stops it: for
// the tests that Undo, in a new process, gives every file its name back.

// count files in folder, each holding its own name; their names, in list order.
inline QStringList make_named_files(const QString &folder, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("DSC%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(name.toUtf8()) != name.size())
            qFatal("cannot write test file");
        names.append(name);
    }
    return names;
}

// The files of folder that do not hold their own name, with what they hold; and names missing.
inline QStringList names_not_back(const QString &folder, const QStringList &names)
{
    QStringList wrong;
    const QStringList present = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : present) {
        QFile file(folder + QLatin1Char('/') + name);
        const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
        if (content != name.toUtf8())
            wrong.append(name + QStringLiteral(" holds ") + QString::fromUtf8(content));
    }
    if (present.size() != names.size())
        wrong.append(QStringLiteral("%1 files instead of %2").arg(present.size()).arg(names.size()));
    return wrong;
}

struct KilledRename
{
    int renamed = 0;  // files under a new name when the run was killed
    bool finished = false;  // the run was over before the kill came
};

// Starts ambrel-cli renaming the files of folder by pattern, with its journal in state, and kills
// it (SIGKILL) at a random instant up to max_delay_ms after its journal appeared.
inline KilledRename rename_and_kill(const QString &folder, const QStringList &names, const QString &state,
                                    const QString &pattern, QRandomGenerator &random, int max_delay_ms)
{
    KilledRename result;
#ifdef Q_OS_UNIX
    QFile list(folder + QStringLiteral("/../list.txt"));
    if (!list.open(QIODevice::WriteOnly))
        qFatal("cannot write the list");
    for (const QString &name : names)
        list.write(QFile::encodeName(folder + QLatin1Char('/') + name) + '\n');
    list.close();
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    cli.setProcessEnvironment(environment);
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.start(QStringLiteral(AMBREL_CLI),
              {QStringLiteral("rename"), QStringLiteral("--pattern"), pattern, QStringLiteral("--quiet"),
               QStringLiteral("--files-from"), list.fileName()});
    if (!cli.waitForStarted())
        qFatal("the command line did not start");
    const QDir journals(state + QStringLiteral("/ambrel"));
    const int count_before = int(journals.entryList(QDir::Files).size());
    QElapsedTimer waited;
    waited.start();
    while (cli.state() == QProcess::Running && journals.entryList(QDir::Files).size() == count_before
           && waited.elapsed() < 60000)
        QThread::usleep(200);
    QThread::usleep(ulong(random.bounded(max_delay_ms * 1000 + 1)));
    result.finished = cli.state() != QProcess::Running;
    ::kill(pid_t(cli.processId()), SIGKILL);
    cli.waitForFinished(60000);
    const QStringList present = QDir(folder).entryList(QDir::Files);
    for (const QString &name : present) {
        if (!name.startsWith(QStringLiteral("DSC")))
            ++result.renamed;
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(names);
    Q_UNUSED(state);
    Q_UNUSED(pattern);
    Q_UNUSED(random);
    Q_UNUSED(max_delay_ms);
#endif
    return result;
}
