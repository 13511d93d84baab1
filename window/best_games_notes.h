// SPDX-License-Identifier: MIT
// What the right bar tells of the store of best games: the best kept amount, and from a loss
// until Restart! where the lost game stands among the ten.
#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "game/listeners.h"
#include "keep/kept_run.h"
#include "window/view.h"

namespace zorvani {

// A listener of the game window's delivery that never reads the store itself: the store's
// thread reads the table once the work before it is done (a lost game entered) and tells it
// back through the window's event loop, which never waits on the store. It is added after the
// store's run (window/main.cpp), so that a lost game is on its way into the table when the
// notes are told of the loss.
class BestGamesNotes : public QObject, public DeliveryListener {
public:
    // Shows the store's best amount on `view`'s bar once the runs that crashes left are counted,
    // and keeps it as `run` plays.
    BestGamesNotes(PlayfieldView& view, KeptRun& run);
    // Waits for the table asked for last, which is told to this object.
    ~BestGamesNotes() override;

    void afterHandler(const Event& event, const Game& game, std::int64_t ms) override;

private:
    // Asks for the table; `lost`, the game just lost, is given its place in it.
    void ask(std::optional<KeptGame> lost);
    void show(const std::vector<KeptGame>& games, bool failed, const std::optional<KeptGame>& lost);

    PlayfieldView& view_;
    KeptRun& run_;
    bool lost_ = false;  // the game-over frame shows; a game starts in play
};

}  // namespace zorvani
