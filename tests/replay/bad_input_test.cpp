// SPDX-License-Identifier: MIT
// The binary on bad input: a message naming the line on standard error, exit status 2, and
// every earlier line's states printed whole.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <sstream>

#include "tests/replay/replay_process.h"
#include "tests/replay/state_json.h"

namespace zorvani::replay::testing {
namespace {

// Feeds whole scripts to the replay binary and compares its exit status, standard error and
// standard output with exact expectations. The table of BadScript cases drives one parameterised
// test: the run must stop at the first bad line with its message and leave complete states for the
// lines before it. Later tests cover odd input that is accepted, such as other line ends or a
// newer recording, and two run the binary inside a shell pipeline to see how it meets a memory
// limit and a reader that leaves.
struct BadScript {
    std::string name;
    std::string script;
    std::size_t states;  // printed before the bad line
    std::string err;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter. A
// failure then shows the case's name, not a script that can be 100,000 characters long.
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
    // std::getline below would also return a last line cut off before its newline, so the newline
    // is checked on its own.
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
        BadScript{"ALongLine", "state\nrnd " + std::string(100000, '5') + "\n", 1,
                  "zorvani-replay: line 2: the line is longer than 4096 bytes\n"},
        BadScript{"ALineJustTooLong", "state\n#" + std::string(4096, ' ') + "\r\n", 1,
                  "zorvani-replay: line 2: the line is longer than 4096 bytes\n"},
        BadScript{"ALongLastLineWithoutItsNewline", "state\n#" + std::string(4096, ' '), 1,
                  "zorvani-replay: line 2: the line is longer than 4096 bytes\n"},
        BadScript{"ASnapshotWithoutTheOption", "state\nsnapshot a.png\nstate\n", 1,
                  "zorvani-replay: line 2: a snapshot is written only with --snapshots DIR\n"},
        BadScript{"ASnapshotOfAnyPathWithoutTheOption",
                  "state\nsnapshot /nonexistent-dir/a.png\nstate\n", 1,
                  "zorvani-replay: line 2: a snapshot is written only with --snapshots DIR\n"},
        BadScript{"ANewerVersionsRecordingWithALineOfItsOwn",
                  "# Zorvani 1.10.0, a game recorded on 2030-01-01T00:00:00Z\nstate\ntilt 5\n", 1,
                  "zorvani-replay: the script was recorded by Zorvani 1.10.0, newer than this "
                  "1.0.0: it plays as far as this version reads it\n"
                  "zorvani-replay: line 3: unknown command \"tilt\"\n"},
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

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text. Turning \n into \r\n in "a\nb", the match at 1
    // moves on to 3, the b; going on from 2 would find the same newline again without end. An
    // empty from would also loop for ever, so it must not be passed.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(Replay, ScriptsThatWentThroughOtherSystemsReadAsTheSameScript) {
    const std::string script =
        "# Zorvani 1.0.0, a game recorded on 2026-12-22T11:42:32Z\nat 100\ntick shot\n"
        "tick fleet\n\nkey 39 0\nrnd 0.5 0.25\nadvance 250\nstate\n";
    ProcessResult plain = runReplay(script);
    ASSERT_TRUE(plain.finished);
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_EQ(plain.err, "");
    const std::string crlf = replaced(script, "\n", "\r\n");
    const std::string mark = "\xef\xbb\xbf";
    const std::string variants[] = {crlf, mark + script, mark + crlf,
                                    crlf.substr(0, crlf.size() - 2)};
    for (const std::string& variant : variants) {
        SCOPED_TRACE(variant.substr(0, 12));
        ProcessResult result = runReplay(variant);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, plain.out);
    }
}

TEST(Replay, SaysSoOfARecordingOfANewerVersionAndPlaysIt) {
    struct Case {
        std::string header;
        bool newer;
    };
    const Case cases[] = {
        {"# Zorvani 1.0.1, a game recorded on 2027-01-01T00:00:00Z", true},
        {"# Zorvani 1.10.0, a game recorded on 2027-01-01T00:00:00Z", true},
        {"# Zorvani 2.0, a game recorded on 2027-01-01T00:00:00Z", true},
        {"# Zorvani 1.0.0, a game recorded on 2026-12-22T11:42:32Z", false},
        {"# Zorvani 0.9.12, a game recorded on 2026-01-01T00:00:00Z", false},
        {"# Zorvani 9.x, a game recorded on 2027-01-01T00:00:00Z", false},
        {"# Zorvani 9.0.0 is what I used", false},
        {"# notes\n# Zorvani 9.0.0, a game recorded on 2027-01-01T00:00:00Z", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ProcessResult result = runReplay(c.header + "\nkey 39 0\nstate\n");
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2);
        // "# Zorvani " is 10 characters, so for 1.0.1 with its comma at 15 this takes 5 characters
        // from 10. Where the header has another form the result is not used, because newer is
        // false.
        const std::string version = c.header.substr(10, c.header.find(',') - 10);
        EXPECT_EQ(result.err, c.newer ? "zorvani-replay: the script was recorded by Zorvani " +
                                            version +
                                            ", newer than this 1.0.0: it plays as far as this "
                                            "version reads it\n"
                                      : "");
    }
}

TEST(Replay, RunningAScriptTwiceGivesTheSameOutput) {
    const std::string script = "advance 30000\nkey 38\nadvance 500\nstate\n";
    ProcessResult first = runReplay(script);
    ProcessResult second = runReplay(script);
    ASSERT_TRUE(first.finished && second.finished);
    EXPECT_EQ(first.exitCode, 0);
    // Two empty outputs would be equal as well.
    EXPECT_FALSE(first.out.empty());
    EXPECT_EQ(first.out, second.out);
}

// The tool under a shell's `sh -c` with `script`, standard input from nowhere; $0 is the tool.
ProcessResult runShell(const QString& script) {
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral(ZORVANI_REPLAY)});
    return finished(process, 120000);
}

// 20,000 lines of 2,000 random numbers each, 80 MB: queued without a bound they took some 170 MB
// and more, which a limit on the address space refuses. The sanitizers' runtime reserves more
// address space than any such limit allows, so that it holds in the plain build only.
TEST(Replay, RandomNumbersQueuedWithoutEndAreABadLineWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
    const QString limit;
#else
    const QString limit = QStringLiteral("ulimit -v 150000 && ");
#endif
    ProcessResult result = runShell(
        QStringLiteral(
            "line=rnd; i=0; while [ $i -lt 2000 ]; do line=\"$line 0\"; i=$((i+1)); "
            "done; yes \"$line\" | head -n 20000 | { %1\"$0\" >/dev/null; echo \"status $?\"; }")
            .arg(limit));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.out, "status 2\n");
    EXPECT_EQ(result.err,
              "zorvani-replay: line 33: more than 65536 random numbers would wait to be drawn\n");
}

// A reader that goes before the states end, as `| head` does: a failed write with its status,
// not death by SIGPIPE.
TEST(Replay, AReaderThatGoesEndsTheToolWithTheStatusOfAFailedWrite) {
    // The status goes to standard error because standard output leads to the reader that has gone.
    // The last head takes 100 bytes and ends, while 200,000 states are far more than a pipe holds,
    // so a later write must fail.
    ProcessResult result =
        runShell(QStringLiteral("{ yes state | head -n 200000 | \"$0\"; echo \"status $?\" >&2; } "
                                "| head -c 100 >/dev/null"));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.err, "zorvani-replay: cannot write the states: Broken pipe\nstatus 3\n");
}

TEST(Replay, QuitEndsTheScriptWithStatusZero) {
    // Lost at tick 524 of the designed wave; shots vanish at once in a window of height 0.
    ProcessResult result = runReplay("window 0 0\nadvance 52400\nclick quit\nbogus\nstate\n");
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    // The output ends in a newline, so the search for the one before it starts at the second last
    // character. With a single line rfind finds none, and npos + 1 is 0, the start.
    std::string last = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
    EXPECT_EQ(jsonValueAt(last, "event"), QJsonValue("click quit"));
    EXPECT_EQ(jsonValueAt(last, "delivered"), QJsonValue(true));
    EXPECT_EQ(jsonValueAt(last, "line"), QJsonValue(3));
}

}  // namespace
}  // namespace zorvani::replay::testing
