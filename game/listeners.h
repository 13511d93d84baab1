// SPDX-License-Identifier: MIT
// Whoever reacts to what a handler did: the recording of a game, the store's run of best games,
// a sound. The rules tell no one; the one delivery in the window tells its listeners around each
// handler it runs, so that a new consumer is a listener of its own, never a branch inside it.
#pragma once

#include <cstdint>
#include <vector>

#include "game/events.h"
#include "game/game.h"
#include "model/scene.h"

namespace zorvani {

// Each is told on the game's clock: milliseconds since the window opened, the pauses left out.
class DeliveryListener {
public:
    virtual ~DeliveryListener() = default;

    // Right before the handler of `event` runs, with the window's outer rectangle as the handler
    // reads it.
    virtual void beforeHandler(const Event& event, std::int64_t ms, const Form& window);
    // Right after it ran: the game as the handler left it, ended too when it was Quit.
    virtual void afterHandler(const Event& event, const Game& game, std::int64_t ms);
    // The player paused the game; no handler runs until it goes on, but Restart! and Quit, which
    // end the pause first.
    virtual void pauseBegan(std::int64_t ms);
    // The player went on after a pause that stood the game's clock still at `ms` for the `wallMs`
    // milliseconds it lasted.
    virtual void pauseEnded(std::int64_t ms, std::int64_t wallMs);
};

// The listeners of one delivery, each told in the order it was added, before and after alike.
class DeliveryListeners {
public:
    // Adds `listener` after those added before it; nothing when it is null.
    void add(DeliveryListener* listener);

    void beforeHandler(const Event& event, std::int64_t ms, const Form& window) const;
    void afterHandler(const Event& event, const Game& game, std::int64_t ms) const;
    void pauseBegan(std::int64_t ms) const;
    void pauseEnded(std::int64_t ms, std::int64_t wallMs) const;

private:
    std::vector<DeliveryListener*> listeners_;
};

}  // namespace zorvani
