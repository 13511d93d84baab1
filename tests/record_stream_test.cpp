// SPDX-License-Identifier: MIT
// zorvani --record through the game's binary on Qt's offscreen platform, into what a hostile
// tester gives it: a FIFO without a reader, a reader that goes, a file-size limit, standard output
// redirected, the standard descriptors closed, the store's own files, another user's file in a
// sticky folder. The game never hangs or dies of it, and its status is the manual's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "tests/text_lines.h"

namespace {

using zorvani::contents;

struct ShellRun {
    bool finished = false;
    std::string out;  // what the script printed
    std::string err;
};

// Runs `script` under sh in `dir`, with $0 the game and $1 the replay tool, on the offscreen
// platform, its best games kept in `dir`/data.
ShellRun runShell(const QTemporaryDir& dir, const QString& script) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.setWorkingDirectory(dir.path());
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), script, QStringLiteral(ZORVANI_BINARY),
                 QStringLiteral(ZORVANI_REPLAY)});
    ShellRun run;
    run.finished = shell.waitForFinished(60000) && shell.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        shell.kill();
        shell.waitForFinished();
    }
    run.out = shell.readAllStandardOutput().toStdString();
    run.err = shell.readAllStandardError().toStdString();
    return run;
}

// A game started in the background by `start` (which sets $game to its process), ended by
// SIGTERM after it has played `seconds`; the script prints its status, and the replay tool's on
// `file` where one is given.
QString playedFor(const QString& start, const char* seconds, const QString& file = {}) {
    QString script = start + QStringLiteral(
                                 "; sleep %1; kill -TERM $game; wait $game; "
                                 "echo \"status $?\"")
                                 .arg(QString::fromLatin1(seconds));
    if (!file.isEmpty()) {
        script += QStringLiteral("; \"$1\" < %1 > /dev/null; echo \"replayed $?\"").arg(file);
    }
    return script;
}

TEST(RecordStream, AFifoWithoutAReaderIsRefusedBeforeTheWindow) {
    QTemporaryDir dir;
    const ShellRun run =
        runShell(dir, QStringLiteral("mkfifo fifo; \"$0\" --record fifo; echo \"status $?\""));
    ASSERT_TRUE(run.finished) << "the game waited for a reader";
    EXPECT_EQ(run.out, "status 2\n");
    EXPECT_EQ(run.err, "zorvani: cannot record into \"fifo\": no program reads from it\n");
}

// `| head -c 100`: the reader goes, and the game goes on unrecorded rather than die of SIGPIPE.
TEST(RecordStream, AReaderThatGoesLeavesTheGameToGoOnUnrecorded) {
    QTemporaryDir dir;
    const ShellRun run = runShell(
        dir,
        QStringLiteral("{ \"$0\" --no-keep --record /dev/stdout 2>err & echo $! > pid; wait $!; "
                       "echo \"status $?\" > status; } | head -c 100 > head & sleep 3; "
                       "kill -TERM $(cat pid); wait"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("status")).toStdString()), "status 1\n");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("err")).toStdString()),
              "zorvani: cannot write the recording \"/dev/stdout\": Broken pipe; the game goes "
              "on unrecorded\n");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("head")).toStdString()).size(), 100u);
}

TEST(RecordStream, AFileSizeLimitEndsTheRecordingAtAWholeLineAndTheGameGoesOn) {
    QTemporaryDir dir;
    const ShellRun run = runShell(
        dir, playedFor(QStringLiteral(
                           "(ulimit -f 1; exec \"$0\" --no-keep --record game.zorvani) & game=$!"),
                       "4", QStringLiteral("game.zorvani")));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "status 1\nreplayed 0\n");
    EXPECT_EQ(run.err,
              "zorvani: cannot write the recording \"game.zorvani\": File too large; the "
              "game goes on unrecorded\n");
    const std::string recorded =
        contents(dir.filePath(QStringLiteral("game.zorvani")).toStdString());
    EXPECT_TRUE(recorded.ends_with("\n"));
    EXPECT_NE(recorded.find("tick fleet"), std::string::npos);
}

// /dev/stdout into a file of the shell's: the recording is added to that file, and the link in
// /dev is no file of the game's to replace, for root too.
TEST(RecordStream, StandardOutputRedirectedIntoAFileReceivesTheRecording) {
    QTemporaryDir dir;
    const ShellRun run = runShell(
        dir, playedFor(QStringLiteral("echo '# the shell first' > out; \"$0\" --no-keep --record "
                                      "/dev/stdout >> out & game=$!"),
                       "1.5", QStringLiteral("out")));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "status 0\nreplayed 0\n");
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> recorded =
        zorvani::lines(contents(dir.filePath(QStringLiteral("out")).toStdString()));
    ASSERT_GE(recorded.size(), 4u);
    EXPECT_EQ(recorded[0], "# the shell first");
    EXPECT_TRUE(recorded[1].starts_with("# Zorvani 1.0.0, a game recorded on "));
    struct stat link {};
    ASSERT_EQ(::lstat("/dev/stdout", &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

// Started with its standard descriptors closed, the game holds them on /dev/null, so that the
// recording takes none of them and no message of Qt's (the X server gone, say) lands in it.
TEST(RecordStream, ClosedStandardDescriptorsAreHeldSoThatTheRecordingTakesNone) {
    QTemporaryDir dir;
    const ShellRun run = runShell(
        dir,
        playedFor(QStringLiteral("\"$0\" --no-keep --record game.zorvani <&- >&- 2>&- & game=$!; "
                                 "sleep 1; for fd in 0 1 2; do readlink /proc/$game/fd/$fd; "
                                 "done"),
                  "0.5", QStringLiteral("game.zorvani")));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "/dev/null\n/dev/null\n/dev/null\nstatus 0\nreplayed 0\n");
}

TEST(RecordStream, TheBestGamesOwnFilesAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("data/zorvani")));
    const QString kept = dir.filePath(QStringLiteral("data/zorvani/game-1-1.zorvani"));
    std::ofstream(kept.toStdString()) << "# a best game\n";
    ASSERT_EQ(::symlink("data/zorvani", dir.filePath(QStringLiteral("store")).toUtf8().constData()),
              0);
    for (const char* name : {"data/zorvani/game-1-1.zorvani", "store/run-1.zorvani"}) {
        SCOPED_TRACE(name);
        const ShellRun run = runShell(dir, QStringLiteral("\"$0\" --record %1; echo \"status $?\"")
                                               .arg(QString::fromLatin1(name)));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.out, "status 2\n");
        EXPECT_EQ(run.err, "zorvani: cannot record into \"" + std::string(name) +
                               "\": it is in the folder of the best games\n");
    }
    EXPECT_EQ(contents(kept.toStdString()), "# a best game\n");
}

// Another user's file in a sticky folder cannot be replaced by a rename: refused before the
// window, not found out at the first event. Root may replace it, so another user plays.
TEST(RecordStream, AnotherUsersFileInAStickyFolderIsRefusedBeforeTheWindow) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to play as another user";
    }
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
    const ShellRun run = runShell(
        dir,
        QStringLiteral("mkdir -m 1777 shared && echo '# root' > shared/game.zorvani && chmod 666 "
                       "shared/game.zorvani && mkdir -m 777 data && setpriv --reuid=nobody "
                       "--regid=nogroup --clear-groups \"$0\" --record shared/game.zorvani; "
                       "echo \"status $?\""));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.out, "status 2\n");
    EXPECT_EQ(run.err,
              "zorvani: cannot record into \"shared/game.zorvani\": it is another user's "
              "file in a sticky folder, which only its owner may replace\n");
    EXPECT_EQ(contents(dir.filePath(QStringLiteral("shared/game.zorvani")).toStdString()),
              "# root\n");
}

// An append-only file, or one in an append-only folder, cannot be replaced by a rename either:
// refused before the window, and left as it was.
TEST(RecordStream, AnAppendOnlyFileOrFolderIsRefusedBeforeTheWindow) {
    struct Case {
        const char* fixed;  // what chattr +a marks
        const char* why;
    };
    const Case cases[] = {
        {"kept/game.zorvani", "the file is append-only or immutable"},
        {"kept", "its folder is append-only or immutable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixed);
        QTemporaryDir dir;
        const ShellRun run = runShell(
            dir,
            QStringLiteral("mkdir kept && echo '# kept' > kept/game.zorvani && "
                           "{ chattr +a %1 2>/dev/null || { echo unsupported; exit; }; }; "
                           "\"$0\" --record kept/game.zorvani; echo \"status $?\"; chattr -a %1")
                .arg(QString::fromLatin1(c.fixed)));
        ASSERT_TRUE(run.finished);
        if (run.out == "unsupported\n") {
            GTEST_SKIP() << "chattr +a needs root and a file system that keeps the flag";
        }
        EXPECT_EQ(run.out, "status 2\n");
        EXPECT_EQ(run.err, "zorvani: cannot record into \"kept/game.zorvani\": " +
                               std::string(c.why) + "\n");
        EXPECT_EQ(contents(dir.filePath(QStringLiteral("kept/game.zorvani")).toStdString()),
                  "# kept\n");
    }
}

}  // namespace
