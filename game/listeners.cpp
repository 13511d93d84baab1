// SPDX-License-Identifier: MIT
#include "game/listeners.h"

namespace zorvani {

// A listener hears only what it reacts to: whatever it does not override is nothing.
void DeliveryListener::beforeHandler(const Event&, std::int64_t, const Form&) {}
void DeliveryListener::afterHandler(const Event&, const Game&, std::int64_t) {}
void DeliveryListener::pauseBegan(std::int64_t) {}
void DeliveryListener::pauseEnded(std::int64_t, std::int64_t) {}

void DeliveryListeners::add(DeliveryListener* listener) {
    // Dropping null here lets the loops below call through every pointer untested. The list does
    // not own its listeners, so each must outlive its use here, and one added twice is told twice.
    if (listener) {
        listeners_.push_back(listener);
    }
}

void DeliveryListeners::beforeHandler(const Event& event, std::int64_t ms,
                                      const Form& window) const {
    // A listener must not call add from inside a callback: push_back may move the vector's storage
    // while this loop walks it.
    for (DeliveryListener* listener : listeners_) {
        listener->beforeHandler(event, ms, window);
    }
}

// The game is passed as const, so a listener can read the handler's result but not alter it
// through this reference.
void DeliveryListeners::afterHandler(const Event& event, const Game& game, std::int64_t ms) const {
    for (DeliveryListener* listener : listeners_) {
        listener->afterHandler(event, game, ms);
    }
}

void DeliveryListeners::pauseBegan(std::int64_t ms) const {
    for (DeliveryListener* listener : listeners_) {
        listener->pauseBegan(ms);
    }
}

void DeliveryListeners::pauseEnded(std::int64_t ms, std::int64_t wallMs) const {
    for (DeliveryListener* listener : listeners_) {
        listener->pauseEnded(ms, wallMs);
    }
}

}  // namespace zorvani
