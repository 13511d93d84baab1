// SPDX-License-Identifier: MIT
// The store of best games: its table read, written and set aside, the ten kept and their
// recordings, runs played and runs cut short, two games at once, and a store that cannot be
// written; and the window keeping its run beside a recording of its own.
#include "keep/best_games.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fstream>
#include <limits>
#include <thread>

#include "game/events.h"
#include "keep/recorder.h"
#include "replay/replay.h"
#include "tests/script_file.h"
#include "tests/text_lines.h"
#include "tests/virtual_clock.h"
#include "window/watch.h"
#include "window/window.h"

namespace zorvani {
namespace {

std::string contents(const QString& path) {
    std::ifstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void write(const QString& path, const std::string& text) {
    std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary);
    file << text;
}

}  // namespace

void PrintTo(const KeptGame& game, std::ostream* out) {
    *out << "{" << game.amount << ", wave " << game.wave << ", at " << game.playedMs << ", "
         << game.lengthMs << " ms, " << game.run << ", game " << game.game << "}";
}

namespace {

KeptGame game(std::int64_t amount, std::int64_t playedMs, int number = 1) {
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

class BestGamesTest : public ::testing::Test {
protected:
    QString folder() const { return dir_.filePath(QStringLiteral("zorvani")); }
    QString table() const { return folder() + QStringLiteral("/best-games.txt"); }
    BestGames store() {
        return BestGames(folder(), [this](const std::string& m) { messages_.push_back(m); });
    }
    QStringList files() const {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // A recording of `bytes` bytes to enter games with.
    QString runRecording(std::size_t bytes = 100) {
        const QString path = dir_.filePath(QStringLiteral("run.zorvani"));
        write(path, std::string(bytes, 'x'));
        return path;
    }
    // Ten games in the table: amounts 10 to 100, played at 1 to 10 ms.
    void fillTable(BestGames& games) {
        for (int i = 1; i <= 10; ++i) {
            ASSERT_TRUE(games.enter(game(10 * i, i, i), runRecording(), 10));
        }
    }

    QTemporaryDir dir_;
    std::vector<std::string> messages_;
};

TEST_F(BestGamesTest, ANewAccountHasNoGamesAndReadingCreatesNothing) {
    BestGames games = store();
    games.takeOverCutRuns();
    EXPECT_TRUE(games.games().empty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_EQ(scoresText(games, {}), "no games kept yet\n");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, AGameEntersWithItsRecordingAndReadsBackExactly) {
    BestGames games = store();
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const KeptGame kept[] = {
        {most, 32768, 1766403752123, 3'600'000 * 25, "20261222-114232.123-4567", 3},
        {most - 1, 1, 0, 0, "19700101-000000.000-1", 1}};
    for (const KeptGame& g : kept) {
        ASSERT_TRUE(games.enter(g, runRecording(50), 20));
    }
    EXPECT_EQ(BestGames(folder()).games(), std::vector<KeptGame>(std::begin(kept), std::end(kept)));
    EXPECT_EQ(contents(games.recordingPath(kept[0])), std::string(20, 'x'));
    EXPECT_EQ(games.recordingPath(kept[0]), folder() + "/game-20261222-114232.123-4567-3.zorvani");
    EXPECT_EQ(files(), QStringList({"best-games.txt", "game-19700101-000000.000-1-1.zorvani",
                                    "game-20261222-114232.123-4567-3.zorvani"}));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, TenAreKeptTheMostMoneyFirstAndOnEqualMoneyTheEarlierGame) {
    struct Case {
        const char* what;
        KeptGame eleventh;
        bool enters;
        std::int64_t leastKept;  // the tenth's amount afterwards
    };
    const Case cases[] = {
        {"an eleventh game with more money", game(55, 100, 11), true, 20},
        {"an eleventh game with less money", game(5, 100, 11), false, 10},
        {"a tie with the tenth, played later", game(10, 100, 11), false, 10},
        {"a tie with the tenth, played earlier", game(10, 0, 11), true, 10},
        {"the highest amount the rules allow",
         game(std::numeric_limits<std::int64_t>::max(), 100, 11), true, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder()).removeRecursively();
        BestGames games = store();
        fillTable(games);
        const std::vector<KeptGame> before = games.games();
        ASSERT_EQ(before.size(), 10u);
        ASSERT_TRUE(games.enter(c.eleventh, runRecording(), 10));
        std::vector<KeptGame> after = games.games();
        ASSERT_EQ(after.size(), 10u);
        EXPECT_EQ(std::find(after.begin(), after.end(), c.eleventh) != after.end(), c.enters);
        EXPECT_EQ(after.back().amount, c.leastKept);
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), ranksBefore));
        // Exactly the ten listed have a recording: the one that fell out lost its own.
        QStringList kept;
        for (const KeptGame& g : after) {
            kept << QFileInfo(games.recordingPath(g)).fileName();
        }
        kept.sort();
        EXPECT_EQ(files().filter(QStringLiteral("game-")), kept);
        if (!c.enters) {
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, AGameAlreadyInTheTableStaysAsItIs) {
    BestGames games = store();
    ASSERT_TRUE(games.enter(game(300, 5), runRecording(40), 40));
    ASSERT_TRUE(games.enter(game(300, 5), runRecording(10), 10));
    EXPECT_EQ(games.games(), std::vector<KeptGame>{game(300, 5)});
    EXPECT_EQ(contents(games.recordingPath(game(300, 5))).size(), 40u);
}

TEST_F(BestGamesTest, ATableThatDoesNotReadIsSetAsideWholeAndAFreshOneStarts) {
    const std::string good =
        "zorvani best games 1\n"
        "300 1 1000 5000 20261222-114232.123-4567 1\n"
        "100 2 2000 9000 20261222-114232.123-4567 2\n"
        "end\n";
    struct Case {
        const char* what;
        std::string text;
    };
    std::vector<Case> cases = {
        {"garbage", std::string("\x7f"
                                "ELF\x02\x01\x01\0\0\n",
                                10)},
        {"an empty file", ""},
        {"another format", "zorvani best games 2\nend\n"},
        {"a game with a word for its amount",
         "zorvani best games 1\n$3.00 1 1000 5000 "
         "20261222-114232.123-4567 1\nend\n"},
        {"a run that names no time", "zorvani best games 1\n300 1 1000 5000 ../../etc 1\nend\n"},
        {"a game twice",
         "zorvani best games 1\n300 1 1000 5000 20261222-114232.123-4567 1\n"
         "300 1 1000 5000 20261222-114232.123-4567 1\nend\n"},
        {"a megabyte", std::string(1 << 20, '1')},
    };
    // Cut short at any byte, a table never reads as a shorter one.
    for (std::size_t size = 1; size < good.size(); ++size) {
        cases.push_back({"cut short", good.substr(0, size)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.text.substr(0, 60));
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        write(table(), c.text);
        messages_.clear();
        BestGames games = store();
        EXPECT_TRUE(games.games().empty());
        const QStringList aside = files().filter(QStringLiteral("best-games-unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(contents(folder() + '/' + aside[0]), c.text);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find("\"" + (folder() + '/' + aside[0]).toStdString() + "\""),
                  std::string::npos)
            << messages_[0];
        ASSERT_TRUE(games.enter(game(7, 1), runRecording(), 10));
        EXPECT_EQ(games.games(), std::vector<KeptGame>{game(7, 1)});
        EXPECT_EQ(messages_.size(), 1u);
    }
    // A good table, and one without games, read as they are.
    QDir(folder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder()));
    messages_.clear();
    write(table(), good);
    EXPECT_EQ(store().games().size(), 2u);
    write(table(), "zorvani best games 1\nend\n");
    EXPECT_TRUE(store().games().empty());
    EXPECT_EQ(files(), QStringList({"best-games.txt"}));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, GamesEndingAtOnceAllEnterTheTable) {
    // Eight games, each with a store of its own, enter three games each at the same moment.
    constexpr int Games = 8;
    std::vector<std::thread> threads;
    std::vector<KeptGame> all;
    for (int t = 0; t < Games; ++t) {
        for (int g = 1; g <= 3; ++g) {
            all.push_back(game(1000 * t + g, 10 * t + g, 3 * t + g));
        }
    }
    const QString recording = runRecording();
    std::atomic<int> failures = 0;
    for (int t = 0; t < Games; ++t) {
        threads.emplace_back([&, t] {
            BestGames games(folder(), [&](const std::string&) { ++failures; });
            for (int g = 0; g < 3; ++g) {
                failures += games.enter(all[3 * t + g], recording, 10) ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    std::sort(all.begin(), all.end(), ranksBefore);
    all.resize(BestGames::Size);
    EXPECT_EQ(store().games(), all);
    EXPECT_EQ(files().filter(QStringLiteral("game-")).size(), 10);
}

// A process that takes a lock and dies without giving it back, as a crashed game does.
void dieHolding(const QString& lockFile) {
    const pid_t child = fork();
    if (child == 0) {
        QLockFile* lock = new QLockFile(lockFile);
        _exit(lock->tryLock(0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(QFileInfo::exists(lockFile));
}

TEST_F(BestGamesTest, TheLockOfACrashedGameIsTakenOver) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    dieHolding(folder() + "/best-games.lock");
    BestGames games = store();
    EXPECT_TRUE(games.enter(game(5, 1), runRecording(), 10));
    EXPECT_EQ(games.games().size(), 1u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, ARunPlaysItsGamesIntoTheTableEachWithTheRecordingToItsEnd) {
    BestGames games = store();
    Play play;
    {
        std::unique_ptr<KeptRun> run = KeptRun::start(games);
        ASSERT_TRUE(run);
        play.fire(*run);
        play.loseToTheFormation(*run);
        ASSERT_TRUE(play.game.scene.fradestroyed.Visible);
        const std::int64_t firstLost = play.ms;
        EXPECT_EQ(games.games().size(), 1u) << "a lost game enters at once";
        play.times(*run, 3, KeyDown{vbKeyLeft, 0});
        play.ms += 4000;
        play.event(*run, ButtonClick{Button::Restart});
        const std::int64_t restarted = play.ms;
        play.times(*run, 1, TimerTick{TimerId::Missile});
        play.fire(*run);
        play.fire(*run);
        run->end(play.game);

        const std::vector<KeptGame> kept = games.games();
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0].game, 2);
        EXPECT_EQ(kept[0].amount, play.game.curScore);
        EXPECT_EQ(kept[0].lengthMs, play.lastHandlerMs - restarted) << "to its last handler";
        EXPECT_EQ(kept[1].game, 1);
        EXPECT_EQ(kept[1].amount, 100 * CurrencyScale);
        EXPECT_EQ(kept[1].wave, 1);
        EXPECT_EQ(kept[1].lengthMs, firstLost);
        EXPECT_EQ(kept[0].playedMs - kept[1].playedMs, restarted);
        EXPECT_GT(kept[0].amount, kept[1].amount);

        // Each recording replays to its amount; the second marks where its game begins.
        for (const KeptGame& g : kept) {
            SCOPED_TRACE(g.game);
            const std::string script = contents(games.recordingPath(g));
            EXPECT_EQ(replayed(script).curScore, g.amount);
            ScriptFile recording(script);
            std::optional<long> begins = gameBeginsAt(recording.fd(), g.game);
            ASSERT_TRUE(begins);
            if (g.game == 2) {
                std::vector<std::string> text = lines(script);
                ASSERT_GE(*begins, 2);
                EXPECT_EQ(text[*begins - 1], "# game 2 begins");
                EXPECT_EQ(text[*begins - 2], "click restart");
                EXPECT_FALSE(replayed(std::string(script, 0, script.find("# game 2")))
                                 .scene.fradestroyed.Visible);
            } else {
                EXPECT_EQ(*begins, 0);
                EXPECT_EQ(script.find("# game"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(files().filter(QStringLiteral("run-")), QStringList())
        << "the run's own recording and lock are gone";
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, ARunCutShortCountsAtTheNextStartAsItWouldHaveAtItsEnd) {
    // The same run twice: ended in play, and cut short after its last event.
    auto playRun = [](BestGames& games, bool cutShort) {
        Play play;
        std::unique_ptr<KeptRun> run = KeptRun::start(games);
        ASSERT_TRUE(run);
        play.fire(*run);
        play.loseToTheFormation(*run);
        play.ms += 3000;
        play.event(*run, ButtonClick{Button::Restart});
        play.times(*run, 1, TimerTick{TimerId::Missile});
        play.fire(*run);
        if (!cutShort) {
            run->end(play.game);
        }
    };
    BestGames ended(folder() + "-ended", [](const std::string&) {});
    playRun(ended, false);
    BestGames cut = store();
    playRun(cut, true);
    EXPECT_EQ(cut.games().size(), 1u) << "only the lost game has entered";
    ASSERT_EQ(files().filter(QStringLiteral("run-")).size(), 1);
    cut.takeOverCutRuns();

    std::vector<KeptGame> counted = cut.games();
    std::vector<KeptGame> expected = ended.games();
    ASSERT_EQ(counted.size(), 2u);
    ASSERT_EQ(expected.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        KeptGame other = expected[i];
        other.run = counted[i].run;
        other.playedMs = counted[i].playedMs;
        EXPECT_EQ(counted[i], other);
        EXPECT_EQ(contents(cut.recordingPath(counted[i])).size(),
                  contents(ended.recordingPath(expected[i])).size());
        EXPECT_EQ(replayed(contents(cut.recordingPath(counted[i]))).curScore, counted[i].amount);
    }
    EXPECT_EQ(files().filter(QStringLiteral("run-")), QStringList());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, ARunKilledInPlayIsTakenOverAndARunInPlayIsNot) {
    BestGames games = store();
    // A game in a process of its own, killed in play.
    const pid_t child = fork();
    if (child == 0) {
        BestGames own(folder(), [](const std::string&) {});
        std::unique_ptr<KeptRun> run = KeptRun::start(own);
        Play play;
        play.fire(*run);
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::unique_ptr<KeptRun> inPlay = KeptRun::start(games);
    ASSERT_TRUE(inPlay);
    Play play;
    play.fire(*inPlay);
    // Each run: its recording, its lock, and the recorder's own lock beside the recording.
    ASSERT_EQ(files().filter(QStringLiteral("run-")).size(), 6);

    games.takeOverCutRuns();
    const std::vector<KeptGame> kept = games.games();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].amount, 100 * CurrencyScale);
    EXPECT_TRUE(kept[0].run.ends_with("-" + std::to_string(child)));
    EXPECT_EQ(replayed(contents(games.recordingPath(kept[0]))).curScore, kept[0].amount);
    EXPECT_EQ(files().filter(QStringLiteral("run-")).size(), 3) << "the run in play goes on";
    inPlay->end(play.game);
    EXPECT_EQ(games.games().size(), 2u);
    EXPECT_EQ(files().filter(QStringLiteral("run-")), QStringList()) << "nothing is left behind";
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, AStoreThatCannotBeWrittenCostsOneMessage) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> undo;
    };
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const Case cases[] = {
        {"its parent a file", [&] { write(dir_.filePath("parent"), "a file"); }, [] {}},
        {"its disk full",
         [&] {
             // Files may grow to 200 bytes: the run's recording fills up, a copy cannot be made.
             ASSERT_TRUE(QDir().mkpath(dir_.filePath("parent/zorvani")));
             rlimit small = old;
             small.rlim_cur = 200;
             std::signal(SIGXFSZ, SIG_IGN);
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &old);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
        {"read-only",
         [&] {
             ASSERT_TRUE(QDir().mkpath(dir_.filePath("parent/zorvani")));
             QFile::setPermissions(dir_.filePath("parent/zorvani"),
                                   QFile::ReadOwner | QFile::ExeOwner);
         },
         [&] {
             QFile::setPermissions(dir_.filePath("parent/zorvani"),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "read-only" && geteuid() == 0) {
            continue;  // permissions do not hold for root
        }
        QDir(dir_.filePath("parent")).removeRecursively();
        QFile::remove(dir_.filePath("parent"));
        std::vector<std::string> told;
        const QString in = dir_.filePath("parent/zorvani");
        {
            c.prepare();
            BestGames games(in, [&](const std::string& m) { told.push_back(m); });
            std::unique_ptr<KeptRun> run = KeptRun::start(games);
            Play play;
            if (run) {
                play.fire(*run);
                play.loseToTheFormation(*run);
                run->end(play.game);
            }
            EXPECT_FALSE(games.enter(game(5, 1), runRecording(300), 300));
            games.takeOverCutRuns();
            EXPECT_TRUE(games.failed());
            c.undo();
        }
        EXPECT_FALSE(QFileInfo::exists(in + "/best-games.txt"));
        EXPECT_EQ(told.size(), 1u);
        if (!told.empty()) {
            EXPECT_TRUE(
                told[0].starts_with("cannot keep the best games in \"" + in.toStdString() + "\": "))
                << told[0];
        }
    }
}

// A game run as the window plays it, kept and recorded at once.
TEST_F(BestGamesTest, TheWindowKeepsItsRunBesideARecordingOfItsOwn) {
    BestGames games = store();
    std::string error;
    const QString recorded = dir_.filePath("recorded.zorvani");
    std::unique_ptr<Recorder> recorder =
        Recorder::create(QFile::encodeName(recorded).toStdString(), error);
    ASSERT_TRUE(recorder) << error;
    std::unique_ptr<KeptRun> run = KeptRun::start(games);
    ASSERT_TRUE(run);
    Game game;
    VirtualClock clock;
    std::string kept;
    {
        GameWindow window(game, clock.source());
        window.addListener(recorder.get());
        window.addListener(run.get());
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        clock.run(window, std::chrono::milliseconds(150));
        QTest::keyClick(&window, Qt::Key_Up);
        clock.run(window, std::chrono::milliseconds(600));
        kept =
            contents(folder() + '/' + files().filter(QRegularExpression("^run-.*\\.zorvani$"))[0]);
    }
    // Each recording's header names the second it began.
    auto body = [](const std::string& text) { return text.substr(text.find("\nat ")); };
    run->end(game);
    const std::vector<KeptGame> listed = games.games();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].lengthMs, 700) << "from the window's opening to its last tick";
    EXPECT_EQ(listed[0].amount, game.curScore);
    EXPECT_EQ(contents(games.recordingPath(listed[0])), kept);
    EXPECT_EQ(body(contents(recorded)), body(kept)) << "the same lines in both";
    EXPECT_EQ(replayed(kept).scene, game.scene);
}

TEST(WatchWindow, PassesOverTheLinesBeforeTheFirstShownAndPlaysOnFromThereAtItsPace) {
    std::string script = "window 0 0\n";
    for (int i = 0; i < 524; ++i) {
        script += "tick fleet\n";
    }
    script += "at 60000\nclick restart\n" + gameBeginsLine(2) + "\nat 60300\nkey 39 0\n";
    ScriptFile recording(script);
    std::optional<long> begins = gameBeginsAt(recording.fd(), 2);
    ASSERT_EQ(begins, std::optional<long>(528));
    ASSERT_EQ(::lseek(recording.fd(), 0, SEEK_SET), 0);

    replay::Replay player;
    VirtualClock clock;
    WatchWindow window(player, recording.fd(), QStringLiteral("best.zorvani"), *begins,
                       clock.source());
    EXPECT_EQ(player.clock(), 60000);
    EXPECT_FALSE(player.game().scene.fradestroyed.Visible) << "the second game shows at once";
    const Scene start = player.game().scene;
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The key 300 ms after the second game's first moment plays 300 ms after the window opened.
    clock.run(window, std::chrono::milliseconds(310), [&](long long ms) {
        EXPECT_EQ(window.finished(), ms >= 300) << "at " << ms << " ms";
        if (ms < 300) {
            EXPECT_EQ(player.game().scene, start) << "at " << ms << " ms";
        }
    });
    EXPECT_EQ(player.game().scene, replayed(script).scene);
}

}  // namespace
}  // namespace zorvani
