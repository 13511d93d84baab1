// SPDX-License-Identifier: MIT
#include "window/watch.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>

namespace zorvani {

using replay::CommandKind;

namespace {

constexpr std::int64_t MaxWaitMs = 3'600'000;
}  // namespace

WatchWindow::WatchWindow(replay::Replay& player, int recording, const QString& name)
    : PlayfieldView(player.game().scene),
      player_(player),
      reader_(recording),
      command_(reader_.next()),
      title_(QString::fromStdString(player.game().scene.frmZorvani.Caption) +
             QStringLiteral(" - recording ") + name),
      opened_(std::chrono::steady_clock::now()) {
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

std::int64_t WatchWindow::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 opened_)
        .count();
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

replay::Replay::Outcome WatchWindow::runStep(std::int64_t due) {
    replay::Command command = *command_;
    if (advanceEnd_) {
        command.ms = due - player_.clock();
    }
    ShownScene before = shown();
    std::string error;
    replay::Replay::Outcome outcome = player_.run(command, error);
    if (!advanceEnd_ || due == *advanceEnd_) {
        // A line that this version cannot play (of a newer one's recording) ends it there.
        command_ = outcome == replay::Replay::Outcome::Bad ? std::nullopt : reader_.next();
        advanceEnd_.reset();
    }
    sceneChanged(before);
    return outcome;
}

void WatchWindow::playDue() {
    while (!finished()) {
        std::int64_t due = stepDue();
        std::int64_t wait = due - elapsedMs();
        if (wait > 0) {
            // A timer's interval is an int: a far time is waited for an hour at a time.
            wake_.start(std::chrono::milliseconds(std::min<std::int64_t>(wait, MaxWaitMs)));
            return;
        }
        if (runStep(due) == replay::Replay::Outcome::Quit) {
            close();
            return;
        }
    }
    setWindowTitle(title_ + QStringLiteral(", at its end"));
}

}  // namespace zorvani
