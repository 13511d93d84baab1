// SPDX-License-Identifier: MIT
#include "game/events.h"

namespace zorvani {
namespace {

// A handler of an event without arguments.
using Handler = void (*)(Game&);

// The Timer event handler of each timer.
Handler timerHandler(TimerId timer) {
    switch (timer) {
        case TimerId::Shot:
            return timBaddieShotTimer_Timer;
        case TimerId::Missile:
            return timMissleController_Timer;
        case TimerId::Fleet:
            return timBaddieController_Timer;
    }
    // Reached only with a value outside the three enumerators.
    return nullptr;
}

Handler clickHandler(Button button) {
    return button == Button::Restart ? cmdRestart_Click : cmdQuit_Click;
}

// One overload for each alternative of Event: std::visit does not compile if a new event type has
// none here or in Delivery.
struct HandlerCheck {
    const Scene& scene;
    bool operator()(const TimerTick& tick) const { return timerOf(scene, tick.timer).Enabled; }
    bool operator()(const KeyDown&) const { return true; }
    bool operator()(const ButtonClick&) const { return scene.fradestroyed.Visible; }
};

// Checks nothing itself; deliver asks HandlerCheck first.
struct Delivery {
    Game& game;
    void operator()(const TimerTick& tick) const { timerHandler(tick.timer)(game); }
    void operator()(const KeyDown& key) const { Form_KeyDown(game, key.KeyCode, key.Shift); }
    void operator()(const ButtonClick& click) const { clickHandler(click.button)(game); }
};

}  // namespace

bool hasHandler(const Scene& scene, const Event& event) {
    return std::visit(HandlerCheck{scene}, event);
}

bool deliver(Game& game, const Event& event) {
    // Judged on the scene as it is now, so a tick that arrives after game over has disabled its
    // timer is dropped. A handler that disables its own timer, as the missile's last tick does,
    // still counts as run.
    if (!hasHandler(game.scene, event)) {
        return false;
    }
    std::visit(Delivery{game}, event);
    return true;
}

}  // namespace zorvani
