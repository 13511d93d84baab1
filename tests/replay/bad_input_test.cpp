// SPDX-License-Identifier: MIT
// The binary on bad input: a message naming the line on standard error, exit status 2, and
// every earlier line's states printed whole.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/replay/replay_process.h"
#include "tests/replay/state_json.h"

namespace zorvani::replay::testing {
namespace {

struct BadScript {
    std::string name;
    std::string script;
    std::size_t states;  // printed before the bad line
    std::string err;
};

void PrintTo(const BadScript& bad, std::ostream* os) {
    *os << bad.name;
}

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, StopsAtTheBadLineAfterWholeStates) {
    const BadScript& bad = GetParam();
    ProcessResult result = runReplay(bad.script);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, bad.err);
    EXPECT_TRUE(result.out.empty() || result.out.back() == '\n');
    std::istringstream stream(result.out);
    std::string state;
    std::size_t count = 0;
    while (std::getline(stream, state)) {
        ++count;
        EXPECT_TRUE(jsonValueAt(state, "rnd")) << "not a whole state: " << state.substr(0, 80);
    }
    EXPECT_EQ(count, bad.states);
}

INSTANTIATE_TEST_SUITE_P(
    Replay, BadScriptTest,
    ::testing::Values(
        BadScript{"FirstLine", "launch\n", 0,
                  "zorvani-replay: line 1: unknown command \"launch\"\n"},
        BadScript{"AfterStates", "state\n\n# comment\ntick fleet\nlevel 40000\nstate\n", 2,
                  "zorvani-replay: line 5: out of range: \"40000\"\n"},
        BadScript{"AfterAnAdvance", "advance 300\nrnd 0.5 1\n", 6,
                  "zorvani-replay: line 2: not in [0, 1): \"1\"\n"},
        BadScript{"AtBeforeTheClock", "advance 100\nat 100\nat 50\nstate\n", 2,
                  "zorvani-replay: line 3: at 50 ms is before the clock's 100 ms\n"},
        BadScript{"WithoutANewline", "state\nkey", 1,
                  "zorvani-replay: line 2: wrong number of words for \"key\"\n"},
        BadScript{"ControlBytes", std::string("state\n\x01\x02\0\n", 10), 1,
                  "zorvani-replay: line 2: unknown command \"\\x01\\x02\\x00\"\n"},
        BadScript{
            "ALongLine", "state\nrnd" + std::string(100000, '5') + "\n", 1,
            "zorvani-replay: line 2: unknown command \"rnd" + std::string(57, '5') + "\"\u2026\n"},
        BadScript{"UnwritableSnapshot", "state\nsnapshot /nonexistent-dir/a.png\nstate\n", 1,
                  "zorvani-replay: line 2: cannot write the snapshot to "
                  "\"/nonexistent-dir/a.png\": No such file or directory\n"},
        BadScript{"ManyStatesBefore",
                  [] {
                      std::string script;
                      for (int i = 0; i < 3000; ++i) {
                          script += "tick shot\n";
                      }
                      return script + "window 0\n";
                  }(),
                  3000, "zorvani-replay: line 3001: wrong number of words for \"window\"\n"}),
    [](const auto& info) { return info.param.name; });

TEST(Replay, RunningAScriptTwiceGivesTheSameOutput) {
    const std::string script = "advance 30000\nkey 38\nadvance 500\nstate\n";
    ProcessResult first = runReplay(script);
    ProcessResult second = runReplay(script);
    ASSERT_TRUE(first.finished && second.finished);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.out, second.out);
}

TEST(Replay, QuitEndsTheScriptWithStatusZero) {
    // Lost at tick 524 of the designed wave; shots vanish at once in a window of height 0.
    ProcessResult result = runReplay("window 0 0\nadvance 52400\nclick quit\nbogus\nstate\n");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    std::string last = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
    EXPECT_EQ(jsonValueAt(last, "event"), QJsonValue("click quit"));
    EXPECT_EQ(jsonValueAt(last, "delivered"), QJsonValue(true));
    EXPECT_EQ(jsonValueAt(last, "line"), QJsonValue(3));
}

}  // namespace
}  // namespace zorvani::replay::testing
