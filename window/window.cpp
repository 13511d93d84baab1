// SPDX-License-Identifier: MIT
#include "window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "window/frame_pace.h"

namespace zorvani {
namespace {

// The window's virtual key code for a Qt key: the four arrow keys have theirs, and every other
// key, which the game ignores, is 0.
std::int16_t virtualKeyCode(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Left:
            return vbKeyLeft;
        case Qt::Key_Up:
            return vbKeyUp;
        case Qt::Key_Right:
            return vbKeyRight;
        case Qt::Key_Down:
            return vbKeyDown;
        default:
            return 0;
    }
}

// The Shift, Ctrl and Alt bits of KeyDown's Shift argument.
std::int16_t shiftState(Qt::KeyboardModifiers modifiers) {
    return static_cast<std::int16_t>((modifiers & Qt::ShiftModifier ? 1 : 0) |
                                     (modifiers & Qt::ControlModifier ? 2 : 0) |
                                     (modifiers & Qt::AltModifier ? 4 : 0));
}

}  // namespace

GameWindow::GameWindow(Game& game, Clock clock)
    : PlayfieldView(game.scene),
      game_(game),
      clock_(std::move(clock)),
      opened_(clock_()),
      schedule_(game.scene, opened_),
      keyRepeats_(*this, [this](const KeyDown& keyDown) { press(keyDown); }) {
    setWindowTitle(QString::fromStdString(game.scene.frmZorvani.Caption));
    resize(RestoredWidth, RestoredHeight);
    // Only the frame's two buttons take the focus, so that Tab moves between them alone; with
    // no button focused the keys come to the window all the same.
    setFocusPolicy(Qt::NoFocus);

    installEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) {
        child->installEventFilter(this);
    }
    connect(restartButton(), &QPushButton::clicked, this, [this] { click(Button::Restart); });
    connect(quitButton(), &QPushButton::clicked, this, [this] { click(Button::Quit); });

    wake_.setTimerType(Qt::PreciseTimer);
    wake_.setSingleShot(true);
    connect(&wake_, &QTimer::timeout, this, &GameWindow::deliverDueTicks);
    armWake();
    // The keys that play, in every state.
    setBarNotes({true, "", ""});
}

bool GameWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window's own keys reach none of the game's handlers, and no recording.
    if (takeMuteKey(watched, event) || takePauseKey(watched, event) ||
        takeZoomKey(watched, event)) {
        return true;
    }
    if (!keyPressArrives(watched, event)) {
        return PlayfieldView::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const KeyDown keyDown{virtualKeyCode(key->key()), shiftState(key->modifiers())};
    keyRepeats_.pressed(*key, keyDown);
    press(keyDown);
    // The arrow keys belong to the game and never move the focus between the buttons.
    return keyDown.KeyCode >= vbKeyLeft && keyDown.KeyCode <= vbKeyDown;
}

TimerSchedule::Time GameWindow::gameTime() const {
    return gameClock_.gameTime(clock_());
}

std::int64_t GameWindow::gameMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(gameTime() - opened_).count();
}

void GameWindow::pause() {
    // The ticks due before the key first, so that none comes after the pause's line.
    const TimerSchedule::Time at = clock_();
    deliverInput(gameClock_.gameTime(at), std::nullopt);
    if (game_.ended) {
        return;
    }
    gameClock_.pause(at);
    wake_.stop();
    listeners_.pauseBegan(gameMs());
    showPauseNotice(true);
}

void GameWindow::goOn() {
    TimerSchedule::Time lasted = gameClock_.goOn(clock_());
    listeners_.pauseEnded(gameMs(),
                          std::chrono::duration_cast<std::chrono::milliseconds>(lasted).count());
    showPauseNotice(false);
    armWake();
}

void GameWindow::childEvent(QChildEvent* event) {
    if (event->added()) {
        event->child()->installEventFilter(this);
    }
    PlayfieldView::childEvent(event);
}

void GameWindow::closeEvent(QCloseEvent* event) {
    game_.ended = true;
    wake_.stop();
    event->accept();
    QCoreApplication::quit();
}

void GameWindow::readWindowRect() {
    // Without a window manager there is no frame, and the client geometry serves.
    QRect outer = frameGeometry();
    game_.scene.frmZorvani.Top = static_cast<float>(outer.top()) * TwipsPerPixel;
    game_.scene.frmZorvani.Height = static_cast<float>(outer.height()) * TwipsPerPixel;
}

void GameWindow::deliver(const Event& event, TimerSchedule::Time at) {
    if (game_.ended || !hasHandler(game_.scene, event)) {
        return;
    }
    readWindowRect();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - opened_).count();
    listeners_.beforeHandler(event, ms, game_.scene.frmZorvani);
    zorvani::deliver(game_, event);
    listeners_.afterHandler(event, game_, ms);
    if (game_.ended) {
        wake_.stop();
        close();
        return;
    }
    schedule_.afterEvent(game_.scene, at);
}

void GameWindow::deliverTicksDueBy(TimerSchedule::Time by) {
    skipMissedTicks(by);
    while (!game_.ended) {
        std::optional<TimerSchedule::Tick> tick = schedule_.takeDue(by);
        if (!tick) {
            return;
        }
        if (tickObserver_) {
            tickObserver_(tick->timer, tick->due, gameTime());
        }
        deliver(TimerTick{tick->timer}, tick->due);
    }
}

void GameWindow::skipMissedTicks(TimerSchedule::Time now) {
    // Waking at each tick, a tick more than one interval late was missed. At the screen's pace a
    // tick waits up to a frame as a rule; only a stall skips.
    std::optional<TimerSchedule::Time> due = schedule_.nextDue();
    if (pace_ == WakePace::EachTick || (due && now - *due > StallFrames * framePeriod())) {
        schedule_.skipMissed(now);
    }
}

void GameWindow::deliverInput(TimerSchedule::Time now, const std::optional<Event>& event) {
    const ShownScene before = shown();
    // A tick due at the very moment of the input comes after it, as its wake would.
    deliverTicksDueBy(now - TimerSchedule::Time(1));
    if (event) {
        deliver(*event, now);
    }
    if (!game_.ended) {
        sceneChanged(before);
    }
}

void GameWindow::press(const KeyDown& keyDown) {
    // While paused the keys reach nothing, and are not kept for later either.
    if (paused()) {
        return;
    }
    deliverInput(gameTime(), keyDown);
    armWake();
}

void GameWindow::click(Button button) {
    if (paused() && hasHandler(game_.scene, ButtonClick{button})) {
        goOn();
    }
    deliverInput(gameTime(), ButtonClick{button});
    armWake();
}

void GameWindow::deliverDueTicks() {
    if (paused()) {
        return;
    }
    const TimerSchedule::Time now = gameTime();
    if (now < wakeAt_) {
        armWake();
        return;
    }
    lastWake_ = now;
    // The ticks that fell due since the last wake reach the screen together, in one repaint.
    const ShownScene before = shown();
    deliverTicksDueBy(now);
    if (!game_.ended) {
        sceneChanged(before);
    }
    armWake();
}

void GameWindow::setWakePace(WakePace pace) {
    pace_ = pace;
    armWake();
}

void GameWindow::setFramePeriod(TimerSchedule::Time period) {
    framePeriod_ = period;
    armWake();
}

TimerSchedule::Time GameWindow::framePeriod() const {
    return framePeriod_ ? *framePeriod_ : zorvani::framePeriod(*this);
}

void GameWindow::armWake() {
    std::optional<TimerSchedule::Time> due = schedule_.nextDue();
    if (game_.ended || paused() || !due) {
        wake_.stop();
        return;
    }
    wakeAt_ = pace_ == WakePace::EachFrame && lastWake_
                  ? nextFrameWake(*due, *lastWake_, framePeriod())
                  : *due;
    // Rounded up to the millisecond, so that a tick is never early.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt_ - gameTime());
    wake_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace zorvani
