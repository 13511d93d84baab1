// SPDX-License-Identifier: MIT
// The run in play kept in the store: its games entered as they end, each with the recording to
// its end; a run cut short or killed counted by the next, one in play never; the dates of games
// after a pause; the store's work never keeping the run waiting; and the window keeping its run
// beside a recording of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTest>
#include <csignal>

#include "keep/folder.h"
#include "keep/lock.h"
#include "keep/recorder.h"
#include "replay/replay.h"
#include "tests/script_file.h"
#include "tests/store_fixture.h"
#include "tests/text_lines.h"
#include "tests/virtual_clock.h"
#include "window/watch.h"
#include "window/window.h"

namespace zorvani {
namespace {

using KeptRunTest = StoreTest;

std::string computer() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

TEST_F(KeptRunTest, ARunPlaysItsGamesIntoTheTableEachWithTheRecordingToItsEnd) {
    BestGames games = store();
    Play play;
    {
        std::unique_ptr<KeptRun> run = KeptRun::start(games);
        ASSERT_TRUE(run);
        play.fire(*run);
        play.loseToTheFormation(*run);
        ASSERT_TRUE(play.game.scene.fradestroyed.Visible);
        const std::int64_t firstLost = play.ms;
        run->wait();
        EXPECT_EQ(games.games().size(), 1u) << "a lost game enters as the run goes on";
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

// The same run with a pause of 5 s before its Restart!, ended in play and cut short after its
// last event: the second game is dated when its Restart! came on the wall clock, both ways.
TEST_F(KeptRunTest, ARunCutShortCountsAtTheNextStartAsItWouldHaveAtItsEnd) {
    constexpr std::int64_t PauseMs = 5000;
    std::int64_t restarted = 0;
    auto playRun = [&](BestGames& games, bool cutShort) {
        Play play;
        std::unique_ptr<KeptRun> run = KeptRun::start(games);
        ASSERT_TRUE(run);
        play.fire(*run);
        play.loseToTheFormation(*run);
        play.ms += 3000;
        run->pause(play.ms, PauseMs);
        play.event(*run, ButtonClick{Button::Restart});
        restarted = play.ms;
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
        other.playedMs += runStartMs(counted[i].run) - runStartMs(expected[i].run);
        EXPECT_EQ(counted[i], other);
        EXPECT_EQ(contents(cut.recordingPath(counted[i])).size(),
                  contents(ended.recordingPath(expected[i])).size());
        EXPECT_EQ(replayed(contents(cut.recordingPath(counted[i]))).curScore, counted[i].amount);
    }
    for (const std::vector<KeptGame>* games : {&counted, &expected}) {
        const KeptGame& second = (*games)[0].game == 2 ? (*games)[0] : (*games)[1];
        EXPECT_EQ(second.playedMs, runStartMs(second.run) + restarted + PauseMs);
    }
    EXPECT_EQ(files().filter(QStringLiteral("run-")), QStringList());
    EXPECT_TRUE(messages_.empty());
}

// A run's first game lost without a hit, its second with one, and a third without a hit cut
// short: only the second is kept, in play and when the cut run is counted.
TEST_F(KeptRunTest, OnlyTheGamesThatWonPrizeMoneyAreKept) {
    BestGames games = store();
    Play play;
    std::unique_ptr<KeptRun> run = KeptRun::start(games);
    ASSERT_TRUE(run);
    play.loseToTheFormation(*run);
    ASSERT_TRUE(run->lastLost());
    EXPECT_EQ(run->lastLost()->amount, 0);
    run->wait();
    EXPECT_TRUE(games.games().empty());
    for (int game = 2; game <= 3; ++game) {
        play.ms += 1000;
        play.event(*run, ButtonClick{Button::Restart});
        if (game == 2) {
            // Restart's hidden flight ends at the first missile tick.
            play.times(*run, 1, TimerTick{TimerId::Missile});
            play.fire(*run);
            // Restart's formation stands higher than the designed one: it takes longer.
            while (!play.game.scene.fradestroyed.Visible) {
                play.times(*run, 1, TimerTick{TimerId::Fleet});
            }
        }
    }
    run->wait();
    ASSERT_EQ(games.games().size(), 1u);
    EXPECT_EQ(games.games()[0].game, 2);
    EXPECT_EQ(run->lastLost()->game, 2);
    run.reset();
    games.takeOverCutRuns();
    ASSERT_EQ(games.games().size(), 1u);
    EXPECT_EQ(games.games()[0].game, 2);
    EXPECT_EQ(files().filter(QStringLiteral("run-")), QStringList());
    EXPECT_TRUE(messages_.empty());
}

// A game in a process of its own, killed in play after its first game was lost.
pid_t killedInPlay(const std::string& folder) {
    const pid_t child = fork();
    if (child == 0) {
        BestGames own(folder, [](const std::string&) {});
        std::unique_ptr<KeptRun> run = KeptRun::start(own);
        Play play;
        play.fire(*run);
        ::raise(SIGKILL);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    return child;
}

TEST_F(KeptRunTest, ARunKilledInPlayIsTakenOverByTheNextAndARunInPlayIsNot) {
    BestGames games = store();
    const pid_t child = killedInPlay(folder());
    // Each run: its recording, its lock, and the recorder's own lock beside the recording.
    ASSERT_EQ(files().filter(QStringLiteral("run-")).size(), 3);
    BestGames other = store();
    std::unique_ptr<KeptRun> inPlay = KeptRun::start(other);
    ASSERT_TRUE(inPlay);
    Play play;
    play.fire(*inPlay);
    inPlay->wait();
    const std::vector<KeptGame> kept = games.games();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].amount, 100 * CurrencyScale);
    EXPECT_TRUE(kept[0].run.ends_with("-" + std::to_string(child)));
    EXPECT_EQ(replayed(contents(games.recordingPath(kept[0]))).curScore, kept[0].amount);

    games.takeOverCutRuns();
    EXPECT_EQ(files().filter(QStringLiteral("run-")).size(), 3) << "the run in play goes on";
    EXPECT_EQ(games.games().size(), 1u);
    inPlay->end(play.game);
    EXPECT_EQ(games.games().size(), 2u);
    EXPECT_EQ(files().filter(QStringLiteral("run-")), QStringList()) << "nothing is left behind";
    EXPECT_TRUE(messages_.empty());
}

// A crashed run's lock that no living process holds is taken over at once, whatever it holds
// (one that names no holder once it has been so for a moment);
// one that another computer holds is left until it has not changed for the time it is given.
TEST_F(KeptRunTest, ACrashedRunIsCountedWhateverItsLockHolds) {
    const struct {
        const char* what;
        std::string lock;
        std::int64_t ageMs;
        bool counted;
    } cases[] = {
        {"an empty lock", "", 1'000, true},
        {"a lock that is not one", std::string("\xff\0\n\n\n", 5), 1'000, true},
        {"the lock of a process that is gone", "999999999\nzorvani\n" + computer() + "\n", 0, true},
        {"another computer's, fresh", "4567\nzorvani\nelsewhere.example\n", 0, false},
        {"another computer's, older than its time", "4567\nzorvani\nelsewhere.example\n",
         StoreLock::OtherComputerMs + 60'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeFolder();
        killedInPlay(folder());
        const QStringList runFiles = files().filter(QRegularExpression("^run-.*\\.lock$"));
        ASSERT_EQ(runFiles.size(), 1);
        const std::string lock = in(runFiles[0].toStdString());
        const std::string recording = lock.substr(0, lock.size() - 5) + ".zorvani";
        write(lock, c.lock);
        for (const std::string& file : {lock, recording}) {
            ageBy(file, c.ageMs);
        }
        BestGames games = store();
        games.takeOverCutRuns();
        EXPECT_EQ(games.games().size(), c.counted ? 1u : 0u);
        EXPECT_EQ(named(recording), !c.counted);
        EXPECT_EQ(named(lock), !c.counted);
    }
    EXPECT_TRUE(messages_.empty());
}

// A crashed run's recording with a line that does not play: its games up to there count, and
// the whole of it is kept aside under a name of its own, with one line that says where and why.
TEST_F(KeptRunTest, ACrashedRunThatDoesNotReadToItsEndIsCountedAsFarAsItReadsAndKeptAside) {
    makeFolder();
    std::string script = "window 0 0\nkey 38 0\n";
    for (int i = 0; i < 40; ++i) {
        script += "tick missile\n";
    }
    script += "launch the fleet\ntick fleet\n";
    const std::string run = "20261222-114232.123-4567";
    write(in("run-" + run + ".zorvani"), script);
    BestGames games = store();
    games.takeOverCutRuns();
    const std::vector<KeptGame> kept = games.games();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].amount, 100 * CurrencyScale);
    EXPECT_EQ(files(),
              QStringList({"best-games.txt", QString::fromStdString("game-" + run + "-1.zorvani"),
                           QString::fromStdString("unreadable-run-" + run + ".zorvani")}));
    EXPECT_EQ(contents(in("unreadable-run-" + run + ".zorvani")), script);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("(line 43: unknown command \"launch\")"), std::string::npos)
        << messages_[0];
    EXPECT_NE(messages_[0].find("\"" + in("unreadable-run-" + run + ".zorvani") + "\""),
              std::string::npos)
        << messages_[0];
    games.takeOverCutRuns();
    EXPECT_EQ(messages_.size(), 1u) << "counted once";

    // Recorded by a later version, what this one does not read is left for it.
    const std::string later =
        "# Zorvani 999.0.0, a game recorded on 2030-01-01T00:00:00Z\n" + script;
    write(in("run-" + run + ".zorvani"), later);
    games.takeOverCutRuns();
    EXPECT_EQ(contents(in("run-" + run + ".zorvani")), later);
    EXPECT_EQ(games.games(), kept);
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(KeptRunTest, ALockHeldByAnotherGameKeepsTheRunWaitingOnNothing) {
    makeFolder();
    StoreLock held(in("best-games.lock"));
    std::string why;
    ASSERT_EQ(held.tryTake(why), StoreLock::State::Taken);
    BestGames games = store();
    std::unique_ptr<KeptRun> run = KeptRun::start(games);
    ASSERT_TRUE(run);
    Play play;
    play.fire(*run);
    play.loseToTheFormation(*run);
    play.times(*run, 20, KeyDown{vbKeyLeft, 0});
    // The run went on while its lost game waited for the lock.
    EXPECT_FALSE(named(table()));
    EXPECT_TRUE(messages_.empty());
    held.release();
    run->end(play.game);
    EXPECT_EQ(games.games().size(), 1u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(KeptRunTest, ALargeRunLeftByACrashIsCountedWhileTheRunInPlayGoesOn) {
    makeFolder();
    const std::string crashed = in("run-20261222-114232.123-4567.zorvani");
    {
        // A missile that wins 100, and a great many steps of the ship.
        std::string script = "window 0 0\nkey 38 0\n";
        for (int i = 0; i < 40; ++i) {
            script += "tick missile\n";
        }
        for (int i = 0; i < 200'000; ++i) {
            script += "key 37 0\nkey 39 0\n";
        }
        write(crashed, script);
    }
    BestGames games = store();
    std::unique_ptr<KeptRun> run = KeptRun::start(games);
    ASSERT_TRUE(run);
    Play play;
    play.fire(*run);
    EXPECT_TRUE(named(crashed)) << "the run in play began before the crashed run was counted";
    run->wait();
    EXPECT_FALSE(named(crashed));
    EXPECT_EQ(games.games().size(), 1u);
    run->end(play.game);
    EXPECT_EQ(games.games().size(), 2u);
    EXPECT_TRUE(messages_.empty());
}

// A game run as the window plays it, kept and recorded at once.
TEST_F(KeptRunTest, TheWindowKeepsItsRunBesideARecordingOfItsOwn) {
    BestGames games = store();
    std::string error;
    const std::string recorded = dir_.filePath("recorded.zorvani").toStdString();
    std::unique_ptr<Recorder> recorder = Recorder::create(recorded, error);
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
            contents(in(files().filter(QRegularExpression("^run-.*\\.zorvani$"))[0].toStdString()));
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
