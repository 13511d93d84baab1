// SPDX-License-Identifier: MIT
#include "window/watch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>

#include "window/frame_pace.h"

namespace zorvani {

using replay::CommandKind;

namespace {

constexpr std::int64_t MaxWaitMs = 3'600'000;
// The longest the recording plays before the event loop has its turn: however many lines fall
// at one moment, the window repaints and can be closed meanwhile.
constexpr auto StepsBudget = std::chrono::milliseconds(10);
// A recorded pause shows for its length, but no longer than this.
constexpr std::chrono::milliseconds MaxShownPause(2000);

}  // namespace

WatchWindow::WatchWindow(replay::Replay& player, int recording, const QString& name,
                         long firstShown, Clock clock)
    : PlayfieldView(player.game().scene),
      player_(player),
      reader_(recording),
      clock_(std::move(clock)),
      title_(QString::fromStdString(player.game().scene.frmZorvani.Caption) +
             QStringLiteral(" - recording ") + name),
      opened_(clock_()) {
    passOverLinesBefore(firstShown);
    setWindowTitle(title_);
    resize(RestoredWidth, RestoredHeight);
    setFocusPolicy(Qt::StrongFocus);
    // The recording's clicks are the only ones; the buttons take neither the mouse nor the focus.
    frame()->setAttribute(Qt::WA_TransparentForMouseEvents);
    restartButton()->setFocusPolicy(Qt::NoFocus);
    quitButton()->setFocusPolicy(Qt::NoFocus);
    // Nothing else takes the focus, so the keys come to the window.
    installEventFilter(this);

    wake_.setTimerType(Qt::PreciseTimer);
    wake_.setSingleShot(true);
    connect(&wake_, &QTimer::timeout, this, &WatchWindow::playDue);
    wake_.start(0);
}

bool WatchWindow::eventFilter(QObject* watched, QEvent* event) {
    return takeMuteKey(watched, event) || takePauseKey(watched, event) ||
           takeZoomKey(watched, event) || PlayfieldView::eventFilter(watched, event);
}

void WatchWindow::closeEvent(QCloseEvent* event) {
    wake_.stop();
    event->accept();
    QCoreApplication::quit();
}

void WatchWindow::togglePause() {
    if (finished()) {
        return;
    }
    const Time now = clock_() - opened_;
    if (watchClock_.paused()) {
        watchClock_.goOn(now);
        wake_.start(0);
    } else {
        watchClock_.pause(now);
        wake_.stop();
    }
    showPauseNotice(watchClock_.paused() || recordingClock_.paused());
}

void WatchWindow::setAfterStep(std::function<void(const Game&, bool handled)> afterStep) {
    if (afterStep) {
        afterStep_ = [this, afterStep = std::move(afterStep)](std::string_view, bool handled) {
            afterStep(player_.game(), handled);
        };
    } else {
        afterStep_ = nullptr;
    }
}

WatchWindow::Time WatchWindow::watchedTime() const {
    return watchClock_.gameTime(clock_() - opened_);
}

std::int64_t WatchWindow::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               recordingClock_.gameTime(watchedTime()))
        .count();
}

std::int64_t WatchWindow::showRecordedPause(std::int64_t ms) {
    const Time now = watchedTime();
    if (!recordingClock_.paused()) {
        recordingClock_.pause(now);
        recordedPauseEnd_ = now + std::min<Time>(std::chrono::milliseconds(ms), MaxShownPause);
        showPauseNotice(true);
    }
    if (now < recordedPauseEnd_) {
        return std::chrono::ceil<std::chrono::milliseconds>(recordedPauseEnd_ - now).count();
    }
    // At its very end, so that the pause takes no longer than shown however late this runs.
    recordingClock_.goOn(recordedPauseEnd_);
    showPauseNotice(watchClock_.paused());
    return 0;
}

std::int64_t WatchWindow::stepDue(const replay::Command& command) const {
    if (command.kind == CommandKind::At) {
        return command.ms;
    }
    if (command.kind != CommandKind::Advance) {
        return player_.clock();
    }
    const std::int64_t end = player_.clock() + command.ms;
    return std::min(player_.nextDue().value_or(end), end);
}

replay::Next WatchWindow::nextStep(const replay::Command& command) {
    if (watchClock_.paused()) {
        return {replay::Next::Stop};
    }
    const std::int64_t due = stepDue(command);
    // A recorded pause lasts on the watched time, while the recording's clock stands still.
    const std::int64_t wait =
        command.kind == CommandKind::Pause ? showRecordedPause(command.ms) : due - elapsedMs();
    if (wait > 0) {
        wakeIn(wait);
        return {replay::Next::Stop};
    }
    // An advance plays up to its next tick, and waits there for the one after.
    if (command.kind == CommandKind::Advance && due < player_.clock() + command.ms) {
        return {replay::Next::Play, due - player_.clock()};
    }
    return {};
}

// The run's earlier games before a best game: played, unseen and without waiting.
void WatchWindow::passOverLinesBefore(long line) {
    replay::PlayHooks hooks;
    hooks.before = [&](const replay::Command&) {
        return replay::Next{reader_.lineNumber() < line ? replay::Next::Play : replay::Next::Stop};
    };
    finished_ = replay::playScript(player_, reader_, hooks, &command_).ended;
    opened_ = clock_() - std::chrono::milliseconds(player_.clock());
}

replay::Replay::Outcome WatchWindow::playTurn() {
    if (finished() || watchClock_.paused()) {
        return replay::Replay::Outcome::Go;
    }
    // The turn's length is the machine's, on the steady clock whatever clock the game is on.
    const auto turnEnd = std::chrono::steady_clock::now() + StepsBudget;
    replay::PlayHooks hooks;
    hooks.before = [this](const replay::Command& command) { return nextStep(command); };
    hooks.onStep = afterStep_;
    hooks.after = [&](const replay::Command&, replay::Replay::Outcome) {
        if (std::chrono::steady_clock::now() < turnEnd) {
            return true;
        }
        // The rest is due already: it plays on once the events waiting meanwhile are handled.
        wake_.start(0);
        return false;
    };
    // A line that this version cannot play (of a newer one's recording) ends it there.
    const replay::Played played = replay::playScript(player_, reader_, hooks, &command_);
    finished_ = played.ended;
    if (finished()) {
        showEnd();
    }
    return played.outcome;
}

// At its end the watching is the player's own: Quit closes the window, and Restart!, which
// would start a game that no recording holds, shows as disabled.
void WatchWindow::showEnd() {
    setWindowTitle(title_ + QStringLiteral(", at its end"));
    frame()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    restartButton()->setEnabled(false);
    quitButton()->setFocusPolicy(Qt::StrongFocus);
    connect(quitButton(), &QPushButton::clicked, this, &QWidget::close, Qt::UniqueConnection);
}

void WatchWindow::wakeIn(std::int64_t waitMs) {
    const Time now = clock_();
    // A timer's interval is an int: a far time is waited for an hour at a time.
    wakeAt_ = std::max(now + std::chrono::milliseconds(std::min(waitMs, MaxWaitMs)),
                       lastTurn_ + framePeriod(*this));
    wake_.start(std::chrono::ceil<std::chrono::milliseconds>(wakeAt_ - now));
}

void WatchWindow::playDue() {
    const Time now = clock_();
    if (now < wakeAt_) {
        wake_.start(std::chrono::ceil<std::chrono::milliseconds>(wakeAt_ - now));
        return;
    }
    lastTurn_ = now;
    // What the turn changed is repainted once, however many steps it played.
    const ShownScene before = shown();
    if (playTurn() == replay::Replay::Outcome::Quit) {
        close();
        return;
    }
    sceneChanged(before);
}

}  // namespace zorvani
