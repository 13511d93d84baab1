// SPDX-License-Identifier: MIT
// A gamepad in the game window, through SDL's virtual joystick: what each button and the stick
// give, as the key lines a recording would hold; held, paused, in an inactive window, unplugged.
#include "window/gamepad.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "tests/key_lines.h"
#include "tests/virtual_clock.h"
#include "window/window.h"

namespace zorvani {
namespace {

// A fast pace, so that a held button repeats within a test's moment.
constexpr KeyRepeatPace TestPace{std::chrono::milliseconds(60), std::chrono::milliseconds(20)};

// Puts the window, a listener that collects key lines and the pad reader together with a virtual
// SDL joystick. Tests change the joystick's state through setButton() and setStick(), then compare
// keys_.lines or the window's pause state.
class GamepadWindow : public testing::Test {
protected:
    void SetUp() override {
        window_.addListener(&keys_);
        window_.show();
        window_.activateWindow();
        // An inactive window takes nothing from the pad, so no input may be given before this wait
        // succeeds.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        ASSERT_TRUE(pad_.start()) << SDL_GetError();
        attach();
    }

    void TearDown() override {
        // Null when a test has already unplugged the pad. Otherwise the handle is closed before
        // its device is detached.
        if (joystick_) {
            SDL_JoystickClose(joystick_);
            SDL_JoystickDetachVirtual(index_);
        }
    }

    // Plugs in a pad with every button and axis of a game controller.
    void attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit for each button from 0 up to the maximum; the axis mask is built alike, so six
        // axes give 63.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "Test pad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index_, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(index_)) << "no controller mapping for the pad";
        joystick_ = SDL_JoystickOpen(index_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        // Lets pad_ take in the newly attached device before a test presses anything on it.
        pad_.readEvents();
    }

    // SDL only stores the new state, so readEvents() runs at once and tests can check the result
    // straight after the call.
    void setButton(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
        pad_.readEvents();
    }

    void setStick(std::int16_t x) {
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, x);
        pad_.readEvents();
    }

    // The order of these members matters: window_ is built from game_ and clock_, and pad_ from
    // window_, so each must be declared after what it uses.
    VirtualClock clock_;
    Game game_;
    GameWindow window_{game_, clock_.source()};
    KeyLines keys_;
    Gamepad pad_{window_, TestPace};
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

struct PadCase {
    const char* what;
    std::optional<SDL_GameControllerButton> button;  // else the left stick, to `stickX`
    std::int16_t stickX;
    // The lines for press and release together: one line means that letting go adds none.
    std::vector<std::string> lines;
};

class PadKeys : public GamepadWindow, public testing::WithParamInterface<PadCase> {};

TEST_P(PadKeys, PressAndReleaseGiveTheKeyboardsKeyLines) {
    const PadCase& c = GetParam();
    if (c.button) {
        setButton(*c.button, true);
        setButton(*c.button, false);
    } else {
        setStick(c.stickX);
        setStick(0);
    }
    EXPECT_EQ(keys_.lines, c.lines);
    EXPECT_FALSE(window_.paused());
}

// The stick cases fix its threshold only roughly: a deflection of 12000 to the left gives nothing,
// 20000 to the right gives a key. The name function passes `what` to GoogleTest, so it must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Gamepad, PadKeys,
    testing::Values(PadCase{"DpadLeft", SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, {"key 37 0"}},
                    PadCase{"DpadRight", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, {"key 39 0"}},
                    PadCase{"SouthButton", SDL_CONTROLLER_BUTTON_A, 0, {"key 38 0"}},
                    PadCase{"DpadUp", SDL_CONTROLLER_BUTTON_DPAD_UP, 0, {}},
                    PadCase{"DpadDown", SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0, {}},
                    PadCase{"EastButton", SDL_CONTROLLER_BUTTON_B, 0, {}},
                    PadCase{"WestButton", SDL_CONTROLLER_BUTTON_X, 0, {}},
                    PadCase{"NorthButton", SDL_CONTROLLER_BUTTON_Y, 0, {}},
                    PadCase{"Back", SDL_CONTROLLER_BUTTON_BACK, 0, {}},
                    PadCase{"LeftShoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0, {}},
                    PadCase{"StickFullLeft", std::nullopt, -32768, {"key 37 0"}},
                    PadCase{"StickFullRight", std::nullopt, 32767, {"key 39 0"}},
                    PadCase{"StickHalfRight", std::nullopt, 20000, {"key 39 0"}},
                    PadCase{"StickNearTheMiddle", std::nullopt, -12000, {}}),
    [](const testing::TestParamInfo<PadCase>& info) { return std::string(info.param.what); });

TEST_F(GamepadWindow, StartPausesAndGoesOnAsP) {
    setButton(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_TRUE(window_.paused());
    EXPECT_TRUE(window_.pauseNotice()->isVisible());
    // While paused the pad's keys reach nothing, as the keyboard's.
    setButton(SDL_CONTROLLER_BUTTON_A, true);
    setButton(SDL_CONTROLLER_BUTTON_A, false);
    setButton(SDL_CONTROLLER_BUTTON_START, false);
    EXPECT_TRUE(window_.paused());
    // Releasing Start above left the pause alone; it takes a second press to go on.
    setButton(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_FALSE(window_.paused());
    EXPECT_EQ(keys_.lines, std::vector<std::string>{});
}

TEST_F(GamepadWindow, AHeldDirectionRepeatsAtThePaceUntilLetGo) {
    setButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    // Four lines are the press and three repeats. The 5000 ms is only a limit, as the wait ends
    // once they are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys_.lines.size() >= 4; }, 5000)) << "no repeat";
    // The stick held the same way as well changes nothing: the key stays held once.
    setStick(32767);
    setButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    // Counted after the d-pad is released, so two more lines can only come from the stick still
    // holding the key.
    const std::size_t byPad = keys_.lines.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys_.lines.size() >= byPad + 2; }, 5000))
        << "the stick's repeats stopped with the d-pad's";
    setStick(0);
    const std::size_t held = keys_.lines.size();
    // Far longer than both times of TestPace, 60 and 20 ms, so a repeat still running would add
    // lines.
    QTest::qWait(200);
    EXPECT_EQ(keys_.lines.size(), held) << "repeats after the stick was let go";
    EXPECT_EQ(keys_.lines, std::vector<std::string>(held, "key 39 0"));
}

TEST_F(GamepadWindow, AnInactiveWindowTakesNothingAndStopsARepeat) {
    setButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Counted only once the other window is active, since the held direction may repeat until
    // then.
    const std::size_t before = keys_.lines.size();
    setButton(SDL_CONTROLLER_BUTTON_A, true);
    setButton(SDL_CONTROLLER_BUTTON_START, true);
    QTest::qWait(200);
    EXPECT_EQ(keys_.lines.size(), before);
    EXPECT_FALSE(window_.paused());
}

TEST_F(GamepadWindow, AnUnpluggedPadLetsItsHeldKeyGo) {
    setButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    SDL_JoystickClose(joystick_);
    // Cleared at once, so that TearDown() does not close the handle again if the next assertion
    // ends the test.
    joystick_ = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(index_), 0);
    pad_.readEvents();
    const std::size_t left = keys_.lines.size();
    QTest::qWait(200);
    EXPECT_EQ(keys_.lines.size(), left);
    // A pad plugged in again is taken as the first was.
    attach();
    setButton(SDL_CONTROLLER_BUTTON_A, true);
    // The last line tells the new pad's press from the "key 37 0" lines of the one unplugged.
    EXPECT_EQ(keys_.lines.back(), "key 38 0");
}

}  // namespace
}  // namespace zorvani
