// SPDX-License-Identifier: MIT
#include "window/best_games_notes.h"

namespace zorvani {

BestGamesNotes::BestGamesNotes(PlayfieldView& view, KeptRun& run) : view_(view), run_(run) {
    ask(std::nullopt);
}

BestGamesNotes::~BestGamesNotes() {
    run_.wait();
}

void BestGamesNotes::afterHandler(const Event&, const Game& game, std::int64_t) {
    if (game.scene.fradestroyed.Visible == lost_) {
        return;
    }
    lost_ = game.scene.fradestroyed.Visible;
    if (lost_) {
        ask(run_.lastLost());
        return;
    }
    PlayfieldView::BarNotes notes = view_.barNotes();
    notes.place.clear();
    view_.setBarNotes(std::move(notes));
}

void BestGamesNotes::ask(std::optional<KeptGame> lost) {
    run_.readTable([this, lost](const std::vector<KeptGame>& games, bool failed) {
        QMetaObject::invokeMethod(this, [this, games, failed, lost] { show(games, failed, lost); });
    });
}

// Between the game's turns, so the notes reach the screen at once.
void BestGamesNotes::show(const std::vector<KeptGame>& games, bool failed,
                          const std::optional<KeptGame>& lost) {
    PlayfieldView::BarNotes notes = view_.barNotes();
    notes.best = games.empty() ? "" : currencyText(games.front().amount);
    // A place is told until Restart!; a store that could not be written tells no place it may
    // not hold.
    if (lost) {
        notes.place = lost_ && !failed ? placeText(placeAmong(games, *lost)) : "";
    }
    view_.showBarNotes(std::move(notes));
}

}  // namespace zorvani
