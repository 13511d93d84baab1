// SPDX-License-Identifier: MIT
// Playing commands on the game's handlers: the clock, the printed numbers, whole output lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "replay/replay.h"
#include "replay/states.h"
#include "tests/replay/state_json.h"
#include "tests/script_file.h"
#include "tests/text_lines.h"
#include "tools/replay/run_script.h"

namespace zorvani::replay {
namespace {

using testing::jsonText;
using testing::jsonValueAt;

// Plays small scripts and compares exit status, error text and printed states with exact
// expectations. Many tests go through play, which feeds a script to runScript by way of temporary
// files and returns both output streams as text; lines then splits the states and valueAt picks
// single values from them. Others drive Replay, checkScript or playScript directly, where the
// clock, the bytes read or a command left over must be seen. The fleet and shot timers tick at
// multiples of 100 ms in these scripts, which fixes the expected line counts.
struct ScriptResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Takes over the file: it is read from its start to its end and closed, so the caller must not use
// it again. Each chunk is appended by its length, so a NUL byte in the output would be kept.
std::string contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, n);
    }
    std::fclose(file);
    return text;
}

ScriptResult play(const std::string& script, SnapshotWriter snapshot = nullptr) {
    if (!snapshot) {
        // A writer returns its error text, so the empty string stands for a snapshot that was
        // written.
        snapshot = [](const Scene&, const std::string&) { return std::string(); };
    }
    std::FILE* in = std::tmpfile();
    std::fwrite(script.data(), 1, script.size(), in);
    // runScript reads from the descriptor, not the stream: the text must leave the stream's buffer
    // first, and the offset shared with the descriptor must go back to the start.
    std::fflush(in);
    std::rewind(in);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ScriptResult result;
    result.status = runScript(fileno(in), fileno(out), err, snapshot);
    std::fclose(in);
    result.out = contents(out);
    result.err = contents(err);
    return result;
}

// A path that leads nowhere gives a text that no JSON value prints as, so a test can also check
// that a value is absent. Printed strings keep their quotes.
std::string valueAt(const std::string& state, std::string_view path) {
    auto value = jsonValueAt(state, path);
    return value ? jsonText(*value) : "<none>";
}

TEST(AmountText, IsTheScoreInWholeUnitsWithTheShortestExactFraction) {
    struct Case {
        std::int64_t curScore;
        std::string text;
    };
    // With 10000 steps to a unit, 5000 is 0.5 and 12345 is 1.2345, trailing zeros dropped. The
    // smallest 64-bit number has no positive counterpart in its type, so plain negation would
    // overflow on it.
    const Case cases[] = {
        {0, "0"},
        {300 * CurrencyScale, "300"},
        {12150 * CurrencyScale, "12150"},
        {5000, "0.5"},
        {12345, "1.2345"},
        {10001, "1.0001"},
        {-12345, "-1.2345"},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curScore);
        EXPECT_EQ(amountText(c.curScore), c.text);
    }
}

TEST(Player, ABadLineStopsWithItsNumberAfterEveryEarlierState) {
    // The note prints nothing but counts as a line, so the two states carry 1 and 3 and the bad
    // line is 4. The last state is never reached.
    ScriptResult result = play("state\n# note\nstate\nbogus 1\nstate\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "zorvani-replay: line 4: unknown command \"bogus\"\n");
    std::vector<std::string> states = lines(result.out);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(valueAt(states[0], "line"), "1");
    EXPECT_EQ(valueAt(states[1], "line"), "3");
    EXPECT_EQ(result.out.back(), '\n');
}

TEST(Player, EndsWithStatusZeroAtTheEndOfInput) {
    for (std::string script : {"", "state", "state\n", "\n\n# only comments\n"}) {
        SCOPED_TRACE(script);
        ScriptResult result = play(script);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

TEST(Player, AnAdvancePastTheClocksEndIsABadLine) {
    // Landing on 1000000000000 is allowed and one more millisecond is not. The long advance may
    // print ticks of its own, so only the last state is looked at.
    ScriptResult result = play("advance 1000000000000\nstate\nadvance 1\nstate\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "zorvani-replay: line 3: out of range: the clock would pass 1000000000000 ms\n");
    std::vector<std::string> states = lines(result.out);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(valueAt(states.back(), "line"), "2");
    EXPECT_EQ(valueAt(states.back(), "t"), "1000000000000");
}

TEST(Player, ASnapshotThatCannotBeWrittenIsABadLine) {
    std::string written;
    auto refuse = [&](const Scene&, const std::string& name) {
        written = name;
        return std::string("cannot write the snapshot to \"dir/a.png\": No space left on device");
    };
    ScriptResult result = play("state\nsnapshot a.png\nstate\n", refuse);
    EXPECT_EQ(written, "a.png");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(
        result.err,
        "zorvani-replay: line 2: cannot write the snapshot to \"dir/a.png\": No space left on "
        "device\n");
    EXPECT_EQ(lines(result.out).size(), 1u);
}

TEST(Player, ASnapshotPaintsTheSceneAsItStandsAndPrintsALine) {
    float bottomRowTop = 0;
    auto remember = [&](const Scene& scene, const std::string&) {
        bottomRowTop = scene.imgBaddie(29).Top;
        return std::string();
    };
    ScriptResult result = play("snapshot a.png\n", remember);
    EXPECT_EQ(bottomRowTop, 1680);
    ASSERT_EQ(lines(result.out).size(), 1u);
    EXPECT_EQ(valueAt(result.out, "event"), "\"snapshot\"");
    EXPECT_EQ(valueAt(result.out, "delivered"), "false");
}

TEST(Player, AFleetTickDrawsThirtyNumbersQueuedOnesFirst) {
    // The first fleet tick uses the 2 queued numbers and takes 28 more from the generator; indices
    // 0 to 29 make the thirty. The list belongs to one state: it is empty after the rnd line and
    // after the shot tick, which draw nothing.
    ScriptResult result = play("rnd 0.25 0.75\ntick fleet\ntick shot\ntick fleet\n");
    std::vector<std::string> states = lines(result.out);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(valueAt(states[0], "rnd"), "[]");
    EXPECT_EQ(valueAt(states[1], "rnd.0"), "0.25");
    EXPECT_EQ(valueAt(states[1], "rnd.1"), "0.75");
    EXPECT_NE(valueAt(states[1], "rnd.29"), "<none>");
    EXPECT_EQ(valueAt(states[1], "rnd.30"), "<none>");
    EXPECT_EQ(valueAt(states[2], "rnd"), "[]");
    EXPECT_NE(valueAt(states[3], "rnd.29"), "<none>");
    EXPECT_EQ(valueAt(states[3], "rnd.30"), "<none>");
}

// An rnd line of `count` zeros.
std::string zeros(std::size_t count) {
    // The line takes 3 + 2 * count bytes before its newline, so 2000 zeros fit: 4003 of the 4096
    // bytes a line may have.
    std::string line = "rnd";
    for (std::size_t i = 0; i < count; ++i) {
        line += " 0";
    }
    return line + '\n';
}

TEST(Player, RandomNumbersWaitToBeDrawnUpToTheirBoundAndALinePastItIsBad) {
    // 32 lines of 2000 make 64000 waiting; a fleet tick draws 30 of them.
    std::string full;
    for (int i = 0; i < 32; ++i) {
        full += zeros(2000);
    }
    struct Case {
        const char* what;
        std::string script;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"up to the bound", full + zeros(1536), AllPlayed, ""},
        {"one past it", full + zeros(1536) + zeros(1), BadLine,
         "zorvani-replay: line 34: more than 65536 random numbers would wait to be drawn\n"},
        {"a line that would pass it", full + zeros(1537), BadLine,
         "zorvani-replay: line 33: more than 65536 random numbers would wait to be drawn\n"},
        {"after draws made room", full + zeros(1536) + "tick fleet\n" + zeros(30), AllPlayed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptResult result = play(c.script);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Player, AdvancedFleetTicksListTheirOwnDraws) {
    ScriptResult result = play("rnd 0.125\nadvance 200\n");
    std::vector<std::string> states = lines(result.out);
    // One state for the rnd line, then a shot and a fleet tick at 100 and again at 200.
    ASSERT_EQ(states.size(), 5u);
    for (std::size_t i = 1; i < states.size(); ++i) {
        SCOPED_TRACE(states[i].substr(0, 60));
        bool fleet = valueAt(states[i], "event") == "\"tick fleet\"";
        EXPECT_EQ(valueAt(states[i], "rnd.29") != "<none>", fleet);
        EXPECT_EQ(valueAt(states[i], "rnd.30"), "<none>");
    }
    EXPECT_EQ(valueAt(states[2], "rnd.0"), "0.125");
    // The second fleet tick lists only its own draws; the queued number was used up by the first.
    EXPECT_NE(valueAt(states[4], "rnd.0"), "0.125");
}

TEST(Player, TheSameScriptGivesTheSameOutput) {
    // The designed wave reaches the ship's line at tick 524, drawing the generator's own numbers
    // all the way; its shots vanish at once in a window of height 0.
    const std::string script = "window 0 0\nadvance 60000\nstate\n";
    ScriptResult first = play(script);
    ScriptResult second = play(script);
    // One line for window, a shot and a fleet tick for each of 524 due times, one for state: 1050.
    // A full 60000 ms would hold 600 due times, so both timers stop early, at 52400 ms.
    EXPECT_EQ(lines(first.out).size(), 1 + 2 * 524 + 1u);
    EXPECT_EQ(first.out, second.out);
}

TEST(Player, TicksOfAnAdvanceRunAtTheirDueTimesAndLeaveTheClockAtTheEnd) {
    Replay replay([](const Scene&, const std::string&) { return std::string(); });
    std::string out;
    std::string error;
    StateJson json;
    Command advance;
    advance.kind = CommandKind::Advance;
    advance.ms = 250;
    // Replay runs the command itself, and the step callback appends a state at each tick, while
    // the clock still stands at that tick's due time.
    ASSERT_EQ(replay.run(advance, error,
                         [&](std::string_view event, bool delivered) {
                             json.append(out, 1, event, delivered, replay);
                         }),
              Replay::Outcome::Go);
    EXPECT_EQ(replay.clock(), 250);
    std::vector<std::string> states = lines(out);
    ASSERT_EQ(states.size(), 4u);
    const char* expected[][2] = {{"100", "\"tick shot\""},
                                 {"100", "\"tick fleet\""},
                                 {"200", "\"tick shot\""},
                                 {"200", "\"tick fleet\""}};
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(valueAt(states[i], "t"), expected[i][0]);
        EXPECT_EQ(valueAt(states[i], "event"), expected[i][1]);
        EXPECT_EQ(valueAt(states[i], "line"), "1");
    }
}

TEST(Player, AtMovesTheClockWithoutATickAndPrintsNothing) {
    ScriptResult result = play("at 250\nstate\ntick shot\nat 250\nat 300\nstate\n");
    EXPECT_EQ(result.status, 0);
    std::vector<std::string> states = lines(result.out);
    ASSERT_EQ(states.size(), 3u);
    const char* expected[][3] = {
        {"2", "250", "\"state\""}, {"3", "250", "\"tick shot\""}, {"6", "300", "\"state\""}};
    for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(valueAt(states[i], "line"), expected[i][0]);
        EXPECT_EQ(valueAt(states[i], "t"), expected[i][1]);
        EXPECT_EQ(valueAt(states[i], "event"), expected[i][2]);
    }
    // Only the explicit shot tick ran: the invaders never marched.
    EXPECT_EQ(valueAt(states[2], "imgBaddie.0.Left"),
              valueAt(play("state\n").out, "imgBaddie.0.Left"));
}

TEST(Player, TimersSkippedByAtTickNextOnTheirGridAfterIt) {
    // Due at 100 and 200, both passed over: the next ticks come at 300.
    ScriptResult result = play("at 200\nadvance 100\n");
    std::vector<std::string> states = lines(result.out);
    // A tick due exactly at 200, where the clock lands, is skipped as well, so only the pair at
    // 300 remains.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(valueAt(states[0], "t"), "300");
    EXPECT_EQ(valueAt(states[0], "event"), "\"tick shot\"");
    EXPECT_EQ(valueAt(states[1], "t"), "300");
    EXPECT_EQ(valueAt(states[1], "event"), "\"tick fleet\"");

    // Between two grid times: the next ticks come at the grid time after it.
    std::vector<std::string> between = lines(play("at 150\nadvance 50\n").out);
    ASSERT_EQ(between.size(), 2u);
    // From 150 the next grid time is 200; a timer restarted by at would tick at 250, past the end
    // of this advance.
    EXPECT_EQ(valueAt(between[0], "t"), "200");
}

TEST(Player, AnAtBeforeTheClockIsABadLine) {
    ScriptResult result = play("advance 150\nat 150\nat 149\nstate\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "zorvani-replay: line 3: at 149 ms is before the clock's 150 ms\n");
    // The two lines are the shot and fleet ticks at 100; at 150 equals the clock and passes
    // without printing.
    EXPECT_EQ(lines(result.out).size(), 2u);
}

TEST(CheckScript, NamesTheFirstBadLineAsTheToolDoesAndReadsNothingAfterQuit) {
    struct Case {
        std::string script;
        long badLine;
        std::string error;
    };
    // A bad line of 0 means none was found. The third script has lost the game by 52400 ms, so its
    // quit ends the reading before bogus. The message has no line prefix; the number stands apart
    // in badLine.
    const Case cases[] = {
        {"# made by hand\nat 100\ntick fleet\n\nkey 39 0\n", 0, ""},
        {"click quit\nstate\n", 0, ""},
        {"window 0 0\nadvance 52400\nclick quit\nbogus\n", 0, ""},
        {"at 10\ntick fleet\nkey\n", 3, "wrong number of words for \"key\""},
        {"at 300\nkey 37 0\nat 200\n", 3, "at 200 ms is before the clock's 300 ms"},
        // A pause leaves the clock where it was.
        {"at 300\npause 5000\nat 300\nkey 37 0\n", 0, ""},
        {"at 300\npause 5000\nat 299\n", 3, "at 299 ms is before the clock's 300 ms"},
        {"pause 1000000000001\n", 1, "out of range: \"1000000000001\""},
        {"advance 1000000000000\nadvance 1\n", 2,
         "out of range: the clock would pass 1000000000000 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptFile in(c.script);
        ScriptCheck check = checkScript(in.fd());
        EXPECT_EQ(check.badLine, c.badLine);
        EXPECT_EQ(check.error, c.error);
    }
}

// Every caller's one account of a script played whole: how it ended, its bad line, and how much
// of it is whole lines played or passed over.
TEST(PlayScript, TellsHowTheScriptEndedAndHowMuchOfItPlayed) {
    struct Case {
        std::string script;
        Replay::Outcome outcome;
        long badLine;
        std::string error;
        std::size_t bytesRead;
    };
    const std::string tooLong(MaxLineBytes + 1, 'x');
    // bytesRead counts lines with their newlines: 15 + 7 + 11 = 33 in the first script, and 9 + 9
    // = 18 before the bad line in the third.
    const Case cases[] = {
        {"# made by hand\nat 100\ntick fleet\n", Replay::Outcome::Go, 0, "", 33},
        // Lost by then, the game shows its buttons: the Quit is delivered, and nothing after it.
        {"window 0 0\nadvance 52400\nclick quit\nbogus\n", Replay::Outcome::Quit, 0, "", 36},
        // The comment before a bad line is whole and played over; the bad line is not.
        {"key 39 0\n# a note\nbogus\nstate\n", Replay::Outcome::Bad, 3, "unknown command \"bogus\"",
         18},
        {"at 300\nat 200\n", Replay::Outcome::Bad, 2, "at 200 ms is before the clock's 300 ms", 7},
        // A last line without its newline plays, but is no whole line.
        {"key 39 0\nkey 37 0", Replay::Outcome::Go, 0, "", 9},
        {"key 39 0\n# cut sho", Replay::Outcome::Go, 0, "", 9},
        // Too long, whether its end is read or not.
        {"key 39 0\n#\n" + tooLong + "\n", Replay::Outcome::Bad, 3,
         "the line is longer than 4096 bytes", 11},
        {"key 39 0\n#\n" + tooLong + tooLong, Replay::Outcome::Bad, 3,
         "the line is longer than 4096 bytes", 11},
        {"", Replay::Outcome::Go, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.substr(0, 40));
        ScriptFile in(c.script);
        ScriptReader reader(in.fd());
        Replay player;
        const Played played = playScript(player, reader);
        EXPECT_EQ(played.outcome, c.outcome);
        EXPECT_EQ(played.badLine, c.badLine);
        EXPECT_EQ(played.error, c.error);
        EXPECT_EQ(played.readError, 0);
        EXPECT_EQ(played.bytesRead, c.bytesRead);
        EXPECT_TRUE(played.ended);
    }
}

TEST(PlayScript, EndsAtAFailedReadWhereTheScriptStands) {
    ScriptReader unreadable(-1);
    Replay player;
    const Played played = playScript(player, unreadable);
    // A failed read is not a bad line: the outcome stays Go, so a caller has to look at readError
    // to tell it from a script that ended.
    EXPECT_EQ(played.outcome, Replay::Outcome::Go);
    EXPECT_EQ(played.readError, EBADF);
    EXPECT_TRUE(played.ended);
}

// A caller that paces the script: a command stopped before, and the rest of an advance played in
// part, are played first by the next call.
TEST(PlayScript, KeepsWhatAHookStoppedBeforeOrPlayedInPartForTheNextCall) {
    ScriptFile in("key 39 0\nadvance 250\nrnd 0.5\nkey 37 0\n");
    ScriptReader reader(in.fd());
    Replay player;
    std::optional<Command> pending;
    std::vector<std::string> steps;
    PlayHooks hooks;
    hooks.onStep = [&](std::string_view event, bool) {
        steps.push_back(std::to_string(player.clock()) + " " + std::string(event));
    };
    hooks.before = [](const Command& command) {
        // The advance has already been taken from the reader when the hook stops it; pending is
        // what keeps it for the next call.
        return command.kind == CommandKind::Advance ? Next(Next::Stop) : Next();
    };
    Played played = playScript(player, reader, hooks, &pending);
    EXPECT_FALSE(played.ended);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->kind, CommandKind::Advance);
    EXPECT_EQ(played.bytesRead, 9u) << "the advance's line is not played yet";

    hooks.before = [&](const Command& command) {
        if (command.kind == CommandKind::Rnd) {
            return Next(Next::Skip);
        }
        // 250 is above 150, so 100 ms are played and 150 stay pending; 150 is not, so the next
        // call plays the rest whole.
        return command.kind == CommandKind::Advance && command.ms > 150 ? Next(Next::Play, 100)
                                                                        : Next();
    };
    // Each step of the advance ends the call.
    hooks.after = [](const Command& played, Replay::Outcome) {
        // false ends the call after an advance; other commands let it go on to the next line.
        return played.kind != CommandKind::Advance;
    };
    played = playScript(player, reader, hooks, &pending);
    EXPECT_FALSE(played.ended);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->ms, 150) << "100 ms of the advance played";
    EXPECT_EQ(player.clock(), 100);
    played = playScript(player, reader, hooks, &pending);
    EXPECT_FALSE(played.ended);
    EXPECT_FALSE(pending) << "the rest of the advance played whole";
    EXPECT_EQ(player.clock(), 250);
    played = playScript(player, reader, hooks, &pending);
    EXPECT_TRUE(played.ended);
    // All four lines count, 9 + 12 + 8 + 9, the skipped rnd line too, though it makes no step.
    EXPECT_EQ(played.bytesRead, 38u);
    EXPECT_EQ(steps, (std::vector<std::string>{"0 key 39 0", "100 tick shot", "100 tick fleet",
                                               "200 tick shot", "200 tick fleet", "250 key 37 0"}));
}

}  // namespace
}  // namespace zorvani::replay
