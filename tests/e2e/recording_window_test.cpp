// SPDX-License-Identifier: MIT
// A game recording in the real window, under Xvfb and openbox, however it ends: closed, its window
// destroyed by another program, killed, or while a second game tries to record into its file.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/x_session.h"

namespace zorvani::e2e {
namespace {

// Each case starts a game recording into a fresh folder, presses Right twice, ends the game in its
// own way, then judges the file by its text and by the replay program's exit status. One X session
// serves all the cases, so it is made before the loop and outlives every game. Two cases go
// further: one runs a rival to its exit while the first game still records, the other records
// again into the file a killed game left.
const QString Game = QStringLiteral(ZORVANI_BINARY);

enum class End { WindowManager, DestroyedWindow, SecondGame, Kill };

struct Case {
    const char* what;
    End end;
};

std::string contents(const QString& path) {
    // A file that cannot be opened reads as an empty string, which fails the header check.
    std::ifstream file(path.toStdString());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// zorvani-replay's status on the recording.
int replayStatus(const QString& recording) {
    QProcess replay;
    replay.setStandardInputFile(recording);
    replay.setStandardOutputFile(QProcess::nullDevice());
    replay.start(QStringLiteral(ZORVANI_REPLAY), {});
    // A replay that fails to start, crashes or runs past 30 seconds gives -1, so it cannot pass
    // for the expected 0.
    if (!replay.waitForFinished(30000) || replay.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return replay.exitCode();
}

// Another game started on the same file, to its end, which comes before its window opens.
struct Refusal {
    bool ended = false;
    int status = -1;
    QByteArray err;
};

Refusal secondGame(const XSession& session, const QString& recording) {
    QProcess game;
    game.setProcessEnvironment(session.environment());
    game.start(Game, {QStringLiteral("--record"), recording});
    Refusal refusal;
    refusal.ended = game.waitForFinished(10000) && game.exitStatus() == QProcess::NormalExit;
    // A second game that was not refused would keep running, so after 10 seconds it is killed and
    // waited for. Its status then means nothing, and `ended` stays false to tell of it.
    if (!refusal.ended) {
        game.kill();
        game.waitForFinished();
    }
    refusal.status = game.exitCode();
    refusal.err = game.readAllStandardError();
    return refusal;
}

TEST(RealWindowRecordingFile, EveryEndLeavesTheRecordingWholeAndOneGameRecordsIntoAFile) {
    const Case cases[] = {
        {"closed by the window manager", End::WindowManager},
        {"its window destroyed by another program", End::DestroyedWindow},
        {"a second game on the same file while it records", End::SecondGame},
        {"killed, then another game on the same file", End::Kill},
    };
    XSession session;
    ASSERT_EQ(session.failure(), "");
    for (const Case& c : cases) {
        // A failed ASSERT leaves the whole test, later cases included, so the trace names the case
        // that stopped it.
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString recording = dir.filePath(QStringLiteral("game.zorvani"));
        auto game = std::make_unique<GameProcess>(
            session, Game, QStringList{QStringLiteral("--record"), recording});
        ASSERT_EQ(game->failure(), "");
        ASSERT_TRUE(game->press({QStringLiteral("Right"), QStringLiteral("Right")}));

        if (c.end == End::SecondGame) {
            const Refusal refusal = secondGame(session, recording);
            EXPECT_TRUE(refusal.ended);
            EXPECT_EQ(refusal.status, 2);
            EXPECT_EQ(refusal.err,
                      "zorvani: another game is recording into \"" + recording.toUtf8() + "\"\n");
            // The first game records on.
            ASSERT_TRUE(game->press({QStringLiteral("Left")}));
            EXPECT_TRUE(game->running());
            // Left is pressed because the file already holds Right's lines: 37 can only come from
            // after the refusal. It is looked for while the game still runs, so the line must
            // reach the file before any exit.
            EXPECT_NE(contents(recording).find("\nkey 37 0\n"), std::string::npos);
        }
        switch (c.end) {
            case End::WindowManager:
            case End::SecondGame:
                ASSERT_TRUE(game->closeByWindowManager());
                EXPECT_EQ(game->waitForExit(Millis(3000)), std::optional<int>(0));
                break;
            case End::DestroyedWindow:
                ASSERT_TRUE(game->destroyWindow());
                EXPECT_EQ(game->waitForExit(Millis(3000)), std::optional<int>(0));
                break;
            case End::Kill:
                // SIGKILL cannot be caught, so the game gets no chance to finish its file:
                // whatever the checks below find was written before.
                ASSERT_EQ(::kill(static_cast<pid_t>(game->pid()), SIGKILL), 0);
                EXPECT_EQ(game->waitForExit(Millis(3000)), std::nullopt);
                EXPECT_FALSE(game->running());
                break;
        }
        const std::string recorded = contents(recording);
        EXPECT_TRUE(recorded.starts_with("# Zorvani 1.0.0, a game recorded on ")) << recorded;
        // A last line cut short would lack its newline.
        EXPECT_TRUE(recorded.ends_with('\n'));
        EXPECT_NE(recorded.find("\nkey 39 0\n"), std::string::npos);
        EXPECT_EQ(replayStatus(recording), 0);
        game.reset();

        if (c.end == End::Kill) {
            // The killed game's lock went with it: a new game records into the file.
            GameProcess next(session, Game, {QStringLiteral("--record"), recording});
            ASSERT_EQ(next.failure(), "");
            ASSERT_TRUE(next.press({QStringLiteral("Left")}));
            ASSERT_TRUE(next.closeByWindowManager());
            EXPECT_EQ(next.waitForExit(Millis(3000)), std::optional<int>(0));
            const std::string again = contents(recording);
            EXPECT_NE(again.find("\nkey 37 0\n"), std::string::npos);
            // Right's 39 from the killed game must be gone, which shows that the new recording
            // replaced the old one instead of being added to it.
            EXPECT_EQ(again.find("\nkey 39 0\n"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace zorvani::e2e
