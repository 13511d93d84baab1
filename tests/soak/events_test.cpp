// SPDX-License-Identifier: MIT
// The soak's random script: valid commands only, every kind of event, reproducible.
#include "tools/soak/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the random script that soak::EventMaker produces one line at a time. wordsOf splits a
// line and isValidCommand judges its words, which covers the form of a long stretch of script.
// firstWaveClearing then cuts one wave-clearing passage out of the stream, and its test follows
// the ship's possible positions through the key lines to prove where the launches happen. The last
// test compares makers with equal and different seeds.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// from_chars skips no blanks and takes no plus sign, and the end check refuses leftovers, so "", "
// 5", "+5" and "5x" all fail. A number too large for long fails through ec.
bool isWholeIn(const std::string& text, long low, long high) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// The range is half-open: "0" passes and "1" does not. A parsed "nan" fails both comparisons.
bool isRandomNumber(const std::string& text) {
    float value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value < 1;
}

// Whether the line is a command the replay tool accepts, with its arguments in range.
bool isValidCommand(const std::vector<std::string>& w) {
    if (w.empty()) {
        return false;
    }
    const std::string& name = w[0];
    if (name == "key") {
        return (w.size() == 2 || w.size() == 3) && isWholeIn(w[1], -32768, 32767) &&
               (w.size() == 2 || isWholeIn(w[2], -32768, 32767));
    }
    if (name == "tick") {
        return w.size() == 2 && (w[1] == "fleet" || w[1] == "shot" || w[1] == "missile");
    }
    if (name == "advance") {
        return w.size() == 2 && isWholeIn(w[1], 0, 10000);
    }
    if (name == "level") {
        return w.size() == 2 && isWholeIn(w[1], 0, 32767);
    }
    if (name == "rnd") {
        // Starts false for a bare "rnd", which needs at least one number.
        bool all = w.size() >= 2;
        for (std::size_t i = 1; i < w.size(); ++i) {
            all = all && isRandomNumber(w[i]);
        }
        return all;
    }
    if (name == "click") {
        return w.size() == 2 && w[1] == "restart";
    }
    return name == "state" && w.size() == 1;
}

TEST(SoakEvents, AreValidCommandsOfEveryKind) {
    soak::EventMaker maker(7);
    std::map<std::string, int> kinds;
    std::set<std::string> keyCodes;
    std::set<std::string> levels;
    for (int i = 0; i < 20000; ++i) {
        std::string line = maker.next();
        std::vector<std::string> w = wordsOf(line);
        ASSERT_TRUE(isValidCommand(w)) << line;
        // Ticks are counted by the whole line, so that the three timers are separate kinds; other
        // commands count by name whatever their arguments.
        ++kinds[w[0] == "tick" ? line : w[0]];
        if (w[0] == "key") {
            keyCodes.insert(w[1]);
        }
        if (w[0] == "level") {
            levels.insert(w[1]);
        }
    }
    for (const char* kind : {"key", "tick fleet", "tick shot", "tick missile", "advance", "click",
                             "level", "rnd", "state"}) {
        SCOPED_TRACE(kind);
        EXPECT_GT(kinds[kind], 0);
    }
    for (const char* code : {"37", "38", "39", "40"}) {
        EXPECT_TRUE(keyCodes.count(code)) << code;
    }
    // The four arrows were found above, so a fifth code must be another key.
    EXPECT_GT(keyCodes.size(), 4u) << "codes other than the arrows";
    for (const char* level : {"0", "15", "327", "328", "32767"}) {
        EXPECT_TRUE(levels.count(level)) << level;
    }
}

// The first wave clearing in the script, from its wait to the fleet tick that ends its first wave.
std::vector<std::string> firstWaveClearing(soak::EventMaker& maker) {
    std::vector<std::string> lines;
    // The limit turns a script without such a passage into an empty result, which the caller's
    // size check reports, rather than an endless search.
    for (int i = 0; i < 1000000 && lines.empty(); ++i) {
        // The second next() runs only after a match and takes the following line, so on success
        // the maker stands right behind the pair and the loop below carries on from there.
        if (maker.next() == "level 32767" && maker.next() == "advance 10000") {
            lines = {"level 32767", "advance 10000"};
        }
    }
    while (!lines.empty() && lines.back() != "tick fleet") {
        lines.push_back(maker.next());
    }
    return lines;
}

TEST(SoakEvents, ClearingAWaveShootsEveryInvaderFromBelow) {
    soak::EventMaker maker(5);
    std::vector<std::string> lines = firstWaveClearing(maker);
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[2], "click restart");
    EXPECT_EQ(lines[3], "tick missile");
    // The ship starts anywhere; steps past a bound change nothing.
    int low = 0;
    // low and high enclose the ship's position, counted in steps from the left bound. Both are
    // clamped, so steps one way close the gap: after one key 37 the range is 0 to 24, after 25 it
    // is 0 to 0 and the place is known.
    int high = 25;
    std::map<int, int> launches;  // by ship position, once it is known
    int ticksSinceLaunch = 0;
    for (const std::string& line : lines) {
        if (line == "key 37") {
            low = std::max(low - 1, 0);
            high = std::max(high - 1, 0);
        } else if (line == "key 39") {
            low = std::min(low + 1, 25);
            high = std::min(high + 1, 25);
        } else if (line == "key 38") {
            ASSERT_EQ(low, high) << "a launch from an unknown place";
            ASSERT_TRUE(launches.empty() || ticksSinceLaunch >= 38) << "a launch in flight";
            ++launches[low];
            ticksSinceLaunch = 0;
        } else if (line == "tick missile") {
            ++ticksSinceLaunch;
        } else {
            EXPECT_TRUE(line == "advance 10000" || line == "click restart" ||
                        line == "tick fleet" || line.rfind("level ", 0) == 0)
                << line;
        }
    }
    EXPECT_GE(ticksSinceLaunch, 38);
    // Three launches under each column, from a place within half an invader's width of it.
    ASSERT_EQ(launches.size(), 10u);
    int column = 0;
    // The map runs in ascending position, so the nth launch place belongs to the nth column.
    for (auto [position, count] : launches) {
        SCOPED_TRACE(column);
        EXPECT_EQ(count, 3);
        // Both offsets count from Left 720, with ship steps of 375 and columns 600 apart. For
        // column 1, position 2 gives 750 - 600 = 150 and passes; position 1 would be 225 off.
        EXPECT_LE(std::abs(375 * position - 600 * column), 187.5);
        ++column;
    }
}

TEST(SoakEvents, TheSameSeedGivesTheSameScript) {
    soak::EventMaker first(11);
    soak::EventMaker again(11);
    soak::EventMaker other(12);
    int differences = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string line = first.next();
        ASSERT_EQ(line, again.next());
        // Different seeds may agree on single lines, so the differences are counted over the whole
        // run and one is enough.
        differences += line != other.next();
    }
    EXPECT_GT(differences, 0);
}

}  // namespace
