// SPDX-License-Identifier: MIT
// The player's best games, kept between runs under $XDG_DATA_HOME/zorvani/: a table of the ten
// games with the most prize money, each with a recording that plays it again. The run in play
// writes its recording there as it plays, so that a run cut short by a crash is counted, from
// what its recording holds, by the next run that opens the store.
#pragma once

#include <QLockFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/events.h"
#include "game/listeners.h"
#include "keep/recorder.h"

namespace zorvani {

// A finished game as the table keeps it.
struct KeptGame {
    std::int64_t amount = 0;    // curScore at its end: ten-thousandths of the currency
    std::int32_t wave = 1;      // the wave it reached, numbered as the window shows it
    std::int64_t playedMs = 0;  // when it began, in milliseconds since 1970 (UTC)
    std::int64_t lengthMs = 0;  // from its start to its end, on the recording's clock
    std::string run;            // the run it was played in
    int game = 1;               // its place among the run's games
    friend bool operator==(const KeptGame&, const KeptGame&) = default;
};

// More money first; on equal money the earlier game.
bool ranksBefore(const KeptGame& a, const KeptGame& b);

// The games of one run as its handlers run: where each begins (the start, or a Restart!) and
// where it ends (its loss, or the end of the run in play).
class RunGames {
public:
    RunGames(std::string run, std::int64_t startedMs)
        : run_(std::move(run)), startedMs_(startedMs) {}

    // After a handler ran `ms` milliseconds into the run: the game it lost, if it lost one.
    std::optional<KeptGame> handled(const Game& game, std::int64_t ms);
    // The game in play when the run ends, if a game is in play and anything was played.
    std::optional<KeptGame> ended(const Game& game) const;
    // The number of the game that a Restart! now begins.
    int nextGame() const { return number_ + 1; }

private:
    KeptGame finished(const Game& game, std::int64_t endMs) const;

    std::string run_;
    std::int64_t startedMs_;
    int number_ = 1;
    bool playing_ = true;
    bool played_ = false;
    std::int64_t gameStartMs_ = 0;
    std::int64_t lastMs_ = 0;
};

class BestGames {
public:
    static constexpr std::size_t Size = 10;
    // Where the store's one-line messages go: by default standard error, after "zorvani: ".
    using Tell = std::function<void(const std::string& message)>;
    static void tellOnStandardError(const std::string& message);

    explicit BestGames(QString folder, Tell tell = tellOnStandardError);
    // $XDG_DATA_HOME/zorvani, or ~/.local/share/zorvani when that is unset or not absolute.
    static QString defaultFolder();

    const QString& folder() const { return folder_; }
    // The games kept, best first; none before the first. A table that cannot be read or does
    // not parse is renamed aside, with a message that says where, and a fresh table starts.
    std::vector<KeptGame> games();
    // The recording that plays `game` again: its run's recording up to the game's end.
    QString recordingPath(const KeptGame& game) const;
    // Enters a finished game, whose recording is the first `size` bytes of `runRecording`, when
    // it ranks among the ten; a game already in the table stays as it is. False after a message
    // when the store cannot be written.
    bool enter(const KeptGame& game, const QString& runRecording, qint64 size);
    // Counts the games of runs cut short (a crash, kill -9) that no running game holds, from
    // what their recordings hold, and removes those recordings.
    void takeOverCutRuns();

    // After the first failure, told in one message, nothing more is written.
    bool failed() const { return failed_; }

private:
    friend class KeptRun;
    struct Table {
        std::vector<KeptGame> games;
        bool writable = true;  // false while a table that cannot be read is still in its place
    };
    QString path(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    void fail(const std::string& why);
    // Creates the folder; false after a message when it cannot be.
    bool prepare();
    QString runRecordingPath(const std::string& run) const;
    QString runLockPath(const std::string& run) const;
    // The table under the lock; `locked` says whether a table that does not read can be set aside.
    Table readTable(bool locked);
    void keepAside(const QString& reason, Table& table);
    bool writeTable(const std::vector<KeptGame>& games);
    bool copyRecording(const QString& from, qint64 size, const QString& to);
    void removeUnlisted(const std::vector<KeptGame>& games);
    void takeOver(const std::string& run);

    QString folder_;
    Tell tell_;
    bool failed_ = false;
};

// The run in play, kept in the store as the window plays it.
class KeptRun : public DeliveryListener {
public:
    // Starts a run's recording in the store; nothing, after one message, when it cannot.
    static std::unique_ptr<KeptRun> start(BestGames& store);
    ~KeptRun();
    KeptRun(const KeptRun&) = delete;
    KeptRun& operator=(const KeptRun&) = delete;

    // Before a handler runs: its lines in the run's recording, and after a Restart!'s line the
    // comment that marks where the next game begins, in the same write.
    void handler(const Event& event, std::int64_t ms, const Form& window);
    // The player went on after a pause of `wallMs`, `ms` milliseconds into the run.
    void pause(std::int64_t ms, std::int64_t wallMs);
    // After the handler ran: a game it lost enters the table.
    void handled(const Game& game, std::int64_t ms);
    // The run ends: the game in play enters the table, and the run's recording goes.
    void end(const Game& game);

    // As a listener of the window's delivery.
    void beforeHandler(const Event& event, std::int64_t ms, const Form& window) override {
        handler(event, ms, window);
    }
    void afterHandler(const Event&, const Game& game, std::int64_t ms) override {
        handled(game, ms);
    }
    void pauseEnded(std::int64_t ms, std::int64_t wallMs) override { pause(ms, wallMs); }

private:
    KeptRun(BestGames& store, std::string run, std::int64_t startedMs);
    void enter(const KeptGame& game);

    BestGames& store_;
    QString path_;
    QLockFile lock_;
    std::unique_ptr<Recorder> recorder_;
    RunGames games_;
    bool entered_ = true;  // every game that ended has entered the table
};

// The comment line, without its newline, that marks where game `game` of a run begins.
std::string gameBeginsLine(int game);
// The number of the line that marks where game `game` begins in a recording: 0 for the first
// game, which begins with the recording; nothing when the recording, a file descriptor read on
// from where it stands, does not mark it.
std::optional<long> gameBeginsAt(int recording, int game);

// The table as --scores prints it, the amounts in this run's locale; "no games kept yet" when
// it is empty.
std::string scoresText(const BestGames& store, const std::vector<KeptGame>& games);

}  // namespace zorvani
