// SPDX-License-Identifier: MIT
// The cost of one call of each handler the timers and the keyboard drive during play.
#include <benchmark/benchmark.h>

#include "game/game.h"

namespace zorvani {
namespace {

// The maximized window on a 1080-pixel screen: shots fall the whole way before they vanish.
constexpr float WindowHeight = 16200;

// The time of one handler call, shown beside each benchmark and read by the summary.
void reportPerCall(benchmark::State& state, int callsPerIteration) {
    state.counters["per_call"] =
        benchmark::Counter(callsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// Launches a new missile whenever the last flight has ended, as a held Up arrow does.
void keepMissileInFlight(Game& game) {
    if (!game.scene.timMissleController.Enabled) {
        Form_KeyDown(game, vbKeyUp, 0);
    }
}

void BM_MissileTick(benchmark::State& state) {
    Game game;
    for (auto _ : state) {
        keepMissileInFlight(game);
        timMissleController_Timer(game);
        benchmark::ClobberMemory();
    }
    reportPerCall(state, 1);
}
BENCHMARK(BM_MissileTick);

// The designed formation reaches the ship's line after about 520 ticks; a batch of 300 from the
// start stays in play, and copying the start is a small share of the batch.
constexpr int FleetBatch = 300;

void BM_FleetTick(benchmark::State& state) {
    const Game start;
    for (auto _ : state) {
        Game game = start;
        for (int i = 0; i < FleetBatch; ++i) {
            timBaddieController_Timer(game);
        }
        benchmark::DoNotOptimize(game.scene.imgBaddie(29).Top);
    }
    reportPerCall(state, FleetBatch);
}
BENCHMARK(BM_FleetTick);

bool anyShotInFlight(const Scene& scene) {
    for (std::int16_t k = 0; k < 10; ++k) {
        if (scene.shaBaddieShot(k).Visible) {
            return true;
        }
    }
    return false;
}

// Ten shots at the top of the field, right of the ship's strike zone, so that every one falls the
// whole height of the window and the game goes on.
void fireVolley(Scene& scene) {
    for (std::int16_t k = 0; k < 10; ++k) {
        Shape& shot = scene.shaBaddieShot(k);
        shot.Left = static_cast<float>(4920 + 500 * k);
        shot.Top = 240;
        shot.Visible = true;
    }
}

void BM_ShotTick(benchmark::State& state) {
    Game game;
    game.scene.frmZorvani.Height = WindowHeight;
    for (auto _ : state) {
        if (!anyShotInFlight(game.scene)) {
            fireVolley(game.scene);
        }
        timBaddieShotTimer_Timer(game);
        benchmark::ClobberMemory();
    }
    reportPerCall(state, 1);
}
BENCHMARK(BM_ShotTick);

// A step left, then a step right: the ship never reaches a bound.
void stepBothWays(Game& game, bool left) {
    Form_KeyDown(game, left ? vbKeyLeft : vbKeyRight, 0);
}

// Every press launches: the last flight is taken as ended.
void launch(Game& game, bool) {
    game.scene.timMissleController.Enabled = false;
    Form_KeyDown(game, vbKeyUp, 0);
}

// A key the game does not use.
void ignoredKey(Game& game, bool) {
    Form_KeyDown(game, vbKeyDown, 0);
}

void BM_KeyDown(benchmark::State& state, void (*press)(Game&, bool)) {
    Game game;
    bool left = true;
    for (auto _ : state) {
        press(game, left);
        left = !left;
        benchmark::ClobberMemory();
    }
    reportPerCall(state, 1);
}
BENCHMARK_CAPTURE(BM_KeyDown, step, stepBothWays);
BENCHMARK_CAPTURE(BM_KeyDown, launch, launch);
BENCHMARK_CAPTURE(BM_KeyDown, ignored, ignoredKey);

}  // namespace
}  // namespace zorvani
