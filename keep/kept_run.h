// SPDX-License-Identifier: MIT
// The run in play, kept in the store of best games as the window plays it: its recording
// written into the store line by line, so that a crash loses none of it, and each game that ends
// entered into the table. The store's work (taking its lock, which another game may hold,
// counting a run that a crash left, copying a recording) runs on a thread of the run's own, so
// that the window never waits on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/events.h"
#include "game/listeners.h"
#include "keep/best_games.h"
#include "keep/lock.h"
#include "keep/recorder.h"
#include "keep/run_games.h"

namespace zorvani {

class KeptRun : public DeliveryListener {
public:
    // Starts a run's recording in the store, and the counting of the runs that crashes left
    // there; nothing, after one message, when the store cannot keep games.
    static std::unique_ptr<KeptRun> start(BestGames& store);
    ~KeptRun();
    KeptRun(const KeptRun&) = delete;
    KeptRun& operator=(const KeptRun&) = delete;

    // Before a handler runs: its lines in the run's recording, and after a Restart!'s line the
    // comment that marks where the next game begins, in the same write.
    void handler(const Event& event, std::int64_t ms, const Form& window);
    // The player went on after a pause of `wallMs`, `ms` milliseconds into the run.
    void pause(std::int64_t ms, std::int64_t wallMs);
    // After the handler ran: a game it lost is on its way into the table.
    void handled(const Game& game, std::int64_t ms);
    // The run ends: the game in play enters the table, the store's work is done, and the run's
    // recording goes.
    void end(const Game& game);
    // As a listener of the window's delivery.
    void beforeHandler(const Event& event, std::int64_t ms, const Form& window) override {
        handler(event, ms, window);
    }
    void afterHandler(const Event&, const Game& game, std::int64_t ms) override {
        handled(game, ms);
    }
    void pauseEnded(std::int64_t ms, std::int64_t wallMs) override { pause(ms, wallMs); }

    // Until the store's work so far is done: every game that ended has entered the table (or
    // failed to, after a message), and the runs that crashes left are counted.
    void wait();
    // The table read on the run's thread once the store's work so far is done (a game that
    // ended has entered), and told to `told` there with whether the store failed.
    using TableTold = std::function<void(const std::vector<KeptGame>& games, bool failed)>;
    void readTable(TableTold told);

    // The game that the run lost last, entered or not; nothing before the first loss.
    const std::optional<KeptGame>& lastLost() const { return lastLost_; }

private:
    KeptRun(BestGames& store, std::string run, std::int64_t startedMs);
    void enter(const KeptGame& game);
    // Hands a piece of the store's work to the run's thread.
    void later(std::function<void()> work);
    void work();

    BestGames& store_;
    std::string path_;
    StoreLock lock_;
    std::unique_ptr<Recorder> recorder_;
    RunGames games_;
    std::optional<KeptGame> lastLost_;
    std::atomic<bool> entered_ = true;  // every game that ended has entered the table

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    bool working_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zorvani
