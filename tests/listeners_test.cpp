// SPDX-License-Identifier: MIT
// The listeners of the game window's delivery, on a virtual clock: what each is told of a key,
// of ticks, of a loss, of Restart! and of a pause, and in which order the two are told.
#include "game/listeners.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <string>
#include <variant>
#include <vector>

#include "tests/virtual_clock.h"
#include "window/window.h"

namespace zorvani {
namespace {

std::string eventText(const Event& event) {
    if (const auto* tick = std::get_if<TimerTick>(&event)) {
        return "tick " + std::string(timerRow(tick->timer).scriptName);
    }
    if (const auto* key = std::get_if<KeyDown>(&event)) {
        return "key " + std::to_string(key->KeyCode);
    }
    return std::get<ButtonClick>(event).button == Button::Restart ? "click restart" : "click quit";
}

// Notes what it is told, under its name, in one list shared with the other listener.
class NotingListener : public DeliveryListener {
public:
    NotingListener(std::string name, std::vector<std::string>& notes)
        : name_(std::move(name)), notes_(notes) {}

    void beforeHandler(const Event& event, std::int64_t ms, const Form&) override {
        note("before " + eventText(event) + " at " + std::to_string(ms));
    }
    void afterHandler(const Event& event, const Game& game, std::int64_t ms) override {
        note("after " + eventText(event) + " at " + std::to_string(ms) +
             (game.scene.fradestroyed.Visible ? ", lost" : ""));
    }
    void pauseBegan(std::int64_t ms) override { note("pause at " + std::to_string(ms)); }
    void pauseEnded(std::int64_t ms, std::int64_t wallMs) override {
        note("go on at " + std::to_string(ms) + " after " + std::to_string(wallMs));
    }

private:
    void note(const std::string& what) { notes_.push_back(name_ + ": " + what); }

    std::string name_;
    std::vector<std::string>& notes_;
};

// A key pressed, or Restart! clicked, at a millisecond of the virtual clock's run.
struct Step {
    long long ms;
    std::variant<Qt::Key, Button> input;
};

// Invaders that neither march nor fire, and the frame of a lost game.
Game lostGame() {
    Game game;
    enterGameOver(game.scene);
    return game;
}

// An invaders' shot right above the ship: the first shot tick strikes it.
Game shotAboveTheShip() {
    Game game;
    Shape& shot = game.scene.shaBaddieShot(0);
    shot.Visible = true;
    shot.Left = game.scene.imgYourShip.Left + game.scene.imgYourShip.Width / 2;
    shot.Top = game.scene.imgYourShip.Top - shot.Height;
    return game;
}

struct Case {
    const char* what;
    Game start;
    std::vector<Step> plan;
    long long spanMs;
    std::vector<std::string> told;  // what each listener is told, in turn
};

TEST(DeliveryListeners, AreToldOfEachHandlerAndPauseInTheOrderTheyWereAdded) {
    const Case cases[] = {
        {"a key", Game(), {{30, Qt::Key_Right}}, 60, {"before key 39 at 31", "after key 39 at 31"}},
        {"a key the game ignores",
         Game(),
         {{30, Qt::Key_A}},
         60,
         {"before key 0 at 31", "after key 0 at 31"}},
        // The shot timer's row comes before the fleet's: ticks due together go in that order.
        {"ticks due together",
         Game(),
         {},
         100,
         {"before tick shot at 100", "after tick shot at 100", "before tick fleet at 100",
          "after tick fleet at 100"}},
        // The loss stops the fleet's timer, whose tick due at the same moment then runs nothing.
        {"a loss",
         shotAboveTheShip(),
         {},
         150,
         {"before tick shot at 100", "after tick shot at 100, lost"}},
        // Restart! starts the missile's timer, whose first tick ends a hidden flight.
        {"Restart!",
         lostGame(),
         {{20, Button::Restart}},
         60,
         {"before click restart at 21", "after click restart at 21", "before tick missile at 31",
          "after tick missile at 31"}},
        // Keys pressed while paused reach no handler and no listener.
        {"a pause",
         Game(),
         {{10, Qt::Key_P}, {30, Qt::Key_Right}, {50, Qt::Key_P}, {55, Qt::Key_Up}},
         60,
         {"pause at 11", "go on at 11 after 40", "before key 38 at 16", "after key 38 at 16"}},
        {"a pause ended by Restart!",
         lostGame(),
         {{10, Qt::Key_P}, {40, Button::Restart}},
         60,
         {"pause at 11", "go on at 11 after 30", "before click restart at 11",
          "after click restart at 11", "before tick missile at 21", "after tick missile at 21"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> notes;
        NotingListener first("first", notes);
        NotingListener second("second", notes);
        Game game = c.start;
        VirtualClock clock;
        GameWindow window(game, clock.source());
        window.addListener(&first);
        window.addListener(&second);
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto next = c.plan.begin();
        clock.run(window, std::chrono::milliseconds(c.spanMs), [&](long long ms) {
            for (; next != c.plan.end() && next->ms == ms; ++next) {
                if (const auto* key = std::get_if<Qt::Key>(&next->input)) {
                    QTest::keyClick(window.windowHandle(), *key);
                } else {
                    QTest::mouseClick(window.restartButton(), Qt::LeftButton);
                }
            }
        });
        std::vector<std::string> expected;
        for (const std::string& told : c.told) {
            expected.push_back("first: " + told);
            expected.push_back("second: " + told);
        }
        EXPECT_EQ(notes, expected);
    }
}

}  // namespace
}  // namespace zorvani
