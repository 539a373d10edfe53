/*
 * Runs whole renames on real files in temporary folders and checks the folder afterwards together
 * with the outcome reported. Most test files hold their own old name, so a listing of "new
 * name=old name" shows where each went and whether one was overwritten. The runs start either
 * directly through rename_files() or on a thread through RenameJob, and several are then taken
 * back through undo_renames() or UndoJob. RenameProbes stand in for the file system's answers, to
 * act out races and file systems that ignore case, while RenameHooks watch a run or stop it
 * between files.
 */
#include "common/no_replace_rename.h"
#include "common/paths.h"
#include "renaming/rename_mode.h"
#include "renaming/rename_job.h"
#include "renaming/rename_preview.h"
#include "renaming/rename_run.h"
#include "renaming/rename_undo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "photo_fixtures.h"
#include "test_files.h"

using namespace Qt::StringLiterals;

namespace {

// Each file holds its original name, so a listing shows where every file went.
void make_file(const QDir &dir, const QString &name, const QByteArray &content = {})
{
    // NewOnly refuses a name that already exists, so a table row naming a file twice cannot
    // overwrite the first without notice.
    QFile file(dir.filePath(name));
    // A QVERIFY in a helper would only return from the helper and let the test go on without its
    // file, so this ends the program.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        qFatal("cannot create test file");
    // Null means that no content was given, and the name is written. An empty but non-null array
    // would give an empty file.
    file.write(content.isNull() ? name.toUtf8() : content);
}

// "name=original name" for every entry, sorted.
QStringList listing(const QDir &dir)
{
    QStringList entries;
    // Hidden and System are needed to see names such as ".profile" and dangling links; without
    // them a stray entry would go unnoticed.
    const auto names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
    for (const QString &name : names) {
        QFile file(dir.filePath(name));
        // The question mark stays for an entry that cannot be opened for reading, such as a folder
        // or a dangling link.
        QString content = u"?"_s;
        if (file.open(QIODevice::ReadOnly))
            content = QString::fromUtf8(file.readAll());
        entries.append(name + u'=' + content);
    }
    return entries;
}

// Gives what listing() returns for a folder in which each of these files still has its own name.
QStringList unchanged(const QStringList &names)
{
    QStringList entries;
    for (const QString &name : names)
        entries.append(name + u'=' + name);
    // This sorts by "name=name" and listing() by the name alone. The two orders agree as long as
    // no name is the beginning of another.
    entries.sort();
    return entries;
}

// Each test works in a folder one level down, so a file moved to ".." would show up as well.
struct Fixture
{
    // Owns the folder on disk, which is removed with the fixture, so paths taken from it are good
    // only as long as the fixture lives.
    QTemporaryDir root;
    QDir dir;

    explicit Fixture(const QStringList &names = {})
    {
        QDir(root.path()).mkdir(u"work"_s);
        dir = QDir(root.filePath(u"work"_s));
        for (const QString &name : names)
            make_file(dir, name);
    }

    // Joins the paths without cleaning them or checking that the files exist. Tests use this to
    // list files that are gone, and "./Photo_1.jpg" keeps its odd spelling.
    QStringList paths(const QStringList &names) const
    {
        QStringList result;
        for (const QString &name : names)
            result.append(dir.path() + u'/' + name);
        return result;
    }

    bool nothing_outside() const
    {
        // A new name holding "../" would leave a second entry beside "work", which a listing of
        // the work folder alone could not show.
        return QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               == QStringList{u"work"_s};
    }
};

// The naming rule without any cleverness: probe c = 1, 2, 3, ... for every file.
QSet<QString> rename_by_probing(QSet<QString> names, const QStringList &listed, const QString &new_stem)
{
    // A model of the run on a set of names, changed file by file, because the order of the list
    // decides who gets which suffix.
    for (const QString &name : listed) {
        // A file that already has the new stem is left alone and keeps its name taken for the
        // others.
        const auto [stem, extension] = paths::split_extension(name);
        if (stem == new_stem)
            continue;
        QString target = new_stem + extension;
        // The file's own old name is still in the set here, so it counts as taken: Photo_1.jpg
        // looking for a "Photo" name cannot get Photo_1.jpg again. The name becomes free only
        // after the new one is found.
        for (int c = 1; names.contains(target); ++c)
            target = new_stem + u'_' + QString::number(c) + extension;
        names.remove(name);
        names.insert(target);
    }
    return names;
}

} // namespace

class TestRenameRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the state folder is set before any run
    // could write to it.
    void initTestCase() { use_own_state_folder(); }

    void run_data()
    {
        // "existing" is what is on disk and "listed" what the run is given, in that order. They
        // differ where a file is gone or is only in the way. Value and start are text, as typed.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");  // a message ending in "…" is compared up to there
        QTest::addColumn<QStringList>("after");

        using namespace rename_mode;
        const int success = int(RunOutcome::Kind::Information);
        const int error = int(RunOutcome::Kind::Error);
        const QStringList ab{u"a.jpg"_s, u"b.jpg"_s};

        // Numbers follow the order of the list, not of the names: "c" is listed first and gets
        // 001. It has no extension and gains none.
        QTest::newRow("numbered, each keeps its extension")
            << QStringList{u"a.jpg"_s, u"b.PNG"_s, u"c"_s} << QStringList{u"c"_s, u"a.jpg"_s, u"b.PNG"_s}
            << ORDERED_RENAMING << u"File-@@@"_s << u"1"_s << success << u"Renamed 3 files."_s
            << QStringList{u"File-001=c"_s, u"File-002.jpg=a.jpg"_s, u"File-003.PNG=b.PNG"_s};
        // The first file gets the plain name and the later ones _1 and _2, put in front of the
        // extension.
        QTest::newRow("one name for all gets suffixes")
            << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s} << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
            << ORDERED_RENAMING << u"Photo"_s << u"1"_s << success << u"Renamed 3 files."_s
            << QStringList{u"Photo.jpg=a.jpg"_s, u"Photo_1.jpg=b.jpg"_s, u"Photo_2.jpg=c.jpg"_s};
        // "001.jpg" already has the stem that number 1 gives, so it is skipped and the number is
        // not used up. "x.jpg" is therefore also due to be 001, finds it taken and gets the
        // suffix.
        QTest::newRow("skipped file uses no number")
            << QStringList{u"001.jpg"_s, u"x.jpg"_s} << QStringList{u"001.jpg"_s, u"x.jpg"_s} << ORDERED_RENAMING
            << u"@@@"_s << u"1"_s << success << u"Renamed 1 files."_s
            << QStringList{u"001.jpg=001.jpg"_s, u"001_1.jpg=x.jpg"_s};
        QTest::newRow("start between spaces") << QStringList{u"a.txt"_s} << QStringList{u"a.txt"_s}
                                              << ORDERED_RENAMING << u"@@"_s << u" 7 "_s << success
                                              << u"Renamed 1 files."_s << QStringList{u"07.txt=a.txt"_s};
        // An empty start falls back to 1, while one made of spaces is refused further down.
        QTest::newRow("empty start is 1") << QStringList{u"a.txt"_s} << QStringList{u"a.txt"_s}
                                          << ORDERED_RENAMING << u"@@"_s << QString() << success
                                          << u"Renamed 1 files."_s << QStringList{u"01.txt=a.txt"_s};
        // The second file frees "Photo_1.jpg", so the third must get it back.
        const QStringList freeing_existing{u"Photo.jpg"_s, u"a.jpg"_s, u"Photo_1.jpg"_s, u"b.jpg"_s, u"c.jpg"_s};
        // Photo.jpg exists from the start, so a.jpg passes the taken Photo_1 and gets Photo_2.
        // Photo_1.jpg, whose own name still counts as taken, gets Photo_3 and frees Photo_1 for
        // b.jpg. For c.jpg the names 1 to 3 are taken, which leaves 4.
        const QStringList freeing_after{u"Photo.jpg=Photo.jpg"_s, u"Photo_1.jpg=b.jpg"_s,
                                        u"Photo_2.jpg=a.jpg"_s, u"Photo_3.jpg=Photo_1.jpg"_s,
                                        u"Photo_4.jpg=c.jpg"_s};
        QTest::newRow("a name freed by the run is taken again")
            << freeing_existing << QStringList{u"a.jpg"_s, u"Photo_1.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
            << ORDERED_RENAMING << u"Photo"_s << u"1"_s << success << u"Renamed 4 files."_s << freeing_after;
        // The path of the second file is spelled with "./", yet the name it frees has to be seen
        // as one in the same folder, or b.jpg would get Photo_4.
        QTest::newRow("freed under another spelling of the folder")
            << freeing_existing << QStringList{u"a.jpg"_s, u"./Photo_1.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
            << ORDERED_RENAMING << u"Photo"_s << u"1"_s << success << u"Renamed 4 files."_s << freeing_after;
        // Keeping 0 characters leaves an empty stem. For README, without extension, the path would
        // then be that of the folder itself, which exists, so the search goes on to "_1". The
        // photo becomes ".jpg".
        QTest::newRow("empty new name names the folder")
            << QStringList{u"README"_s, u"photo.jpg"_s} << QStringList{u"README"_s, u"photo.jpg"_s}
            << AFTER_X_CHARACTERS << u"0"_s << QString() << success << u"Renamed 2 files."_s
            << QStringList{u".jpg=photo.jpg"_s, u"_1=README"_s};
        // Keeping 50 characters changes neither name. A run with nothing to do still counts as a
        // success and clears the list.
        QTest::newRow("every file skipped") << ab << ab << AFTER_X_CHARACTERS << u"50"_s << QString() << success
                                            << u"Renamed 0 files."_s << unchanged(ab);
        // The dot at the start of ".profile" does not begin an extension. If it did, the stem
        // would be empty and the "o" would stay.
        QTest::newRow("no extension stays none, dot file is all stem")
            << QStringList{u"notes"_s, u".profile"_s} << QStringList{u"notes"_s, u".profile"_s}
            << REMOVE_EXPRESSION << u"o"_s << QString() << success << u"Renamed 2 files."_s
            << QStringList{u".prfile=.profile"_s, u"ntes=notes"_s};
        // Two characters go from the end of each stem. In the first they are the space and the
        // emoji, three UTF-16 units together, so counting units would leave the space behind.
        QTest::newRow("non-ASCII names cut by characters")
            << QStringList{u"Ünïcødé 😀.jpg"_s, u"日本語の写真.png"_s}
            << QStringList{u"Ünïcødé 😀.jpg"_s, u"日本語の写真.png"_s} << AFTER_X_CHARACTERS << u"-2"_s
            << QString() << success << u"Renamed 2 files."_s
            << QStringList{u"Ünïcødé.jpg=Ünïcødé 😀.jpg"_s, u"日本語の.png=日本語の写真.png"_s};

        const QString x_message = u"Value must be an integer for 'X characters'."_s;
        QTest::newRow("X 3.5") << ab << ab << AFTER_X_CHARACTERS << u"3.5"_s << QString() << error << x_message
                               << unchanged(ab);
        QTest::newRow("X 3a") << ab << ab << BEFORE_X_CHARACTERS << u"3a"_s << QString() << error << x_message
                              << unchanged(ab);
        // Spaces are not an empty value: they get past that check and fail as a number, with the
        // other message.
        QTest::newRow("X white space") << ab << ab << AFTER_X_CHARACTERS << u"   "_s << QString() << error
                                       << x_message << unchanged(ab);
        // Start numbers are read before anything is renamed, so the rows that use this message
        // expect both files untouched.
        const QString start_message = u"Start Number must be an integer."_s;
        QTest::newRow("start 1.0") << ab << ab << ORDERED_RENAMING << u"@"_s << u"1.0"_s << error
                                   << start_message << unchanged(ab);
        QTest::newRow("start white space") << ab << ab << ORDERED_RENAMING << u"@"_s << u" "_s << error
                                           << start_message << unchanged(ab);
        // A number that is too large gets a message naming the limits, as it is an integer and the
        // other text would be wrong about it.
        QTest::newRow("start beyond 64 bits")
            << ab << ab << ORDERED_RENAMING << u"@"_s << u"9223372036854775808"_s << error
            << u"Start Number must be an integer from -9223372036854775808 to 9223372036854775807."_s
            << unchanged(ab);
        QTest::newRow("empty value") << ab << ab << REMOVE_EXPRESSION << QString() << QString() << error
                                     << u"Please provide a value (X characters or Expression)."_s << unchanged(ab);
        QTest::newRow("empty pattern") << ab << ab << ORDERED_RENAMING << QString() << u"1"_s << error
                                       << u"Please provide a value (X characters or Expression)."_s << unchanged(ab);
        // An empty list is a warning, not an error, and the list is not cleared.
        QTest::newRow("empty list") << ab << QStringList() << ORDERED_RENAMING << u"@"_s << u"1"_s
                                    << int(RunOutcome::Kind::Warning) << u"No files selected."_s << unchanged(ab);
        // With the separator in the name the file would land one folder up. The run has to refuse
        // it, and nothing_outside() checks that it did.
        QTest::newRow("pattern climbing out of the folder")
            << ab << ab << ORDERED_RENAMING << u"../x-@@"_s << u"1"_s << error
            << u"An error occurred: cannot rename \"…"_s << unchanged(ab);
        QTest::newRow("pattern into a subfolder")
            << ab << ab << ORDERED_RENAMING << u"sub/x"_s << u"1"_s << error
            << u"An error occurred: cannot rename \"…"_s << unchanged(ab);
        // System calls that take the name as a C string would end it at the NUL and rename the
        // file to "a".
        QTest::newRow("pattern with a NUL")
            << ab << ab << ORDERED_RENAMING << u"a"_s + QChar(0) + u"b"_s << u"1"_s << error
            << u"An error occurred: cannot rename \"…"_s << unchanged(ab);
        // The file before the failure stays renamed, the one after it is not touched.
        QTest::newRow("file gone mid-run")
            << QStringList{u"a.jpg"_s, u"c.jpg"_s} << QStringList{u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s}
            << ORDERED_RENAMING << u"N-@"_s << u"1"_s << error << u"An error occurred: cannot rename \"…"_s
            << QStringList{u"N-1.jpg=a.jpg"_s, u"c.jpg=c.jpg"_s};
    }

    // Checks the outcome and the disk together, since a message alone could claim renames that
    // never happened.
    void run()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, listed);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        QFETCH(QString, start);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, after);

        Fixture fixture(existing);
        const RunOutcome outcome = rename_files({fixture.paths(listed), mode, value, start});
        QCOMPARE(int(outcome.kind), kind);
        // Messages ending in an ellipsis go on with paths and system texts that vary, so only the
        // part before it is compared. QVERIFY2 prints the whole message if that fails.
        if (message.endsWith(u'…'))
            QVERIFY2(outcome.message.startsWith(message.chopped(1)), qPrintable(outcome.message));
        else
            QCOMPARE(outcome.message, message);
        // The list is cleared after success only. After a warning or an error it stays, so the
        // user can correct the input and try again.
        QCOMPARE(outcome.clear_list, kind == int(RunOutcome::Kind::Information));
        QCOMPARE(listing(fixture.dir), after);
        QVERIFY(fixture.nothing_outside());
    }

    void error_texts_say_what_failed()
    {
        // Three runs that fail for different reasons share one folder, and the listing at the end
        // shows that a.jpg came through all of them unchanged.
        Fixture fixture({u"a.jpg"_s});
        const RunOutcome separator =
            rename_files({fixture.paths({u"a.jpg"_s}), rename_mode::ORDERED_RENAMING, u"../x"_s, u"1"_s});
        QVERIFY2(separator.message.contains(u"may not contain a path separator"_s), qPrintable(separator.message));
        QVERIFY(separator.message.contains(u"../x.jpg"_s));

        const RunOutcome gone =
            rename_files({fixture.paths({u"gone.jpg"_s}), rename_mode::ORDERED_RENAMING, u"x"_s, u"1"_s});
        // Messages show paths with the separators of the platform, so the expected path has to be
        // converted as well.
        QVERIFY2(gone.message.contains(QDir::toNativeSeparators(fixture.dir.filePath(u"gone.jpg"_s))),
                 qPrintable(gone.message));
        // The words the preview gives for a file gone.
        QVERIFY2(gone.message.endsWith(u": "_s + missing_source_error()), qPrintable(gone.message));

        // 252 letters and the four characters of ".jpg" make 256, one more than the 255 named in
        // the message.
        const QString long_stem(252, u'x');
        const RunOutcome too_long =
            rename_files({fixture.paths({u"a.jpg"_s}), rename_mode::ORDERED_RENAMING, long_stem, u"1"_s});
        // The comparison stops after the number and leaves open in which unit the limit is given.
        QVERIFY2(too_long.message.contains(
                     u"to \"%1.jpg\": the new name is longer than the file system allows (255 "_s.arg(long_stem)),
                 qPrintable(too_long.message));
        QCOMPARE(listing(fixture.dir), QStringList{u"a.jpg=a.jpg"_s});
    }

    void error_after_renames_says_what_was_done_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("second_line");    // empty for a box of one line
        QTest::addColumn<QStringList>("list_after");  // empty for a list left as it is
        QTest::addColumn<QString>("gone_to");         // the name the file gone was to have
        // Nothing was renamed before the error, so the message has one line and no new list is
        // handed back.
        QTest::newRow("first file gone") << QStringList{u"a.jpg"_s} << QStringList{u"gone.jpg"_s, u"a.jpg"_s}
                                         << QString() << QStringList() << u"N-1.jpg"_s;
        // The wording for a single file differs from that for several. The file gone keeps its
        // place in the list under its old path.
        QTest::newRow("one renamed before")
            << QStringList{u"a.jpg"_s, u"c.jpg"_s} << QStringList{u"a.jpg"_s, u"gone.jpg"_s, u"c.jpg"_s}
            << u"1 file was renamed before this. Undo Rename gives it its old name back."_s
            << QStringList{u"N-1.jpg"_s, u"gone.jpg"_s, u"c.jpg"_s} << u"N-2.jpg"_s;
        // N-2.jpg already has the name for number 2, so it is skipped without using the number.
        // c.jpg is then also due to be N-2, finds it taken and becomes N-2_1, and the file gone
        // would have been N-3. Two of the three files before it count as renamed.
        QTest::newRow("two renamed before, one left as it was")
            << QStringList{u"a.jpg"_s, u"N-2.jpg"_s, u"c.jpg"_s, u"d.jpg"_s}
            << QStringList{u"a.jpg"_s, u"N-2.jpg"_s, u"c.jpg"_s, u"gone.jpg"_s, u"d.jpg"_s}
            << u"2 files were renamed before this. Undo Rename gives them their old names back."_s
            << QStringList{u"N-1.jpg"_s, u"N-2.jpg"_s, u"N-2_1.jpg"_s, u"gone.jpg"_s, u"d.jpg"_s} << u"N-3.jpg"_s;
    }

    // A run stopped by an error says how many files it renamed before, and the list it leaves
    // holds every row in its place under the path its file has now.
    void error_after_renames_says_what_was_done()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, listed);
        QFETCH(QString, second_line);
        QFETCH(QStringList, list_after);
        QFETCH(QString, gone_to);
        Fixture fixture(existing);

        const RunOutcome outcome = rename_files({fixture.paths(listed), rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s});

        QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
        // The message is the error on its first line and, if files were renamed before, one more
        // line about them.
        const QStringList lines = outcome.message.split(u'\n');
        // The error itself stays as it was.
        QCOMPARE(lines.first(), u"An error occurred: cannot rename \"%1\" to \"%2\": %3"_s.arg(
                                    QDir::toNativeSeparators(fixture.dir.filePath(u"gone.jpg"_s)),
                                    QDir::toNativeSeparators(fixture.dir.filePath(gone_to)),
                                    missing_source_error()));
        QCOMPARE(lines.mid(1), second_line.isEmpty() ? QStringList() : QStringList{second_line});
        QVERIFY(!outcome.clear_list);
        // No list at all is different from an empty one: without a value the caller's list stays
        // as it is.
        QCOMPARE(outcome.list_after, list_after.isEmpty() ? std::nullopt : std::optional(fixture.paths(list_after)));
        // Says that the new list has the same rows in the same places, so it is set exactly when
        // such a list is given.
        QCOMPARE(outcome.list_in_place, !list_after.isEmpty());
    }

    // A file that appears between the check and the rename is neither replaced nor a reason to
    // stop: the run goes on to the next suffix.
    // A stop between files: the files before it are renamed, it and the rest stay as they are
    // and stay listed, and the job on its thread reports the same.
    void stop_between_files()
    {
        Fixture fixture({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s});
        const QStringList files = fixture.paths({u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"d.jpg"_s});
        RenameHooks hooks;
        QList<int> asked;
        // Called with the zero-based index before each file; returning false ends the run there.
        // Here files 0 and 1 go through and the answer for 2 is no.
        hooks.before_file = [&asked](int index) {
            asked.append(index);
            return index < 2;
        };

        const RunOutcome outcome = rename_files({files, rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s}, {}, hooks);

        // After the refusal the run does not ask about the last file.
        QCOMPARE(asked, (QList<int>{0, 1, 2}));
        QCOMPARE(outcome.message, u"Renamed 2 files. Stopped: 2 not renamed."_s);
        QVERIFY(!outcome.clear_list);
        // The list handed back holds only the files not yet renamed, with their paths as given, so
        // starting again would go on where the run stopped.
        QCOMPARE(outcome.list_after, std::optional<QStringList>(files.mid(2)));
        QCOMPARE(listing(fixture.dir), (QStringList{u"N-1.jpg=a.jpg"_s, u"N-2.jpg=b.jpg"_s, u"c.jpg=c.jpg"_s, u"d.jpg=d.jpg"_s}));
    }

    void job_reports_each_file_and_the_outcome()
    {
        Fixture fixture({u"a.jpg"_s, u"b.jpg"_s});
        RenameJob job({fixture.paths({u"a.jpg"_s, u"b.jpg"_s}), rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s});
        QStringList started;
        // With the job as context object the function runs in the thread the job object lives in,
        // not necessarily in the one that sends the signal.
        connect(&job, &RenameJob::file_started, &job, [&started](int number, int total, const QString &name) {
            started.append(u"%1 of %2: %3"_s.arg(number).arg(total).arg(name));
        });
        // The spy is set up before start(), so a job that finishes at once cannot be missed.
        QSignalSpy finished(&job, &RenameJob::finished);
        job.start();
        // wait() runs an event loop, which also delivers the signals sent from the other thread.
        // The time is only an upper bound for a job that hangs.
        QVERIFY(finished.wait(30000));
        // The first file is always reported; later ones at most a few dozen times a second.
        QVERIFY(!started.isEmpty());
        QCOMPARE(started.first(), u"1 of 2: a.jpg"_s);
        // The first index picks the emission and the second its argument, which holds the outcome.
        QCOMPARE(finished.at(0).at(0).value<RunOutcome>().message, u"Renamed 2 files."_s);
        QCOMPARE(listing(fixture.dir), (QStringList{u"N-1.jpg=a.jpg"_s, u"N-2.jpg=b.jpg"_s}));
    }

    // The records for Undo are gathered while the renames run: enough files that both threads are
    // busy at once, and every record must still name its file and match it afterwards.
    void job_records_every_rename_for_undo()
    {
        // Each of the 3000 files is due to be Photo.jpg. Trying suffixes from 1 for each would
        // take about 4.5 million lookups, so the search has to remember where it got to.
        QStringList names;
        for (int i = 0; i < 3000; ++i)
            names.append(u"f%1.jpg"_s.arg(i));
        Fixture fixture(names);
        const QStringList files = fixture.paths(names);
        RenameJob job({files, rename_mode::ORDERED_RENAMING, u"Photo"_s, u"1"_s});
        QSignalSpy finished(&job, &RenameJob::finished);
        job.start();
        QVERIFY(finished.wait(60000));

        // Read only after finished() has arrived, when the job no longer adds to the records.
        const QList<RenameRecord> records = job.records();
        QCOMPARE(records.size(), files.size());
        for (qsizetype i = 0; i < records.size(); ++i) {
            QCOMPARE(records.at(i).from, files.at(i));
            // The first file gets the plain name and file i the suffix i, so record and file can
            // be matched by their index alone.
            QCOMPARE(records.at(i).to, fixture.dir.path() + (i == 0 ? u"/Photo.jpg"_s : u"/Photo_%1.jpg"_s.arg(i)));
            QVERIFY(records.at(i).snapshot);
            // The snapshot taken during the run has to equal one taken now. A record paired with
            // the wrong file, or taken before the file had its new name, would show here.
            QCOMPARE(records.at(i).snapshot, file_snapshot(records.at(i).to));
        }

        UndoJob undo(records, {});
        QSignalSpy undone(&undo, &UndoJob::finished);
        undo.start();
        QVERIFY(undone.wait(60000));
        QCOMPARE(undone.at(0).at(0).value<RunOutcome>().message, u"Undid 3000 renames."_s);
        QCOMPARE(listing(fixture.dir), unchanged(names));
    }

    // Acts out another program taking the name in the moment between the look and the rename,
    // which real timing could not bring about reliably.
    void name_taken_after_the_check()
    {
        Fixture fixture({u"a.jpg"_s});
        const QString taken = fixture.dir.filePath(u"N-1.jpg"_s);
        RenameProbes probes;
        bool looked = false;
        // Only this probe is replaced; the rename stays the real one and so meets a file that is
        // really there.
        probes.entry_exists = [&](const QString &path) {
            if (path == taken && !looked) {
                // The trick works once. Later questions about the same path get the true answer,
                // so the run can see that the name is taken.
                looked = true;
                make_file(fixture.dir, u"N-1.jpg"_s, "someone else's");
                // The answer is already out of date when it is given: the file was made one line
                // above.
                return false;
            }
            return entry_exists(path);
        };
        const RunOutcome outcome =
            rename_files({fixture.paths({u"a.jpg"_s}), rename_mode::ORDERED_RENAMING, u"N-@"_s, u"1"_s}, probes);
        QCOMPARE(outcome.message, u"Renamed 1 files."_s);
        // The other file keeps its content, and a.jpg goes on to the next suffix.
        QCOMPARE(listing(fixture.dir), (QStringList{u"N-1.jpg=someone else's"_s, u"N-1_1.jpg=a.jpg"_s}));
    }

    void target_is_source_data()
    {
        // "same_file" is the answer the file system would give about the two paths, and "expected"
        // whether the target counts as the source under another spelling.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("same_file");
        QTest::addColumn<bool>("expected");
        QTest::newRow("case differs, one file") << u"/d/photo.jpg"_s << u"/d/PHOTO.jpg"_s << true << true;
        // Where case matters, both files can exist side by side, so a difference in case alone
        // does not make them one.
        QTest::newRow("case differs, two files") << u"/d/photo.jpg"_s << u"/d/PHOTO.jpg"_s << false << false;
        // Only a changed spelling counts. An identical path is no rename at all and gives false.
        QTest::newRow("same spelling") << u"/d/photo.jpg"_s << u"/d/photo.jpg"_s << true << false;
        // Two names that differ in more than case can lead to one file, as hard links do. They are
        // still two entries, so the target counts as taken.
        QTest::newRow("other name") << u"/d/photo.jpg"_s << u"/d/photo_1.jpg"_s << true << false;
        // The comparison has to fold letters beyond ASCII as well.
        QTest::newRow("non-ASCII case") << u"/d/ÉTÉ.jpg"_s << u"/d/été.jpg"_s << true << true;
    }

    void target_is_source()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, same_file);
        QFETCH(bool, expected);
        QCOMPARE(::target_is_source(source, target, [&](const QString &, const QString &) { return same_file; }),
                 expected);
    }

    // Acted out on a file system that ignores case: "PHOTO.jpg" is the file itself, so the user
    // gets the name asked for, not "PHOTO_1.jpg".
    void case_only_rename_where_case_is_ignored()
    {
        Fixture fixture({u"photo.jpg"_s, u"other.jpg"_s});
        RenameProbes folding;
        // Looks the name up in the real folder while ignoring case, so the answers keep up with
        // the renames the run makes.
        folding.entry_exists = [&](const QString &path) {
            const QStringList names = fixture.dir.entryList(QDir::Files);
            return names.contains(paths::base_name(path), Qt::CaseInsensitive);
        };
        // Paths that differ only in case are one entry on such a file system. This is what lets
        // the run tell the file itself from another one in its way.
        folding.same_entry = [](const QString &a, const QString &b) {
            return a.compare(b, Qt::CaseInsensitive) == 0;
        };
        const RunOutcome outcome = rename_files(
            {fixture.paths({u"photo.jpg"_s, u"other.jpg"_s}), rename_mode::ORDERED_RENAMING, u"PHOTO"_s, u"1"_s},
            folding);
        QCOMPARE(outcome.message, u"Renamed 2 files."_s);
        // Once photo.jpg is PHOTO.jpg, that name belongs to another file as far as other.jpg is
        // concerned, which therefore gets the suffix.
        QCOMPARE(listing(fixture.dir), (QStringList{u"PHOTO.jpg=photo.jpg"_s, u"PHOTO_1.jpg=other.jpg"_s}));
    }

    // On vfat, exFAT or ext4 with casefold (and on Windows and macOS) the no-replace rename
    // refuses PHOTO.jpg for photo.jpg: the only entry under that name is the file itself, which is
    // renamed directly, by the run and by Undo.
    void case_only_rename_and_undo_where_no_replace_refuses()
    {
        Fixture fixture({u"photo.jpg"_s, u"other.jpg"_s});
        const auto taken = [&](const QString &path) {
            return fixture.dir.entryList(QDir::Files).contains(paths::base_name(path), Qt::CaseInsensitive);
        };
        RenameProbes folding;
        folding.entry_exists = taken;
        folding.same_entry = [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
        // Refuses a target that exists in any spelling, as the systems named above do, and passes
        // everything else to the real function. For photo.jpg the refusal is caused by the file
        // itself.
        folding.rename = [&](const QString &from, const QString &to, QString &error) {
            if (taken(to)) {
                error = u"File exists"_s;
                return false;
            }
            return rename_without_replacing(from, to, error);
        };
        // Counts how often the direct rename is used. It does not have the protection of the
        // no-replace rename, so it may be used only when the target is the source itself.
        int own_spellings = 0;
        folding.rename_to_own_spelling = [&](const QString &from, const QString &to, QString &error) {
            ++own_spellings;
            return rename_to_own_spelling(from, to, error);
        };
        QList<RenameRecord> records;
        RenameHooks hooks;
        // The record needs the state of the file under its new name, so the snapshot is taken of
        // the target, after the rename.
        hooks.renamed = [&records](int, const QString &from, const QString &to) {
            records.append({from, to, file_snapshot(to)});
        };
        const RunOutcome outcome = rename_files(
            {fixture.paths({u"photo.jpg"_s, u"other.jpg"_s}), rename_mode::ORDERED_RENAMING, u"PHOTO"_s, u"1"_s},
            folding, hooks);
        QCOMPARE(outcome.message, u"Renamed 2 files."_s);
        // Only photo.jpg needed the direct way; other.jpg went to a free name with the ordinary
        // rename.
        QCOMPARE(own_spellings, 1);
        QCOMPARE(listing(fixture.dir), (QStringList{u"PHOTO.jpg=photo.jpg"_s, u"PHOTO_1.jpg=other.jpg"_s}));

        const RunOutcome undone = undo_renames(records, folding);
        QCOMPARE(undone.message, u"Undid 2 renames."_s);
        // The count goes on from the run: one more for giving PHOTO.jpg its small letters back,
        // while PHOTO_1.jpg returns to a free name.
        QCOMPARE(own_spellings, 2);
        QCOMPARE(listing(fixture.dir), unchanged({u"photo.jpg"_s, u"other.jpg"_s}));
    }

#ifdef Q_OS_UNIX
    // Neither a second hard link of the file nor a dangling symbolic link may be replaced.
    void links_are_taken_names()
    {
        Fixture fixture({u"photo.jpg"_s, u"a.jpg"_s});
        // Both names now lead to one file and differ only in case, so a comparison of the files
        // alone would take PHOTO.jpg for photo.jpg itself.
        QCOMPARE(::link(QFile::encodeName(fixture.dir.filePath(u"photo.jpg"_s)).constData(),
                        QFile::encodeName(fixture.dir.filePath(u"PHOTO.jpg"_s)).constData()),
                 0);
        // The link leads nowhere. A check that follows links would report the name as free,
        // although there is an entry to be lost.
        QVERIFY(QFile::link(u"missing"_s, fixture.dir.filePath(u"N.jpg"_s)));

        const RunOutcome numbered =
            rename_files({fixture.paths({u"a.jpg"_s}), rename_mode::ORDERED_RENAMING, u"N"_s, u"1"_s});
        QCOMPARE(numbered.message, u"Renamed 1 files."_s);
        // The link has to survive untouched. Qt returns its target as an absolute path, hence the
        // comparison with a path in the work folder.
        QCOMPARE(QFileInfo(fixture.dir.filePath(u"N.jpg"_s)).symLinkTarget(), fixture.dir.filePath(u"missing"_s));
        QVERIFY(QFileInfo::exists(fixture.dir.filePath(u"N_1.jpg"_s)));

        // PHOTO.jpg is a second entry, not another spelling of the first, so the file has to go on
        // to PHOTO_1.jpg.
        const RunOutcome upper =
            rename_files({fixture.paths({u"photo.jpg"_s}), rename_mode::ORDERED_RENAMING, u"PHOTO"_s, u"1"_s});
        QCOMPARE(upper.message, u"Renamed 1 files."_s);
        // Without the System flag the dangling link would be left out of the list.
        const QStringList names = fixture.dir.entryList(QDir::Files | QDir::System, QDir::Name);
        QCOMPARE(names, (QStringList{u"N.jpg"_s, u"N_1.jpg"_s, u"PHOTO.jpg"_s, u"PHOTO_1.jpg"_s}));
    }
#endif

#ifdef Q_OS_WIN
    // Windows reads some names as a device ("NUL", and on older versions "con.txt" too) or as a
    // stream of another file ("12:30.jpg" is the stream "30.jpg" of a file "12"). A rename there
    // must fail or give a normal file; its data may never end up in such a place.
    void device_and_stream_names_keep_the_data_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("value");
        QTest::newRow("device name") << u"data"_s << rename_mode::ORDERED_RENAMING << u"NUL"_s;
        // Keeping three characters of "console" gives "con", and the extension makes it "con.txt".
        QTest::newRow("device name with extension")
            << u"console.txt"_s << rename_mode::AFTER_X_CHARACTERS << u"3"_s;
        QTest::newRow("stream of another file") << u"a.jpg"_s << rename_mode::ORDERED_RENAMING << u"12:30"_s;
    }

    void device_and_stream_names_keep_the_data()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QString, value);
        Fixture fixture({name});
        // The outcome is not looked at, since both a refusal and a rename to an ordinary file are
        // accepted. What counts is the file found afterwards.
        rename_files({fixture.paths({name}), mode, value, u"1"_s});
        const QStringList after = listing(fixture.dir);
        QCOMPARE(after.size(), 1);
        // The content is the old name, so an entry ending in it proves that the data is still in a
        // normal file in this folder.
        QVERIFY2(after.first().endsWith(u'=' + name), qPrintable(after.join(u", "_s)));
    }
#endif

    // The remembered suffix search must find exactly the names that probing from 1 finds, also
    // when the run's own renames free names of the form "Photo_c".
    void suffix_search_matches_probing()
    {
        // The names lie close to what the search produces: a gap at 4, a leading zero, a double
        // suffix, another extension and none at all. Only an exact match of name and extension may
        // count as taken.
        const QStringList pool{u"Photo.jpg"_s,   u"Photo_1.jpg"_s, u"Photo_2.jpg"_s, u"Photo_3.jpg"_s,
                               u"Photo_5.jpg"_s, u"Photo_01.jpg"_s, u"Photo_1.png"_s, u"Photo_2"_s,
                               u"Photo"_s,       u"Photo_1_1.jpg"_s, u"a.jpg"_s,     u"b.jpg"_s,
                               u"c.png"_s,       u"d"_s,             u"e.jpg"_s,     u"f.jpg"_s};
        // The fixed seed gives the same rounds each time, so a failure can be repeated.
        QRandomGenerator random(20240601);
        for (int round = 0; round < 40; ++round) {
            QStringList existing;
            for (const QString &name : pool) {
                // Each name is kept with a chance of two in three, so the gaps among the suffixes
                // change from round to round.
                if (random.bounded(3) != 0)
                    existing.append(name);
            }
            QStringList listed = existing;
            std::shuffle(listed.begin(), listed.end(), random);
            // The upper bound is not included, hence the + 1: between one and all of the files are
            // listed. The others stay in the folder and are in the way.
            listed = listed.mid(0, random.bounded(qsizetype(1), listed.size() + 1));

            Fixture fixture(existing);
            const RunOutcome outcome =
                rename_files({fixture.paths(listed), rename_mode::ORDERED_RENAMING, u"Photo"_s, u"1"_s});
            QCOMPARE(outcome.kind, RunOutcome::Kind::Information);
            // The model gets the same files in the same shuffled order, as another order could
            // hand out the suffixes differently.
            const QSet<QString> expected =
                rename_by_probing(QSet<QString>(existing.cbegin(), existing.cend()), listed, u"Photo"_s);
            QStringList expected_names(expected.cbegin(), expected.cend());
            expected_names.sort();
            QCOMPARE(fixture.dir.entryList(QDir::Files, QDir::Name), expected_names);
        }
    }

    // Patterns with fields over photos with and without a date taken and other files, run as
    // the window runs them, against the names on disk afterwards; then Undo gives every name
    // back. Every file was last changed on 2021-03-04 at 12:00; "name=2024:05:03 09:00:00" is a
    // JPEG taken then, "name=" a JPEG without a date taken, a plain name any other file. The
    // folder is "Lisbon ☀".
    void fields_data()
    {
        QTest::addColumn<QStringList>("present");  // not listed
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("expected");  // "new name=old name" of every file, sorted
        QTest::addColumn<bool>("stops");
        // Numbers follow the list, not the dates, so b.jpg is 001 although a.jpg was taken
        // earlier. c.jpg has no date taken and falls back to its last change.
        QTest::newRow("by the day taken, numbered")
            << QStringList() << QStringList{u"b.jpg=2024:05:03 09:00:00"_s, u"a.jpg=2024:05:02 18:00:00"_s, u"c.jpg="_s}
            << u"{taken:yyyy-MM-dd}_@@@"_s
            << QStringList{u"2021-03-04_003.jpg=c.jpg"_s, u"2024-05-02_002.jpg=a.jpg"_s, u"2024-05-03_001.jpg=b.jpg"_s}
            << false;
        // x.jpg finds its name held by a file that is present but not listed, so it gets _1. z.jpg
        // takes the date of its last change and needs no suffix.
        QTest::newRow("one day, one name: suffixes")
            << QStringList{u"2024-05-03.jpg"_s}
            << QStringList{u"x.jpg=2024:05:03 09:00:00"_s, u"y.JPG=2024:05:03 10:00:00"_s, u"z.jpg="_s} << u"{taken}"_s
            << QStringList{u"2021-03-04.jpg=z.jpg"_s, u"2024-05-03.JPG=y.JPG"_s, u"2024-05-03.jpg=2024-05-03.jpg"_s,
                           u"2024-05-03_1.jpg=x.jpg"_s}
            << false;
        QTest::newRow("a prefix on a mixed list")
            << QStringList() << QStringList{u"IMG_1.jpg=2024:05:03 09:00:00"_s, u"notes.txt"_s, u"фото.png"_s, u"😀"_s}
            << u"Trip-{name}"_s
            << QStringList{u"Trip-IMG_1.jpg=IMG_1.jpg"_s, u"Trip-notes.txt=notes.txt"_s, u"Trip-фото.png=фото.png"_s,
                           u"Trip-😀=😀"_s}
            << false;
        QTest::newRow("the folder, numbered") << QStringList() << QStringList{u"a.jpg="_s, u"b.txt"_s} << u"{folder}-@"_s
                                              << QStringList{u"Lisbon ☀-1.jpg=a.jpg"_s, u"Lisbon ☀-2.txt=b.txt"_s} << false;
        // The doubled braces become single ones around the number, @@ gives two places, and {x} is
        // no field and stays as typed.
        QTest::newRow("braces and numbers around a field")
            << QStringList() << QStringList{u"a.jpg="_s, u"b.jpg"_s} << u"{{@}}{name}@@{x}"_s
            << QStringList{u"{1}a01{x}.jpg=a.jpg"_s, u"{2}b02{x}.jpg=b.jpg"_s} << false;
        // b.jpg has no time taken, so {taken} uses the last change and gives 1200, while a.jpg
        // gives the 0900 from its photo data.
        QTest::newRow("modified and taken side by side")
            << QStringList() << QStringList{u"a.jpg=2024:05:03 09:00:00"_s, u"b.jpg="_s}
            << u"{modified:yyyyMMdd}-{taken:HHmm}"_s
            << QStringList{u"20210304-0900.jpg=a.jpg"_s, u"20210304-1200.jpg=b.jpg"_s} << false;
        // Each new name equals the old one. Such a file has to be skipped, not take its own name
        // for an obstacle and get a suffix.
        QTest::newRow("the name unchanged is left alone")
            << QStringList() << QStringList{u"a.jpg="_s, u"b.jpg="_s} << u"{name}"_s
            << QStringList{u"a.jpg=a.jpg"_s, u"b.jpg=b.jpg"_s} << false;
        // A separator in a date format would move the file: the run stops before it.
        QTest::newRow("a separator from a date format stops the run")
            << QStringList() << QStringList{u"a.jpg=2024:05:03 09:00:00"_s} << u"{taken:yyyy/MM}"_s
            << QStringList{u"a.jpg=a.jpg"_s} << true;
    }

    void fields()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, listed);
        QFETCH(QString, pattern);
        QFETCH(QStringList, expected);
        QFETCH(bool, stops);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir(u"Lisbon ☀"_s));
        const QDir dir(tmp.filePath(u"Lisbon ☀"_s));
        const QByteArray tag = "#old name:";
        // Local time, because the expected names have the hour 12 in whatever time zone the test
        // runs.
        const QDateTime changed(QDate(2021, 3, 4), QTime(12, 0), Qt::LocalTime);
        QStringList files;
        for (const QString &entry : present + listed) {
            // The entry is split at the first "=". Whether there is one decides between a JPEG and
            // a plain file, and an empty rest means a JPEG without a date taken.
            const QString name = entry.section(u'=', 0, 0);
            const bool photo = entry.contains(u'=');
            const QByteArray taken = entry.section(u'=', 1).toUtf8();
            // The old name after the image's end, where no reader looks.
            const QByteArray bytes = photo ? photo_fixtures::jpeg_with(taken.isEmpty() ? QByteArray()
                                                                                       : photo_fixtures::exif_block(taken))
                                           : QByteArray();
            write_test_file(dir.filePath(name), bytes + tag + name.toUtf8());
            // Set after writing, because writing gives the file the current time.
            photo_fixtures::set_modified(dir.filePath(name), changed);
            // Files that are only present exist on disk but are not given to the job.
            if (listed.contains(entry))
                files.append(dir.filePath(name));
        }
        const auto on_disk = [&] {
            QStringList entries;
            for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
                const QByteArray bytes = read_test_file(dir.filePath(name));
                // The old name is whatever follows the last tag. Searching from the end passes
                // over the image bytes in front of it.
                entries.append(name + u'=' + QString::fromUtf8(bytes.sliced(bytes.lastIndexOf(tag) + tag.size())));
            }
            // Sorted again as whole entries, the order the table uses, which can differ from the
            // order of the names alone.
            entries.sort();
            return entries;
        };
        const QStringList before = on_disk();

        RenameJob job({files, rename_mode::ORDERED_RENAMING, pattern, u"1"_s});
        QSignalSpy finished(&job, &RenameJob::finished);
        job.start();
        QVERIFY(finished.wait(30000));
        const RunOutcome outcome = finished.at(0).at(0).value<RunOutcome>();
        QCOMPARE(outcome.kind == RunOutcome::Kind::Error, stops);
        // Checked also for the run that stops: its only file must still have its old name.
        QCOMPARE(on_disk(), expected);

        // Undo works from what the job recorded. Where the run stopped at once nothing had been
        // renamed, and the folder has to be as before in that case too.
        undo_renames(job.records());
        QCOMPARE(on_disk(), before);
    }

#ifndef Q_OS_WIN
    // A file in the root folder has no folder name for {folder}: the run stops at it with the
    // reason, as at a name it may not give, and the preview marks it so; nothing is made of an
    // empty name.
    void folder_field_in_the_root_folder()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkdir(u"Lisbon"_s));
        const QDir dir(tmp.filePath(u"Lisbon"_s));
        write_test_file(dir.filePath(u"a.txt"_s));
        write_test_file(dir.filePath(u"b.txt"_s));
        // The middle path names no file that exists. The missing folder name is still the reason
        // to be reported, so it has to be found before the rename is tried.
        const RenameRequest request{{dir.filePath(u"a.txt"_s), u"/ambrel-test-nothing-here.txt"_s, dir.filePath(u"b.txt"_s)},
                                    rename_mode::ORDERED_RENAMING, u"{folder}-@"_s, u"1"_s};

        // The preview has to come first: it looks at the names on disk, which the run then
        // changes.
        const RenamePreview preview = preview_renames(request, *FolderListing::read(request.files));
        const RunOutcome outcome = rename_files(request);

        // The preview goes on after the refused row and still shows the third file, while the run
        // stops there.
        QCOMPARE(preview.rows.size(), 3);
        QCOMPARE(preview.rows.at(0).new_name, u"Lisbon-1.txt"_s);
        QCOMPARE(preview.rows.at(1).state, PreviewRow::State::Refused);
        QVERIFY2(preview.rows.at(1).reason.contains(u"root folder"_s), qPrintable(preview.rows.at(1).reason));
        QCOMPARE(outcome.kind, RunOutcome::Kind::Error);
        QVERIFY2(outcome.message.contains(u"root folder, which has no name for {folder}"_s), qPrintable(outcome.message));
        // The file before the refusal has its new name and the one after it was not touched.
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), (QStringList{u"Lisbon-1.txt"_s, u"b.txt"_s}));
    }
#endif
};

// Provides main() without a GUI application. The signals and the threads of the jobs need only the
// core event loop.
QTEST_GUILESS_MAIN(TestRenameRun)
#include "test_rename_run.moc"
