// SPDX-License-Identifier: MIT
// The store's table: games entered and read back, the ten kept with exactly their recordings,
// tables that do not read whole kept as far as they read and set aside as they were, a table of
// a later version left as it is, writes that fail never taking the old table's place, and the
// table as --scores prints it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cwchar>
#include <limits>
#include <optional>
#include <thread>

#include "tests/store_fixture.h"

namespace zorvani {
namespace {

using BestGamesTest = StoreTest;

// The folder is missing throughout. Reading, taking over cut runs and printing all have to treat
// that as an empty table, with no message and without making the folder.
TEST_F(BestGamesTest, ANewAccountHasNoGamesAndReadingCreatesNothing) {
    BestGames games = store();
    games.takeOverCutRuns();
    EXPECT_TRUE(games.games().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder())));
    EXPECT_EQ(scoresText(games, {}), "no games kept yet\n");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(BestGamesTest, AGameEntersWithItsRecordingAndReadsBackExactly) {
    BestGames games = store();
    // The two highest amounts differ by one, which a double could not hold apart, so they come
    // back exactly only if they are handled as integers. The second game has zero for its time and
    // its length.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const KeptGame kept[] = {
        {most, 32768, 1766403752123, 3'600'000 * 25, "20261222-114232.123-4567", 3},
        {most - 1, 1, 0, 0, "19700101-000000.000-1", 1}};
    for (const KeptGame& g : kept) {
        // The recording file holds 50 bytes but only the first 20 belong to the game, and the kept
        // copy below has just those.
        ASSERT_TRUE(games.enter(g, runRecording(50), 20));
    }
    // A second object on the same folder reads the table from disk, so this does not merely
    // compare what `games` holds in memory.
    EXPECT_EQ(BestGames(folder()).games(), std::vector<KeptGame>(std::begin(kept), std::end(kept)));
    EXPECT_EQ(contents(games.recordingPath(kept[0])), std::string(20, 'x'));
    EXPECT_EQ(games.recordingPath(kept[0]), in("game-20261222-114232.123-4567-3.zorvani"));
    EXPECT_EQ(files(), QStringList({"best-games.txt", "game-19700101-000000.000-1-1.zorvani",
                                    "game-20261222-114232.123-4567-3.zorvani"}));
    EXPECT_TRUE(messages_.empty());
}

// Each case starts from a full table whose lowest amounts are 10 and 20. Entering 55 pushes out
// the 10 and leaves 20 as the least. A game of 10 played at time 0 also pushes it out, but the
// least amount stays 10, so the case checks for the game itself as well.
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
        removeFolder();
        BestGames games = store();
        fillTable(games);
        const std::vector<KeptGame> before = games.games();
        ASSERT_EQ(before.size(), 10u);
        // True means that nothing went wrong, not that the game was kept: it is expected for games
        // that rank too low as well.
        ASSERT_TRUE(games.enter(c.eleventh, runRecording(), 10));
        std::vector<KeptGame> after = games.games();
        ASSERT_EQ(after.size(), 10u);
        EXPECT_EQ(std::find(after.begin(), after.end(), c.eleventh) != after.end(), c.enters);
        EXPECT_EQ(after.back().amount, c.leastKept);
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), ranksBefore));
        // Exactly the ten listed have a recording: the one that fell out lost its own.
        QStringList kept;
        for (const KeptGame& g : after) {
            kept << QFileInfo(QString::fromStdString(games.recordingPath(g))).fileName();
        }
        // The table is in order of rank and files() in order of name, so the names are sorted
        // before the two are compared.
        kept.sort();
        EXPECT_EQ(files().filter(QStringLiteral("game-")), kept);
        if (!c.enters) {
            // A game that does not enter must leave the other ten as they were, not just keep
            // their number at ten.
            EXPECT_EQ(after, before);
        }
    }
    EXPECT_TRUE(messages_.empty());
}

// The second call brings a shorter recording for the same game. It succeeds, yet the table keeps
// one entry and the recording its 40 bytes.
TEST_F(BestGamesTest, AGameAlreadyInTheTableStaysAsItIs) {
    BestGames games = store();
    ASSERT_TRUE(games.enter(game(300, 5), runRecording(40), 40));
    ASSERT_TRUE(games.enter(game(300, 5), runRecording(10), 10));
    EXPECT_EQ(games.games(), std::vector<KeptGame>{game(300, 5)});
    EXPECT_EQ(contents(games.recordingPath(game(300, 5))).size(), 40u);
}

// These constants are built from one another, and within a file they are initialized from top to
// bottom, so RunA has to stay first and the lines before the table.
const std::string RunA = "20261222-114232.123-4567";
const std::string LineA = "300 1 1000 5000 " + RunA + " 1";
const std::string LineB = "100 2 2000 9000 " + RunA + " 2";
const std::string GoodTable = "zorvani best games 1\n" + LineA + "\n" + LineB + "\nend\n";
// GameA and GameB are the parsed forms of LineA and LineB, field by field: amount, wave, time
// played, length, run and the game's number in the run. A change to a line needs the same change
// here.
const KeptGame GameA{300, 1, 1000, 5000, RunA, 1};
const KeptGame GameB{100, 2, 2000, 9000, RunA, 2};

// The amounts rise from 100 to 1100, so the worst game comes first in the file. A reader that
// simply took the first ten lines would keep the wrong ones.
std::string elevenGames() {
    std::string text = "zorvani best games 1\n";
    for (int i = 1; i <= 11; ++i) {
        text += std::to_string(100 * i) + " 1 " + std::to_string(i) + " 10 " + RunA + " " +
                std::to_string(i) + "\n";
    }
    return text + "end\n";
}

// Every case goes the same way: the readable games are kept, the original bytes are set aside, and
// one message names the new file and the reason.
TEST_F(BestGamesTest, ATableThatDoesNotReadWholeKeepsTheGamesThatReadAndIsSetAsideAsItWas) {
    struct Case {
        std::string what;
        std::string text;
        std::vector<KeptGame> kept;
        std::string why;  // the reason the message gives
    };
    // The garbage is given with its length, 10, because it holds zero bytes that would end a plain
    // C string. Its literal is split after \x7f, or the E of ELF would be read as another hex
    // digit.
    std::vector<Case> cases = {
        {"garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\n",
                     10),
         {},
         "line 1 is not \"zorvani best games 1\""},
        {"an empty file", "", {}, "it is empty"},
        {"a game with a word for its amount",
         "zorvani best games 1\n$3.00 1 1000 5000 " + RunA + " 1\n" + LineB + "\nend\n",
         {GameB},
         "line 2 is not a game"},
        {"a run that names no time",
         "zorvani best games 1\n300 1 1000 5000 ../../etc 1\n" + LineA + "\nend\n",
         {GameA},
         "line 2 is not a game"},
        {"a game twice",
         "zorvani best games 1\n" + LineA + "\n" + LineA + "\nend\n",
         {GameA},
         "line 3 repeats a game"},
        {"an eleventh game", elevenGames(), {}, "it holds more than 10 games"},
        {"a line after the end",
         GoodTable + "more\n",
         {GameA, GameB},
         "line 5 follows the table's end"},
        {"a megabyte", std::string(1 << 20, '1'), {}, "it is longer than a table can be"},
    };
    // The ten best of the eleven.
    for (int i = 11; i >= 2; --i) {
        // Index 5 is the case of the eleven games, so a case added above it has to move this index
        // too. Games 11 down to 2 are expected, in order of rank, and the 100 of game 1 drops out.
        cases[5].kept.push_back({100 * i, 1, i, 10, RunA, i});
    }
    // Cut short at any byte, a table never reads a game that it does not hold whole.
    for (std::size_t size = 1; size < GoodTable.size(); ++size) {
        // A game counts as whole only once its newline is there too, since a last field of 1 could
        // be the start of 12. LineA takes up bytes 21 to 62, so 63 bytes give no game and 64 give
        // GameA. The loop starts at 1, as an empty file has a reason of its own, and ends with a
        // table that lacks just its last newline.
        std::vector<KeptGame> whole;
        if (size > GoodTable.find(LineA) + LineA.size()) {
            whole.push_back(GameA);
        }
        if (size > GoodTable.find(LineB) + LineB.size()) {
            whole.push_back(GameB);
        }
        cases.push_back({"cut short", GoodTable.substr(0, size), whole, "it is cut short"});
    }
    for (const Case& c : cases) {
        // Only the first 60 characters go into the trace, which matters for the case of a
        // megabyte.
        SCOPED_TRACE(c.what + ": " + c.text.substr(0, 60));
        removeFolder();
        makeFolder();
        write(table(), c.text);
        // Cleared for each case, so that the count of one below speaks of this table alone.
        messages_.clear();
        BestGames games = store();
        EXPECT_EQ(games.games(), c.kept);
        const QStringList aside = files().filter(QStringLiteral("best-games-unreadable-"));
        ASSERT_EQ(aside.size(), 1);
        const std::string asidePath = in(aside[0].toStdString());
        EXPECT_EQ(contents(asidePath), c.text);
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_NE(messages_[0].find("\"" + asidePath + "\""), std::string::npos) << messages_[0];
        EXPECT_NE(messages_[0].find("(" + c.why + ")"), std::string::npos) << messages_[0];
        // This store reads the table again from disk. It must find the same games and have nothing
        // more to report, which the last count of messages confirms.
        EXPECT_EQ(store().games(), c.kept) << "the games that read take the table's place";
        ASSERT_TRUE(games.enter(game(7, 1, 9), runRecording(), 10));
        // With no games kept the table now has one. With ten it stays at ten, because an amount of
        // 7 ranks below them all.
        EXPECT_EQ(games.games().size(), std::min<std::size_t>(c.kept.size() + 1, 10));
        EXPECT_EQ(messages_.size(), 1u) << messages_.back();
    }
}

TEST_F(BestGamesTest, TablesThatReadWholeAreReadAsTheyAreWithCrlfOrWithoutGames) {
    const struct {
        const char* what;
        std::string text;
        std::vector<KeptGame> kept;
    } cases[] = {
        {"LF", GoodTable, {GameA, GameB}},
        {"CRLF",
         "zorvani best games 1\r\n" + LineA + "\r\n" + LineB + "\r\nend\r\n",
         {GameA, GameB}},
        {"no games", "zorvani best games 1\nend\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeFolder();
        makeFolder();
        write(table(), c.text);
        EXPECT_EQ(store().games(), c.kept);
        // The table is the only file, so nothing was set aside.
        EXPECT_EQ(files(), QStringList({"best-games.txt"}));
        // The CRLF table also keeps its line ends: reading does not rewrite it in another form.
        EXPECT_EQ(contents(table()), c.text) << "reading writes nothing";
    }
    EXPECT_TRUE(messages_.empty());
}

// Every recording that a line names, read or set aside, outlives the games that come after.
TEST_F(BestGamesTest, NoRecordingThatATableOrATableSetAsideNamesIsEverRemoved) {
    const std::string otherRun = "20261223-080000.000-99";
    // The amount does not read, so the line is no game, yet its run and number still name a
    // recording, game-20261223-080000.000-99-4.zorvani. The player may want it once the table set
    // aside is mended.
    const std::string badLine = "$3.00 1 1000 5000 " + otherRun + " 4";
    // With CRLF the number at the end of a line is followed by a carriage return, which must not
    // become part of the recording's name.
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(end == "\n" ? "LF" : "CRLF");
        removeFolder();
        makeFolder();
        write(table(), "zorvani best games 1" + end + LineA + end + badLine + end + LineB + end +
                           "end" + end);
        const std::vector<std::string> named = {"game-" + RunA + "-1.zorvani",
                                                "game-" + RunA + "-2.zorvani",
                                                "game-" + otherRun + "-4.zorvani"};
        for (const std::string& name : named) {
            // Each file holds its own name, so the check below notices a recording that was
            // overwritten or swapped as well as one that is gone.
            write(in(name), "the recording of " + name);
        }
        messages_.clear();
        BestGames games = store();
        // Entering a game also clears away recordings that no table names, so these two calls are
        // what could remove the files above.
        ASSERT_TRUE(games.enter(game(50, 7, 7), runRecording(), 10));
        ASSERT_TRUE(games.enter(game(60, 8, 8), runRecording(), 10));
        EXPECT_EQ(games.games(),
                  (std::vector<KeptGame>{GameA, GameB, game(60, 8, 8), game(50, 7, 7)}));
        for (const std::string& name : named) {
            EXPECT_EQ(contents(in(name)), "the recording of " + name) << name;
        }
        EXPECT_EQ(messages_.size(), 1u) << "the one line that tells where the table went";
    }
}

// What still reads as a line of this version is shown, so LineA gives a game, while the unknown
// line and LineB with its extra words are passed over. Nothing in the folder may change, as this
// version cannot write back what it does not understand.
TEST_F(BestGamesTest, ATableOfALaterVersionIsReadAndLeftAsItIs) {
    makeFolder();
    const std::string later =
        "zorvani best games 2\n" + LineA + "\na line of its own\n" + LineB + " and more\nend\n";
    write(table(), later);
    // A cut run that would be taken over beside a table of this version. Here it has to stay, or
    // the snapshots differ.
    write(in("run-20261223-080000.000-99.zorvani"), "tick fleet\n");
    const auto before = snapshot();
    BestGames games = store();
    EXPECT_EQ(games.games(), std::vector<KeptGame>{GameA});
    // Entering a game and starting a recording are both refused, and together with the rest they
    // cost one message, not one for each attempt.
    EXPECT_FALSE(games.enter(game(500, 1), runRecording(), 10));
    games.takeOverCutRuns();
    EXPECT_FALSE(KeptRun::start(games));
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("is of a later version of the game"), std::string::npos)
        << messages_[0];
}

TEST_F(BestGamesTest, AGameThatWonNoPrizeMoneyIsNotKept) {
    BestGames games = store();
    // True again, for a game that is passed over: having nothing to keep is no failure.
    EXPECT_TRUE(games.enter(game(0, 1), runRecording(), 10));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folder())))
        << "nothing is written for it";
    EXPECT_TRUE(messages_.empty());
}

// Places count from one, and std::nullopt stands for a game outside the table. The rows share one
// table, so a place reflects the rows before it: the 55 is seventh, one lower than without the
// 1000 entered first.
TEST_F(BestGamesTest, ALostGamesPlaceIsWhereTheTableHasItNow) {
    BestGames games = store();
    fillTable(games);
    const struct {
        KeptGame lost;
        std::optional<std::size_t> place;
    } cases[] = {
        {game(1000, 100, 11), 1},
        {game(10, 100, 12), std::nullopt},  // a tie with the tenth, played later
        {game(55, 100, 13), 7},
        {game(30, 0, 14), 10},  // a tie with the tenth, played before it
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(games.enter(c.lost, runRecording(), 10));
        EXPECT_EQ(placeAmong(games.games(), c.lost), c.place) << c.lost.game;
    }
    // The first game fell out of the table as the later ones entered.
    EXPECT_EQ(placeAmong(games.games(), game(10, 1, 1)), std::nullopt);
    // The 100 stands second because the 1000 is now above it.
    EXPECT_EQ(placeAmong(games.games(), game(100, 10, 10)), std::optional<std::size_t>(2));
}

TEST_F(BestGamesTest, GamesEndingAtOnceAllEnterTheTable) {
    // Eight games, each with a store of its own, enter three games each at the same moment.
    constexpr int Games = 8;
    std::vector<std::thread> threads;
    std::vector<KeptGame> all;
    for (int t = 0; t < Games; ++t) {
        for (int g = 1; g <= 3; ++g) {
            // Numbers run from 1 to 24 without a repeat, and amounts from 1 to 7003, so there are
            // no ties and the ten best are the same in whatever order the threads finish.
            all.push_back(game(1000 * t + g, 10 * t + g, 3 * t + g));
        }
    }
    // Made before the threads start, which then share it for reading only.
    const std::string recording = runRecording();
    std::atomic<int> failures = 0;
    for (int t = 0; t < Games; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own store object on the same folder, as separate games would.
            // Messages go to an atomic counter, since messages_ is not made for several threads at
            // once.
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
    // The expected ten are the three games each of threads 7, 6 and 5, and the best of thread 4,
    // with 4003. An update lost between two threads would leave one of them out.
    all.resize(BestGames::Size);
    EXPECT_EQ(store().games(), all);
    EXPECT_EQ(files().filter(QStringLiteral("game-")).size(), 10);
}

// A write that fails (a file-size limit here: the table grows past it) leaves every file as
// it was, and says so in one line.
TEST_F(BestGamesTest, ATableThatCannotBeWrittenWholeLeavesTheOldOneAndItsRecordings) {
    BestGames games = store();
    fillTable(games);
    const auto before = snapshot();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. The recording's 10 bytes fit within 200, while a table of ten games does not, so it
    // is the table that fails.
    small.rlim_cur = 200;
    // By default SIGXFSZ ends the process. When it is ignored, the write returns an error that the
    // store can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is held back until the limit is restored. The limit covers the whole process, so
    // a check that failed here might not be able to write its own report.
    const bool entered = games.enter(game(1000, 20, 20), runRecording(10), 10);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(entered);
    // The folder matches in full, so the recording of the game that did not enter is gone too.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(store().games().size(), 10u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("the table stays as it was"), std::string::npos) << messages_[0];
}

TEST_F(BestGamesTest, WhatAnUpdateCutShortLeftGoesWithTheNextOne) {
    makeFolder();
    // Pieces of tables and recordings under temporary names, and one recording with a finished
    // name that no table mentions. The next game entered has to clear out all four.
    for (const char* name :
         {"best-games.txt.Ab3xYz", ".best-games.txt.new", "game-20261223-080000.000-99-1.zorvani",
          "game-20261223-080000.000-99-2.zorvani.Cd4eFg"}) {
        write(in(name), "left by a game killed as it wrote");
    }
    ASSERT_TRUE(store().enter(game(5, 1), runRecording(), 10));
    EXPECT_EQ(files(), QStringList({"best-games.txt",
                                    "game-" + QString::fromStdString(RunA) + "-1.zorvani"}));
}

TEST_F(BestGamesTest, ScoresShowEveryByteOfAPathThatDoesNotPrintAsAnEscape) {
    // An escape sequence that would turn a terminal red, and the byte 0xff, which is never valid
    // in UTF-8. Both are allowed in a folder's name on Linux.
    const std::string odd = dir_.path().toStdString() + "/\x1b[31mred\xff";
    BestGames games(odd + "/zorvani", [](const std::string&) {});
    ASSERT_TRUE(games.enter(GameA, runRecording(), 10));
    const std::string text = scoresText(games, games.games());
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    // The doubled backslashes stand for a printed one: the reader sees \x1b and \xff as four plain
    // characters each.
    EXPECT_NE(text.find("/\\x1b[31mred\\xff/zorvani/game-" + RunA + "-1.zorvani"),
              std::string::npos)
        << text;
}

TEST(DisplayWidth, CountsTheCellsATerminalShows) {
    // wcswidth goes by LC_CTYPE and needs a UTF-8 locale to know characters beyond ASCII.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // The texts cover what makes cells differ from characters. The full-width yen sign takes two
    // cells, so "￥1,234" takes seven; the three katakana take six; a combining accent and a joiner
    // add none. U+20B9F takes two char16_t units but is one character.
    const char16_t* texts[] = {
        u"Prize money",
        u"\uFFE51,234",
        u"1\u202F234,50\u00A0\u20AC",
        u"Donne\u0301es",
        u"\u30C7\u30FC\u30BF",
        u"\U00020B9F\u200Dx",
        u"\u0928\u092E\u0938\u094D\u0924\u0947",
        u"",
    };
    for (const char16_t* text : texts) {
        const QString shown = QString::fromUtf16(text);
        SCOPED_TRACE(shown.toStdString());
        // On Linux wchar_t holds a whole code point, so a surrogate pair becomes one element, as
        // wcswidth expects.
        const std::wstring wide = shown.toStdWString();
        EXPECT_EQ(displayWidth(shown), ::wcswidth(wide.c_str(), wide.size()));
    }
}

}  // namespace
}  // namespace zorvani
