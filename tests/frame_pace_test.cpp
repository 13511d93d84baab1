// SPDX-License-Identifier: MIT
// The window at the screen's pace on a virtual clock: waking once a frame, it runs the same
// handlers in the same order at the same game times as a window that wakes at every tick, writes
// the same recording, and after every frame shows what the replay tool paints of the same game.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <variant>

#include "game/game.h"
#include "keep/recorder.h"
#include "tests/on_screen.h"
#include "tests/text_lines.h"
#include "tools/replay/snapshot.h"
#include "window/window.h"

namespace zorvani {
namespace {

using std::chrono::milliseconds;
using Time = TimerSchedule::Time;

constexpr Time ms(double n) {
    return std::chrono::duration_cast<Time>(std::chrono::duration<double, std::milli>(n));
}

// A key pressed, or a button of the frame clicked, at a time of the virtual clock.
struct Input {
    Time at;
    std::variant<Qt::Key, Button> input;
};

// A tick as the window delivered it: when it was due and when it came.
struct Delivered {
    TimerId timer;
    Time due;
    Time came;
};

// What a run of the window did.
struct Played {
    std::vector<std::string> recording;  // without its header, which holds the date
    std::vector<Delivered> ticks;
    int wakes = 0;           // the times at which ticks came
    int mostInOneWake = 0;   // of the missile's ticks
    int framesCompared = 0;  // with the replay tool's picture of the same game
    int framesDifferent = 0;
};

class Clock {
public:
    GameWindow::Clock source() {
        return [this] { return now_; };
    }
    Time now() const { return now_; }
    void moveTo(Time t) { now_ = t; }

private:
    Time now_{};
};

void give(GameWindow& window, const Input& input) {
    if (auto* key = std::get_if<Qt::Key>(&input.input)) {
        QTest::keyClick(window.windowHandle(), *key);
        return;
    }
    QPushButton* button = std::get<Button>(input.input) == Button::Restart ? window.restartButton()
                                                                           : window.quitButton();
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

// Plays `inputs` on a window of `game` for `span`, waking as `pace` says on a screen of `frame`,
// the clock moved on in steps of `step` and to each input's time; a paced run compares every
// frame with the replay tool's picture.
Played play(Game game, WakePace pace, Time frame, const std::vector<Input>& inputs, Time span,
            Time step) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("game.zorvani").toStdString();
    std::string error;
    std::unique_ptr<Recorder> recorder = Recorder::create(path, error);
    EXPECT_TRUE(recorder) << error;
    Played run;
    std::map<Time, int> missileTicksAt;
    {
        Clock clock;
        GameWindow window(game, clock.source());
        window.setWakePace(pace);
        window.setFramePeriod(frame);
        window.addListener(recorder.get());
        window.setTickObserver([&](TimerId timer, Time due, Time came) {
            run.ticks.push_back({timer, due, came});
            missileTicksAt[came] += timer == TimerId::Missile ? 1 : 0;
        });
        // Each frame is compared with a snapshot, the scene alone without the bar's notes.
        window.setBarNotes({});
        window.showMaximized();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        // The run ends with a key that no handler minds, which first brings in every tick due
        // before it, however the window wakes; a quarter of a millisecond after the span, when
        // no tick of these runs falls due.
        const Time end = span + ms(0.25);
        std::vector<Input> played = inputs;
        played.push_back({end, Qt::Key_A});
        auto next = played.begin();
        for (;;) {
            const Time to = std::min(clock.now() + step, end);
            for (; next != played.end() && next->at <= to; ++next) {
                clock.moveTo(next->at);
                give(window, *next);
            }
            if (to == end) {
                break;
            }
            clock.moveTo(to);
            const std::size_t before = run.ticks.size();
            window.deliverDueTicks();
            QCoreApplication::processEvents();
            if (pace == WakePace::EachFrame && run.ticks.size() != before &&
                !game.scene.fradestroyed.Visible) {
                ++run.framesCompared;
                const QImage shown = onScreen(window).copy(0, 0, 801, 608);
                run.framesDifferent += shown == replay::renderSnapshot(game.scene) ? 0 : 1;
            }
        }
        EXPECT_EQ(next, played.end()) << "inputs left unplayed";
    }
    recorder.reset();
    const std::vector<std::string> recorded = lines(contents(path));
    run.recording.assign(recorded.begin() + 1, recorded.end());
    run.wakes = static_cast<int>(missileTicksAt.size());
    for (const auto& [came, count] : missileTicksAt) {
        run.mostInOneWake = std::max(run.mostInOneWake, count);
    }
    return run;
}

struct Case {
    const char* what;
    Game start;
    Time frame;
    std::vector<Input> inputs;
    Time span;
};

TEST(FramePace, TheSameHandlersAtTheSameGameTimesAndTheSameRecordingAsWakingAtEachTick) {
    const std::vector<Input> firing = {
        {ms(3), Qt::Key_Up},      {ms(57.5), Qt::Key_Right}, {ms(104.2), Qt::Key_Right},
        {ms(450), Qt::Key_Up},    {ms(455.1), Qt::Key_Up},   {ms(612.9), Qt::Key_Left},
        {ms(900.4), Qt::Key_Up},  {ms(1350), Qt::Key_Up},    {ms(1351), Qt::Key_Right},
        {ms(1800.7), Qt::Key_Up}, {ms(1803.3), Qt::Key_A},
    };
    // Each at the very time a tick falls due: the shot's and fleet's, then the missile's.
    const std::vector<Input> onTicks = {
        {ms(100), Qt::Key_Up},
        {ms(200), Qt::Key_Right},
        {ms(230), Qt::Key_Left},
        {ms(240), Qt::Key_Up},
    };
    // A held key's repeats, 25 a second.
    std::vector<Input> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back({ms(7.3 + 40 * i), Qt::Key_Up});
    }
    const std::vector<Input> restarted = {
        {ms(7.4), Button::Restart},
        {ms(21.6), Qt::Key_Up},
        {ms(333.3), Qt::Key_Left},
    };
    const std::vector<Input> paused = {
        {ms(5), Qt::Key_Up},       {ms(118.5), Qt::Key_P}, {ms(300), Qt::Key_Up},
        {ms(641.2), Qt::Key_P},    {ms(700), Qt::Key_Up},  {ms(1002.5), Qt::Key_Pause},
        {ms(1100), Qt::Key_Pause},
    };
    Game lost;
    enterGameOver(lost.scene);
    const Case cases[] = {
        {"fired every 0.45 s, 60 Hz", Game(), ms(16.7), firing, ms(2200)},
        {"fired every 0.45 s, 30 Hz", Game(), ms(33), firing, ms(2200)},
        {"keys as ticks fall due, 60 Hz", Game(), ms(16.7), onTicks, ms(700)},
        {"keys as ticks fall due, 30 Hz", Game(), ms(33), onTicks, ms(700)},
        {"the fire key held, 30 Hz", Game(), ms(33), held, ms(1700)},
        {"Restart! clicked between ticks, 60 Hz", lost, ms(16.7), restarted, ms(800)},
        {"paused in flight and between ticks, 30 Hz", Game(), ms(33), paused, ms(1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock moves a millisecond at a time, as near to each tick as the wake timer's
        // millisecond comes, and the paced window finds most ticks a part of a frame late.
        const Played eachTick = play(c.start, WakePace::EachTick, c.frame, c.inputs, c.span, ms(1));
        const Played paced = play(c.start, WakePace::EachFrame, c.frame, c.inputs, c.span, ms(1));

        EXPECT_EQ(paced.recording, eachTick.recording);
        ASSERT_EQ(paced.ticks.size(), eachTick.ticks.size()) << "no tick dropped";
        EXPECT_GE(paced.ticks.size(), 30u);
        for (std::size_t i = 0; i < paced.ticks.size(); ++i) {
            const Delivered& tick = paced.ticks[i];
            EXPECT_EQ(tick.timer, eachTick.ticks[i].timer) << "tick " << i;
            EXPECT_EQ(tick.due, eachTick.ticks[i].due) << "tick " << i;
            EXPECT_GE(tick.came, tick.due) << "tick " << i << " came early";
            EXPECT_LT(tick.came - tick.due, c.frame + ms(1)) << "tick " << i << " waited";
        }
        // Every wake for the timers is a frame after the one before.
        const int frames = static_cast<int>(c.span / c.frame) + 1;
        EXPECT_LE(paced.wakes, frames + static_cast<int>(c.inputs.size()));
        EXPECT_LT(paced.wakes, eachTick.wakes);
        EXPECT_GE(paced.mostInOneWake, 2) << "two missile ticks due in one frame came together";
        EXPECT_EQ(paced.framesDifferent, 0) << "of " << paced.framesCompared << " frames";
        EXPECT_GE(paced.framesCompared, paced.wakes / 2);
    }
}

// A window kept from running far longer than a frame skips the ticks it missed, each timer
// keeping its one latest tick on its own grid; one that only wakes a little late skips none.
TEST(FramePace, OnlyAStallSkipsTicksAndEachTimerStaysOnItsGrid) {
    const std::vector<Input> launch = {{ms(2), Qt::Key_Up}};
    Played calm = play(Game(), WakePace::EachFrame, ms(16.7), launch, ms(400), ms(1));
    Played stalled = play(Game(), WakePace::EachFrame, ms(16.7), launch, ms(400), ms(150));
    EXPECT_LT(stalled.ticks.size(), calm.ticks.size()) << "the stall skipped ticks";
    for (const Delivered& tick : stalled.ticks) {
        EXPECT_GE(tick.came, tick.due);
        const Time interval = milliseconds(tick.timer == TimerId::Missile ? 10 : 100);
        const Time grid = tick.timer == TimerId::Missile ? ms(2) : Time{};
        EXPECT_EQ((tick.due - grid) % interval, Time{}) << "off the timer's grid";
        // Each timer keeps at most its one tick due within an interval of the wake.
        EXPECT_LT(tick.came - tick.due, interval);
    }
    // Waking every 20 ms, later than a frame but no stall, skips nothing.
    Played late = play(Game(), WakePace::EachFrame, ms(16.7), launch, ms(400), ms(20));
    EXPECT_EQ(late.ticks.size(), calm.ticks.size());
}

}  // namespace
}  // namespace zorvani
