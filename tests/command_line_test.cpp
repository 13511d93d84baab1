// SPDX-License-Identifier: MIT
// The command lines of zorvani and zorvani-replay, run as a user runs them from a shell, without
// a display unless a case gives one.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace {

// Starts the two built programs as child processes and checks how they end: exit status, standard
// output and standard error. A Case from the table goes to run, which gives the child a temporary
// environment and brings back an Outcome, and matchesWhole holds its texts against the Case's
// patterns. Two tests build a Case by hand, where output goes to a device or a message holds a
// temporary path. The last test drives QProcess itself, since run waits for the program to end and
// an opened window has to stay up. Each run has its own temporary folder, so no best games pass
// from one to the next.
const QString Game = QStringLiteral(ZORVANI_BINARY);
const QString Replay = QStringLiteral(ZORVANI_REPLAY);

// One command line and what it must produce. The tests fill it by position, so a change in the
// order of the fields must be carried into the table and into the two Cases built by hand. run
// reads the program, the arguments and the environment; comparing the expectations is left to the
// caller.
struct Case {
    const char* what;
    // Game or Replay, except in the row that runs /bin/sh: there the game's path is the shell's $0
    // and exec replaces the shell with it, so the status and the texts are still the game's own.
    QString program;
    QStringList arguments;
    QStringList environment;  // NAME=VALUE added to a display-less environment
    // In the table 0 stands for help, version and the list of scores, 1 for a window that cannot
    // be opened, and 2 for a command line that is refused.
    int exitCode;
    // Backslashes are halved twice, by C++ and by the regular expression: a message that shows
    // \xff is written with four of them, and a plain full stop needs two. An empty pattern demands
    // that nothing is written.
    const char* out;  // a regular expression the whole standard output matches
    const char* err;  // the same for standard error
};

// Look at finished before the rest: after a crash or a timeout the exit code says nothing about
// what the program decided.
struct Outcome {
    bool finished = false;  // ended by itself and not by a signal
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the Case's program to its end and collects what it left. Blocks for up to 20 seconds, then
// kills the child. With outputFile given, standard output goes there and the Outcome's out stays
// empty.
Outcome run(const Case& test, const QString& outputFile = {}) {
    // Removed with its contents when run returns, by which time the child has ended or been
    // killed.
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without this, a run from a desktop session would open real windows there, and the rows that
    // expect no display would fail.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The best games of any game started here stay in the temporary folder.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), runtime.path());
    // Comes after the removals and the folders above, so a Case can put back or replace any of
    // them. The value is all that follows the first equals sign: "DISPLAY=:4242" sets DISPLAY to
    // ":4242", and a further "=" would stay in the value.
    for (const QString& setting : test.environment) {
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    // QProcess takes the redirection into account when it starts the child, so this has to precede
    // start.
    if (!outputFile.isEmpty()) {
        process.setStandardOutputFile(outputFile);
    }
    process.start(test.program, test.arguments);
    Outcome outcome;
    // False for a program that could not be started, that ran past 20 seconds or that a signal
    // ended. The exit status is asked for last, as it has a meaning only once the process is over.
    outcome.finished =
        process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit;
    // Reached with a live child after the timeout. The second wait lets the killed process be
    // collected before its output is read and the QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    outcome.exitCode = process.exitCode();
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

// Succeeds only if the pattern covers the text from its first to its last character, so an extra
// line before or after the expected message fails the test. An empty pattern therefore matches
// nothing but an empty text.
bool matchesWhole(const QString& text, const char* pattern) {
    // The dot takes in newlines too, which lets a closing ".*" cover several further lines of
    // output. Patterns that must stay within one line use [^\n] instead. The pattern is read as
    // UTF-8 because one row contains an ellipsis character.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(QString::fromUtf8(pattern)),
                                   QRegularExpression::DotMatchesEverythingOption);
    return whole.match(text).hasMatch();
}

// Built at the first call, when Game and Replay are already initialised, and kept until the
// program ends, so the reference stays valid.
const std::vector<Case>& cases() {
    // The row with 100,000 characters sends 99,999 times "a" and then one "b". Its pattern wants
    // 30 characters from each end around an ellipsis: 30 times "a", then 29 times "a" and the "b".
    static const std::vector<Case> table = {
        {"help",
         Game,
         {"--help"},
         {},
         0,
         "Usage: zorvani \\[options\\]\n.*Up launches a missile\\.\nP or Pause pauses the game, "
         "and the same key goes on\\..*\nThe right bar shows the keys, your best game's prize "
         "money.*\n.*A game that won no prize money\nis not kept\\. .*message window too\\.\n"
         ".*M turns it off and on again\\.\nA gamepad plays as "
         "the keys do.*\nCtrl\\+plus and Ctrl\\+minus zoom the scene.*\n.*F11 toggles full "
         "screen\\. The zoom and the sound chosen are kept for\nthe next run\\.\n.*"
         "--record <FILE> .*\n.*--watch <FILE> .*\n.*--watch-best <N> .*\n.*--scores .*\n"
         ".*--no-keep .*\n.*--zoom <ZOOM> .*\n.*--mute .*\n.*--no-pad .*\n"
         ".*-h, --help .*\n.*--version .*\n",
         ""},
        {"short help", Game, {"-h"}, {}, 0, "Usage: zorvani \\[options\\]\n.*", ""},
        {"version", Game, {"--version"}, {}, 0, "zorvani 1\\.0\\.0\n", ""},
        {"unknown long option",
         Game,
         {"--fast"},
         {},
         2,
         "",
         "zorvani: unknown option \"--fast\"\nTry 'zorvani --help' for more information.\n"},
        {"unknown option after help",
         Game,
         {"--help", "--fast"},
         {},
         2,
         "",
         "zorvani: unknown option \"--fast\"\n.*"},
        {"Qt's -reverse",
         Game,
         {"-reverse"},
         {},
         2,
         "",
         "zorvani: unknown option \"-reverse\"\n.*"},
        {"Qt's -style",
         Game,
         {"-style", "fusion"},
         {},
         2,
         "",
         "zorvani: unknown option \"-style\"\n.*"},
        {"Qt's -platform",
         Game,
         {"-platform", "offscreen"},
         {},
         2,
         "",
         "zorvani: unknown option \"-platform\"\n.*"},
        {"an argument", Game, {"level3"}, {}, 2, "", "zorvani: unexpected argument \"level3\"\n.*"},
        {"a value for --version",
         Game,
         {"--version=2"},
         {},
         2,
         "",
         "zorvani: unexpected value after '--version'\nTry 'zorvani --help' for more "
         "information.\n"},
        {"no display", Game, {}, {}, 1, "", "zorvani: cannot open the window: [^\n]+\n"},
        // The files of --record and --watch are refused before the window opens: no display here.
        {"--record without its file",
         Game,
         {"--record"},
         {},
         2,
         "",
         "zorvani: missing value after '--record'\nTry 'zorvani --help' for more "
         "information.\n"},
        {"an empty name to record into",
         Game,
         {"--record", ""},
         {},
         2,
         "",
         "zorvani: cannot create the recording \"\": No such file or directory\n"},
        // QProcess passes only text: the shell gives the name's bytes.
        {"a name that is not UTF-8, quoted",
         QStringLiteral("/bin/sh"),
         {"-c", "exec \"$0\" --record \"$(printf '/nonexistent-\\377-dir/a')\"", Game},
         {},
         2,
         "",
         "zorvani: cannot create the recording \"/nonexistent-\\\\xff-dir/a\": No such file or "
         "directory\n"},
        {"a recording that cannot be created",
         Game,
         {"--record", "/nonexistent-dir/game.zorvani"},
         {},
         2,
         "",
         "zorvani: cannot create the recording \"/nonexistent-dir/game\\.zorvani\": No such file "
         "or directory\n"},
        {"a recording that cannot be written",
         Game,
         {"--record", "/dev/full"},
         {},
         2,
         "",
         "zorvani: cannot write the recording \"/dev/full\": No space left on device\n"},
        {"a recording that cannot be read",
         Game,
         {"--watch", "/nonexistent-dir/game.zorvani"},
         {},
         2,
         "",
         "zorvani: cannot read the recording \"/nonexistent-dir/game\\.zorvani\": No such file "
         "or directory\n"},
        {"a directory to watch",
         Game,
         {"--watch", "/"},
         {},
         2,
         "",
         "zorvani: cannot read the recording \"/\": Is a directory\n"},
        {"recording and watching at once",
         Game,
         {"--watch", "a.zorvani", "--record", "b.zorvani"},
         {},
         2,
         "",
         "zorvani: --record and --watch do not go together\n.*"},
        // The best games: their table needs no display, and neither does a place not in it.
        {"the table of best games on a new account",
         Game,
         {"--scores"},
         {},
         0,
         "no games kept yet\n",
         ""},
        {"a best game that is not kept",
         Game,
         {"--watch-best", "1"},
         {},
         2,
         "",
         "zorvani: there is no best game 1: no games kept yet\n"},
        {"a place that is not in the table",
         Game,
         {"--watch-best", "11"},
         {},
         2,
         "",
         "zorvani: --watch-best takes a place in the table, 1 to 10, not \"11\"\n.*"},
        {"a place that is not a number",
         Game,
         {"--watch-best", "first"},
         {},
         2,
         "",
         "zorvani: --watch-best takes a place in the table, 1 to 10, not \"first\"\n.*"},
        // What a message quotes shows every character that is not printable as its bytes, and
        // of a long value its start and its end.
        {"an unknown option with a terminal's escape sequence",
         Game,
         {QStringLiteral("--\x1b[31mred")},
         {},
         2,
         "",
         "zorvani: unknown option \"--\\\\x1b\\[31mred\"\n.*"},
        {"a place with a right-to-left override and a no-break space",
         Game,
         {"--watch-best", QStringLiteral("\u202e12\u00a0x")},
         {},
         2,
         "",
         "zorvani: --watch-best takes a place in the table, 1 to 10, not "
         "\"\\\\xe2\\\\x80\\\\xae12\\\\xc2\\\\xa0x\"\n.*"},
        {"an argument of 100,000 characters",
         Game,
         {QString(99'999, u'a') + u'b'},
         {},
         2,
         "",
         "zorvani: unexpected argument \"a{30}\"\u2026\"a{29}b\"\nTry [^\n]*\n"},
        {"a zoom out of range",
         Game,
         {"--zoom", "9"},
         {},
         2,
         "",
         "zorvani: --zoom takes a factor from 0.25 to 8 or \"fit\", not \"9\"\n.*"},
        {"a zoom that is not a number",
         Game,
         {"--zoom=large"},
         {},
         2,
         "",
         "zorvani: --zoom takes a factor from 0.25 to 8 or \"fit\", not \"large\"\n.*"},
        {"a zoom without its factor",
         Game,
         {"--zoom"},
         {},
         2,
         "",
         "zorvani: missing value after '--zoom'\n.*"},
        {"a zoom with a terminal's escape sequence",
         Game,
         {QStringLiteral("--zoom=2\x1b[2J")},
         {},
         2,
         "",
         "zorvani: --zoom takes a factor from 0.25 to 8 or \"fit\", not \"2\\\\x1b\\[2J\"\n.*"},
        {"keeping no games and listing them",
         Game,
         {"--scores", "--no-keep"},
         {},
         2,
         "",
         "zorvani: --no-keep and --scores do not go together\n.*"},
        {"keeping no games and watching the best",
         Game,
         {"--no-keep", "--watch-best", "1"},
         {},
         2,
         "",
         "zorvani: --no-keep and --watch-best do not go together\n.*"},
        {"watching a best game and a recording",
         Game,
         {"--watch-best", "1", "--watch", "a.zorvani"},
         {},
         2,
         "",
         "zorvani: --watch and --watch-best do not go together\n.*"},
        {"recording while listing",
         Game,
         {"--record", "a.zorvani", "--scores"},
         {},
         2,
         "",
         "zorvani: --record and --scores do not go together\n.*"},
        {"an X display that is not there",
         Game,
         {},
         {"DISPLAY=:4242"},
         1,
         "",
         "zorvani: cannot open the window: [^\n]*:4242[^\n]*\n"},
        {"replay help",
         Replay,
         {"--help"},
         {},
         0,
         "Usage: zorvani-replay \\[options\\]\n.*--snapshots <DIR> .*--version .*\n",
         ""},
        {"replay version", Replay, {"--version"}, {}, 0, "zorvani-replay 1\\.0\\.0\n", ""},
        {"replay unknown option",
         Replay,
         {"-x"},
         {},
         2,
         "",
         "zorvani-replay: unknown option \"-x\"\nTry 'zorvani-replay --help' for more "
         "information.\n"},
        {"replay snapshots into an empty name, the root folder",
         Replay,
         {"--snapshots", ""},
         {},
         2,
         "",
         "zorvani-replay: --snapshots takes a folder, not an empty name\n.*"},
        {"replay argument",
         Replay,
         {"script.txt"},
         {},
         2,
         "",
         "zorvani-replay: unexpected argument \"script.txt\"\n.*"},
    };
    return table;
}

TEST(CommandLine, EachCaseEndsWithItsStatusAndTexts) {
    for (const Case& test : cases()) {
        SCOPED_TRACE(test.what);
        const Outcome outcome = run(test);
        // An ASSERT, so the first program that crashes or hangs ends the whole test and the rows
        // after it are not run. The checks below are EXPECTs: a wrong status or text is reported
        // and the loop goes on.
        ASSERT_TRUE(outcome.finished)
            << "crashed, was killed or hung: " << outcome.err.toStdString();
        EXPECT_EQ(outcome.exitCode, test.exitCode);
        EXPECT_TRUE(matchesWhole(outcome.out, test.out)) << outcome.out.toStdString();
        EXPECT_TRUE(matchesWhole(outcome.err, test.err)) << outcome.err.toStdString();
    }
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAFailure) {
    for (const QString& program : {Game, Replay}) {
        // On Linux each write to /dev/full fails with "No space left on device". The 0 and the
        // empty patterns only fill the Case; run does not look at them, and the real expectations
        // follow below.
        const Outcome outcome = run({"help to a full disk", program, {"--help"}, {}, 0, "", ""},
                                    QStringLiteral("/dev/full"));
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 1) << program.toStdString();
        // Only the end is compared, because the text before the colon depends on which program
        // ran.
        EXPECT_TRUE(outcome.err.endsWith(QStringLiteral(": cannot write to standard output\n")))
            << outcome.err.toStdString();
    }
}

TEST(CommandLine, ABadRecordingToWatchIsRefusedNamingItsLine) {
    struct Recording {
        const char* text;
        const char* err;
    };
    const Recording recordings[] = {
        {"# recorded by hand\nat 100\ntick fleet\nkey\n",
         ": line 4: wrong number of words for \"key\"\n"},
        {"at 100\ntick fleet\nat 50\nclick quit\n",
         ": line 3: at 50 ms is before the clock's 100 ms\n"},
    };
    for (const Recording& recording : recordings) {
        SCOPED_TRACE(recording.text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("game.zorvani"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(recording.text);
        // Closing writes out what QFile still buffers; the game opens the same path next and must
        // find the whole text.
        file.close();
        const Outcome outcome = run({"bad recording", Game, {"--watch", path}, {}, 2, "", ""});
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, QString());
        // Compared as plain text and not through matchesWhole, since the path changes with each
        // run and holds characters, such as the full stop, that a pattern would interpret.
        EXPECT_EQ(outcome.err,
                  QStringLiteral("zorvani: \"") + path + '"' + QString::fromUtf8(recording.err));
    }
}

// Qt's documented environment keeps working: the game opens on the platform it names and runs,
// and says nothing, with a runtime directory or without one, which Qt then picks itself.
TEST(CommandLine, PlatformFromTheEnvironmentOpensTheWindow) {
    // One pass with the directory and one without; both keep the best games in the temporary
    // folder, so the player's own are left alone.
    for (bool runtimeDirectory : {true, false}) {
        SCOPED_TRACE(runtimeDirectory ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR not set");
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Removed in both passes, as the inherited environment usually has it; otherwise the
        // second pass would not test its absence.
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), runtime.path());
        if (runtimeDirectory) {
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        }
        QProcess game;
        game.setProcessEnvironment(environment);
        game.start(Game, {});
        // Has to come first: waitForFinished also returns false for a program that never started,
        // which would pass the next check.
        ASSERT_TRUE(game.waitForStarted(10000));
        // Here false is the wanted answer: the game is still running after two seconds. The
        // message after << is evaluated only on failure, so on success standard error is still
        // unread for the last check.
        EXPECT_FALSE(game.waitForFinished(2000)) << game.readAllStandardError().toStdString();
        // On Unix this sends SIGTERM, which the game is expected to answer by ending itself with
        // status 0 within ten seconds.
        game.terminate();
        game.waitForFinished(10000);
        EXPECT_EQ(game.exitCode(), 0);
        EXPECT_EQ(game.readAllStandardError(), QByteArray());
    }
}

}  // namespace
