// SPDX-License-Identifier: MIT
// What the right bar tells of the store of best games: the best kept amount, and from a loss
// until Restart! where the lost game stands among the ten.
#pragma once

#include "game/listeners.h"
#include "keep/best_games.h"
#include "window/view.h"

namespace zorvani {

// A listener of the game window's delivery that reads the store when a game is lost and at
// Restart!, never in play. It is added after the store's run (window/main.cpp), so that a lost
// game's place is read once the game has entered the table.
class BestGamesNotes : public DeliveryListener {
public:
    // Shows the store's best amount on `view`'s bar from now on, and keeps it as `run` plays.
    BestGamesNotes(PlayfieldView& view, KeptRun& run);

    void afterHandler(const Event& event, const Game& game, std::int64_t ms) override;

private:
    void show();

    PlayfieldView& view_;
    KeptRun& run_;
    bool lost_ = false;  // the game-over frame shows; a game starts in play
};

}  // namespace zorvani
