// SPDX-License-Identifier: MIT
#include "keep/kept_run.h"

#include <unistd.h>

#include <QDateTime>

#include "keep/folder.h"

namespace zorvani {

// Splits a run between two threads: the caller's writes the recording and follows the games, while
// one worker runs queued jobs in order, with mutex_ guarding the queue and its flags. An event
// passes through handler() before it runs and handled() after, which queues a lost game's entry. A
// failed entry clears entered_, which end() reads once the queue is drained, to decide whether the
// recording stays.
KeptRun::KeptRun(BestGames& store, std::string run, std::int64_t startedMs)
    : store_(store),
      path_(store.runRecordingPath(run)),
      lock_(store.runLockPath(run), path_),
      games_(std::move(run), startedMs) {}

// Jobs still queued are run before the join returns, as work() leaves only on an empty queue. A
// start that failed early has no thread to join.
KeptRun::~KeptRun() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::unique_ptr<KeptRun> KeptRun::start(BestGames& store) {
    if (store.failed() || !store.prepare()) {
        return nullptr;
    }
    const std::string run = runName(QDateTime::currentMSecsSinceEpoch(), ::getpid());
    std::unique_ptr<KeptRun> kept(new KeptRun(store, run, runStartMs(run)));
    std::string why;
    if (kept->lock_.tryTake(why) != StoreLock::State::Taken) {
        store.fail("cannot lock " + replay::quotedPath(kept->lock_.path(), std::string::npos) +
                   (why.empty() ? "" : ": " + why));
        return nullptr;
    }
    std::string error;
    kept->recorder_ = Recorder::create(kept->path_, error);
    if (!kept->recorder_) {
        store.fail(error);
        return nullptr;
    }
    // Started last, so that the failures above return with no thread running.
    kept->thread_ = std::thread(&KeptRun::work, kept.get());
    kept->later([&store] { store.takeOverCutRuns(); });
    return kept;
}

void KeptRun::handler(const Event& event, std::int64_t ms, const Form& window) {
    const bool restart = event == Event{ButtonClick{Button::Restart}};
    // The recorder writes the comment's "# " itself.
    recorder_->handler(event, ms, window,
                       restart ? gameBeginsLine(games_.nextGame()).substr(2) : "");
}

void KeptRun::pause(std::int64_t ms, std::int64_t wallMs) {
    recorder_->pause(ms, wallMs);
    games_.paused(wallMs);
}

void KeptRun::handled(const Game& game, std::int64_t ms) {
    if (std::optional<KeptGame> lost = games_.handled(game, ms)) {
        lastLost_ = lost;
        enter(*lost);
    }
}

// A game that cannot enter leaves the run's recording in the store, where the next run counts
// it. What the recording holds when the game ends is the game's recording: the run's thread
// copies that much, while the window writes on after it.
void KeptRun::enter(const KeptGame& game) {
    if (!recorder_->failure().empty()) {
        entered_ = false;
        return;
    }
    // Measured now, not in the job: if the file has 900 bytes here and 1200 when the job runs, the
    // game still gets 900.
    const std::int64_t size = sizeOf(path_);
    later([this, game, size] {
        if (!store_.enter(game, path_, size)) {
            entered_ = false;
        }
    });
}

void KeptRun::end(const Game& game) {
    if (std::optional<KeptGame> last = games_.ended(game)) {
        enter(*last);
    }
    // Entries must finish before entered_ is read. The recorder is gone after this, so no handler
    // or pause may follow.
    wait();
    recorder_.reset();
    if (entered_) {
        ::unlink(path_.c_str());
    }
    lock_.release();
}

void KeptRun::later(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_.push_back(std::move(work));
    }
    changed_.notify_all();
}

void KeptRun::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: a job leaves it before it runs. A job that called this would
    // wait for itself for ever.
    changed_.wait(lock, [this] { return work_.empty() && !working_; });
}

void KeptRun::readTable(TableTold told) {
    later([this, told = std::move(told)] { told(store_.games(), store_.failed()); });
}

void KeptRun::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
        if (work_.empty()) {
            return;
        }
        std::function<void()> next = std::move(work_.front());
        work_.pop_front();
        working_ = true;
        // Unlocked while the job runs, so that later() can queue more without waiting for it.
        lock.unlock();
        next();
        lock.lock();
        working_ = false;
        changed_.notify_all();
    }
}

}  // namespace zorvani
