// SPDX-License-Identifier: MIT
// Keys pressed on the real game window reach the ship, also while a frame button has the focus.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "game/game.h"
#include "tests/event_loop.h"
#include "window/window.h"

namespace zorvani {
namespace {

// Left of the ship in a new game, in the scene's own units. The tests state positions as whole key
// steps of 375 from here, so one Left gives 3720 - 375 = 3345.
constexpr float ShipStart = 3720;
// Top of the missile just launched. It is compared straight after the key, before a missile tick
// is waited for.
constexpr float LaunchTop = 7455;

// Invaders that neither march nor fire, so that only the keys change the game.
Game quietGame() {
    Game game;
    // Switched off in the scene before a window is given the game, so a position read after a key
    // can be put down to that key alone.
    game.scene.timBaddieController.Enabled = false;
    game.scene.timBaddieShotTimer.Enabled = false;
    return game;
}

// A fatal gtest assertion can't stand in a constructor, so the outcome of the wait is kept in
// active and each test asserts it first: without an active window the keys have no focused
// receiver.
struct ShownWindow {
    ShownWindow() {
        window.show();
        active = QTest::qWaitForWindowActive(&window);
    }

    // Presses and releases a key as the platform delivers it: to the widget with the focus.
    void click(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The target is the QWindow, not the widget, so Qt picks the receiver itself. A click
        // aimed at the GameWindow widget would pass over a focused button, and the focus tests
        // would prove nothing.
        QTest::keyClick(window.windowHandle(), key, modifiers);
    }

    void showFrame() {
        // Taken before the scene changes, because sceneChanged is handed the earlier state. Taken
        // after enterGameOver, it would already hold the new one.
        auto before = window.shown();
        enterGameOver(game.scene);
        window.sceneChanged(before);
    }

    // Members are built in this order: the game has to exist before the window that is given it,
    // and it outlives that window on destruction.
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
        // A new game and window for each case, so a step or a launch in one case can't count in
        // the next.
        ShownWindow w;
        ASSERT_TRUE(w.active);
        w.click(c.key, c.modifiers);
        EXPECT_EQ(w.game.scene.imgYourShip.Left, c.shipLeft);
        // The missile's timer and its picture must agree: both on after Up, whatever the modifier,
        // and both off after every other key.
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
    // Sent where the platform sends keys: to the focused object, the window itself while no
    // button holds the focus.
    auto hold = [](Qt::Key key, int repeats) {
        // The bound is inclusive: the first pass is the fresh press and the others carry the
        // auto-repeat flag, so hold(key, 3) sends four presses and then one release.
        for (int i = 0; i <= repeats; ++i) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(QGuiApplication::focusObject(), &press);
        }
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(QGuiApplication::focusObject(), &release);
    };
    hold(Qt::Key_Left, 3);
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 4 * 375);
    hold(Qt::Key_Right, 1);
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 2 * 375);
    hold(Qt::Key_Left, 20);
    // The ship stands at 3720 - 2 * 375 = 2970 here. Of the 21 presses, six bring it to 2970 -
    // 2250 = 720 and the other fifteen must leave it there.
    EXPECT_EQ(w.game.scene.imgYourShip.Left, 720) << "a held key stops at the bound";
}

// The X server's key events as the window's native event filters see them, and the key
// releases that reach the window through Qt.
class XKeys : public QObject {
public:
    static constexpr std::uint8_t LeftKeycode = 113;
    static constexpr std::uint16_t NoState = 0;

    // The filter sits on the QWindow, so it sees a release before any widget does. The XKeys keeps
    // a reference to the ShownWindow and must not outlive it.
    explicit XKeys(ShownWindow& w) : w_(w) { w.window.windowHandle()->installEventFilter(this); }

    // Qt's own press of the Left arrow, as its X platform delivers it.
    void qtPress(std::uint16_t state = NoState) {
        // The native keycode and state go with the event. They matter later: a release from the X
        // server is held only if it matches the press that Qt delivered in both.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, LeftKeycode, 0xff51, state,
                        QString());
        QApplication::sendEvent(QGuiApplication::focusObject(), &press);
    }

    // Whether the filters took the event from Qt.
    bool send(std::uint8_t type, std::uint32_t time, std::uint8_t keycode = LeftKeycode,
              std::uint16_t state = NoState, std::optional<std::uint32_t> window = {}) {
        // A key release has the same layout in xcb as a press, so one struct serves both, and the
        // fields not set below stay zero.
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = keycode;
        event.time = time;
        event.state = state;
        // The game window's own id unless a case names another, as the one with 99999 does.
        event.event = window.value_or(static_cast<std::uint32_t>(w_.window.internalWinId()));
        qintptr result = 0;
        // Calls the installed native filters directly, under the type name Qt uses for xcb events.
        // Nothing goes on to Qt's own handling, so an event the filters refuse moves no ship and
        // reaches no widget here.
        return QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t",
                                                                       &event, &result);
    }

    std::vector<int> releases;  // the keys of the releases that reached the window

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease) {
            releases.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        // The release is only noted, not swallowed: it goes on to the window.
        return false;
    }

private:
    ShownWindow& w_;
};

constexpr float Step = 375;

// A window that Qt has given one press of the Left arrow.
struct LeftPressed {
    // Runs after both members are built, so the window has been shown and waited for when the
    // press is sent. The ship has then moved one step, and the tests below count from 3720 - 375 =
    // 3345.
    LeftPressed() { x.qtPress(); }

    ShownWindow w;
    XKeys x{w};
};

TEST(KeysOnTheWindow, EachRepeatOfAHeldArrowReachesTheGameWithoutQtsPress) {
    LeftPressed left;
    ASSERT_TRUE(left.w.active);
    ShownWindow& w = left.w;
    XKeys& x = left.x;
    // A repeat comes as a release and a press with the same time. Three such pairs and Qt's first
    // press make four steps: 3720 - 1500 = 2220.
    for (std::uint32_t time : {500, 540, 580}) {
        EXPECT_TRUE(x.send(XCB_KEY_RELEASE, time)) << "the release of a repeat is held";
        EXPECT_TRUE(x.send(XCB_KEY_PRESS, time)) << "and the repeat's press taken from Qt";
    }
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 4 * Step) << "one step for each";
    // A held release goes on once the event loop turns. Turning it here shows that the press of
    // each pair has cancelled its release for good.
    QCoreApplication::processEvents();
    EXPECT_TRUE(x.releases.empty()) << "a repeat's release reaches no widget";

    // The key let go: once Qt has handled what it read, the release goes on to the window.
    EXPECT_TRUE(x.send(XCB_KEY_RELEASE, 620));
    EXPECT_TRUE(x.releases.empty());
    // No press followed the release at 620, so this turn of the loop is what passes it on.
    QCoreApplication::processEvents();
    EXPECT_EQ(x.releases, std::vector<int>{Qt::Key_Left});
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 4 * Step);
}

TEST(KeysOnTheWindow, ReleasesThatCannotStartARepeatGoOnToQt) {
    struct Case {
        const char* what;
        std::uint8_t type;
        std::uint8_t keycode;
        std::uint16_t state;
        std::optional<std::uint32_t> window;
        bool shiftPressedSince;  // Qt delivered the arrow again, with Shift
    };
    const Case cases[] = {
        {"a key that Qt never delivered", XCB_KEY_RELEASE, 114, XKeys::NoState, {}, false},
        {"the arrow with another state", XCB_KEY_RELEASE, XKeys::LeftKeycode, 1, {}, false},
        {"the arrow on another window", XCB_KEY_RELEASE, XKeys::LeftKeycode, XKeys::NoState, 99999,
         false},
        {"a release that a client sent",
         XCB_KEY_RELEASE | 0x80,
         XKeys::LeftKeycode,
         XKeys::NoState,
         {},
         false},
        {"the arrow's old state after a press with Shift",
         XCB_KEY_RELEASE,
         XKeys::LeftKeycode,
         XKeys::NoState,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeftPressed left;
        ASSERT_TRUE(left.w.active);
        if (c.shiftPressedSince) {
            // The arrow's last delivered state is now 1, so a release with state 0 no longer
            // matches it.
            left.x.qtPress(1);
        }
        EXPECT_FALSE(left.x.send(c.type, 500, c.keycode, c.state, c.window));
        // This press has the release's time and would be taken as a repeat if the release had been
        // held. Its refusal shows that nothing was kept back.
        EXPECT_FALSE(left.x.send(XCB_KEY_PRESS, 500, c.keycode, c.state, c.window));
    }
}

TEST(KeysOnTheWindow, AReleaseFollowedByAnotherEventReachesTheWindowBeforeIt) {
    struct Case {
        const char* what;
        std::uint8_t type;
        std::uint32_t time;
        std::uint16_t state;
    };
    // Each case breaks one condition of a repeat: the time (700 against 500), the state, the mark
    // 0x80 of an event sent by a client, or the kind of event.
    const Case cases[] = {
        {"a fresh press of the arrow", XCB_KEY_PRESS, 700, XKeys::NoState},
        {"a press with another state", XCB_KEY_PRESS, 500, 1},
        {"a press that a client sent", XCB_KEY_PRESS | 0x80, 500, XKeys::NoState},
        {"another kind of event", XCB_FOCUS_OUT, 500, XKeys::NoState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LeftPressed left;
        ASSERT_TRUE(left.w.active);
        ASSERT_TRUE(left.x.send(XCB_KEY_RELEASE, 500));
        EXPECT_FALSE(left.x.send(c.type, c.time, XKeys::LeftKeycode, c.state));
        // Checked before the event loop turns: the release must have gone on inside the send call
        // itself, or the window would learn of it after the event that followed.
        EXPECT_EQ(left.x.releases, std::vector<int>{Qt::Key_Left}) << "passed on before the event";
        EXPECT_EQ(left.w.game.scene.imgYourShip.Left, ShipStart - Step) << "Qt's press alone";
        // The turn of the loop that would have passed the release on still comes, and must not
        // deliver it a second time.
        QCoreApplication::processEvents();
        EXPECT_EQ(left.x.releases.size(), 1u) << "and only once";
    }
}

TEST(KeysOnTheWindow, ArrowKeysOnAFocusedFrameButtonMoveTheShipNotTheFocus) {
    struct Case {
        const char* what;
        int tabs;
        QPushButton* (GameWindow::*button)() const;
    };
    // Without a focused button the first Tab goes to Restart and the second to Quit, so the number
    // of tabs picks the button.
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
        // And Left held: Qt's press and one repeat from the X server.
        XKeys x(w);
        x.qtPress();
        ASSERT_TRUE(x.send(XCB_KEY_RELEASE, 500));
        ASSERT_TRUE(x.send(XCB_KEY_PRESS, 500));
        // Left, Left and Right leave the ship one step to the left; Qt's press and the one repeat
        // add two more: 3720 - 1125 = 2595.
        EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 3 * 375);
        EXPECT_TRUE(w.game.scene.timMissleController.Enabled) << "the Up arrow launched";
        EXPECT_EQ(w.game.scene.imgYourMissles.Top, LaunchTop);
        // A QPushButton by itself uses the arrows to move the focus to a neighbour, so the window
        // has to take them before the button does.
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

TEST(KeysOnTheWindow, TabAndShiftTabMoveTheFocusBetweenTheTwoButtonsOnly) {
    ShownWindow w;
    ASSERT_TRUE(w.active);
    w.showFrame();
    QPushButton* restart = w.window.restartButton();
    QPushButton* quit = w.window.quitButton();
    // Within this test the name hides the constant Step, so the distance at the end is written as
    // a number.
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QPushButton* focused;
    };
    // Each entry starts from the focus the one before it left, so their order matters. With two
    // buttons, forward and backward both lead to the other one. Shift+Tab is tried as Key_Tab with
    // Shift and as Key_Backtab, the form Qt commonly gives it.
    const Step steps[] = {
        {Qt::Key_Tab, Qt::NoModifier, restart},        {Qt::Key_Tab, Qt::NoModifier, quit},
        {Qt::Key_Tab, Qt::NoModifier, restart},        {Qt::Key_Tab, Qt::NoModifier, quit},
        {Qt::Key_Tab, Qt::ShiftModifier, restart},     {Qt::Key_Tab, Qt::ShiftModifier, quit},
        {Qt::Key_Backtab, Qt::ShiftModifier, restart}, {Qt::Key_Backtab, Qt::ShiftModifier, quit},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(++n);
        w.click(step.key, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.focused);
    }
    w.click(Qt::Key_Left);
    EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart - 375) << "the arrows still reach the game";
    EXPECT_TRUE(w.game.scene.fradestroyed.Visible);
}

TEST(KeysOnTheWindow, SpaceAndEnterClickTheFocusedRestartWhichGivesTheKeysBackToTheGame) {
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
        // Any level but 0 will do: it lets the check below tell a restarted game from one that was
        // only uncovered.
        w.game.intLevel = 3;
        w.showFrame();
        w.click(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.window.restartButton());
        w.click(c.key, c.modifiers);
        EXPECT_FALSE(w.game.scene.fradestroyed.Visible);
        EXPECT_EQ(w.game.intLevel, 0);
        // quietGame switched this timer off, so finding it on shows that Restart set the invaders
        // marching again.
        EXPECT_TRUE(w.game.scene.timBaddieController.Enabled);

        // In play again no object holds the focus, and the keys reach the game.
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            w.click(key);
            QWidget* focused = QApplication::focusWidget();
            // A null pointer passes this check, and the message is built only on failure, so
            // className is asked of an existing widget.
            EXPECT_TRUE(focused == nullptr || focused == &w.window)
                << "focus on " << focused->metaObject()->className();
        }
        w.click(Qt::Key_Right);
        EXPECT_EQ(w.game.scene.imgYourShip.Left, ShipStart + 375);
    }
}

TEST(KeysOnTheWindow, ReturnOnTheFocusedQuitEndsTheGame) {
    ShownWindow w;
    ASSERT_TRUE(w.active);
    w.showFrame();
    w.click(Qt::Key_Tab);
    w.click(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.window.quitButton());
    // Queued rather than pressed here, so that Return arrives once events are being processed: a
    // quit asked for before an event loop runs has no effect on it.
    QTimer::singleShot(0, [&] { w.click(Qt::Key_Return); });
    EXPECT_TRUE(eventLoopQuits());
    EXPECT_TRUE(w.game.ended);
    EXPECT_FALSE(w.window.isVisible());
}

}  // namespace
}  // namespace zorvani
