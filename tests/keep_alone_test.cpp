// SPDX-License-Identifier: MIT
// What is kept between runs, linked without the window and run without any Qt application: the
// recorder and the store's run told of a lost game as the window's delivery tells its listeners.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "game/listeners.h"
#include "keep/best_games.h"
#include "keep/kept_run.h"
#include "keep/recorder.h"
#include "tests/text_lines.h"

namespace zorvani {
namespace {

TEST(KeptWithoutAWindow, TheRecorderAndTheStoresRunListenToALostGame) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::string> told;
    BestGames store(dir.filePath(QStringLiteral("zorvani")).toStdString(),
                    [&](const std::string& message) { told.push_back(message); });
    std::unique_ptr<KeptRun> run = KeptRun::start(store);
    ASSERT_TRUE(run);
    std::string error;
    const std::string recording = dir.filePath(QStringLiteral("game.zorvani")).toStdString();
    std::unique_ptr<Recorder> recorder = Recorder::create(recording, error);
    ASSERT_TRUE(recorder) << error;
    DeliveryListeners listeners;
    listeners.add(recorder.get());
    listeners.add(run.get());

    // An invaders' shot right above the ship strikes it at the first shot tick, in a game that
    // won prize money: one that won none is not kept.
    Game game;
    game.curScore = 50 * CurrencyScale;
    game.scene.frmZorvani.Top = 0;
    game.scene.frmZorvani.Height = 16200;
    Shape& shot = game.scene.shaBaddieShot(0);
    shot.Visible = true;
    shot.Left = game.scene.imgYourShip.Left + game.scene.imgYourShip.Width / 2;
    shot.Top = game.scene.imgYourShip.Top - shot.Height;
    const Event tick = TimerTick{TimerId::Shot};
    listeners.beforeHandler(tick, 100, game.scene.frmZorvani);
    deliver(game, tick);
    listeners.afterHandler(tick, game, 100);
    ASSERT_TRUE(game.scene.fradestroyed.Visible);

    run->wait();
    const std::vector<KeptGame> kept = store.games();
    ASSERT_EQ(kept.size(), 1u) << "a lost game enters the table as the run goes on";
    EXPECT_EQ(kept[0].lengthMs, 100);
    EXPECT_EQ(kept[0].amount, game.curScore);
    EXPECT_EQ(lines(contents(recording)).back(), "tick shot");
    run->end(game);
    EXPECT_EQ(store.games(), kept) << "the lost game is not entered twice";
    EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace zorvani
