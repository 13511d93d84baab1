// SPDX-License-Identifier: MIT
// What the real-window tests on X and on Wayland look at alike, for a game of either session
// (GameProcess or WaylandGame): its playfield's screenshots, and P or Pause holding it still.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QStringList>
#include <QThread>
#include <functional>
#include <optional>

#include "tests/harness/playfield_pixels.h"
#include "tests/harness/x_session.h"

namespace zorvani::e2e {

inline constexpr Millis RepaintTimeout(2000);

// Screenshots of `game` until `ready` holds or the time is up; the last one taken.
template <typename Game>
std::optional<PlayfieldPixels> waitForPlayfield(
    const Game& game, Millis timeout, const std::function<bool(const PlayfieldPixels&)>& ready,
    Millis pause = Millis(50)) {
    QElapsedTimer clock;
    clock.start();
    std::optional<PlayfieldPixels> last;
    do {
        last = game.playfield();
        if (last && ready(*last)) {
            return last;
        }
        QThread::msleep(static_cast<unsigned long>(pause.count()));
    } while (clock.elapsed() < timeout.count());
    return last;
}

// The playfield's 801 x 608 pixels as the game's window shows them now.
template <typename Game>
QImage shownPlayfield(const Game& game) {
    auto image = game.clientImage();
    EXPECT_TRUE(image.has_value()) << "no screenshot of the game's window";
    return image ? image->copy(0, 0, 801, 608).convertToFormat(QImage::Format_RGB32) : QImage();
}

// `pauseKey` holds the picture still under the pause notice, the arrows pressed meanwhile do
// nothing and are not kept for later, and the formation marches on after the key again.
template <typename Game>
void expectPauseHoldsTheGameStill(const Game& game, const QString& pauseKey) {
    auto marching = waitForPlayfield(game, RepaintTimeout, [](const PlayfieldPixels& p) {
        return p.findFormation(Layout::Designed).has_value() && barBelowPanelPlain(p);
    });
    ASSERT_TRUE(marching && marching->findFormation(Layout::Designed));

    ASSERT_TRUE(game.press({pauseKey}));
    auto paused = waitForPlayfield(game, RepaintTimeout, pauseNoticeShown);
    ASSERT_TRUE(paused && pauseNoticeShown(*paused)) << "no notice on the right bar";
    // A repaint of the last tick before the pause may still be on its way.
    QThread::msleep(200);
    const QImage still = shownPlayfield(game);
    QThread::msleep(1000);
    EXPECT_TRUE(shownPlayfield(game) == still) << "the picture moved while paused";

    ASSERT_TRUE(game.press({"Left", "Left", "Up", "Right"}));
    QThread::msleep(300);
    EXPECT_TRUE(shownPlayfield(game) == still) << "an arrow key acted while paused";

    ASSERT_TRUE(game.press({pauseKey}));
    QElapsedTimer clock;
    clock.start();
    QImage moved;
    do {
        QThread::msleep(50);
        moved = shownPlayfield(game);
    } while (moved == still && clock.elapsed() < RepaintTimeout.count());
    EXPECT_TRUE(moved != still) << "the formation stands still after going on";
    auto goneOn = waitForPlayfield(game, RepaintTimeout, barBelowPanelPlain);
    ASSERT_TRUE(goneOn.has_value());
    EXPECT_TRUE(barBelowPanelPlain(*goneOn)) << "the notice stays";
    EXPECT_EQ(goneOn->shipStep(), std::optional<int>(8)) << "the arrows were kept for later";
}

// The arrows step the ship between its bounds, with Shift or Ctrl held too, and no other key
// moves it.
template <typename Game>
void expectTheArrowsStepTheShip(const Game& game) {
    struct Case {
        QStringList keys;
        int step;  // the ship's place afterwards, from 8 at the start
    };
    const Case cases[] = {
        {{"Left"}, 7},
        {{"Right", "Right", "Right"}, 10},
        {{"shift+Left"}, 9},
        {{"ctrl+Right"}, 10},
        {{"Down", "a", "space", "Return", "Escape"}, 10},
        {QStringList(12, QStringLiteral("Left")), 0},
        {QStringList(30, QStringLiteral("Right")), 25},
        {{"Left"}, 24},
    };
    ShipWatch watch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.join(QLatin1Char(' ')).toStdString());
        ASSERT_TRUE(game.press(c.keys));
        auto last = waitForPlayfield(game, RepaintTimeout, [&](const PlayfieldPixels& p) {
            return watch.shipAt(p, c.step);
        });
        ASSERT_TRUE(last && watch.shipAt(*last, c.step))
            << "expected the ship at place " << c.step << ", its row shows "
            << (last ? last->shipStep().value_or(-1) : -1);
    }
}

}  // namespace zorvani::e2e
