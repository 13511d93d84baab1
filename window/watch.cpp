// SPDX-License-Identifier: MIT
#include "window/watch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>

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
                         long firstShown)
    : PlayfieldView(player.game().scene),
      player_(player),
      reader_(recording),
      command_(reader_.next()),
      title_(QString::fromStdString(player.game().scene.frmZorvani.Caption) +
             QStringLiteral(" - recording ") + name),
      opened_(std::chrono::steady_clock::now()) {
    passOverLinesBefore(firstShown);
    setWindowTitle(title_);
    resize(RestoredWidth, RestoredHeight);
    setFocusPolicy(Qt::StrongFocus);
    // The recording's clicks are the only ones; the buttons take neither the mouse nor the focus.
    frame()->setAttribute(Qt::WA_TransparentForMouseEvents);
    restartButton()->setFocusPolicy(Qt::NoFocus);
    quitButton()->setFocusPolicy(Qt::NoFocus);

    wake_.setTimerType(Qt::PreciseTimer);
    wake_.setSingleShot(true);
    connect(&wake_, &QTimer::timeout, this, &WatchWindow::playDue);
    wake_.start(0);
}

void WatchWindow::closeEvent(QCloseEvent* event) {
    wake_.stop();
    event->accept();
    QCoreApplication::quit();
}

void WatchWindow::keyPressEvent(QKeyEvent* event) {
    if (takeMuteKey(*event)) {
        return;
    }
    if (!isPauseKey(event->key()) || event->isAutoRepeat() || finished()) {
        PlayfieldView::keyPressEvent(event);
        return;
    }
    const Time now = std::chrono::steady_clock::now() - opened_;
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
    return watchClock_.gameTime(std::chrono::steady_clock::now() - opened_);
}

std::int64_t WatchWindow::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               recordingClock_.gameTime(watchedTime()))
        .count();
}

std::int64_t WatchWindow::showRecordedPause() {
    const Time now = watchedTime();
    if (!recordingClock_.paused()) {
        recordingClock_.pause(now);
        recordedPauseEnd_ =
            now + std::min<Time>(std::chrono::milliseconds(command_->ms), MaxShownPause);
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

std::int64_t WatchWindow::stepDue() {
    const replay::Command& command = *command_;
    if (command.kind == CommandKind::At) {
        return command.ms;
    }
    if (command.kind != CommandKind::Advance) {
        return player_.clock();
    }
    if (!advanceEnd_) {
        advanceEnd_ = player_.clock() + command.ms;
    }
    return std::min(player_.nextDue().value_or(*advanceEnd_), *advanceEnd_);
}

// The run's earlier games before a best game: played, unseen and without waiting.
void WatchWindow::passOverLinesBefore(long line) {
    std::string error;
    while (command_ && reader_.lineNumber() < line) {
        player_.run(*command_, error);
        command_ = reader_.next();
    }
    opened_ = std::chrono::steady_clock::now() - std::chrono::milliseconds(player_.clock());
}

replay::Replay::Outcome WatchWindow::runStep(std::int64_t due) {
    std::string error;
    replay::Replay::Outcome outcome = replay::Replay::Outcome::Go;
    if (advanceEnd_) {
        replay::Command part = *command_;
        part.ms = due - player_.clock();
        outcome = player_.run(part, error, afterStep_);
    } else {
        outcome = player_.run(*command_, error, afterStep_);
    }
    if (!advanceEnd_ || due == *advanceEnd_) {
        // A line that this version cannot play (of a newer one's recording) ends it there.
        command_ = outcome == replay::Replay::Outcome::Bad ? std::nullopt : reader_.next();
        advanceEnd_.reset();
    }
    return outcome;
}

replay::Replay::Outcome WatchWindow::playTurn() {
    const auto turnEnd = std::chrono::steady_clock::now() + StepsBudget;
    while (!finished() && !watchClock_.paused()) {
        std::int64_t due = stepDue();
        // A recorded pause lasts on the watched time, while the recording's clock stands still.
        std::int64_t wait =
            command_->kind == CommandKind::Pause ? showRecordedPause() : due - elapsedMs();
        if (wait > 0) {
            // A timer's interval is an int: a far time is waited for an hour at a time.
            wake_.start(std::chrono::milliseconds(std::min<std::int64_t>(wait, MaxWaitMs)));
            return replay::Replay::Outcome::Go;
        }
        if (runStep(due) == replay::Replay::Outcome::Quit) {
            return replay::Replay::Outcome::Quit;
        }
        if (std::chrono::steady_clock::now() >= turnEnd) {
            // The rest is due already: it plays on once the events waiting meanwhile are handled.
            wake_.start(0);
            return replay::Replay::Outcome::Go;
        }
    }
    if (finished()) {
        setWindowTitle(title_ + QStringLiteral(", at its end"));
    }
    return replay::Replay::Outcome::Go;
}

void WatchWindow::playDue() {
    // What the turn changed is repainted once, however many steps it played.
    const ShownScene before = shown();
    if (playTurn() == replay::Replay::Outcome::Quit) {
        close();
        return;
    }
    sceneChanged(before);
}

}  // namespace zorvani
