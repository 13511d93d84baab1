// SPDX-License-Identifier: MIT
// The player's best games, kept between runs under $XDG_DATA_HOME/zorvani/: a table of the ten
// games with the most prize money, each with a recording that plays it again. A table that does
// not read whole keeps the games that read and is set aside as it was; a run cut short by a
// crash is counted, from what its recording holds, by the next run that opens the store.
#pragma once

#include <QStringView>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "keep/table.h"

namespace zorvani {

// Safe to use from one thread besides the window's, as the run in play does.
class BestGames {
public:
    static constexpr std::size_t Size = TableSize;
    // Where the store's one-line messages go: by default standard error, after "zorvani: ".
    using Tell = std::function<void(const std::string& message)>;
    static void tellOnStandardError(const std::string& message);

    // The store in `folder`, the bytes of its path; none when it is empty.
    explicit BestGames(std::string folder, Tell tell = tellOnStandardError);
    static std::string defaultFolder();

    const std::string& folder() const { return folder_; }
    // The games kept, best first; none before the first. A table that does not read whole
    // keeps the games that read; the whole of it as it was is set aside, with a message that
    // says where and why.
    std::vector<KeptGame> games();
    // The recording that plays `game` again: its run's recording up to the game's end.
    std::string recordingPath(const KeptGame& game) const;
    // Enters a finished game, whose recording is the first `size` bytes of `runRecording`, when
    // it won prize money and ranks among the ten; a game already in the table stays as it is.
    // False after a message when the store cannot be written.
    bool enter(const KeptGame& game, const std::string& runRecording, std::int64_t size);
    // Counts the games of runs cut short (a crash, kill -9) that no running game holds, from
    // what their recordings hold, and removes those recordings.
    void takeOverCutRuns();

    // After the first failure, told in one message, nothing more is written.
    bool failed() const { return failed_; }

private:
    friend class KeptRun;
    struct Table {
        std::vector<KeptGame> games;
        bool writable = true;  // false while a table that does not read whole is in its place
    };
    std::string path(const std::string& name) const { return folder_ + '/' + name; }
    std::string runRecordingPath(const std::string& run) const;
    std::string runLockPath(const std::string& run) const;
    void tell(const std::string& message);
    void fail(const std::string& why);
    // Creates the folder, and finds no table of a later version there; false after a message
    // when the store cannot keep games.
    bool prepare();
    // The table; `locked` says whether one that does not read whole can be set aside.
    Table load(bool locked);
    Table setAside(const std::string& why, const std::vector<KeptGame>& games);
    bool writeTable(const std::vector<KeptGame>& games, std::string& why);
    bool copyRecording(const std::string& from, std::int64_t size, const std::string& to);
    void removeUnlisted(const std::vector<KeptGame>& games);
    void takeOver(const std::string& run);
    void keepRestAside(const std::string& recording, const std::string& run,
                       const std::string& unread);

    std::string folder_;
    Tell tell_;
    std::mutex telling_;
    std::atomic<bool> failed_ = false;
};

// The cells that `text` takes in a terminal: combining marks none, wide characters two.
int displayWidth(QStringView text);

// The table as --scores prints it, its columns lined up by the cells they take, the amounts in
// this run's locale and the bytes of paths that do not print as escapes; "no games kept yet"
// when it is empty.
std::string scoresText(const BestGames& store, const std::vector<KeptGame>& games);

}  // namespace zorvani
