// SPDX-License-Identifier: MIT
// Golden scripts: each file in golden/ is a script whose comment lines carry the expected
// output of the command before them, written from the game's rules:
//   #> key=value ...      the command's next output line has these values ("imgBaddie.9.Left")
//   #> [N] key=value ...  its N-th output line (1 first, -1 last)
//   #= {...}              its next output line, whole
//   #lines N              it printed N lines (without this, exactly as many as there are #> / #=)
//   #exit N, #stderr ...  the tool's exit status and standard error (default 0 and nothing)
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "tests/replay/replay_process.h"
#include "tests/replay/state_json.h"

namespace zorvani::replay::testing {
namespace {

// Plays each golden script through the replay binary and holds the printed states against the
// expectations written in the script's own comments. readGolden passes the whole file on as the
// script, comments included, so a line has the same number in the file, in the script and in a
// state's "line" key. That number joins the two sides: outputByLine groups the states by it, and
// expectCommand sets each group against the expectations of its command. The shape of every
// grouped state is checked too, expected or not. A second test plays the same files with pauses
// put in and compares two runs, not the expectations.
struct Check {
    std::string path;
    // JSON text as written in the golden file, a string's quotes included; expectLine passes it
    // through normalJson before comparing.
    std::string value;
};

struct LineExpectation {
    int sourceLine = 0;
    int index = 0;  // 0: the next line in turn; else 1-based, negative from the end
    // When set, the state must equal this text byte for byte, so the order of keys and the spacing
    // count.
    std::optional<std::string> whole;
    std::vector<Check> checks;
};

struct CommandExpectation {
    long line = 0;
    // Unset without a #lines comment; expectCommand then takes the number from the expectations
    // that carry no index.
    std::optional<std::size_t> count;
    std::vector<LineExpectation> lines;
};

struct Golden {
    std::string script;
    std::vector<CommandExpectation> commands;
    int exitCode = 0;
    std::string err;
};

// The end of the double-quoted text that starts at `quote`, past its closing quote.
std::size_t quotedEnd(std::string_view text, std::size_t quote) {
    for (std::size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // An escaped character cannot close the text: in "a\"b" the backslash at 2 skips the
            // quote at 3, and the quote at 5 ends it, giving 6.
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view trimmed(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    // Blank text gives an empty view, which readGolden tests for before it calls front().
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
            // A quoted value may hold spaces: in event="key 39" t=100 it runs from 6 up to 14,
            // quotes kept. Cut at the space, the rest would be read as a check of its own.
            end = quotedEnd(text, end);
        } else {
            end = text.find(' ', end);
        }
        // For the last value on the line find gives npos, which this brings back to the length.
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
        // For [-1] the bracket closes at 3, and the 2 characters from 1 give -1. std::stoi throws
        // if no number stands there; [0] means the same as no bracket.
        expectation.index = std::stoi(std::string(text.substr(1, close - 1)));
        text = text.substr(close + 1);
    }
    expectation.checks = parseChecks(text);
    return expectation;
}

Golden readGolden(const std::string& name) {
    std::ifstream file(std::string(GOLDEN_DIR) + "/" + name);
    // A fatal ASSERT is not possible in a function that returns a value, so a missing file is
    // reported here and goes on as an empty script.
    EXPECT_TRUE(file) << "cannot read " << name;
    Golden golden;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Added before any of the skips below: a blank or comment line left out of the script
        // would shift the numbers of the commands after it.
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
        // back() on an empty vector is undefined, so an expectation with no command above it fails
        // here and is passed over.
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

// The order is that of printing, which printedKeys relies on; checks of the key set sort a copy.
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

const std::vector<std::string> SpriteKeys = {"Left", "Top", "Visible"};
const std::vector<std::string> BaddieKeys = {"Left", "Top", "Visible", "Tag"};

// Every key of a state line as printed, the sprites' own included, first to last.
std::vector<std::string> printedKeys() {
    std::vector<std::string> keys;
    auto add = [&](const std::vector<std::string>& more, int times) {
        for (int i = 0; i < times; ++i) {
            keys.insert(keys.end(), more.begin(), more.end());
        }
    };
    // Comes to 18 keys of the state itself, 3 * 3 for the imgYour sprites, 30 * 4 for imgBaddie
    // and 10 * 3 for shaBaddieShot: 177 in all.
    for (const std::string& key : StateKeys) {
        keys.push_back(key);
        if (key.starts_with("imgYour")) {
            add(SpriteKeys, 1);
        } else if (key == "imgBaddie") {
            add(BaddieKeys, 30);
        } else if (key == "shaBaddieShot") {
            add(SpriteKeys, 10);
        }
    }
    return keys;
}

std::vector<std::string> sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::optional<std::vector<std::string>> keysAt(const QJsonObject& state, const std::string& path) {
    auto value = jsonValueAt(state, path);
    if (!value || !value->isObject()) {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    // QJsonObject::keys() returns the keys sorted, not as printed. Callers therefore compare with
    // sorted lists, and the order of printing needs the text search in expectStateShape.
    for (const QString& key : value->toObject().keys()) {
        keys.push_back(key.toStdString());
    }
    return keys;
}

// Every state line is one JSON object with the keys of the protocol, printed in their order.
void expectStateShape(const std::string& line) {
    std::optional<QJsonObject> parsed = stateObject(line);
    ASSERT_TRUE(parsed) << "not a JSON object: " << line.substr(0, 200);
    const QJsonObject& state = *parsed;
    EXPECT_EQ(keysAt(state, ""), sorted(StateKeys));
    for (const char* name : {"imgYourShip", "imgYourMissles", "imgYourDead"}) {
        EXPECT_EQ(keysAt(state, name), sorted(SpriteKeys)) << name;
    }
    for (int j = 0; j < 30; ++j) {
        EXPECT_EQ(keysAt(state, "imgBaddie." + std::to_string(j)), sorted(BaddieKeys)) << j;
    }
    // Together with the loop this fixes the number at exactly 30, from 0 to 29.
    EXPECT_FALSE(jsonValueAt(state, "imgBaddie.30"));
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(keysAt(state, "shaBaddieShot." + std::to_string(k)), sorted(SpriteKeys)) << k;
    }
    EXPECT_FALSE(jsonValueAt(state, "shaBaddieShot.10"));
    // A key's quoted name followed by a colon stands nowhere else in the text, not even inside a
    // string, where a quote is escaped.
    std::size_t at = 0;
    for (const std::string& key : printedKeys()) {
        // Each search starts behind the match before, so a name that recurs, such as Left, must
        // turn up again for each sprite in its place.
        at = line.find('"' + key + "\":", at);
        if (at == std::string::npos) {
            ADD_FAILURE() << "key " << key << " out of order in " << line.substr(0, 200);
            return;
        }
        ++at;
    }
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
        // States keep their printed order within a line. A line that printed nothing gets no
        // entry.
        byLine[std::stol(jsonText(*line))].push_back(state);
    }
    return byLine;
}

void expectLine(const LineExpectation& expected, const std::string& state) {
    SCOPED_TRACE("expectation at golden line " + std::to_string(expected.sourceLine));
    if (expected.whole) {
        EXPECT_EQ(state, *expected.whole);
    }
    std::optional<QJsonObject> object = stateObject(state);
    ASSERT_TRUE(object) << "not a JSON object: " << state.substr(0, 200);
    for (const Check& check : expected.checks) {
        auto value = jsonValueAt(*object, check.path);
        // A failed ASSERT leaves just this function, so expectCommand still goes on to its other
        // expectations; it also guards the dereference below.
        ASSERT_TRUE(value) << "no " << check.path;
        auto expectedValue = normalJson(check.value);
        ASSERT_TRUE(expectedValue) << "not JSON: " << check.value;
        EXPECT_EQ(jsonText(*value), *expectedValue) << check.path;
    }
}

void expectCommand(const CommandExpectation& command, const std::vector<std::string>& states) {
    SCOPED_TRACE("command at golden line " + std::to_string(command.line));
    std::size_t sequential = 0;
    for (const LineExpectation& line : command.lines) {
        sequential += line.index == 0 ? 1 : 0;
    }
    // #lines decides if given. Otherwise the expectations without an index must match the states
    // in number; if all of them carry an index, or there are none, the number is not checked.
    if (command.count) {
        EXPECT_EQ(states.size(), *command.count);
    } else if (sequential > 0) {
        EXPECT_EQ(states.size(), sequential);
    }
    std::size_t next = 0;
    for (const LineExpectation& line : command.lines) {
        // With 5 states, [2] is position 1 and [-1] is 5 - 1 = 4. next moves on for expectations
        // without an index only, so an indexed one between them does not use up a state.
        long position = line.index == 0  ? static_cast<long>(next++)
                        : line.index > 0 ? line.index - 1
                                         : static_cast<long>(states.size()) + line.index;
        // [-6] of 5 states gives -1, which the cast below would turn into a huge index.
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

// The same script with a pause after every line, where the other has a comment: a pause
// delivers nothing, changes nothing and prints nothing, so the output is the very same.
TEST_P(GoldenScript, PlaysToTheSameStatesWithAPauseAfterEveryLine) {
    const std::string script = readGolden(GetParam()).script;
    // Taken in turn, line by line; the last number does not fit in 32 bits.
    const char* pauses[] = {"pause 0", "pause 1500", "pause 1000000000000"};
    std::string paused;
    std::string commented;
    std::istringstream in(script);
    std::string line;
    for (std::size_t n = 0; std::getline(in, line); ++n) {
        paused += line + '\n' + pauses[n % std::size(pauses)] + '\n';
        // Both scripts gain one line after each, so line n becomes 2n - 1 in either, and the line
        // numbers in states and messages agree.
        commented += line + "\n#\n";
    }
    ProcessResult withPauses = runReplay(paused);
    ProcessResult without = runReplay(commented);
    ASSERT_TRUE(withPauses.finished && without.finished);
    EXPECT_EQ(withPauses.exitCode, without.exitCode);
    EXPECT_EQ(withPauses.err, without.err);
    EXPECT_FALSE(without.out.empty());
    // Compared with == so that a difference does not print both whole outputs, as EXPECT_EQ would.
    EXPECT_TRUE(withPauses.out == without.out) << "the states differ";
}

INSTANTIATE_TEST_SUITE_P(Replay, GoldenScript,
                         ::testing::Values("designed.replay", "schedule.replay", "fleet.replay",
                                           "strike.replay", "missile.replay", "wave.replay",
                                           "restart.replay"),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the dot and what follows it go: designed.replay becomes
                             // designed.
                             std::string name = info.param.substr(0, info.param.find('.'));
                             return name;
                         });

}  // namespace
}  // namespace zorvani::replay::testing
