// SPDX-License-Identifier: MIT
// Keys pressed on the real game window reach the ship, also while a frame button has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "game/game.h"
#include "tests/event_loop.h"
#include "window/window.h"

namespace zorvani {
namespace {

constexpr float ShipStart = 3720;
constexpr float LaunchTop = 7455;

// Invaders that neither march nor fire, so that only the keys change the game.
Game quietGame() {
    Game game;
    game.scene.timBaddieController.Enabled = false;
    game.scene.timBaddieShotTimer.Enabled = false;
    return game;
}

struct ShownWindow {
    ShownWindow() {
        window.show();
        active = QTest::qWaitForWindowActive(&window);
    }

    // Presses and releases a key as the platform delivers it: to the widget with the focus.
    void click(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    void showFrame() {
        auto before = window.shown();
        enterGameOver(game.scene);
        window.sceneChanged(before);
    }

    Game game = quietGame();
    GameWindow window{game};
    bool active = false;
};

TEST(KeysOnTheWindow, ArrowKeysStepAndLaunchAndOtherKeysDoNothing) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        float shipLeft;
        bool launched;
    };
    const Case cases[] = {
        {"Left", Qt::Key_Left, Qt::NoModifier, ShipStart - 375, false},
        {"Right", Qt::Key_Right, Qt::NoModifier, ShipStart + 375, false},
        {"Up", Qt::Key_Up, Qt::NoModifier, ShipStart, true},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, ShipStart - 375, false},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, ShipStart + 375, false},
        {"Alt+Up", Qt::Key_Up, Qt::AltModifier, ShipStart, true},
        {"keypad Left", Qt::Key_Left, Qt::KeypadModifier, ShipStart - 375, false},
        {"Down", Qt::Key_Down, Qt::NoModifier, ShipStart, false},
        {"Space", Qt::Key_Space, Qt::NoModifier, ShipStart, false},
        {"A", Qt::Key_A, Qt::NoModifier, ShipStart, false},
        {"Home", Qt::Key_Home, Qt::NoModifier, ShipStart, false},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, ShipStart, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        ASSERT_TRUE(w.active);
        w.click(c.key, c.modifiers);
        EXPECT_EQ(w.game.scene.imgYourShip.Left, c.shipLeft);
        EXPECT_EQ(w.game.scene.timMissleController.Enabled, c.launched);
        EXPECT_EQ(w.game.scene.imgYourMissles.Visible, c.launched);
        if (c.launched) {
            EXPECT_EQ(w.game.scene.imgYourMissles.Left, ShipStart);
            EXPECT_EQ(w.game.scene.imgYourMissles.Top, LaunchTop);
        }
    }
}

TEST(KeysOnTheWindow, AutoRepeatedPressesActLikeFreshPresses) {
    ShownWindow w;
    ASSERT_TRUE(w.active);
    auto hold = [](Qt::Key key, int repeats) {
        for (int i = 0; i <= repeats; ++i) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    };
    hold(Qt::Key_Left, 3);
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 4 * 375);
    hold(Qt::Key_Right, 1);
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 2 * 375);
    hold(Qt::Key_Left, 20);
    EXPECT_EQ(w.game.scene.imgYourShip.Left, 720) << "a held key stops at the bound";
}

TEST(KeysOnTheWindow, ArrowKeysOnAFocusedFrameButtonMoveTheShipNotTheFocus) {
    struct Case {
        const char* what;
        int tabs;
        QPushButton* (GameWindow::*button)() const;
    };
    const Case cases[] = {
        {"Restart focused", 1, &GameWindow::restartButton},
        {"Quit focused", 2, &GameWindow::quitButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        ASSERT_TRUE(w.active);
        w.showFrame();
        for (int i = 0; i < c.tabs; ++i) {
            w.click(Qt::Key_Tab);
        }
        QPushButton* button = (w.window.*c.button)();
        ASSERT_EQ(QApplication::focusWidget(), button);

        w.click(Qt::Key_Left);
        w.click(Qt::Key_Left);
        w.click(Qt::Key_Right);
        w.click(Qt::Key_Down);
        w.click(Qt::Key_Up);
        EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 375);
        EXPECT_TRUE(w.game.scene.timMissleController.Enabled) << "the Up arrow launched";
        EXPECT_EQ(w.game.scene.imgYourMissles.Top, LaunchTop);
        EXPECT_EQ(QApplication::focusWidget(), button);
        EXPECT_TRUE(w.game.scene.fradestroyed.Visible) << "no button was clicked";
        EXPECT_FALSE(w.game.ended);
    }
}

TEST(KeysOnTheWindow, TabReachesRestartBeforeQuit) {
    ShownWindow w;
    ASSERT_TRUE(w.active);
    w.showFrame();
    w.click(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.window.restartButton());
    w.click(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.window.quitButton());
}

TEST(KeysOnTheWindow, SpaceAndEnterClickTheFocusedRestart) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Space", Qt::Key_Space, Qt::NoModifier},
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownWindow w;
        ASSERT_TRUE(w.active);
        w.game.intLevel = 3;
        w.showFrame();
        w.click(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.window.restartButton());
        w.click(c.key, c.modifiers);
        EXPECT_FALSE(w.game.scene.fradestroyed.Visible);
        EXPECT_EQ(w.game.intLevel, 0);
        EXPECT_TRUE(w.game.scene.timBaddieController.Enabled);
    }
}

TEST(KeysOnTheWindow, ReturnOnTheFocusedQuitEndsTheGame) {
    ShownWindow w;
    ASSERT_TRUE(w.active);
    w.showFrame();
    w.click(Qt::Key_Tab);
    w.click(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.window.quitButton());
    QTimer::singleShot(0, [&] { w.click(Qt::Key_Return); });
    EXPECT_TRUE(eventLoopQuits());
    EXPECT_TRUE(w.game.ended);
    EXPECT_FALSE(w.window.isVisible());
}

}  // namespace
}  // namespace zorvani
