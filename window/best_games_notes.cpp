// SPDX-License-Identifier: MIT
#include "window/best_games_notes.h"

#include <vector>

namespace zorvani {

BestGamesNotes::BestGamesNotes(PlayfieldView& view, KeptRun& run) : view_(view), run_(run) {
    show();
}

void BestGamesNotes::afterHandler(const Event&, const Game& game, std::int64_t) {
    if (game.scene.fradestroyed.Visible != lost_) {
        lost_ = game.scene.fradestroyed.Visible;
        show();
    }
}

void BestGamesNotes::show() {
    PlayfieldView::BarNotes notes = view_.barNotes();
    BestGames& store = run_.store();
    const std::vector<KeptGame> games = store.games();
    notes.best = games.empty() ? "" : currencyText(games.front().amount);
    const std::optional<KeptGame>& lost = run_.lastLost();
    // A store that could not be written tells no place it may not hold.
    notes.place = lost_ && lost && !store.failed() ? placeText(placeAmong(games, *lost)) : "";
    view_.setBarNotes(std::move(notes));
}

}  // namespace zorvani
