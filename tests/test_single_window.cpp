#include "app/app.h"
#include "app/single_window.h"
#include "file_list/gui/sortable_file_list.h"
#include "scripted_job.h"
#include "scripted_prompter.h"
#include "ui/run_controller.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "test_files.h"
#include "window_parts.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using window_arguments::Tab;

namespace {

constexpr int START_MS = 60000;  // twenty programs starting on a loaded machine take a while

// A window of the test's own, reached through the socket as the program's first start is.
struct Window
{
    ScriptedPrompter prompter;
    SingleWindow single;
    App app{&prompter};

    // Claims the socket, shows the window and lists the message's files as the first start does.
    SingleWindow::Claim open(const window_handover::Message &message = {})
    {
        QObject::connect(&single, &SingleWindow::received, &app, &App::open_files);
        const SingleWindow::Claim claim = single.claim(message);
        app.show();
        app.open_files(message);
        return claim;
    }

    QStringList files(const char *list) const { return find_part<SortableFileList>(&app, list)->file_paths(); }
    int tab() const { return find_part<QTabWidget>(&app, "tabview")->currentIndex(); }
};

} // namespace

class TestSingleWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;  // the user's runtime folder, where the socket lies
    QTemporaryDir m_files;

    // Starts the program as a file manager does, with the test's runtime folder.
    // Relative names are the test's files; the program's warnings go to the test's output unless
    // the test reads them.
    std::unique_ptr<QProcess> start(const QStringList &arguments, const QString &activation_token = {},
                                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(m_files.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"XDG_ACTIVATION_TOKEN"_s);
        if (!activation_token.isEmpty())
            environment.insert(u"XDG_ACTIVATION_TOKEN"_s, activation_token);
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(channels);
        process->start(QStringLiteral(AMBREL_WINDOW), arguments);
        return process;
    }

    // Waits, with the test's event loop running (the window answers in it), until every process
    // has ended with status 0.
    static bool all_ended_well(const std::vector<std::unique_ptr<QProcess>> &processes)
    {
        for (const auto &process : processes) {
            if (!QTest::qWaitFor([&] { return process->state() == QProcess::NotRunning; }, START_MS))
                return false;
            if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
                return false;
        }
        return true;
    }

    QString image(const QString &name) { return write_test_file(m_files.filePath(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_runtime.isValid());
        QVERIFY(m_files.isValid());
        use_own_state_folder();
        // Neither this test nor the programs it starts ever meet the user's own window.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        qputenv("TMPDIR", QFile::encodeName(m_runtime.path()));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QVERIFY(SingleWindow::socket_name().startsWith(m_runtime.path()));
    }

    void second_start_hands_over_and_ends()
    {
        const QString a = image(u"a.png"_s), b = image(u"b with space.png"_s), c = image(u"c.png"_s);
        Window window;
        QCOMPARE(window.open({Tab::Converting, {a, b}, {}}), SingleWindow::Claim::Listening);
        QTRY_COMPARE(window.files("convert_file_list_frame"), (QStringList{a, b}));

        // A name the list holds already is not listed twice, as with a drop.
        std::vector<std::unique_ptr<QProcess>> second;
        second.push_back(start({u"--convert"_s, c, a}));
        QVERIFY(all_ended_well(second));
        QTRY_COMPARE(window.files("convert_file_list_frame"), (QStringList{a, b, c}));
        QCOMPARE(window.tab(), 1);
        // A screen reader hears the count line, as when files are added by hand.
        QCOMPARE(find_part<QLabel>(&window.app, "convert_file_count")->accessibleName(), u"3 files"_s);
        QVERIFY(window.files("rename_file_list_frame").isEmpty());

        // Without an option the files go to the Renaming tab, which comes to the front with
        // the focus in its list, through the token the desktop gave the second start.
        second.clear();
        second.push_back(start({c}, u"token-of-the-second-start"_s));
        QVERIFY(all_ended_well(second));
        QTRY_COMPARE(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-of-the-second-start"));
        QTRY_COMPARE(window.files("rename_file_list_frame"), QStringList{c});
        QCOMPARE(window.tab(), 0);
        QTRY_COMPARE(QApplication::focusWidget(), find_part<SortableFileList>(&window.app, "rename_file_list_frame"));
    }

    void twenty_starts_end_in_one_list()
    {
        Window window;
        QCOMPARE(window.open(), SingleWindow::Claim::Listening);
        QStringList images;
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 20; ++i) {
            images.append(image(u"many_%1.png"_s.arg(i)));
            starts.push_back(start({u"--convert"_s, images.constLast()}));
        }
        QVERIFY(all_ended_well(starts));
        QTRY_COMPARE(window.files("convert_file_list_frame").size(), 20);
        QStringList listed = window.files("convert_file_list_frame");
        listed.sort();
        images.sort();
        QCOMPARE(listed, images);
    }

    void twenty_starts_without_a_window_open_one()
    {
        // Nobody listens yet: the starts race for the socket, one wins and the rest hand over.
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 20; ++i)
            starts.push_back(start({u"--convert"_s, image(u"race_%1.png"_s.arg(i))}));
        const auto running = [&] {
            return std::count_if(starts.cbegin(), starts.cend(),
                                 [](const auto &process) { return process->state() != QProcess::NotRunning; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(running(), 1, START_MS);
        // The window stays open.
        QTest::qWait(500);
        QCOMPARE(running(), 1);
        for (const auto &process : starts) {
            if (process->state() == QProcess::NotRunning) {
                QCOMPARE(process->exitStatus(), QProcess::NormalExit);
                QCOMPARE(process->exitCode(), 0);
            }
        }

        // Killed, the window leaves its socket behind; the next start takes it over.
        for (const auto &process : starts) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                QVERIFY(process->waitForFinished(START_MS));
            }
        }
#ifdef Q_OS_UNIX
        QVERIFY(QFileInfo(SingleWindow::socket_name()).exists());
#endif
        Window window;
        QCOMPARE(window.open(), SingleWindow::Claim::Listening);
        const QString after = image(u"after.png"_s);
        std::vector<std::unique_ptr<QProcess>> next;
        next.push_back(start({after}));
        QVERIFY(all_ended_well(next));
        QTRY_COMPARE(window.files("rename_file_list_frame"), QStringList{after});
    }

    void folders_are_asked_about_as_dropped_ones()
    {
        // The Converting tab's filter leaves the text file out; the folder question decides
        // whether the subfolder's image comes along.
        const QString root = make_test_tree(m_files.filePath(u"tree"_s), {u"top.png"_s, u"notes.txt"_s,
                                                                          u"sub/deep.png"_s});
        Window window;
        QCOMPARE(window.open(), SingleWindow::Claim::Listening);
        window.prompter.next_folder_modes.push_back(FolderDropMode::AllChildren);
        std::vector<std::unique_ptr<QProcess>> second;
        second.push_back(start({u"--convert"_s, root}));
        QVERIFY(all_ended_well(second));
        QTRY_COMPARE(window.files("convert_file_list_frame"),
                     (QStringList{root + u"/top.png"_s, root + u"/sub/deep.png"_s}));
        QCOMPARE(window.prompter.asked_folders, QStringList{root});
    }

    void files_handed_over_during_a_run_wait_for_its_end()
    {
        const QString listed = image(u"listed.png"_s), handed = image(u"handed.png"_s);
        Window window;
        QCOMPARE(window.open({Tab::Renaming, {listed}, {}}), SingleWindow::Claim::Listening);
        QTRY_COMPARE(window.files("rename_file_list_frame"), QStringList{listed});
        auto job = std::make_unique<ScriptedJob>(u"Renaming"_s);
        ScriptedJob *running = job.get();
        find_part<RunController>(&window.app)->run(0, std::move(job));

        std::vector<std::unique_ptr<QProcess>> second;
        second.push_back(start({u"--convert"_s, handed}));
        QVERIFY(all_ended_well(second));
        QTest::qWait(200);
        QVERIFY(window.files("convert_file_list_frame").isEmpty());
        QCOMPARE(window.tab(), 0);

        RunOutcome outcome;
        outcome.clear_list = true;
        running->report_finished(outcome);
        QTRY_COMPARE(window.files("convert_file_list_frame"), QStringList{handed});
        QCOMPARE(window.tab(), 1);
        QVERIFY(window.files("rename_file_list_frame").isEmpty());
    }

    void answers_on_the_terminal_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");  // standard output
        QTest::addColumn<QString>("errors");  // standard error
        const QString usage = u"Usage: ambrel [--rename | --convert] [FILE | FOLDER]...\n"_s;
        QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << window_arguments::help() << QString();
        QVERIFY(window_arguments::help().startsWith(usage));
        QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << u"ambrel " AMBREL_VERSION "\n"_s << QString();
        QTest::newRow("an unknown option") << QStringList{u"--delete"_s, u"a.png"_s} << 2 << QString()
                                           << u"ambrel: unknown option: --delete\n"_s + usage;
        // The window is open: the start says what it leaves out and hands over the rest.
        QTest::newRow("a missing file") << QStringList{u"--convert"_s, u"gone.png"_s} << 0
                                        << u"gone.png: no such file\n"_s << QString();
    }

    void answers_on_the_terminal()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        Window window;
        QCOMPARE(window.open(), SingleWindow::Claim::Listening);
        const std::unique_ptr<QProcess> started = start(arguments, {}, QProcess::SeparateChannels);
        QVERIFY(QTest::qWaitFor([&] { return started->state() == QProcess::NotRunning; }, START_MS));
        QCOMPARE(started->exitStatus(), QProcess::NormalExit);
        QCOMPARE(started->exitCode(), status);
        QCOMPARE(QString::fromUtf8(started->readAllStandardOutput()), output);
        QCOMPARE(QString::fromUtf8(started->readAllStandardError()), errors);
        QTest::qWait(100);
        QVERIFY(window.files("convert_file_list_frame").isEmpty());
    }

    void malformed_message_is_dropped()
    {
        Window window;
        QCOMPARE(window.open(), SingleWindow::Claim::Listening);
        QLocalSocket stray;
        stray.connectToServer(SingleWindow::socket_name());
        QVERIFY(stray.waitForConnected(5000));
        stray.write(QByteArray("\0\0\0\2\0\0\0\6delete\0\0\0\0", 18));
        QTRY_COMPARE(stray.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(stray.bytesAvailable(), 0);

        // The window goes on taking the files of the next start.
        const QString d = image(u"d.png"_s);
        std::vector<std::unique_ptr<QProcess>> next;
        next.push_back(start({d}));
        QVERIFY(all_ended_well(next));
        QTRY_COMPARE(window.files("rename_file_list_frame"), QStringList{d});
    }
};

QTEST_MAIN(TestSingleWindow)
#include "test_single_window.moc"
