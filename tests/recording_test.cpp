// SPDX-License-Identifier: MIT
// Recording a game in the window and watching it again: the recording's lines, written as each
// handler runs, replay to the very states the window's game went through, and the watch window
// plays a recording to the same end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>

#include "game/game.h"
#include "keep/recorder.h"
#include "replay/reader.h"
#include "replay/replay.h"
#include "tests/event_loop.h"
#include "tests/script_file.h"
#include "tests/text_lines.h"
#include "tests/virtual_clock.h"
#include "window/signals.h"
#include "window/watch.h"
#include "window/window.h"

namespace zorvani {
namespace {

using replay::Command;
using replay::CommandKind;

Event tick(TimerId timer) {
    return TimerTick{timer};
}

Event click(Button button) {
    return ButtonClick{button};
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
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file))) << "a file before any event";

    Form window;
    window.Top = replay::StartWindowTop;
    window.Height = replay::StartWindowHeight;
    const Event right = KeyDown{vbKeyRight, 0};
    Form moved = window;
    moved.Top = -345;

    struct Step {
        Event event;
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
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(replay::lineText(step.event));
        recorder->handler(step.event, step.ms, step.window);
        expected.insert(expected.end(), step.written.begin(), step.written.end());
        std::vector<std::string> written = lines(contents(file));
        ASSERT_GE(written.size(), 2u);
        EXPECT_TRUE(written[0].starts_with("# Zorvani 1.0.0, a game recorded on 20")) << written[0];
        EXPECT_EQ(written[1],
                  "# Watch it with: zorvani --watch FILE; its every state: "
                  "zorvani-replay < FILE");
        EXPECT_EQ(std::vector<std::string>(written.begin() + 2, written.end()), expected);
    }
    // A pause with the game's time at which it ended, where that moved.
    recorder->pause(5000, 1234);
    recorder->pause(5020, 0);
    expected.insert(expected.end(), {"pause 1234", "at 5020", "pause 0"});
    std::vector<std::string> written = lines(contents(file));
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(written.begin() + 2, written.end()), expected);
    EXPECT_EQ(recorder->failure(), "");
}

TEST_F(RecorderTest, AFileThatCannotBeCreatedOrWrittenIsRefusedWithTheReason) {
    struct Case {
        std::string path;
        std::string error;
    };
    const std::string missing = path("no-such-dir/game.zorvani");
    const std::string folder = dir_.path().toStdString();
    const Case cases[] = {
        {missing, "cannot create the recording " + replay::quotedPath(missing) +
                      ": No such file or directory"},
        {folder, "cannot create the recording " + replay::quotedPath(folder) + ": Is a directory"},
        {folder + "/",
         "cannot create the recording " + replay::quotedPath(folder + "/") + ": Is a directory"},
        {"", "cannot create the recording \"\": No such file or directory"},
        {"/dev/full", "cannot write the recording \"/dev/full\": No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(Recorder::create(c.path, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// What the path holds before the game: it stays as it was until the new recording has its first
// event, and then the path, a symbolic link too, names the new recording alone.
TEST_F(RecorderTest, WhatThePathHeldStaysUntilTheFirstEventAndIsThenReplacedWhole) {
    enum class Before { Nothing, File, Link, DanglingLink };
    struct Case {
        const char* what;
        Before before;
        bool event;  // whether the game had an event before it ended
    };
    const Case cases[] = {
        {"a new file", Before::Nothing, true},
        {"a new file without an event", Before::Nothing, false},
        {"a kept recording", Before::File, true},
        {"a kept recording, a game without an event", Before::File, false},
        {"a link to a kept recording", Before::Link, true},
        {"a link to a kept recording, a game without an event", Before::Link, false},
        {"a link to nothing", Before::DanglingLink, true},
    };
    const std::string kept = "# the best game\nat 100\ntick shot\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("game.zorvani"));
        const QString target = dir.filePath(QStringLiteral("best.zorvani"));
        if (c.before == Before::File || c.before == Before::Link) {
            std::ofstream(c.before == Before::File ? file.toStdString() : target.toStdString())
                << kept;
        }
        if (c.before == Before::Link || c.before == Before::DanglingLink) {
            ASSERT_TRUE(QFile::link(target, file));
        }
        const QStringList entries =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        const std::string held = contents(file.toStdString());
        std::string error;
        auto recorder = Recorder::create(file.toStdString(), error);
        ASSERT_TRUE(recorder) << error;
        EXPECT_EQ(contents(file.toStdString()), held);
        Form window;
        window.Height = replay::StartWindowHeight;
        if (c.event) {
            recorder->handler(tick(TimerId::Shot), 100, window);
        }
        recorder.reset();
        if (c.event) {
            EXPECT_FALSE(QFileInfo(file).isSymLink());
            EXPECT_TRUE(contents(file.toStdString()).ends_with("\nat 100\ntick shot\n"));
            EXPECT_TRUE(contents(file.toStdString()).starts_with("# Zorvani"));
        } else {
            EXPECT_EQ(contents(file.toStdString()), held);
            EXPECT_EQ(QFileInfo(file).isSymLink(), c.before == Before::Link);
        }
        if (c.before == Before::Link) {
            EXPECT_EQ(contents(target.toStdString()), kept) << "written through the link";
        }
        // Nothing of the recording's own is left beside it.
        QStringList expected = entries;
        if (c.event && c.before == Before::Nothing) {
            expected << QStringLiteral("game.zorvani");
        }
        EXPECT_EQ(
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            expected);
    }
}

TEST_F(RecorderTest, ASecondRecordingIntoTheSameFileIsRefusedWhileTheFirstRecordsOn) {
    const std::string file = path("game.zorvani");
    std::string error;
    auto first = Recorder::create(file, error);
    ASSERT_TRUE(first) << error;
    Form window;
    window.Height = replay::StartWindowHeight;
    first->handler(tick(TimerId::Shot), 100, window);
    EXPECT_FALSE(Recorder::create(file, error));
    EXPECT_EQ(error, "another game is recording into " + replay::quotedPath(file));
    first->handler(tick(TimerId::Fleet), 100, window);
    EXPECT_EQ(first->failure(), "");
    EXPECT_TRUE(contents(file).ends_with("\nat 100\ntick shot\ntick fleet\n"));
    first.reset();
    EXPECT_TRUE(Recorder::create(file, error)) << error;
}

TEST_F(RecorderTest, AFailedWriteStopsTheRecordingAtItsLastWholeLine) {
    std::string error;
    const std::string file = path("game.zorvani");
    auto recorder = Recorder::create(file, error);
    ASSERT_TRUE(recorder) << error;
    Form window;
    window.Height = replay::StartWindowHeight;
    recorder->handler(tick(TimerId::Shot), 100, window);
    const std::size_t headerSize =
        contents(file).size() - std::string("at 100\ntick shot\n").size();

    // The file may grow by 30 bytes past its header: the first event's 17, and then the next
    // "at N" and "tick shot" fail halfway.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = headerSize + 30;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (std::int64_t ms = 200; ms <= 500; ms += 100) {
        recorder->handler(tick(TimerId::Shot), ms, window);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(recorder->failure(),
              "cannot write the recording " + replay::quotedPath(file) + ": File too large");
    std::string written = contents(file).substr(headerSize);
    EXPECT_EQ(written, "at 100\ntick shot\n");
    EXPECT_EQ(replayed(contents(file)).scene, replayed("at 100\ntick shot\n").scene);
}

// Every byte that a FIFO's reader took, until it has nothing more.
std::string drained(int fd) {
    std::string text;
    char block[65536];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) {
        text.append(block, static_cast<std::size_t>(got));
    }
    return text;
}

// A FIFO's reader, opened without waiting for a writer; -1 when the FIFO cannot be made.
int fifoReader(const std::string& fifo) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        return -1;
    }
    return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// The window as a script starts with it.
Form startWindow() {
    Form window;
    window.Top = replay::StartWindowTop;
    window.Height = replay::StartWindowHeight;
    return window;
}

TEST_F(RecorderTest, AFifoWithoutAReaderIsRefusedAtOnceWithTheReason) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(Recorder::create(fifo, error));
    EXPECT_EQ(error, "cannot record into " + replay::quoted(fifo) + ": no program reads from it");
}

// A recording into a FIFO that the test reads, or does not.
class FifoRecorderTest : public RecorderTest {
protected:
    void SetUp() override {
        reader_ = fifoReader(fifo_);
        ASSERT_GE(reader_, 0);
        std::string error;
        recorder_ = Recorder::create(fifo_, error);
        ASSERT_TRUE(recorder_) << error;
    }
    void TearDown() override {
        if (reader_ >= 0) {
            ::close(reader_);
        }
    }
    const std::string fifo_ = path("fifo");
    int reader_ = -1;
    std::unique_ptr<Recorder> recorder_;
};

// A reader that takes nothing: the pipe fills, and every handler still returns at once (a write
// that waited would hang this test); past what may wait the recording stops, with whole lines.
TEST_F(FifoRecorderTest, AReaderThatTakesNothingHoldsUpNoHandler) {
    // Some 13 bytes a handler, "at N\ntick shot\n": 2 MiB in all, twice what may wait.
    std::int64_t ms = 0;
    while (ms < 2 * 1024 * 1024 / 13 * 100) {
        recorder_->handler(tick(TimerId::Shot), ms += 100, startWindow());
    }
    recorder_->finish();
    EXPECT_EQ(recorder_->failure(), "cannot write the recording " + replay::quoted(fifo_) +
                                        ": its reader fell 1024 KiB behind");
    const std::string taken = drained(reader_);
    ::close(reader_);
    reader_ = -1;
    EXPECT_TRUE(taken.starts_with("# Zorvani 1.0.0"));
    EXPECT_TRUE(taken.ends_with("\ntick shot\n")) << "a handler's lines cut short";
    EXPECT_EQ(replay::checkScript(ScriptFile(taken).fd()).badLine, 0);
}

// A reader that goes: the writes fail as a broken pipe, and the game goes on unrecorded.
TEST_F(FifoRecorderTest, AReaderThatGoesEndsTheRecordingWithoutEndingTheGame) {
    failWritesInsteadOfDying();
    recorder_->handler(tick(TimerId::Shot), 100, startWindow());
    while (drained(reader_).empty()) {
        // The thread writes the header and the first event soon.
        QThread::msleep(1);
    }
    ::close(reader_);
    reader_ = -1;
    for (std::int64_t ms = 200; ms <= 1000; ms += 100) {
        recorder_->handler(tick(TimerId::Shot), ms, startWindow());
    }
    recorder_->finish();
    EXPECT_EQ(recorder_->failure(),
              "cannot write the recording " + replay::quoted(fifo_) + ": Broken pipe");
}

// A name for a descriptor, as /dev/stdout is for standard output redirected into a file: the
// recording is added to that file, and the name stays the link it is.
TEST_F(RecorderTest, ANameLeadingIntoProcOrDevIsWrittenIntoAndNeverReplaced) {
    const std::string file = path("redirected.txt");
    std::ofstream(file) << "# what the shell wrote first\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string standardOutput = path("stdout");
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    ASSERT_EQ(::symlink(descriptor.c_str(), standardOutput.c_str()), 0);
    for (const std::string& name : {standardOutput, descriptor}) {
        SCOPED_TRACE(name);
        std::string error;
        auto recorder = Recorder::create(name, error);
        ASSERT_TRUE(recorder) << error;
        Form window;
        window.Height = replay::StartWindowHeight;
        recorder->handler(tick(TimerId::Shot), 100, window);
        recorder.reset();
        EXPECT_TRUE(QFileInfo(QString::fromStdString(standardOutput)).isSymLink());
    }
    ::close(fd);
    const std::vector<std::string> written = lines(contents(file));
    ASSERT_EQ(written.size(), 9u);
    EXPECT_EQ(written[0], "# what the shell wrote first");
    EXPECT_EQ(std::vector<std::string>(written.begin() + 3, written.begin() + 5),
              (std::vector<std::string>{"at 100", "tick shot"}));
    EXPECT_EQ(written[7], "at 100");
    EXPECT_EQ(QDir(dir_.path())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"redirected.txt", "stdout"}));
}

// What stands at the path when the first event comes and cannot be replaced (here a folder that
// appeared meanwhile): the game goes on recorded beside it, under a name that the message gives.
TEST_F(RecorderTest, ARecordingThatCannotTakeItsPlaceGoesOnBesideIt) {
    const std::string file = path("game.zorvani");
    std::string error;
    auto recorder = Recorder::create(file, error);
    ASSERT_TRUE(recorder) << error;
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("game.zorvani/inside")));
    Form window;
    window.Height = replay::StartWindowHeight;
    recorder->handler(tick(TimerId::Shot), 100, window);
    recorder->handler(tick(TimerId::Fleet), 100, window);
    const std::string kept =
        path((".game.zorvani." + std::to_string(::getpid()) + ".kept").c_str());
    EXPECT_EQ(recorder->failure(), "cannot put the recording in place as " + replay::quoted(file) +
                                       ": Is a directory; the game goes on recorded in " +
                                       replay::quoted(kept));
    recorder.reset();
    EXPECT_TRUE(contents(kept).starts_with("# Zorvani 1.0.0"));
    EXPECT_TRUE(contents(kept).ends_with("\nat 100\ntick shot\ntick fleet\n"));
    EXPECT_EQ(
        QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        (QStringList{QString::fromStdString(kept.substr(kept.rfind('/') + 1)), "game.zorvani"}));
}

TEST_F(RecorderTest, AGameRecordedInTheWindowReplaysToTheWindowsGame) {
    std::string error;
    const std::string file = path("game.zorvani");
    auto recorder = Recorder::create(file, error);
    ASSERT_TRUE(recorder) << error;
    Game game;
    int ticks = 0;
    {
        VirtualClock clock;
        GameWindow window(game, clock.source());
        window.addListener(recorder.get());
        window.setTickObserver([&](TimerId, TimerSchedule::Time, TimerSchedule::Time) { ++ticks; });
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Up, Qt::Key_Right, Qt::Key_A, Qt::Key_Up,
                            Qt::Key_Left, Qt::Key_Up}) {
            QTest::keyClick(&window, key);
            clock.run(window, std::chrono::milliseconds(60));
        }
        clock.run(window, std::chrono::milliseconds(300));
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

// A recording watched in a shown window on a virtual clock.
struct Watching {
    explicit Watching(const char* script)
        : recording(script),
          window(player, recording.fd(), QStringLiteral("game.zorvani"), 0, clock.source()) {
        window.showMaximized();
        exposed = QTest::qWaitForWindowExposed(&window);
    }

    ScriptFile recording;
    replay::Replay player;
    VirtualClock clock;
    WatchWindow window;
    bool exposed = false;
};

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

TEST(WatchWindow, AtTheEndOfALostGameQuitClosesTheWindowAndRestartIsDisabled) {
    std::string lost = lossThenQuit();
    lost.erase(lost.rfind("click quit\n"));
    Watching w(lost.c_str());
    auto& [file, player, clock, window, exposed] = w;
    ASSERT_TRUE(exposed);
    // Every line falls at 0 ms: a few turns of the event loop play them all.
    for (int turn = 0; turn < 1000 && !window.finished(); ++turn) {
        clock.run(window, std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(window.finished());
    ASSERT_TRUE(window.frame()->isVisible());
    EXPECT_FALSE(window.restartButton()->isEnabled());
    QTest::mouseClick(window.restartButton(), Qt::LeftButton);
    clock.run(window, std::chrono::milliseconds(10));
    EXPECT_EQ(player.game().scene, replayed(lost).scene) << "Restart! starts nothing";
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.quitButton()->isEnabled());
    QTimer::singleShot(0, [&] { QTest::mouseClick(window.quitButton(), Qt::LeftButton); });
    EXPECT_TRUE(eventLoopQuits());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(player.game().scene, replayed(lost).scene) << "the recording's game stays";
}

// At each millisecond `atMs` sees the window as it stands at that time of the virtual clock.
TEST(WatchWindow, RunsNoEventBeforeItsTimeAndTakesNoKeysOrClicksOfItsOwn) {
    Watching w("at 300\nkey 39 0\n");
    auto& [file, player, clock, window, exposed] = w;
    ASSERT_TRUE(exposed);
    EXPECT_TRUE(window.windowTitle().endsWith(" - recording game.zorvani"));
    QTest::keyClick(&window, Qt::Key_Left);
    const Scene start = replay::Replay().game().scene;
    clock.run(window, std::chrono::milliseconds(310), [&](long long ms) {
        EXPECT_EQ(window.finished(), ms >= 300) << "at " << ms << " ms";
        if (ms < 300) {
            EXPECT_EQ(player.game().scene, start) << "at " << ms << " ms";
        }
    });
    Scene expected = start;
    expected.imgYourShip.Left += 375;
    EXPECT_EQ(player.game().scene, expected) << "only the recording's key stepped the ship";
}

// The watching window zooms with the game window's keys, and plays the same game at every zoom.
TEST(WatchWindow, ZoomsWithTheWindowsKeysAndPlaysTheSameGame) {
    Watching w("at 300\nkey 39 0\n");
    auto& [file, player, clock, window, exposed] = w;
    ASSERT_TRUE(exposed);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.zoom().fit);
    const double fit = window.scale();
    EXPECT_GT(fit, 1) << "the maximized window is larger than the scene";
    QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(window.zoom(), (Zoom{false, zoomStep(fit, -1)}));
    EXPECT_LT(window.scale(), fit);
    clock.run(window, std::chrono::milliseconds(310), [](long long) {});
    EXPECT_TRUE(window.finished());
    Scene expected = replay::Replay().game().scene;
    expected.imgYourShip.Left += 375;
    EXPECT_EQ(player.game().scene, expected);
}

// A recorded pause shows the notice over the still picture for its length, at most 2 s; the
// recording's clock stands still meanwhile, so its next `at` comes that much later.
TEST(WatchWindow, ShowsARecordedPauseAsTheNoticeForItsLengthButAtMostTwoSeconds) {
    struct Case {
        const char* script;
        long long shownMs;  // of the pause
        long long lastKeyMs;
    };
    for (const Case& c : {Case{"key 39 0\npause 400\nat 100\nkey 39 0\n", 400, 500},
                          Case{"key 39 0\npause 600000\nkey 39 0\n", 2000, 2000}}) {
        SCOPED_TRACE(c.script);
        Watching w(c.script);
        auto& [file, player, clock, window, exposed] = w;
        ASSERT_TRUE(exposed);
        const float start = replay::Replay().game().scene.imgYourShip.Left;
        clock.run(window, std::chrono::milliseconds(c.lastKeyMs + 10), [&](long long ms) {
            EXPECT_EQ(window.pauseNotice()->isVisible(), ms < c.shownMs) << "at " << ms << " ms";
            EXPECT_EQ(player.game().scene.imgYourShip.Left,
                      start + (ms < c.lastKeyMs ? 375 : 2 * 375))
                << "at " << ms << " ms";
        });
        EXPECT_TRUE(window.finished());
    }
}

// Two missiles' flights tick every 10 ms; the window shows the ticks at the screen's pace, 60 Hz
// offscreen: at most one turn a frame plays them, never ahead of the watched time, and all of them.
TEST(WatchWindow, PlaysTheTicksDueAtMostOnceAFrameAndEveryOneOfThem) {
    const char* script = "key 38 0\nadvance 450\nkey 38 0\nadvance 450\n";
    Watching w(script);
    auto& [file, player, clock, window, exposed] = w;
    ASSERT_TRUE(exposed);
    int turns = 0;
    std::int64_t played = player.clock();
    clock.run(window, std::chrono::milliseconds(920), [&](long long ms) {
        EXPECT_LE(player.clock(), ms) << "ahead of the watched time";
        turns += player.clock() != played ? 1 : 0;
        played = player.clock();
    });
    EXPECT_TRUE(window.finished());
    EXPECT_EQ(player.clock(), 900);
    EXPECT_EQ(player.game().scene, replayed(script).scene);
    EXPECT_GE(turns, 40);
    EXPECT_LE(turns, 900 * 60 / 1000 + 1) << "more than a turn a frame";
}

TEST(WatchWindow, ThePauseKeysPauseTheWatchingAndGoOnWithIt) {
    for (Qt::Key key : {Qt::Key_P, Qt::Key_Pause}) {
        Watching w("at 300\nkey 39 0\n");
        auto& [file, player, clock, window, exposed] = w;
        ASSERT_TRUE(exposed);
        // Paused from 101 to 601: the key due at 300 of the recording plays at 800.
        clock.run(window, std::chrono::milliseconds(810), [&](long long ms) {
            if (ms == 100 || ms == 600) {
                QTest::keyClick(&window, key);
            }
            EXPECT_EQ(window.pauseNotice()->isVisible(), ms >= 100 && ms < 600)
                << "at " << ms << " ms";
            EXPECT_EQ(window.finished(), ms >= 800) << "at " << ms << " ms";
        });
        EXPECT_EQ(player.game().scene.imgYourShip.Left,
                  replay::Replay().game().scene.imgYourShip.Left + 375);
    }
}

}  // namespace
}  // namespace zorvani
