// SPDX-License-Identifier: MIT
// Reading script lines into commands, and the reasons given for bad ones.
#include "replay/script.h"

#include <gtest/gtest.h>

#include "replay/reader.h"
#include "tests/script_file.h"

namespace zorvani::replay {
namespace {

// Feeds lines to parseLine and compares the command or the reason it gives, then does the same for
// whole texts through ScriptReader and LineReader, and for quoted and quotedPath, which show words
// in messages. The parser answers in three ways: a command, an error, or neither for a line to
// pass over. Two parameterised suites hold the long tables of good and bad lines; the other tests
// check parsed values, line numbers, byte counts and the exact cuts of long words.
struct GoodLine {
    std::string text;
    CommandKind kind;
    std::string event;
};

// GoogleTest finds this overload by the argument's type and uses it to show a failing parameter,
// with odd bytes escaped.
void PrintTo(const GoodLine& line, std::ostream* os) {
    *os << quoted(line.text);
}

class ReadsCommand : public ::testing::TestWithParam<GoodLine> {};

TEST_P(ReadsCommand, WithItsEventText) {
    ParsedLine parsed = parseLine(GetParam().text);
    // Checked before the command, so a refused line shows its reason in the failure.
    EXPECT_EQ(parsed.error, "");
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->kind, GetParam().kind);
    EXPECT_EQ(parsed.command->event, GetParam().event);
}

// Tick, key and click keep their words in the event, joined by single spaces and written as given,
// so 038 keeps its zero. The other commands leave only their first word, without the arguments.
INSTANTIATE_TEST_SUITE_P(
    Script, ReadsCommand,
    ::testing::Values(GoodLine{"tick fleet", CommandKind::Tick, "tick fleet"},
                      GoodLine{"  tick\tshot  ", CommandKind::Tick, "tick shot"},
                      GoodLine{"tick missile", CommandKind::Tick, "tick missile"},
                      GoodLine{"key 37", CommandKind::Key, "key 37"},
                      GoodLine{"key  038\t1", CommandKind::Key, "key 038 1"},
                      GoodLine{"click restart", CommandKind::Click, "click restart"},
                      GoodLine{"click quit", CommandKind::Click, "click quit"},
                      GoodLine{"advance 0", CommandKind::Advance, "advance"},
                      GoodLine{"at 1500", CommandKind::At, "at"},
                      GoodLine{"window -30 16230", CommandKind::Window, "window"},
                      GoodLine{"rnd 0 0.5", CommandKind::Rnd, "rnd"},
                      GoodLine{"level 3", CommandKind::Level, "level"},
                      GoodLine{"state", CommandKind::State, "state"},
                      GoodLine{"snapshot /tmp/a.png", CommandKind::Snapshot, "snapshot"},
                      GoodLine{"pause 2500", CommandKind::Pause, "pause"}));

TEST(Script, ReadsWhichTimerTicksAndWhichButtonIsClicked) {
    struct Case {
        std::string text;
        TimerId timer;
    };
    for (const Case& c : {Case{"tick shot", TimerId::Shot}, Case{"tick missile", TimerId::Missile},
                          Case{"tick fleet", TimerId::Fleet}}) {
        SCOPED_TRACE(c.text);
        ParsedLine parsed = parseLine(c.text);
        ASSERT_TRUE(parsed.command);
        EXPECT_EQ(parsed.command->gameEvent, Event{TimerTick{c.timer}});
    }
    ParsedLine restart = parseLine("click restart");
    ASSERT_TRUE(restart.command);
    EXPECT_EQ(restart.command->gameEvent, Event{ButtonClick{Button::Restart}});
    ParsedLine quit = parseLine("click quit");
    ASSERT_TRUE(quit.command);
    EXPECT_EQ(quit.command->gameEvent, Event{ButtonClick{Button::Quit}});
}

TEST(Script, ReadsKeyCodeAndShiftAsSigned16BitNumbers) {
    struct Case {
        std::string text;
        std::int16_t keyCode, shift;
    };
    // A number with a leading zero is decimal: 038 is 38, not a bad octal. Without a second number
    // the shift is 0. The third case holds both ends of the 16-bit range.
    for (const Case& c : {Case{"key 37", 37, 0}, Case{"key 038 1", 38, 1},
                          Case{"key -32768 32767", -32768, 32767}, Case{"key 0 -1", 0, -1}}) {
        SCOPED_TRACE(c.text);
        ParsedLine parsed = parseLine(c.text);
        ASSERT_TRUE(parsed.command);
        // The inner parentheses keep the macro from taking the comma between the two fields as one
        // between its arguments.
        EXPECT_EQ(parsed.command->gameEvent, Event{(KeyDown{c.keyCode, c.shift})});
    }
}

TEST(Script, ReadsNumbersOfTheOtherCommands) {
    ParsedLine advance = parseLine("advance 1000000000000");
    ASSERT_TRUE(advance.command);
    // 1000000000000, the largest time that advance, at and pause accept, does not fit in 32 bits.
    EXPECT_EQ(advance.command->ms, 1'000'000'000'000);

    ParsedLine at = parseLine("at 1000000000000");
    ASSERT_TRUE(at.command);
    EXPECT_EQ(at.command->ms, 1'000'000'000'000);

    ParsedLine pause = parseLine("pause 1000000000000");
    ASSERT_TRUE(pause.command);
    EXPECT_EQ(pause.command->ms, 1'000'000'000'000);

    // Window takes signs, fractions and exponents; -30.5 and 10000 are exact as singles, so plain
    // equality is enough.
    ParsedLine window = parseLine("window -30.5 1e4");
    ASSERT_TRUE(window.command);
    EXPECT_EQ(window.command->top, -30.5f);
    EXPECT_EQ(window.command->height, 10000.0f);

    ParsedLine level = parseLine("level 32767");
    ASSERT_TRUE(level.command);
    EXPECT_EQ(level.command->level, 32767);

    ParsedLine snapshot = parseLine("snapshot out/a.png");
    ASSERT_TRUE(snapshot.command);
    EXPECT_EQ(snapshot.command->path, "out/a.png");
}

TEST(Script, ReadsRandomNumbersAsSinglesBelowOne) {
    ParsedLine parsed = parseLine("rnd 0 0.5 .25 0.99999994 1e-40 0.1");
    ASSERT_TRUE(parsed.command);
    // 0.99999994 is the largest single below one, and 1e-40 lies under the smallest normal one, so
    // a reader that flushed it to zero would fail. 0.1 has to become the nearest single, the same
    // as the literal's.
    EXPECT_EQ(parsed.command->values,
              (std::vector<float>{0.0f, 0.5f, 0.25f, 0.99999994f, 1e-40f, 0.1f}));
}

TEST(Script, SkipsBlankAndCommentLines) {
    for (std::string text : {"", "   ", "\t", "#", "# tick fleet", "   #tick fleet", "#bogus"}) {
        SCOPED_TRACE(text);
        ParsedLine parsed = parseLine(text);
        // Neither a command nor an error: the line is passed over. Blanks may stand before the #.
        EXPECT_FALSE(parsed.command);
        EXPECT_EQ(parsed.error, "");
    }
}

TEST(Script, WritesEveryCommandAsTheLineThatReadsBackToIt) {
    // Each text is already in the form lineText writes, so comparing texts checks both directions.
    // 1012.50006 is the single next to 1012.5 and needs all its digits, while 0.1 must not grow to
    // 0.100000001.
    const std::string texts[] = {
        "tick fleet",
        "tick shot",
        "tick missile",
        "key 37 0",
        "key -32768 7",
        "click restart",
        "click quit",
        "advance 250",
        "at 1000000000000",
        "window -345 16200",
        "window 1012.50006 0.1",
        "rnd 0 0.99999994 1e-40",
        "level 32767",
        "state",
        "snapshot out/a.png",
        "pause 0",
        "pause 1000000000000",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        ParsedLine parsed = parseLine(text);
        ASSERT_TRUE(parsed.command);
        EXPECT_EQ(lineText(*parsed.command), text);
    }
    // A short or padded line comes back in full form: the leading zero goes and the left-out shift
    // is written as 0.
    ParsedLine key = parseLine("key 038");
    ASSERT_TRUE(key.command);
    EXPECT_EQ(lineText(*key.command), "key 38 0");
}

TEST(Script, ReaderGivesTheCommandsWithTheirLineNumbersAndStopsAtABadLine) {
    ScriptFile in("# a recording\n\nat 100\ntick shot\n  \nkey 39 0\nbogus\nstate\n");
    ScriptReader reader(in.fd());
    std::vector<std::pair<long, CommandKind>> read;
    // next gives nothing at a bad line as well as at the end; error tells the two apart.
    while (std::optional<Command> command = reader.next()) {
        read.emplace_back(reader.lineNumber(), command->kind);
    }
    EXPECT_EQ(read, (std::vector<std::pair<long, CommandKind>>{
                        {3, CommandKind::At}, {4, CommandKind::Tick}, {6, CommandKind::Key}}));
    EXPECT_EQ(reader.lineNumber(), 7);
    EXPECT_EQ(reader.error(), "unknown command \"bogus\"");
    EXPECT_FALSE(reader.next());
}

TEST(LineReader, EndsLinesAtANewlineOrACarriageReturnAndNewlineWithinTheLimit) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        bool tooLong;
    };
    const std::string most(MaxLineBytes, 'x');
    // Kept in its own string: in one literal, the \x escape would take a following a or b as
    // further hex digits.
    const std::string mark = "\xef\xbb\xbf";
    // A carriage return ends a line only right before a newline. The mark is dropped at the start
    // of the file and kept as text further down. Neither it nor the line end counts towards the
    // limit, so 4096 characters pass and one more stops the reader, with or without a newline
    // after it.
    const Case cases[] = {
        {"a\nb\r\n\r\nc", {"a", "b", "", "c"}, false},
        {"a\r\rb\n", {"a\r\rb"}, false},
        {mark + "a\r\n" + mark + "b\n", {"a", mark + "b"}, false},
        {most + "\n" + most + "\r\n" + most, {most, most, most}, false},
        {mark + most + "\r\n", {most}, false},
        {"a\n" + most + "y\nb\n", {"a"}, true},
        {"a\n" + most + "yy", {"a"}, true},
        {std::string(1 << 20, '\0'), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(quoted(c.text));
        ScriptFile file(c.text);
        LineReader reader(file.fd());
        std::vector<std::string> lines;
        while (std::optional<std::string_view> line = reader.next()) {
            lines.emplace_back(*line);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.tooLong(), c.tooLong);
        // The line that is too long is not given but is counted.
        EXPECT_EQ(reader.lineNumber(), static_cast<long>(c.lines.size() + (c.tooLong ? 1 : 0)));
    }
}

// What a kept recording is cut at: the bytes up to each line's end, line ends and a byte-order
// mark included, and whether the last line had its newline.
TEST(LineReader, CountsTheBytesUpToTheEndOfEachLineAndSaysWhetherItEnded) {
    const std::string mark = "\xef\xbb\xbf";
    ScriptFile file(mark + "a\r\nbc\n\nd");
    LineReader reader(file.fd());
    std::vector<std::pair<std::size_t, bool>> taken;
    while (reader.next()) {
        taken.emplace_back(reader.bytesTaken(), reader.lineEnded());
    }
    EXPECT_EQ(taken, (std::vector<std::pair<std::size_t, bool>>{
                         {6, true}, {9, true}, {10, true}, {11, false}}));
}

// reason is the whole text expected; parseLine is given no line number, so none stands in it.
struct BadLine {
    std::string text;
    std::string reason;
};

// The table has lines with a NUL or a carriage return, which show up as escapes here.
void PrintTo(const BadLine& line, std::ostream* os) {
    *os << quoted(line.text);
}

class RejectsLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RejectsLine, SayingWhy) {
    ParsedLine parsed = parseLine(GetParam().text);
    EXPECT_FALSE(parsed.command);
    EXPECT_EQ(parsed.error, GetParam().reason);
}

// Spaces and tabs part words, but a carriage return or a NUL stays in its word; the texts with a
// NUL are built with a length, since a plain literal would end there. 0.99999999 is below one as
// written but rounds to the single 1, and 1e-50 is too small for any single but 0, so both are
// refused. nan is no number, while inf is one out of range.
INSTANTIATE_TEST_SUITE_P(
    Script, RejectsLine,
    ::testing::Values(
        BadLine{"foo", "unknown command \"foo\""},
        BadLine{"Tick fleet", "unknown command \"Tick\""},
        BadLine{"tick", "wrong number of words for \"tick\""},
        BadLine{"tick fleet now", "wrong number of words for \"tick\""},
        BadLine{"tick ship", "unknown timer \"ship\""},
        BadLine{"tick fleet\r", "unknown timer \"fleet\\x0d\""},
        BadLine{std::string("tick\0fleet", 10), "unknown command \"tick\\x00fleet\""},
        BadLine{"click", "wrong number of words for \"click\""},
        BadLine{"click pause", "unknown button \"pause\""},
        BadLine{"key", "wrong number of words for \"key\""},
        BadLine{"key 37 0 1", "wrong number of words for \"key\""},
        BadLine{"key 32768", "out of range: \"32768\""},
        BadLine{"key -32769", "out of range: \"-32769\""},
        BadLine{"key 37 65536", "out of range: \"65536\""},
        BadLine{"key 99999999999999999999", "out of range: \"99999999999999999999\""},
        BadLine{"key x", "not a number: \"x\""}, BadLine{"key 37x", "not a number: \"37x\""},
        BadLine{"key 0x25", "not a number: \"0x25\""}, BadLine{"key +37", "not a number: \"+37\""},
        BadLine{"key 37.0", "not a number: \"37.0\""}, BadLine{"key 37 s", "not a number: \"s\""},
        BadLine{"advance", "wrong number of words for \"advance\""},
        BadLine{"advance -1", "out of range: \"-1\""},
        BadLine{"advance 1.5", "not a number: \"1.5\""},
        BadLine{"advance 1000000000001", "out of range: \"1000000000001\""},
        BadLine{"at", "wrong number of words for \"at\""},
        BadLine{"at 5 6", "wrong number of words for \"at\""},
        BadLine{"at -1", "out of range: \"-1\""}, BadLine{"at 2.5", "not a number: \"2.5\""},
        BadLine{"at 1000000000001", "out of range: \"1000000000001\""},
        BadLine{"pause", "wrong number of words for \"pause\""},
        BadLine{"pause 5 6", "wrong number of words for \"pause\""},
        BadLine{"pause -1", "out of range: \"-1\""}, BadLine{"pause 0.5", "not a number: \"0.5\""},
        BadLine{"pause 1000000000001", "out of range: \"1000000000001\""},
        BadLine{"window 0", "wrong number of words for \"window\""},
        BadLine{"window nan 0", "not a number: \"nan\""},
        BadLine{"window 0 inf", "out of range: \"inf\""},
        BadLine{"window 1e39 0", "out of range: \"1e39\""},
        BadLine{"window 0 16200px", "not a number: \"16200px\""},
        BadLine{"rnd", "wrong number of words for \"rnd\""},
        BadLine{"rnd 1", "not in [0, 1): \"1\""},
        BadLine{"rnd 0.99999999", "not in [0, 1): \"0.99999999\""},
        BadLine{"rnd -0.5", "not in [0, 1): \"-0.5\""},
        BadLine{"rnd 0.5 nan", "not a number: \"nan\""},
        BadLine{"rnd -inf", "out of range: \"-inf\""},
        BadLine{"rnd 0.5 abc", "not a number: \"abc\""},
        BadLine{"rnd 1e-50", "out of range: \"1e-50\""},
        BadLine{"rnd 0,5", "not a number: \"0,5\""},
        BadLine{"level", "wrong number of words for \"level\""},
        BadLine{"level -1", "out of range: \"-1\""},
        BadLine{"level 32768", "out of range: \"32768\""},
        BadLine{"state now", "wrong number of words for \"state\""},
        BadLine{"snapshot", "wrong number of words for \"snapshot\""},
        BadLine{"snapshot a b", "wrong number of words for \"snapshot\""},
        BadLine{std::string("snapshot a\0b.png", 16),
                "the path holds a NUL byte: \"a\\x00b.png\""}));

TEST(Quoted, ShowsPrintableUtf8AndEscapesEveryOtherByte) {
    struct Case {
        std::string word;
        std::string shown;
    };
    // The limit counts characters before escaping: 59 x and an accented letter are 60 and stay
    // whole, though they take 61 bytes, while 59 x and two stray bytes are 61 and are cut. In the
    // long word the last thirty are 23 x and the 7 characters from the escape on. Literals are
    // split where a following b or c would join the \x escape.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80",
         "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80\""},
        {"\x7f\x1b", "\"\\x7f\\x1b\""},
        {"\xc2\x85", "\"\\xc2\\x85\""},                    // U+0085, a control character
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                    // an overlong '/'
        {"\xe0\x80\xaf", "\"\\xe0\\x80\\xaf\""},           // the same in three bytes
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},           // a surrogate
        {"\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},  // past U+10FFFF
        {"\xe2\x82", "\"\\xe2\\x82\""},                    // cut short
        {"a\xff", "\"a\\xff\""},
        {std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
        // Characters that would not show as themselves: format characters (U+202E turns the
        // rest of a terminal's line around, U+200B shows nothing), spaces but the plain one, a
        // line separator, a private character, one not assigned.
        {"a\xe2\x80\xae"
         "b",
         "\"a\\xe2\\x80\\xaeb\""},
        {"\xe2\x80\x8b", "\"\\xe2\\x80\\x8b\""},
        {"a b\xc2\xa0"
         "c",
         "\"a b\\xc2\\xa0c\""},
        {"\xe2\x80\xa8", "\"\\xe2\\x80\\xa8\""},
        {"\xee\x80\x80", "\"\\xee\\x80\\x80\""},
        {"\xf3\xb0\x80\x80", "\"\\xf3\\xb0\\x80\\x80\""},
        // Past sixty characters, whatever their bytes, the first thirty and the last thirty.
        {std::string(61, 'x'),
         "\"" + std::string(30, 'x') + "\"\u2026\"" + std::string(30, 'x') + "\""},
        {"start" + std::string(100'000, 'x') + "\x1b[2Jend",
         "\"start" + std::string(25, 'x') + "\"\u2026\"" + std::string(23, 'x') + "\\x1b[2Jend\""},
        {std::string(59, 'x') + "\xff\xff",
         "\"" + std::string(30, 'x') + "\"\u2026\"" + std::string(28, 'x') + "\\xff\\xff\""},
        {std::string(59, 'x') + "\xc3\xa9", "\"" + std::string(59, 'x') + "\xc3\xa9\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(replay::quoted(c.word), c.shown);
    }
}

TEST(QuotedPath, CutsTheFolderOfALongPathAndNeverTheNameOfItsFile) {
    const std::string name = "/game-20261222-114232.123-4567-10.zorvani";
    const std::string folder = "/home/" + std::string(60, 'f');
    struct Case {
        std::string path;
        std::string shown;
    };
    // The file's part, slash included, has 41 characters, so the first 19 of the folder are kept
    // to make 60 beside the ellipsis. When the name alone is longer than that, the folder shrinks
    // to its first slash and the name still appears whole. The cut falls inside one pair of
    // quotes, unlike that of quoted, which closes and reopens them.
    const Case cases[] = {
        {"/home/p" + name, "\"/home/p" + name + "\""},
        {folder + name, "\"" + folder.substr(0, 60 - name.size()) + "\u2026" + name + "\""},
        {folder + "/\x1b" + std::string(70, 'n'), "\"/\u2026/\\x1b" + std::string(70, 'n') + "\""},
        // With no folder to cut, a name keeps its start and its end, as every quoted word does.
        {std::string(70, 'n'),
         "\"" + std::string(30, 'n') + "\"\u2026\"" + std::string(30, 'n') + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(replay::quotedPath(c.path), c.shown);
    }
}

}  // namespace
}  // namespace zorvani::replay
