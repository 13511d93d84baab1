// SPDX-License-Identifier: MIT
// Pausing the game window on a virtual clock: a pause only inserts time. The handlers run in the
// same order at the same times of the game's clock and leave the same game as without the pause;
// the notice shows over the playfield meanwhile and leaves it as it was.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <variant>

#include "game/game.h"
#include "keep/recorder.h"
#include "tests/event_loop.h"
#include "tests/on_screen.h"
#include "tests/text_lines.h"
#include "tests/virtual_clock.h"
#include "window/window.h"

namespace zorvani {
namespace {

// A key pressed, or a button of the frame clicked, at a millisecond of the virtual clock's run.
struct Step {
    long long ms;
    std::variant<Qt::Key, Button> input;
};

// A pause of `wallMs` that begins when the game's clock reads `gameMs` of the run; ended with
// the pause key, or by the plan's next step, a click on Restart!.
struct Pause {
    long long gameMs;
    long long wallMs;
    bool endedByRestart = false;
};

// The plan as played with its pauses: each pause key, a Left and an Up halfway through the
// pause, which must come to nothing, the pause key again, and the later steps as much later.
std::vector<Step> withPauses(const std::vector<Step>& plan, const std::vector<Pause>& pauses,
                             Qt::Key pauseKey) {
    std::vector<Step> played;
    long long later = 0;
    auto pause = pauses.begin();
    auto playPausesUntil = [&](long long gameMs) {
        for (; pause != pauses.end() && pause->gameMs <= gameMs; ++pause) {
            const long long start = pause->gameMs + later;
            played.push_back({start, pauseKey});
            played.push_back({start + pause->wallMs / 2, Qt::Key_Left});
            played.push_back({start + pause->wallMs / 2, Qt::Key_Up});
            if (!pause->endedByRestart) {
                played.push_back({start + pause->wallMs, pauseKey});
            }
            later += pause->wallMs;
        }
    };
    for (const Step& step : plan) {
        playPausesUntil(step.ms);
        played.push_back({step.ms + later, step.input});
    }
    playPausesUntil(std::numeric_limits<long long>::max());
    return played;
}

// What a game recording says of a run: every handler with the game's time at which it ran, and
// every pause with its time and length.
struct Recorded {
    std::vector<std::string> handlers;
    std::vector<std::string> pauses;
};

Recorded readRecording(const std::string& text) {
    Recorded recorded;
    std::string at = "0";
    for (const std::string& line : lines(text)) {
        if (line.starts_with("#")) {
            continue;
        }
        if (line.starts_with("at ")) {
            at = line.substr(3);
        } else if (line.starts_with("pause ")) {
            recorded.pauses.push_back(at + ": " + line);
        } else {
            recorded.handlers.push_back(at + ": " + line);
        }
    }
    return recorded;
}

struct Played {
    Game game;
    Recorded recorded;
};

// Plays `plan` on a window over `spanMs` of the virtual clock, recorded. Checks that no tick runs
// and that the notice shows exactly while the window is paused.
Played play(Game start, const std::vector<Step>& plan, long long spanMs) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("game.zorvani").toStdString();
    std::string error;
    std::unique_ptr<Recorder> recorder = Recorder::create(path, error);
    EXPECT_TRUE(recorder) << error;
    Played played{std::move(start), {}};
    {
        VirtualClock clock;
        GameWindow window(played.game, clock.source());
        window.addListener(recorder.get());
        int ticksWhilePaused = 0;
        window.setTickObserver([&](TimerId, TimerSchedule::Time, TimerSchedule::Time) {
            ticksWhilePaused += window.paused() ? 1 : 0;
        });
        window.showMaximized();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto next = plan.begin();
        clock.run(window, std::chrono::milliseconds(spanMs), [&](long long ms) {
            for (; next != plan.end() && next->ms == ms; ++next) {
                if (auto* key = std::get_if<Qt::Key>(&next->input)) {
                    QTest::keyClick(window.windowHandle(), *key);
                } else {
                    QPushButton* button = std::get<Button>(next->input) == Button::Restart
                                              ? window.restartButton()
                                              : window.quitButton();
                    EXPECT_TRUE(button->isVisible()) << "at " << ms;
                    QTest::mouseClick(button, Qt::LeftButton);
                }
                EXPECT_EQ(window.pauseNotice()->isVisible(), window.paused()) << "at " << ms;
            }
        });
        EXPECT_EQ(next, plan.end()) << "steps left unplayed";
        EXPECT_EQ(ticksWhilePaused, 0);
        EXPECT_FALSE(window.paused()) << "the run ends paused";
    }
    recorder.reset();
    played.recorded = readRecording(contents(path));
    return played;
}

// Invaders that neither march nor fire, and the frame of a lost game.
Game lostGame() {
    Game game;
    enterGameOver(game.scene);
    return game;
}

struct Case {
    const char* what;
    Game start;
    std::vector<Step> plan;  // on the game's clock
    long long spanMs;        // of the game without its pauses
    std::vector<Pause> pauses;
    Qt::Key pauseKey;
    std::vector<std::string> recordedPauses;  // the game's time before the pause's end: its line
};

TEST(PausedWindow, RunsTheSameHandlersAtTheSameGameTimesToTheSameGameAsWithoutThePause) {
    const Case cases[] = {
        {"outside a missile's flight",
         Game(),
         {{30, Qt::Key_Right}, {400, Qt::Key_Up}},
         900,
         {{250, 700}},
         Qt::Key_P,
         {"251: pause 700"}},
        // Launched at 51, the missile flies until about 420.
        {"during a missile's flight",
         Game(),
         {{50, Qt::Key_Up}, {300, Qt::Key_Right}},
         700,
         {{93, 1000}},
         Qt::Key_P,
         {"94: pause 1000"}},
        {"with the Pause key",
         Game(),
         {{50, Qt::Key_Up}},
         600,
         {{157, 333}},
         Qt::Key_Pause,
         {"158: pause 333"}},
        {"twice in a row",
         Game(),
         {{10, Qt::Key_Up}, {200, Qt::Key_Left}},
         500,
         {{150, 30}, {150, 45}},
         Qt::Key_P,
         {"151: pause 30", "151: pause 45"}},
        // Shot, missile and fleet timer all fall due at 200 while the game stands paused.
        {"spanning the moment three timers fall due together",
         Game(),
         {{109, Qt::Key_Up}, {250, Qt::Key_Right}},
         600,
         {{195, 600}},
         Qt::Key_P,
         {"196: pause 600"}},
        {"during game over, gone on with the key",
         lostGame(),
         {{20, Qt::Key_Left}, {500, Button::Restart}, {560, Qt::Key_Up}},
         900,
         {{60, 300}},
         Qt::Key_P,
         {"61: pause 300"}},
        {"during game over, ended by Restart!",
         lostGame(),
         {{20, Qt::Key_Left}, {200, Button::Restart}, {260, Qt::Key_Up}},
         800,
         {{200, 450, true}},
         Qt::Key_Pause,
         {"201: pause 450"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        long long paused = 0;
        for (const Pause& pause : c.pauses) {
            paused += pause.wallMs;
        }
        Played without = play(c.start, c.plan, c.spanMs);
        Played with = play(c.start, withPauses(c.plan, c.pauses, c.pauseKey), c.spanMs + paused);

        EXPECT_GT(without.recorded.handlers.size(), 10u);
        EXPECT_EQ(with.recorded.handlers, without.recorded.handlers);
        EXPECT_EQ(with.recorded.pauses, c.recordedPauses);
        EXPECT_TRUE(without.recorded.pauses.empty());
        EXPECT_EQ(with.game.scene, without.game.scene);
        EXPECT_EQ(with.game.intLevel, without.game.intLevel);
        EXPECT_EQ(with.game.curScore, without.game.curScore);
        EXPECT_NE(without.game.scene, c.start.scene) << "the game was played";
    }
}

// Holds a game still under the notice; the test takes what the screen shows.
struct PausedNotice : ::testing::Test {
    void SetUp() override {
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(window.windowHandle(), Qt::Key_Up);
        clock.run(window, std::chrono::milliseconds(150));
        ASSERT_TRUE(game.scene.imgYourMissles.Visible) << "a missile in flight";
        QCoreApplication::processEvents();
    }

    QImage shown() { return playfieldOnScreen(window); }

    Game game;
    VirtualClock clock;
    GameWindow window{game, clock.source()};
};

TEST_F(PausedNotice, ShowsOverTheRightBarInTheInterfaceFontAndHidesNothingOfTheGame) {
    const QImage before = shown();
    QTest::keyClick(window.windowHandle(), Qt::Key_P);
    ASSERT_TRUE(window.paused());
    const QImage paused = shown();
    const QLabel* notice = window.pauseNotice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), "Paused\npress P to go on");
    const QFontInfo font(notice->font());
    EXPECT_EQ(font.family(), QFontInfo(toQFont(Font())).family());
    EXPECT_EQ(font.pixelSize(), QFontInfo(toQFont(Font())).pixelSize());

    // It lies on the right bar and over no other object of the scene.
    const QRect area = notice->geometry();
    EXPECT_TRUE(toPixels(game.scene.shpRightBorder).contains(area));
    for (const PaintItem& item : paintOrder(game.scene)) {
        if (item.sprite != &game.scene.shpRightBorder) {
            EXPECT_FALSE(toPixels(*item.sprite).intersects(area))
                << "over the object at " << toPixels(*item.sprite).x() << ", "
                << toPixels(*item.sprite).y();
        }
    }
    // Outside it the picture is the one before; inside, white text in a white box on black.
    int white = 0;
    for (int y = 0; y < paused.height(); ++y) {
        for (int x = 0; x < paused.width(); ++x) {
            const QRgb pixel = paused.pixel(x, y);
            if (!area.contains(x, y)) {
                ASSERT_EQ(pixel, before.pixel(x, y)) << "at " << x << ", " << y;
                continue;
            }
            ASSERT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                << "not grey at " << x << ", " << y;
            const bool edge =
                x == area.left() || x == area.right() || y == area.top() || y == area.bottom();
            if (edge) {
                ASSERT_EQ(pixel & 0xffffff, 0xffffffu) << "the box at " << x << ", " << y;
            }
            white += !edge && qGray(pixel) > 128 ? 1 : 0;
        }
    }
    EXPECT_GE(white, 60) << "the notice's two lines of text";
    EXPECT_LE(white, area.width() * area.height() / 3);
}

TEST_F(PausedNotice, StandsStillWhileTheTimeGoesByAndGoingOnLeavesThePlayfieldAsItWas) {
    const QImage before = shown();
    const Scene scene = game.scene;
    QTest::keyClick(window.windowHandle(), Qt::Key_P);
    const QImage paused = shown();
    clock.run(window, std::chrono::seconds(3));
    EXPECT_EQ(shown(), paused);
    EXPECT_EQ(game.scene, scene);

    QTest::keyClick(window.windowHandle(), Qt::Key_P);
    EXPECT_FALSE(window.paused());
    EXPECT_FALSE(window.pauseNotice()->isVisible());
    EXPECT_EQ(shown(), before);
    // Within a frame of the offscreen screen's 60 Hz.
    clock.run(window, std::chrono::milliseconds(17));
    EXPECT_NE(game.scene, scene) << "the missile flies on";
}

TEST(PausedWindow, QuitAndClosingTheWindowEndTheGameAsEver) {
    for (bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "Quit" : "closing the window");
        Game game = lostGame();
        GameWindow window(game);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(window.windowHandle(), Qt::Key_P);
        ASSERT_TRUE(window.paused());
        QTimer::singleShot(0, [&] {
            quit ? QTest::mouseClick(window.quitButton(), Qt::LeftButton) : (void)window.close();
        });
        EXPECT_TRUE(eventLoopQuits());
        EXPECT_TRUE(game.ended);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(PausedNotice, AHeldPauseKeyPausesOnce) {
    for (bool repeat : {false, true, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"), repeat);
        QApplication::sendEvent(&window, &press);
    }
    EXPECT_TRUE(window.paused());
}

}  // namespace
}  // namespace zorvani
