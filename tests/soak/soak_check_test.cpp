// SPDX-License-Identifier: MIT
// The soak checker on hand-made lines of the replay tool's format.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tools/soak/invariants.h"
#include "tools/soak/state_line.h"

namespace {

// A state as the replay tool prints it; starts as the designed scene.
struct State {
    int line = 1;
    std::string event = "state";
    bool delivered = false;
    int intLevel = 0;
    // Kept as JSON text, like shipLeft, so that a case can send the parser exactly what it means
    // to test, such as "12.3456" or "3720.5".
    std::string curScore = "0";
    bool fradestroyed = false;
    std::string shipLeft = "3720";
    std::array<bool, 30> visible = all(true);
    // The explicit std::string matters: all("1") would deduce an array of const char*, which does
    // not convert to this type.
    std::array<std::string, 30> tags = all(std::string("1"));

    template <typename T>
    static std::array<T, 30> all(T value) {
        std::array<T, 30> values;
        values.fill(value);
        return values;
    }
};

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// Builds the line by hand, so the parser is tested against text it had no part in making. Only the
// fields of State vary; the timers, labels, missile, wreck and shots are fixed. Key order and
// spacing matter to the rejection test, which looks up literal pieces of this text. The event is
// inserted without escaping, so it must hold no quotes or backslashes.
std::string jsonOf(const State& s) {
    std::string json = "{\"line\":" + std::to_string(s.line) + ",\"t\":0,\"event\":\"" + s.event +
                       "\",\"delivered\":" + boolText(s.delivered) +
                       ",\"intLevel\":" + std::to_string(s.intLevel) +
                       ",\"curScore\":" + s.curScore +
                       ",\"lblLevel\":\"0\",\"lblScore\":\"000\",\"timBaddieController\":true,"
                       "\"timBaddieShotTimer\":true,\"timMissleController\":false,"
                       "\"fradestroyed\":" +
                       boolText(s.fradestroyed) + ",\"imgYourShip\":{\"Left\":" + s.shipLeft +
                       ",\"Top\":7680,\"Visible\":true},"
                       "\"imgYourMissles\":{\"Left\":3720,\"Top\":7440,\"Visible\":false},"
                       "\"imgYourDead\":{\"Left\":120,\"Top\":7680,\"Visible\":false},"
                       "\"imgBaddie\":[";
    for (int j = 0; j < 30; ++j) {
        // Left repeats every ten invaders: number 9 is at 720 + 600 * 9 = 6120, and number 10 is
        // at 720 again. Top is 120 for all 30, so it does not tell the rows apart.
        json += std::string(j ? "," : "") + "{\"Left\":" + std::to_string(720 + 600 * (j % 10)) +
                ",\"Top\":120,\"Visible\":" + boolText(s.visible[j]) + ",\"Tag\":\"" + s.tags[j] +
                "\"}";
    }
    json += "],\"shaBaddieShot\":[";
    for (int k = 0; k < 10; ++k) {
        json += std::string(k ? "," : "") + "{\"Left\":10320,\"Top\":240,\"Visible\":false}";
    }
    return json + "],\"rnd\":[]}";
}

TEST(StateLine, ReadsTheFieldsThatTheInvariantsUse) {
    State s;
    s.line = 42;
    s.event = "tick missile";
    s.delivered = true;
    s.intLevel = 7;
    s.curScore = "12150";
    s.fradestroyed = true;
    s.shipLeft = "10095";
    s.visible[29] = false;
    s.tags.fill("-1");
    std::string text = jsonOf(s);
    soak::StateLine state = soak::parseStateLine(text);
    EXPECT_EQ(state.line, 42);
    EXPECT_EQ(state.event, "tick missile");
    EXPECT_TRUE(state.delivered);
    EXPECT_EQ(state.intLevel, 7);
    EXPECT_EQ(state.curScore, 12150 * soak::CurrencyScale);
    EXPECT_TRUE(state.fradestroyed);
    EXPECT_EQ(state.imgYourShip.Left, 10095);
    EXPECT_EQ(state.imgYourShip.Top, 7680);
    EXPECT_EQ(state.imgBaddie[9].Left, 6120);
    // Neighbours 28 and 29 differ, which would expose an index that is off by one.
    EXPECT_TRUE(state.imgBaddie[28].Visible);
    EXPECT_FALSE(state.imgBaddie[29].Visible);
    EXPECT_EQ(state.imgBaddie[0].Tag, "-1");
}

TEST(StateLine, ReadsAmountsWithDecimalsExactly) {
    struct Case {
        const char* text;
        std::int64_t scaled;
    };
    // Amounts are held as whole ten-thousandths, so four decimals fit without rounding: 12.3456
    // becomes 123456 and -1.25 becomes -12500. A fifth decimal has no place and is refused in the
    // next test.
    const Case cases[] = {
        {"0", 0}, {"300", 3000000}, {"0.5", 5000}, {"12.3456", 123456}, {"-1.25", -12500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        State s;
        s.curScore = c.text;
        EXPECT_EQ(soak::parseStateLine(jsonOf(s)).curScore, c.scaled);
    }
}

TEST(StateLine, RejectsTextThatIsNotAWholeStateLine) {
    std::string good = jsonOf(State{});
    // Changes the first match only. If the piece is not in the line, find gives npos and replace
    // throws std::out_of_range, so a change to jsonOf cannot quietly leave a case testing the good
    // line.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Pieces that end in "}]" match the last invader, because only there does the list close right
    // after a Tag of "1". The "29 invaders" piece matches the first invader and takes its comma
    // along, so the text stays well formed and only the count is wrong.
    const Case cases[] = {
        {"empty", ""},
        {"cut off", good.substr(0, good.size() / 2)},
        {"text after the object", good + "x"},
        {"no closing brace", good.substr(0, good.size() - 1)},
        {"missing key", replaced("\"intLevel\":0,", "")},
        {"29 invaders", replaced("{\"Left\":720,\"Top\":120,\"Visible\":true,\"Tag\":\"1\"},", "")},
        {"invader without Tag", replaced(",\"Tag\":\"1\"}]", "}]")},
        {"unterminated string", "{\"event\":\"state"},
        {"array for an object", "[" + good + "]"},
        {"string for a number", replaced("\"intLevel\":0", "\"intLevel\":\"0\"")},
        {"Tag not a string", replaced("\"Tag\":\"1\"}]", "\"Tag\":1}]")},
        {"amount with five decimals", replaced("\"curScore\":0", "\"curScore\":0.12345")},
        {"number without digits", replaced("\"intLevel\":0", "\"intLevel\":-")},
        {"fraction for a whole number", replaced("\"intLevel\":0", "\"intLevel\":1.5")},
        {"word for a Boolean", replaced("\"delivered\":false", "\"delivered\":no")},
        {"missing comma", replaced(",\"t\":0", "\"t\":0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(soak::parseStateLine(c.text), soak::ParseError);
    }
}

// A run of states ending in one that keeps the rules or breaks one (named by a part of the
// checker's message).
struct StateRun {
    // Also the source of the test's name through runName, so two runs must still differ once their
    // punctuation and blanks have become underscores.
    const char* name;
    std::vector<State> states;
    const char* broken;  // nullptr: every state holds
};

// Takes the state by value: the result is a copy of the state before with a new line and event,
// and the caller then changes just what that event should change. What the caller leaves alone
// counts as unchanged when the checker compares the two.
State with(State s, int line, const char* event, bool delivered) {
    s.line = line;
    s.event = event;
    s.delivered = delivered;
    return s;
}

// A game from the start through a hit on invader 5, a loss and Restart.
struct LostAndRestarted {
    State start;
    State hit5;
    State lost;
    State restart;
};

LostAndRestarted lostAndRestarted() {
    LostAndRestarted g;
    g.hit5 = with(g.start, 2, "tick missile", true);
    g.hit5.visible[5] = false;
    // Invader 5 is in the top row of ten, worth 300 at intLevel 0.
    g.hit5.curScore = "300";
    g.lost = with(g.hit5, 3, "tick shot", true);
    g.lost.fradestroyed = true;
    g.restart = with(g.lost, 4, "click restart", true);
    g.restart.fradestroyed = false;
    g.restart.visible.fill(true);
    g.restart.curScore = "0";
    return g;
}

std::vector<StateRun> runs() {
    auto [start, hit5, lost, restart] = lostAndRestarted();
    State level3 = with(start, 2, "level", false);
    level3.intLevel = 3;
    State hit25 = with(level3, 3, "tick missile", true);
    hit25.visible[25] = false;
    // The expected awards are 300, 200 or 100 by row of ten from the top, plus 5 for each
    // intLevel. Invader 25 at intLevel 3 gives 100 + 15 = 115.
    hit25.curScore = "115";
    State leftTags = start;
    leftTags.tags.fill("-1");
    State mixedTags = start;
    mixedTags.tags[17] = "-1";
    State zeroTag = start;
    zeroTag.tags.fill("0");
    State paddedTag = start;
    // The blank must count as wrong; a checker that trimmed or converted the Tag to a number would
    // let it pass.
    paddedTag.tags.fill(" 1");
    // Valid positions are 720 + 375 * n for n from 0 to 25: 3720 is n = 8 and 10095 is n = 25. The
    // cases 345 and 10470 are one step outside, while 3720.5 is within the bounds but between two
    // steps.
    auto shipAt = [&](const char* left) {
        State s = start;
        s.shipLeft = left;
        return s;
    };
    State negativeLevel = start;
    negativeLevel.intLevel = -1;
    State tooHighLevel = start;
    // One above the largest signed 16-bit value; 32767 itself must pass.
    tooHighLevel.intLevel = 32768;
    State topLevel = start;
    topLevel.intLevel = 32767;
    State topHit = with(topLevel, 2, "tick missile", true);
    topHit.visible[0] = false;
    // 300 + 5 * 32767 = 164135, so the award has to be computed in more than 16 bits.
    topHit.curScore = "164135";
    State wrongAward = hit5;
    wrongAward.curScore = "200";
    // Built from start rather than hit5, so the score stays 0 while an invader disappears.
    State noAward = with(start, 2, "tick missile", true);
    noAward.visible[5] = false;
    State twoHidden = hit5;
    twoHidden.visible[6] = false;
    State freeMoney = with(start, 2, "key 38", true);
    freeMoney.curScore = "100";
    State fallen = with(hit5, 3, "tick fleet", true);
    fallen.curScore = "0";
    // The same fall in score as in the case before, now under the right event name but not
    // delivered. The checker must look at both before it excuses a score of 0.
    State refusedRestart = with(hit5, 3, "click restart", false);
    refusedRestart.curScore = "0";
    // Copied from lost, so the score is still 300 after a delivered Restart, which must bring it
    // to 0.
    State restartKeepsScore = with(lost, 4, "click restart", true);
    restartKeepsScore.visible.fill(true);
    State newWave = with(hit5, 3, "tick fleet", true);
    newWave.intLevel = 1;
    // Invaders that come back are not hits, and the score of 300 carries over into the new wave.
    newWave.visible.fill(true);
    State hitAfterWave = with(newWave, 4, "tick missile", true);
    hitAfterWave.visible[12] = false;
    // 300 from the first wave plus 200 + 5 for invader 12, in the middle row, at intLevel 1.
    hitAfterWave.curScore = "505";
    State backwards = with(hit5, 1, "state", false);
    State sameLine = with(hit5, 2, "tick fleet", true);
    return {
        {"the designed start", {start}, nullptr},
        {"all tags -1", {leftTags}, nullptr},
        {"one tag differs", {mixedTags}, "differs"},
        {"a tag 0", {zeroTag}, "Tag is"},
        {"a tag with a blank", {paddedTag}, "Tag is"},
        {"ship at the left bound", {shipAt("720")}, nullptr},
        {"ship at the right bound", {shipAt("10095")}, nullptr},
        {"ship one step past the right bound", {shipAt("10470")}, "imgYourShip.Left"},
        {"ship one step past the left bound", {shipAt("345")}, "imgYourShip.Left"},
        {"ship between two positions", {shipAt("3720.5")}, "imgYourShip.Left"},
        {"intLevel -1", {negativeLevel}, "intLevel"},
        {"intLevel above 16 bits", {tooHighLevel}, "intLevel"},
        {"a top-row hit in the first wave", {start, hit5}, nullptr},
        {"a bottom-row hit in wave 4", {start, level3, hit25}, nullptr},
        {"a hit at intLevel 32767", {topLevel, topHit}, nullptr},
        {"a hit with the wrong award", {start, wrongAward}, "instead of"},
        {"an invader hidden without award", {start, noAward}, "instead of"},
        {"two invaders hidden at once", {start, twoHidden}, "2 invaders"},
        {"score without a hit", {start, freeMoney}, "without a hit"},
        {"score falling outside Restart", {start, hit5, fallen}, "fell"},
        {"score falling at a Restart not delivered", {start, hit5, refusedRestart}, "fell"},
        {"Restart after a loss", {start, hit5, lost, restart}, nullptr},
        {"Restart keeping the score", {start, hit5, lost, restartKeepsScore}, "after Restart"},
        {"a new wave and its first hit", {start, hit5, newWave, hitAfterWave}, nullptr},
        {"input lines going back", {start, hit5, backwards}, "after input line"},
        {"several output lines of one input line", {start, hit5, sameLine}, nullptr},
    };
}

void PrintTo(const StateRun& run, std::ostream* out) {
    *out << run.name;
}

class Invariants : public testing::TestWithParam<StateRun> {};

// One checker sees the whole run, because rules on score, hits and line order compare a state with
// the one before. Every state but the last must pass, which ties the expected break to the last
// one. A run needs at least one state, since back() is called on the list.
TEST_P(Invariants, HoldOrNameTheBrokenRule) {
    const StateRun& run = GetParam();
    soak::InvariantChecker checker;
    for (std::size_t i = 0; i + 1 < run.states.size(); ++i) {
        ASSERT_EQ(checker.check(jsonOf(run.states[i])), std::nullopt) << "state " << i;
    }
    std::optional<std::string> broken = checker.check(jsonOf(run.states.back()));
    if (run.broken == nullptr) {
        EXPECT_EQ(broken, std::nullopt);
    } else {
        ASSERT_TRUE(broken.has_value());
        // Looks for a part of the message, so that a state refused for some other reason does not
        // count as the expected break.
        EXPECT_NE(broken->find(run.broken), std::string::npos) << *broken;
    }
}

// GoogleTest accepts only letters, digits and underscores here, so "a tag 0" becomes "a_tag_0".
// The cast is needed because isalnum is undefined for negative char values.
std::string runName(const testing::TestParamInfo<StateRun>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Soak, Invariants, testing::ValuesIn(runs()), runName);

TEST(Invariants, ANotAStateLineIsReported) {
    soak::InvariantChecker checker;
    // Well-formed JSON that lacks the other keys. The checker must return this as a message and
    // not let the parser's exception out.
    std::optional<std::string> broken = checker.check("{\"line\":1}");
    ASSERT_TRUE(broken.has_value());
    EXPECT_NE(broken->find("not a state line"), std::string::npos);
}

TEST(Invariants, CountWhatTheRunWentThrough) {
    auto [start, hit5, lost, restart] = lostAndRestarted();
    soak::InvariantChecker checker;
    for (const State& s : {start, hit5, lost, restart}) {
        ASSERT_EQ(checker.check(jsonOf(s)), std::nullopt);
    }
    const soak::Totals& totals = checker.totals();
    EXPECT_EQ(totals.lines, 4);
    // Restart shows invader 5 again, and that must not alter the count of hits.
    EXPECT_EQ(totals.hits, 1);
    EXPECT_EQ(totals.gamesLost, 1);
    EXPECT_EQ(totals.restarts, 1);
    // The maximum outlives the Restart that sets the score back to 0, and it is in the same scaled
    // units as curScore.
    EXPECT_EQ(totals.maxScore, 300 * soak::CurrencyScale);
    EXPECT_EQ(checker.lastLine(), 4);
}

}  // namespace
