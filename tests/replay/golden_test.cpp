// SPDX-License-Identifier: MIT
// Golden scripts: each file in golden/ is a script whose comment lines carry the expected
// output of the command before them, written from the game's rules:
//   #> key=value ...      the command's next output line has these values ("imgBaddie.9.Left")
//   #> [N] key=value ...  its N-th output line (1 first, -1 last)
//   #= {...}              its next output line, whole
//   #lines N              it printed N lines (without this, exactly as many as there are #> / #=)
//   #exit N, #stderr ...  the tool's exit status and standard error (default 0 and nothing)
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "tests/replay/json_path.h"
#include "tests/replay/replay_process.h"

namespace zorvani::replay::testing {
namespace {

struct Check {
    std::string path;
    std::string value;
};

struct LineExpectation {
    int sourceLine = 0;
    int index = 0;  // 0: the next line in turn; else 1-based, negative from the end
    std::optional<std::string> whole;
    std::vector<Check> checks;
};

struct CommandExpectation {
    long line = 0;
    std::optional<std::size_t> count;
    std::vector<LineExpectation> lines;
};

struct Golden {
    std::string script;
    std::vector<CommandExpectation> commands;
    int exitCode = 0;
    std::string err;
};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// key=value pairs; a value that starts with a quote runs to the closing quote.
std::vector<Check> parseChecks(std::string_view text) {
    std::vector<Check> checks;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t equals = text.find('=', i);
        if (equals == std::string_view::npos) {
            ADD_FAILURE() << "check without '=': " << text.substr(i);
            break;
        }
        Check check{std::string(text.substr(i, equals - i)), {}};
        std::size_t end = equals + 1;
        if (end < text.size() && text[end] == '"') {
            end = detail::skipString(text, end);
        } else {
            end = text.find(' ', end);
        }
        end = std::min(end, text.size());
        check.value = std::string(text.substr(equals + 1, end - equals - 1));
        checks.push_back(std::move(check));
        i = end;
    }
    return checks;
}

LineExpectation parseLineExpectation(std::string_view text, int sourceLine) {
    LineExpectation expectation;
    expectation.sourceLine = sourceLine;
    text = trimmed(text);
    if (startsWith(text, "[")) {
        std::size_t close = text.find(']');
        expectation.index = std::stoi(std::string(text.substr(1, close - 1)));
        text = text.substr(close + 1);
    }
    expectation.checks = parseChecks(text);
    return expectation;
}

Golden readGolden(const std::string& name) {
    std::ifstream file(std::string(GOLDEN_DIR) + "/" + name);
    EXPECT_TRUE(file) << "cannot read " << name;
    Golden golden;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        golden.script += line + "\n";
        std::string_view text = trimmed(line);
        if (text.empty()) {
            continue;
        }
        if (text.front() != '#') {
            golden.commands.push_back(CommandExpectation{number, std::nullopt, {}});
            continue;
        }
        if (startsWith(text, "#exit ")) {
            golden.exitCode = std::stoi(std::string(text.substr(6)));
            continue;
        }
        if (startsWith(text, "#stderr ")) {
            golden.err += std::string(text.substr(8)) + "\n";
            continue;
        }
        bool expectation =
            startsWith(text, "#>") || startsWith(text, "#=") || startsWith(text, "#lines ");
        if (!expectation) {
            continue;
        }
        if (golden.commands.empty()) {
            ADD_FAILURE() << name << ":" << number << ": expectation before any command";
            continue;
        }
        CommandExpectation& command = golden.commands.back();
        if (startsWith(text, "#lines ")) {
            command.count = std::stoul(std::string(text.substr(7)));
        } else if (startsWith(text, "#=")) {
            LineExpectation whole;
            whole.sourceLine = number;
            whole.whole = std::string(trimmed(text.substr(2)));
            command.lines.push_back(std::move(whole));
        } else {
            command.lines.push_back(parseLineExpectation(text.substr(2), number));
        }
    }
    return golden;
}

const std::vector<std::string> StateKeys = {
    "line",
    "t",
    "event",
    "delivered",
    "intLevel",
    "curScore",
    "lblLevel",
    "lblScore",
    "timBaddieController",
    "timBaddieShotTimer",
    "timMissleController",
    "fradestroyed",
    "imgYourShip",
    "imgYourMissles",
    "imgYourDead",
    "imgBaddie",
    "shaBaddieShot",
    "rnd",
};

// Every state line is one JSON object with the keys of the protocol in their order.
void expectStateShape(std::string_view state) {
    const std::vector<std::string> sprite = {"Left", "Top", "Visible"};
    const std::vector<std::string> baddie = {"Left", "Top", "Visible", "Tag"};
    EXPECT_EQ(jsonKeys(state), StateKeys);
    for (const char* name : {"imgYourShip", "imgYourMissles", "imgYourDead"}) {
        EXPECT_EQ(jsonKeys(state, name), sprite) << name;
    }
    for (int j = 0; j < 30; ++j) {
        EXPECT_EQ(jsonKeys(state, "imgBaddie." + std::to_string(j)), baddie) << j;
    }
    EXPECT_FALSE(jsonValueAt(state, "imgBaddie.30"));
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(jsonKeys(state, "shaBaddieShot." + std::to_string(k)), sprite) << k;
    }
    EXPECT_FALSE(jsonValueAt(state, "shaBaddieShot.10"));
}

std::map<long, std::vector<std::string>> outputByLine(const std::string& out) {
    std::map<long, std::vector<std::string>> byLine;
    EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last state line is not whole";
    std::istringstream stream(out);
    std::string state;
    while (std::getline(stream, state)) {
        auto line = jsonValueAt(state, "line");
        if (!line) {
            ADD_FAILURE() << "state without a line number: " << state.substr(0, 200);
            continue;
        }
        byLine[std::stol(std::string(*line))].push_back(state);
    }
    return byLine;
}

void expectLine(const LineExpectation& expected, const std::string& state) {
    SCOPED_TRACE("expectation at golden line " + std::to_string(expected.sourceLine));
    if (expected.whole) {
        EXPECT_EQ(state, *expected.whole);
    }
    for (const Check& check : expected.checks) {
        auto value = jsonValueAt(state, check.path);
        ASSERT_TRUE(value) << "no " << check.path;
        EXPECT_EQ(*value, check.value) << check.path;
    }
}

void expectCommand(const CommandExpectation& command, const std::vector<std::string>& states) {
    SCOPED_TRACE("command at golden line " + std::to_string(command.line));
    std::size_t sequential = 0;
    for (const LineExpectation& line : command.lines) {
        sequential += line.index == 0 ? 1 : 0;
    }
    if (command.count) {
        EXPECT_EQ(states.size(), *command.count);
    } else if (sequential > 0) {
        EXPECT_EQ(states.size(), sequential);
    }
    std::size_t next = 0;
    for (const LineExpectation& line : command.lines) {
        long position = line.index == 0  ? static_cast<long>(next++)
                        : line.index > 0 ? line.index - 1
                                         : static_cast<long>(states.size()) + line.index;
        if (position < 0 || position >= static_cast<long>(states.size())) {
            ADD_FAILURE() << "no output line " << position + 1 << " for golden line "
                          << line.sourceLine;
            continue;
        }
        expectLine(line, states[static_cast<std::size_t>(position)]);
    }
}

class GoldenScript : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenScript, PrintsTheStatesOfTheRules) {
    Golden golden = readGolden(GetParam());
    ProcessResult result = runReplay(golden.script);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, golden.exitCode);
    EXPECT_EQ(result.err, golden.err);
    auto byLine = outputByLine(result.out);
    for (const auto& [line, states] : byLine) {
        for (const std::string& state : states) {
            expectStateShape(state);
        }
    }
    for (const CommandExpectation& command : golden.commands) {
        auto found = byLine.find(command.line);
        expectCommand(command, found == byLine.end() ? std::vector<std::string>{} : found->second);
    }
}

INSTANTIATE_TEST_SUITE_P(Replay, GoldenScript,
                         ::testing::Values("designed.replay", "schedule.replay", "fleet.replay",
                                           "strike.replay", "missile.replay", "wave.replay",
                                           "restart.replay"),
                         [](const auto& info) {
                             std::string name = info.param.substr(0, info.param.find('.'));
                             return name;
                         });

}  // namespace
}  // namespace zorvani::replay::testing
