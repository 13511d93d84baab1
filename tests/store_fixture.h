// SPDX-License-Identifier: MIT
// The store of best games in a temporary folder of a test's own: its files read and written as
// bytes, games to enter, and a run played as the window plays it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/events.h"
#include "keep/best_games.h"
#include "keep/kept_run.h"
#include "tests/text_lines.h"

namespace zorvani {

inline void write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// As if the file had last changed `ms` milliseconds ago.
inline void ageBy(const std::string& path, std::int64_t ms) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(ms / 1000);
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void PrintTo(const KeptGame& game, std::ostream* out) {
    *out << "{" << game.amount << ", wave " << game.wave << ", at " << game.playedMs << ", "
         << game.lengthMs << " ms, " << game.run << ", game " << game.game << "}";
}

inline KeptGame game(std::int64_t amount, std::int64_t playedMs, int number = 1) {
    return {amount, 2, playedMs, 61'000, "20261222-114232.123-4567", number};
}

// A run as the window plays it: each handler's lines, the handler, then what it did.
struct Play {
    Game game;
    std::int64_t ms = 0;
    std::int64_t lastHandlerMs = 0;

    void event(KeptRun& run, const Event& event) {
        if (!hasHandler(game.scene, event)) {
            return;
        }
        run.handler(event, ms, game.scene.frmZorvani);
        deliver(game, event);
        run.handled(game, ms);
        lastHandlerMs = ms;
    }
    void times(KeptRun& run, int count, const Event& e) {
        for (int i = 0; i < count; ++i) {
            ms += 10;
            event(run, e);
        }
    }
    // A missile launched from where the ship stands, and its flight.
    void fire(KeptRun& run) {
        event(run, KeyDown{vbKeyUp, 0});
        times(run, 40, TimerTick{TimerId::Missile});
    }
    // In a window of height 0 every shot leaves the playfield at once: the formation reaches
    // the ship at its 524th tick.
    void loseToTheFormation(KeptRun& run) { times(run, 524, TimerTick{TimerId::Fleet}); }
};

class StoreTest : public ::testing::Test {
protected:
    std::string folder() const { return dir_.filePath(QStringLiteral("zorvani")).toStdString(); }
    std::string in(const std::string& name) const { return folder() + '/' + name; }
    std::string table() const { return in("best-games.txt"); }
    void makeFolder() const { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder()))); }
    void removeFolder() const { QDir(QString::fromStdString(folder())).removeRecursively(); }
    BestGames store() {
        return BestGames(folder(), [this](const std::string& m) { messages_.push_back(m); });
    }
    QStringList files() const {
        return QDir(QString::fromStdString(folder()))
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // A recording of `bytes` bytes to enter games with.
    std::string runRecording(std::size_t bytes = 100) {
        const std::string path = dir_.filePath(QStringLiteral("run.zorvani")).toStdString();
        write(path, std::string(bytes, 'x'));
        return path;
    }
    // Ten games in the table: amounts 10 to 100, played at 1 to 10 ms.
    void fillTable(BestGames& games) {
        for (int i = 1; i <= 10; ++i) {
            ASSERT_TRUE(games.enter(game(10 * i, i, i), runRecording(), 10));
        }
    }
    // Every file of the folder with its bytes, to compare a folder before and after.
    std::map<QString, std::string> snapshot() const {
        std::map<QString, std::string> all;
        for (const QString& name : files()) {
            struct stat file {};
            const std::string path = in(name.toStdString());
            const bool regular = ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
            all[name] = regular ? contents(path)
                                : "not a regular file of mode " + std::to_string(file.st_mode);
        }
        return all;
    }

    QTemporaryDir dir_;
    std::vector<std::string> messages_;
};

}  // namespace zorvani
