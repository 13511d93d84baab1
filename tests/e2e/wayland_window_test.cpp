// SPDX-License-Identifier: MIT
// The real game in a real window on Wayland: sway headless and the zorvani binary, which takes
// Wayland by itself where there is no X display, driven by a virtual keyboard and pointer and
// watched through screenshots.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <iostream>

#include "tests/e2e/played_window.h"
#include "tests/harness/playfield_pixels.h"
#include "tests/harness/wayland_session.h"
#include "tests/replay/replay_process.h"

namespace zorvani::e2e {
namespace {

// Left at its place, the ship is struck within seconds; the formation would reach it after
// about 52 s.
constexpr Millis LossTimeout(75000);
const QPoint QuitCentre = twipsRect(3240 + 2040, 3480 + 1560, 735, 255).center();

class WaylandWindow : public testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(const QStringList& arguments) {
        session_ = std::make_unique<WaylandSession>();
        ASSERT_EQ(session_->failure(), "");
        game_ = std::make_unique<WaylandGame>(*session_, QStringLiteral(ZORVANI_BINARY), arguments);
        ASSERT_EQ(game_->failure(), "");
    }

    std::optional<PlayfieldPixels> waitFor(Millis timeout,
                                           const std::function<bool(const PlayfieldPixels&)>& ready,
                                           Millis pause = Millis(50)) {
        return waitForPlayfield(*game_, timeout, ready, pause);
    }

    bool waitForLoss() {
        auto last = waitFor(
            LossTimeout, [](const PlayfieldPixels& p) { return p.gameOverFrameShown(); },
            Millis(200));
        return last && last->gameOverFrameShown();
    }

    QImage shownPlayfield() { return e2e::shownPlayfield(*game_); }

    // The game ends before its desktop does.
    std::unique_ptr<WaylandSession> session_;
    std::unique_ptr<WaylandGame> game_;
};

class WaylandWindowStart : public WaylandWindow {};
class WaylandWindowKeys : public WaylandWindow {};
class WaylandWindowGame : public WaylandWindow {
protected:
    void SetUp() override {}
};

// The compositor ties the window to the desktop entry, its name and its icon by the app_id.
TEST_F(WaylandWindowStart, TitleAndAppIdAreTheGamesDesktopEntrys) {
    EXPECT_TRUE(game_->title().startsWith(QStringLiteral("Zorvani (")))
        << game_->title().toStdString();
    EXPECT_EQ(game_->appId(), QStringLiteral("example.zorvani.Zorvani"));
    EXPECT_EQ(PlayfieldPixels(shownPlayfield()).shipStep(), std::optional<int>(8));
}

TEST_F(WaylandWindowKeys, ArrowKeysStepTheShipBetweenItsBounds) {
    expectTheArrowsStepTheShip(*game_);
}

TEST_F(WaylandWindowKeys, UpArrowLaunchesTheMissileAboveTheShip) {
    auto before = waitFor(RepaintTimeout, [](const PlayfieldPixels& p) {
        return p.findFormation(Layout::Designed).has_value();
    });
    ASSERT_TRUE(before.has_value());
    auto formation = before->findFormation(Layout::Designed);
    ASSERT_TRUE(formation.has_value());
    // Below the formation's bottom row, with room for one more turn meanwhile.
    const int below = formation->y() + rowOffsets(Layout::Designed).back() + InvaderHeight + 23 + 4;
    ASSERT_FALSE(before->missileAboveShip(8, below)) << "a missile before any key";
    // A flight lasts about a quarter of a second, so a screenshot may come after its end.
    bool seen = false;
    for (int presses = 0; presses < 10 && !seen; ++presses) {
        ASSERT_TRUE(game_->press({QStringLiteral("Up")}));
        auto pixels = game_->playfield();
        seen = pixels && pixels->missileAboveShip(8, below);
    }
    EXPECT_TRUE(seen) << "no missile between y " << below << " and the ship";
}

// On Wayland the window repeats a held key itself, at the pace the compositor gives it.
TEST_F(WaylandWindowKeys, HeldArrowKeyRepeatsItsStep) {
    ASSERT_TRUE(game_->hold(QStringLiteral("Right"), Millis(600)));
    // One press would take the ship to place 9; the repeats carry it several places further,
    // and a wreck left on the way stands left of the ship.
    int farthest = 0;
    waitFor(RepaintTimeout, [&](const PlayfieldPixels& p) {
        auto places = p.shipRowPlaces();
        farthest = places && !places->empty() ? places->back() : 0;
        return farthest >= 12;
    });
    EXPECT_GE(farthest, 12);
    std::cout << "held Right for 600 ms: the ship went from place 8 to " << farthest << '\n';
}

class WaylandWindowPause : public WaylandWindow, public testing::WithParamInterface<const char*> {};

TEST_P(WaylandWindowPause, HoldsTheGameStillIgnoresTheArrowsAndGoesOn) {
    expectPauseHoldsTheGameStill(*game_, QString::fromLatin1(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Game, WaylandWindowPause, testing::Values("p", "Pause"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The replay tool's snapshot in `dir` shows what the window showed, pixel for pixel; both pictures
// are kept when they differ.
void expectSnapshotShown(QTemporaryDir& dir, const QString& snapshot, const QImage& shown) {
    const QImage painted = QImage(dir.filePath(snapshot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), shown.size());
    const int differing = differingPixels(painted, shown);
    if (differing > 0) {
        shown.save(dir.filePath(QStringLiteral("window.png")));
        dir.setAutoRemove(false);
    }
    EXPECT_EQ(differing, 0) << "pixels differ; both pictures kept in " << dir.path().toStdString();
}

// A recorded game lost, Restart! clicked, the next game lost and Quit clicked, all with the
// pointer; then the replay tool paints the first loss from the recording as the window showed it.
TEST_F(WaylandWindowGame, ALossShowsWhatTheReplayToolPaintsAndItsButtonsTakeThePointer) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("game.zorvani"));
    start({QStringLiteral("--record"), recording});
    ASSERT_TRUE(game_->press({"Left", "Up", "Right", "Up"}, Millis(300)));
    ASSERT_TRUE(waitForLoss()) << "the first game was not lost";
    ASSERT_TRUE(game_->parkPointer());
    std::optional<QImage> shown = stillPlayfield([&] { return game_->clientImage(); });
    ASSERT_TRUE(shown.has_value()) << "the playfield never stood still";
    ASSERT_TRUE(PlayfieldPixels(*shown).gameOverFrameShown());

    ASSERT_TRUE(game_->click(restartButtonCentre()));
    auto rebuilt = waitFor(RepaintTimeout, [](const PlayfieldPixels& p) {
        return !p.gameOverButtonsShown() && p.findFormation(Layout::Rebuilt).has_value();
    });
    ASSERT_TRUE(rebuilt && !rebuilt->gameOverButtonsShown()) << "the frame stays after Restart!";
    ASSERT_TRUE(waitForLoss()) << "the second game was not lost";
    ASSERT_TRUE(game_->click(QuitCentre));
    ASSERT_EQ(game_->waitForExit(Millis(3000)), std::optional<int>(0));

    QStringList lines = readLines(recording);
    ASSERT_EQ(lines.count(QStringLiteral("click restart")), 1);
    ASSERT_EQ(lines.back(), QStringLiteral("click quit"));
    EXPECT_GE(lines.count(QStringLiteral("key 38 0")), 2);
    // The first loss as the replay tool paints it, just before Restart!.
    lines.insert(lines.indexOf(QStringLiteral("click restart")),
                 QStringLiteral("snapshot lost.png"));
    replay::testing::ProcessResult replayed = replay::testing::runReplay(
        (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString(), true,
        {QStringLiteral("--snapshots"), dir.path()});
    ASSERT_TRUE(replayed.finished);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    expectSnapshotShown(dir, QStringLiteral("lost.png"), *shown);
}

// The playfield painted in play, a tick's changes at a time, ends on the very pixels that the
// replay tool paints whole: a recorded game ended in play, watched to its end.
TEST_F(WaylandWindowGame, PlayPaintedTickByTickIsTheWholePictureOfItsMoment) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("game.zorvani"));
    start({QStringLiteral("--record"), recording, QStringLiteral("--no-keep")});
    // Four places left no shot strikes the ship for long, while its missiles fly and strike.
    ASSERT_TRUE(game_->press({"Left", "Left", "Left", "Left", "Up", "Up", "Up"}, Millis(400)));
    QThread::msleep(1000);
    ASSERT_EQ(::kill(static_cast<pid_t>(game_->pid()), SIGTERM), 0);
    ASSERT_EQ(game_->waitForExit(Millis(3000)), std::optional<int>(0));

    const QStringList cut = readLines(recording);
    ASSERT_GE(cut.count(QStringLiteral("key 38 0")), 3);
    replay::testing::ProcessResult replayed = replay::testing::runReplay(
        ((cut + QStringList{QStringLiteral("snapshot cut.png"), QStringLiteral("state")})
             .join(QLatin1Char('\n')) +
         QLatin1Char('\n'))
            .toStdString(),
        true, {QStringLiteral("--snapshots"), dir.path()});
    ASSERT_TRUE(replayed.finished);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    const std::string lastState =
        replayed.out.substr(replayed.out.rfind('\n', replayed.out.size() - 2) + 1);
    ASSERT_NE(lastState.find("\"fradestroyed\":false"), std::string::npos)
        << "the game was lost before it ended";
    const QString watched = dir.filePath(QStringLiteral("cut.zorvani"));
    QFile file(watched);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((cut.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    file.close();

    game_ = std::make_unique<WaylandGame>(*session_, QStringLiteral(ZORVANI_BINARY),
                                          QStringList{QStringLiteral("--watch"), watched});
    ASSERT_EQ(game_->failure(), "");
    QElapsedTimer clock;
    clock.start();
    while (!game_->title().endsWith(QStringLiteral(", at its end")) &&
           clock.elapsed() < LossTimeout.count()) {
        QThread::msleep(200);
    }
    ASSERT_TRUE(game_->title().endsWith(QStringLiteral(", at its end")))
        << game_->title().toStdString();
    ASSERT_TRUE(game_->parkPointer());
    std::optional<QImage> shown = stillPlayfield([&] { return game_->clientImage(); });
    ASSERT_TRUE(shown.has_value()) << "the watched game never stood still";
    expectSnapshotShown(dir, QStringLiteral("cut.png"), *shown);
}

}  // namespace
}  // namespace zorvani::e2e
