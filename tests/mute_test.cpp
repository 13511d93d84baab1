// SPDX-License-Identifier: MIT
// M in the game window: a key of the window's own that mutes the sound and brings it back, with
// its notice on the right bar under the pause notice; it reaches no handler and no listener.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include "tests/key_lines.h"
#include "tests/on_screen.h"
#include "tests/virtual_clock.h"
#include "window/window.h"

namespace zorvani {
namespace {

// Tests that drive M through real key events and compare three effects: the flag behind the sound,
// the visibility of the notice, and the lines that a listener gathers. The fixture's callback
// flips `muted` and returns the new value, and the tests expect the notice to follow it. One test
// compares screen images taken before and after muting in a paused game. The last test builds a
// window without a mute callback, where M takes the ordinary path to the listener.
struct MuteKey : ::testing::Test {
    void SetUp() override {
        window.addListener(&keys);
        window.setMuteKey(
            [this] {
                muted = !muted;
                return muted;
            },
            false);
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The window is built from `game` and `clock`, so both must be declared before it; members are
    // initialised in declaration order.
    Game game;
    VirtualClock clock;
    GameWindow window{game, clock.source()};
    KeyLines keys;
    bool muted = false;
};

TEST_F(MuteKey, TogglesTheSoundOncePerPressAndReachesNoHandler) {
    const QLabel* notice = window.muteNotice();
    EXPECT_FALSE(notice->isVisible());
    QTest::keyClick(window.windowHandle(), Qt::Key_M);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(notice->isVisible());
    // A held M goes once: its repeats do nothing.
    QTest::keyPress(window.windowHandle(), Qt::Key_M, Qt::NoModifier);
    // The last argument marks the event as an auto-repeat. The click set `muted` to true and the
    // press set it back to false, so a repeat that toggled would leave it true and fail the next
    // check.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&window, &repeat);
    EXPECT_FALSE(muted);
    EXPECT_FALSE(notice->isVisible());
    QTest::keyClick(window.windowHandle(), Qt::Key_Up);
    EXPECT_EQ(keys.lines, std::vector<std::string>{"key 38 0"});
}

TEST_F(MuteKey, ItsNoticeLiesUnderThePauseNoticeOnTheRightBarAndChangesNothingElse) {
    QTest::keyClick(window.windowHandle(), Qt::Key_P);
    ASSERT_TRUE(window.paused());
    // Taken with the pause notice already showing and the game standing still, so any difference
    // in the later image comes from muting alone.
    const QImage paused = playfieldOnScreen(window);
    QTest::keyClick(window.windowHandle(), Qt::Key_M);
    ASSERT_TRUE(muted);
    const QImage both = playfieldOnScreen(window);
    const QLabel* notice = window.muteNotice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), "Sound off\npress M to hear");
    const QRect area = notice->geometry();
    EXPECT_TRUE(toPixels(game.scene.shpRightBorder).contains(area));
    EXPECT_GT(area.top(), window.pauseNotice()->geometry().bottom());
    for (const PaintItem& item : paintOrder(game.scene)) {
        if (item.sprite != &game.scene.shpRightBorder) {
            EXPECT_FALSE(toPixels(*item.sprite).intersects(area));
        }
    }
    int changed = 0;
    for (int y = 0; y < both.height(); ++y) {
        for (int x = 0; x < both.width(); ++x) {
            if (!area.contains(x, y)) {
                ASSERT_EQ(both.pixel(x, y), paused.pixel(x, y)) << "at " << x << ", " << y;
            } else {
                // Adds one for each differing pixel inside the notice; outside it, a single
                // difference ends the test.
                changed += both.pixel(x, y) != paused.pixel(x, y);
            }
        }
    }
    EXPECT_GT(changed, 60) << "the notice shows";
}

TEST(MuteKeyless, MIsAnIgnoredKeyOfTheGameWithoutSound) {
    Game game;
    VirtualClock clock;
    GameWindow window{game, clock.source()};
    KeyLines keys;
    window.addListener(&keys);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(window.windowHandle(), Qt::Key_M);
    EXPECT_EQ(keys.lines, std::vector<std::string>{"key 0 0"});
    EXPECT_FALSE(window.muteNotice()->isVisible());
}

}  // namespace
}  // namespace zorvani
