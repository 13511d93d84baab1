// SPDX-License-Identifier: MIT
#include "window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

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
}

bool GameWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window's own keys reach none of the game's handlers, and no recording.
    if (takePauseKey(watched, event) || takeZoomKey(watched, event)) {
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
    gameClock_.pause(clock_());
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

void GameWindow::deliver(const Event& event) {
    if (game_.ended || !hasHandler(game_.scene, event)) {
        return;
    }
    TimerSchedule::Time now = gameTime();
    readWindowRect();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - opened_).count();
    listeners_.beforeHandler(event, ms, game_.scene.frmZorvani);
    zorvani::deliver(game_, event);
    listeners_.afterHandler(event, game_, ms);
    if (game_.ended) {
        wake_.stop();
        close();
        return;
    }
    schedule_.afterEvent(game_.scene, now);
}

void GameWindow::deliverInATurn(const Event& event) {
    const ShownScene before = shown();
    deliver(event);
    if (!game_.ended) {
        sceneChanged(before);
    }
}

void GameWindow::press(const KeyDown& keyDown) {
    // While paused the keys reach nothing, and are not kept for later either.
    if (paused()) {
        return;
    }
    deliverInATurn(keyDown);
    armWake();
}

void GameWindow::click(Button button) {
    if (paused() && hasHandler(game_.scene, ButtonClick{button})) {
        goOn();
    }
    deliverInATurn(ButtonClick{button});
    armWake();
}

void GameWindow::deliverDueTicks() {
    if (paused()) {
        return;
    }
    TimerSchedule::Time now = gameTime();
    schedule_.skipMissed(now);
    // The ticks that fall due together reach the screen together, in one repaint.
    std::optional<ShownScene> before;
    while (auto tick = schedule_.takeDue(now)) {
        if (game_.ended) {
            return;
        }
        if (!before) {
            before = shown();
        }
        if (tickObserver_) {
            tickObserver_(tick->timer, tick->due, gameTime());
        }
        deliver(TimerTick{tick->timer});
    }
    if (before && !game_.ended) {
        sceneChanged(*before);
    }
    armWake();
}

void GameWindow::armWake() {
    std::optional<TimerSchedule::Time> due = schedule_.nextDue();
    if (game_.ended || paused() || !due) {
        wake_.stop();
        return;
    }
    // Rounded up to the millisecond, so that a tick is never early.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - gameTime());
    wake_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace zorvani
