// SPDX-License-Identifier: MIT
// Recording a game in the window and watching it again: the recording's lines, written as each
// handler runs, replay to the very states the window's game went through, and the watch window
// plays a recording to the same end.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fstream>
#include <sstream>

#include "game/game.h"
#include "replay/reader.h"
#include "replay/replay.h"
#include "tests/event_loop.h"
#include "tests/script_file.h"
#include "tests/text_lines.h"
#include "window/recorder.h"
#include "window/watch.h"
#include "window/window.h"

namespace zorvani {
namespace {

using replay::Command;
using replay::CommandKind;

std::string contents(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

Command tick(TimerId timer) {
    Command command;
    command.kind = CommandKind::Tick;
    command.timer = timer;
    return command;
}

Command click(Button button) {
    Command command;
    command.kind = CommandKind::Click;
    command.button = button;
    return command;
}

// The replay tool's game after the whole script.
Game replayed(const std::string& script) {
    ScriptFile file(script);
    replay::ScriptReader reader(file.fd());
    replay::Replay player;
    std::string error;
    while (std::optional<Command> command = reader.next()) {
        if (player.run(*command, error) != replay::Replay::Outcome::Go) {
            break;
        }
    }
    EXPECT_EQ(reader.error() + error, "");
    return player.game();
}

class RecorderTest : public ::testing::Test {
protected:
    std::string path(const char* name) { return dir_.filePath(name).toStdString(); }
    QTemporaryDir dir_;
};

TEST_F(RecorderTest, WritesEachHandlersLineBeforeItReturnsWithTimeAndWindowWhereTheyChanged) {
    std::string error;
    const std::string file = path("game.zorvani");
    auto recorder = Recorder::create(file, error);
    ASSERT_TRUE(recorder) << error;
    std::vector<std::string> header = lines(contents(file));
    ASSERT_EQ(header.size(), 2u);
    EXPECT_TRUE(header[0].starts_with("# Zorvani 1.0.0, a game recorded on 20")) << header[0];

    Form window;
    window.Top = replay::StartWindowTop;
    window.Height = replay::StartWindowHeight;
    Command right;
    right.kind = CommandKind::Key;
    right.keyCode = vbKeyRight;
    Form moved = window;
    moved.Top = -345;

    struct Step {
        Command event;
        std::int64_t ms;
        Form window;
        std::vector<std::string> written;
    };
    const Step steps[] = {
        {right, 0, window, {"key 39 0"}},
        {tick(TimerId::Shot), 100, window, {"at 100", "tick shot"}},
        {tick(TimerId::Fleet), 100, window, {"tick fleet"}},
        {tick(TimerId::Missile), 110, moved, {"at 110", "window -345 16200", "tick missile"}},
        {click(Button::Restart), 110, moved, {"click restart"}},
        {click(Button::Quit), 5000, window, {"at 5000", "window 0 16200", "click quit"}},
    };
    std::vector<std::string> expected = header;
    for (const Step& step : steps) {
        SCOPED_TRACE(lineText(step.event));
        recorder->handler(step.event, step.ms, step.window);
        expected.insert(expected.end(), step.written.begin(), step.written.end());
        EXPECT_EQ(lines(contents(file)), expected);
    }
    EXPECT_EQ(recorder->failure(), "");
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedOrWrittenIsRefusedWithTheReason) {
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {path("no-such-dir/game.zorvani"), "cannot create the recording " +
                                               path("no-such-dir/game.zorvani") +
                                               ": No such file or directory"},
        {dir_.path().toStdString(),
         "cannot create the recording " + dir_.path().toStdString() + ": Is a directory"},
        {"/dev/full", "cannot write the recording /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(Recorder::create(c.path, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(RecorderTest, AFailedWriteStopsTheRecordingAtItsLastWholeLine) {
    std::string error;
    const std::string file = path("game.zorvani");
    auto recorder = Recorder::create(file, error);
    ASSERT_TRUE(recorder) << error;
    const std::size_t headerSize = contents(file).size();

    // The file may grow by 30 bytes more: the fourth line of "at N" and "tick shot" fails halfway.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = headerSize + 30;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Form window;
    window.Height = replay::StartWindowHeight;
    for (std::int64_t ms = 100; ms <= 500; ms += 100) {
        recorder->handler(tick(TimerId::Shot), ms, window);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(recorder->failure(), "cannot write the recording " + file + ": File too large");
    std::string written = contents(file).substr(headerSize);
    EXPECT_EQ(written, "at 100\ntick shot\n");
    EXPECT_EQ(replayed(contents(file)).scene, replayed("at 100\ntick shot\n").scene);
}

void press(QWidget& window, Qt::Key key) {
    QTest::keyClick(&window, key);
    QTest::qWait(60);
}

TEST_F(RecorderTest, AGameRecordedInTheWindowReplaysToTheWindowsGame) {
    std::string error;
    const std::string file = path("game.zorvani");
    auto recorder = Recorder::create(file, error);
    ASSERT_TRUE(recorder) << error;
    Game game;
    int ticks = 0;
    {
        GameWindow window(game);
        window.setRecorder(recorder.get());
        window.setTickObserver([&](TimerId, TimerSchedule::Time, TimerSchedule::Time) { ++ticks; });
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Right, Qt::Key_A, Qt::Key_Up,
                            Qt::Key_Left, Qt::Key_Up}) {
            press(window, key);
        }
        QTest::qWait(300);
    }
    std::string script = contents(file);
    std::vector<std::string> recorded = lines(script);
    std::int64_t lastAt = 0;
    int tickLines = 0;
    int keyLines = 0;
    for (const std::string& line : recorded) {
        if (line.starts_with("at ")) {
            std::int64_t at = std::stoll(line.substr(3));
            EXPECT_GT(at, lastAt) << "the clock only moves forward";
            lastAt = at;
        }
        tickLines += line.starts_with("tick ") ? 1 : 0;
        keyLines += line.starts_with("key ") ? 1 : 0;
    }
    EXPECT_EQ(tickLines, ticks);
    EXPECT_EQ(keyLines, 7);
    EXPECT_GT(lastAt, 0);
    EXPECT_NE(game.scene, replay::Replay().game().scene) << "the game was played";

    Game again = replayed(script);
    EXPECT_EQ(again.scene, game.scene);
    EXPECT_EQ(again.intLevel, game.intLevel);
    EXPECT_EQ(again.curScore, game.curScore);
}

// Lost at the 524th fleet tick; in a window of height 0 the shots vanish at once.
std::string lossThenQuit() {
    std::string script = "window 0 0\n";
    for (int i = 0; i < 524; ++i) {
        script += "tick fleet\n";
    }
    return script + "click quit\n";
}

struct Watched {
    std::string script;
    bool quits;
};

TEST(WatchWindow, PlaysTheRecordingToTheReplayToolsEndAndStandsStillOrQuits) {
    const Watched cases[] = {
        {"key 39 0\nat 150\ntick fleet\nkey 38 0\nat 200\nadvance 40\ntick shot\nat 250\n", false},
        {"# by hand\nrnd 0.5\nlevel 2\nstate\nsnapshot ignored.png\nadvance 120\n", false},
        {lossThenQuit(), true},
        // Far more than the window plays in one turn of its event loop, all at one moment.
        {[] {
             std::string crowd = "rnd 0.25 0.75\n";
             for (int i = 0; i < 50000; ++i) {
                 crowd += "key 39 0\ntick fleet\nkey 37 0\ntick shot\nclick restart\n";
             }
             return crowd;
         }(),
         false},
    };
    for (const Watched& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 40));
        ScriptFile check(c.script);
        ASSERT_EQ(replay::checkScript(check.fd()).error, "");
        ScriptFile recording(c.script);
        replay::Replay player;
        WatchWindow window(player, recording.fd(), QStringLiteral("game.zorvani"));
        window.showMaximized();
        // The whole game runs at once, at 0 ms.
        if (c.quits) {
            EXPECT_TRUE(eventLoopQuits());
            EXPECT_FALSE(window.isVisible());
        } else {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.finished(); }, 5000));
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(window.windowTitle().endsWith(" - recording game.zorvani, at its end"))
                << window.windowTitle().toStdString();
        }
        Game expected = replayed(c.script);
        EXPECT_EQ(player.game().scene, expected.scene);
        EXPECT_EQ(player.game().intLevel, expected.intLevel);
    }
}

TEST(WatchWindow, RunsNoEventBeforeItsTimeAndTakesNoKeysOrClicksOfItsOwn) {
    replay::Replay player;
    QElapsedTimer clock;
    clock.start();
    ScriptFile recording("at 300\nkey 39 0\n");
    WatchWindow window(player, recording.fd(), QStringLiteral("game.zorvani"));
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.windowTitle().endsWith(" - recording game.zorvani"));
    QTest::keyClick(&window, Qt::Key_Left);
    const Scene start = replay::Replay().game().scene;
    while (!window.finished()) {
        EXPECT_EQ(player.game().scene, start) << "at " << clock.elapsed() << " ms";
        QTest::qWait(10);
    }
    EXPECT_GE(clock.elapsed(), 300);
    Scene expected = start;
    expected.imgYourShip.Left += 375;
    EXPECT_EQ(player.game().scene, expected) << "only the recording's key stepped the ship";
}

}  // namespace
}  // namespace zorvani
