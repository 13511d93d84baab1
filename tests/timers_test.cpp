// SPDX-License-Identifier: MIT
// When the three timers tick, on a virtual clock.
#include "model/timers.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvani {
namespace {

using std::chrono::milliseconds;
using Time = TimerSchedule::Time;

// One delivered tick, reduced to what the tests compare. The defaulted equality lets whole vectors
// be compared, so an expectation covers order and count as well as times.
struct Delivered {
    TimerId timer;
    long long due_ms;
    friend bool operator==(const Delivered&, const Delivered&) = default;
};

// GoogleTest prints a failed comparison through this, as the timer's enumerator value, then "@"
// and the due time in milliseconds.
std::ostream& operator<<(std::ostream& out, const Delivered& d) {
    return out << static_cast<int>(d.timer) << "@" << d.due_ms;
}

// Delivers every tick due up to `until`, letting `onTick` act as the handler.
template <typename OnTick>
std::vector<Delivered> runUntil(TimerSchedule& schedule, Scene& scene, long long until,
                                OnTick onTick) {
    std::vector<Delivered> delivered;
    // Each call hands out at most one tick, and the limit stays the same throughout, so the loop
    // ends once nothing is due by `until`. A tick due exactly at `until` is still delivered.
    while (auto tick = schedule.takeDue(milliseconds(until))) {
        auto due = std::chrono::duration_cast<milliseconds>(tick->due).count();
        delivered.push_back({tick->timer, due});
        onTick(tick->timer, due);
        // Must follow the handler and precede the next takeDue, so that a timer the handler turned
        // off loses a tick already due. It is given the tick's own due time rather than `until`,
        // so that a timer turned on here would count its interval from that tick.
        schedule.afterEvent(scene, tick->due);
    }
    return delivered;
}

TEST(TimerSchedule, EnabledTimersFirstTickOneIntervalAfterStart) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    // One millisecond short of the 100 ms interval.
    EXPECT_FALSE(schedule.takeDue(milliseconds(99)));
    auto delivered = runUntil(schedule, scene, 100, [](TimerId, long long) {});
    EXPECT_EQ(delivered, (std::vector<Delivered>{{TimerId::Shot, 100}, {TimerId::Fleet, 100}}));
}

TEST(TimerSchedule, TiesGoShotThenMissileThenFleet) {
    Scene scene;
    scene.timMissleController.Enabled = true;
    TimerSchedule schedule(scene, Time{0});
    auto delivered = runUntil(schedule, scene, 100, [](TimerId, long long) {});
    // Ten missile ticks at 10 to 100 ms plus one shot and one fleet tick make 12. Indices 0 to 8
    // are the missile's at 10 to 90, which leaves the three-way tie at 100 in 9 to 11.
    ASSERT_EQ(delivered.size(), 12u);
    EXPECT_EQ(delivered[9], (Delivered{TimerId::Shot, 100}));
    EXPECT_EQ(delivered[10], (Delivered{TimerId::Missile, 100}));
    EXPECT_EQ(delivered[11], (Delivered{TimerId::Fleet, 100}));
}

TEST(TimerSchedule, KeepsAFixedPaceWhileEnabled) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    auto delivered = runUntil(schedule, scene, 1000, [](TimerId, long long) {});
    ASSERT_EQ(delivered.size(), 20u);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        // Ticks come in pairs, so indices 0 and 1 give 100 ms and 18 and 19 give 1000 ms.
        EXPECT_EQ(delivered[i].due_ms, 100 * static_cast<long long>(i / 2 + 1));
    }
}

TEST(TimerSchedule, ADisabledTimerTicksNoMore) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    auto delivered = runUntil(schedule, scene, 1000, [&](TimerId timer, long long due) {
        // The shot goes first in a tie, so its handler at 300 runs while the fleet's tick for 300
        // is still waiting. Just the fleet's ticks at 100 and 200 remain.
        if (timer == TimerId::Shot && due == 300) {
            scene.timBaddieController.Enabled = false;
        }
    });
    int fleetTicks = 0;
    for (const Delivered& d : delivered) {
        fleetTicks += d.timer == TimerId::Fleet;
    }
    EXPECT_EQ(fleetTicks, 2) << "the fleet tick due with the shot tick at 300 is not delivered";
}

TEST(TimerSchedule, AnEnabledTimerTicksFirstOneFullIntervalLater) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    // A key at 37 ms launches the missile.
    runUntil(schedule, scene, 37, [](TimerId, long long) {});
    scene.timMissleController.Enabled = true;
    schedule.afterEvent(scene, milliseconds(37));
    auto delivered = runUntil(schedule, scene, 67, [](TimerId, long long) {});
    EXPECT_EQ(delivered,
              (std::vector<Delivered>{
                  {TimerId::Missile, 47}, {TimerId::Missile, 57}, {TimerId::Missile, 67}}));
}

TEST(TimerSchedule, ATimerLeftOnThroughAnEventKeepsItsSchedule) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    // Restart writes Enabled True on timers that are already on.
    scene.timBaddieController.Enabled = true;
    // If this restarted the fleet's interval, its next tick would be at 150 and the last one
    // delivered by 100 would be the shot's.
    schedule.afterEvent(scene, milliseconds(50));
    auto delivered = runUntil(schedule, scene, 100, [](TimerId, long long) {});
    EXPECT_EQ(delivered.back(), (Delivered{TimerId::Fleet, 100}));
}

TEST(TimerSchedule, TurnedOffAndOnAgainStartsAFreshInterval) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    scene.timBaddieController.Enabled = false;
    // The schedule has to see the timer off. Without this call it would find the timer on both
    // before and after, as in the test above, and keep the tick at 100.
    schedule.afterEvent(scene, milliseconds(30));
    scene.timBaddieController.Enabled = true;
    schedule.afterEvent(scene, milliseconds(60));
    auto delivered = runUntil(schedule, scene, 200, [](TimerId, long long) {});
    // The fleet counts from 60, when it came back on, so it ticks at 160, while the shot keeps its
    // pace from 0.
    EXPECT_EQ(delivered, (std::vector<Delivered>{
                             {TimerId::Shot, 100}, {TimerId::Fleet, 160}, {TimerId::Shot, 200}}));
}

TEST(TimerSchedule, NextDueIsTheEarliestTickAndNothingWhenAllAreOff) {
    Scene scene;
    TimerSchedule schedule(scene, milliseconds(5));
    EXPECT_EQ(schedule.nextDue(), Time{milliseconds(105)});
    scene.timBaddieController.Enabled = false;
    scene.timBaddieShotTimer.Enabled = false;
    schedule.afterEvent(scene, milliseconds(6));
    EXPECT_FALSE(schedule.nextDue());
}

TEST(TimerSchedule, AStalledClockCatchesUpByOneTickOnTheGrid) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    // Of the ticks missed from 100 to 1000, each timer keeps its latest, at 1000, and drops the
    // earlier ones.
    schedule.skipMissed(milliseconds(1050));
    auto delivered = runUntil(schedule, scene, 1050, [](TimerId, long long) {});
    EXPECT_EQ(delivered, (std::vector<Delivered>{{TimerId::Shot, 1000}, {TimerId::Fleet, 1000}}));
    EXPECT_EQ(schedule.nextDue(), Time{milliseconds(1100)});
}

TEST(TimerSchedule, SkippingToATimeMovesEveryTimerDueByThenToItsGridAfterIt) {
    struct Case {
        long long to_ms;
        long long next_ms;  // both timers stay on the 100 ms grid from 0
    };
    // A tick due exactly at the target time is skipped too: 99 leaves the tick at 100, while 100
    // moves it to 200.
    for (Case c : {Case{0, 100}, Case{99, 100}, Case{100, 200}, Case{101, 200}, Case{1050, 1100},
                   Case{1100, 1200}}) {
        SCOPED_TRACE(c.to_ms);
        Scene scene;
        TimerSchedule schedule(scene, Time{0});
        schedule.skipTo(milliseconds(c.to_ms));
        EXPECT_FALSE(schedule.takeDue(milliseconds(c.to_ms)));
        auto delivered = runUntil(schedule, scene, c.next_ms, [](TimerId, long long) {});
        EXPECT_EQ(delivered, (std::vector<Delivered>{{TimerId::Shot, c.next_ms},
                                                     {TimerId::Fleet, c.next_ms}}));
    }
}

TEST(TimerSchedule, SkippingLeavesATimerDueLaterAndATimerOffAsTheyWere) {
    Scene scene;
    TimerSchedule schedule(scene, Time{0});
    scene.timMissleController.Enabled = true;
    scene.timBaddieShotTimer.Enabled = false;
    schedule.afterEvent(scene, milliseconds(95));  // missile due at 105, 115, ...
    // The fleet's tick at 100 is skipped and its next is at 200. The missile's at 105 is still
    // ahead, so it stays off the round tens.
    schedule.skipTo(milliseconds(100));
    auto delivered = runUntil(schedule, scene, 200, [](TimerId, long long) {});
    std::vector<Delivered> expected;
    for (long long due = 105; due <= 195; due += 10) {
        expected.push_back({TimerId::Missile, due});
    }
    expected.push_back({TimerId::Fleet, 200});
    EXPECT_EQ(delivered, expected);
}

TEST(GameClock, StandsStillWhilePausedAndGoesOnWhereItStood) {
    GameClock clock;
    auto gameMs = [&](long long now) {
        return std::chrono::duration_cast<milliseconds>(clock.gameTime(milliseconds(now))).count();
    };
    EXPECT_EQ(gameMs(250), 250);
    clock.pause(milliseconds(250));
    clock.pause(milliseconds(400));  // already paused: the pause began at 250
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(gameMs(250), 250);
    EXPECT_EQ(gameMs(900), 250);
    // Returns the length of the pause, 1000 - 250. Counting from the second pause call would give
    // 600.
    EXPECT_EQ(clock.goOn(milliseconds(1000)), milliseconds(750));
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(gameMs(1000), 250);
    EXPECT_EQ(gameMs(1010), 260);
    EXPECT_EQ(clock.goOn(milliseconds(1020)), milliseconds(0)) << "not paused";
    clock.pause(milliseconds(1100));
    clock.goOn(milliseconds(1300));
    EXPECT_EQ(gameMs(1400), 1400 - 750 - 200) << "every pause is left out";
}

// A schedule on the game's time: each timer is next due after what was left of its interval.
TEST(GameClock, AScheduleOnItTicksAsIfThePauseHadNotBeen) {
    Scene scene;
    scene.timMissleController.Enabled = true;
    GameClock clock;
    TimerSchedule schedule(scene, clock.gameTime(Time{0}));
    clock.pause(milliseconds(4));  // 6 ms before the missile's first tick
    // Game time still stands at 4 ms here, so the missile's tick at 10 is not due however late the
    // real clock is.
    EXPECT_FALSE(schedule.takeDue(clock.gameTime(milliseconds(5000))));
    clock.goOn(milliseconds(5000));
    // The pause took 4996 ms, so 5005 is 9 ms of game time and 5006 is 10.
    EXPECT_FALSE(schedule.takeDue(clock.gameTime(milliseconds(5005))));
    auto missile = schedule.takeDue(clock.gameTime(milliseconds(5006)));
    ASSERT_TRUE(missile);
    EXPECT_EQ(missile->timer, TimerId::Missile);
    // The due time is in game time, not the real clock's 5006.
    EXPECT_EQ(missile->due, milliseconds(10));
}

}  // namespace
}  // namespace zorvani
