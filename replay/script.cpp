// SPDX-License-Identifier: MIT
#include "replay/script.h"

#include <QChar>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zorvani::replay {
namespace {

// Turns a script line into a Command, turns commands and events back into lines, and makes words
// from a script fit to show in messages. parseLine splits the line at blanks, finds the first word
// in a table and hands all the words to that command's parser. The parser checks their count,
// reads the values and gives back either a command or the reason why the line is bad. The number
// readers report by text as well, empty on success. Script words go into these reasons through
// quoted, which escapes what would not show as itself.
constexpr std::string_view Ellipsis = "\u2026";

// Other white space does not part words: a stray carriage return inside a line stays in its word
// and shows escaped in the error.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xc0) == 0x80;
}

// The code point of a well-formed UTF-8 sequence of `length` bytes.
char32_t codePoint(std::string_view text, std::size_t length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Indexed by length, these masks strip the length mark from the first byte; entry 0 only fills
    // the place. For e2 80 a6 the first byte gives 2, then 0x80, then 0x2026.
    constexpr unsigned char leadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t code = byte(0) & leadBits[length];
    for (std::size_t i = 1; i < length; ++i) {
        code = (code << 6) | (byte(i) & 0x3f);
    }
    return code;
}

// Whether a character shows as itself on a terminal: not a control or format character (U+202E
// would turn the rest of the line around), no space but the plain one (a no-break space looks
// like it), not unassigned, private or a surrogate.
bool showsAsItself(char32_t code) {
    // Must come before the switch, as the plain space is itself a Separator_Space.
    if (code == U' ') {
        return true;
    }
    switch (QChar::category(code)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return false;
        default:
            return true;
    }
}

// The length of the printable UTF-8 character that `text` starts with; 0 for a character that
// does not show as itself, a byte that starts no character, or a sequence that is cut short,
// overlong or a surrogate.
std::size_t printableCharacterLength(std::string_view text) {
    // The text must not be empty, as its first byte is read at once. The cast matters where char
    // is signed: bytes from 0x80 up would compare as negative.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    }
    std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    // Bytes 0x80 to 0xbf only continue a character, 0xc0 and 0xc1 could only start overlong forms,
    // and those above 0xf4 lie past U+10FFFF. The size is checked here, before the later bytes are
    // read.
    if (lead < 0xc2 || lead > 0xf4 || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    const unsigned char second = byte(1);
    // After these four lead bytes the second byte has a narrower range: too low after e0 or f0 is
    // overlong, too high after ed is a surrogate (ed a0 80 would be U+D800), and too high after f4
    // passes U+10FFFF.
    const bool malformed = (lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) ||
                           (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f);
    return !malformed && showsAsItself(codePoint(text, length)) ? length : 0;
}

// The words are views into the line and live no longer than its bytes, so the parsers copy what a
// command keeps. Runs of blanks give no empty words: "  key  37 " gives "key" and "37".
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Puts one space between words however they were spaced, so "tick   shot" is named "tick shot",
// the same as a tick that an advance delivers.
std::string join(const std::vector<std::string_view>& words) {
    std::string text;
    for (std::string_view word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += word;
    }
    return text;
}

// Reads a decimal whole number within [low, high] into `value`, or says what is wrong with it.
std::string readInteger(std::string_view word, std::int64_t low, std::int64_t high,
                        std::int64_t& value) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // The whole word must be the number: "5x" stops early and "+5" does not start, as from_chars
    // takes no plus sign. Digits too many for 64 bits but followed by a letter are also called not
    // a number.
    if (ec == std::errc::invalid_argument || ptr != end) {
        return "not a number: " + quoted(word);
    }
    if (ec == std::errc::result_out_of_range || value < low || value > high) {
        return "out of range: " + quoted(word);
    }
    return {};
}

std::string readInt16(std::string_view word, std::int64_t low, std::int16_t& value) {
    std::int64_t wide = 0;
    std::string error = readInteger(word, low, std::numeric_limits<std::int16_t>::max(), wide);
    // Written on failure too, and then perhaps wrapped: 40000 would give -25536. Callers must look
    // at the error before they use the value.
    value = static_cast<std::int16_t>(wide);
    return error;
}

// Reads a finite single-precision number, rounded from the decimal text.
std::string readFloat(std::string_view word, float& value) {
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    // from_chars also reads "nan" and "inf" as words. The first is refused here, the second below
    // as out of range, together with numbers too large for a single such as 1e99.
    if (ec == std::errc::invalid_argument || ptr != end || std::isnan(value)) {
        return "not a number: " + quoted(word);
    }
    if (ec == std::errc::result_out_of_range || std::isinf(value)) {
        return "out of range: " + quoted(word);
    }
    return {};
}

// The shortest text that reads back to the same single.
std::string floatText(float value) {
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating NUL, so the end comes from the pointer it returns.
    return std::string(text, result.ptr);
}

ParsedLine bad(std::string error) {
    return ParsedLine{std::nullopt, std::move(error)};
}

ParsedLine good(Command command) {
    return ParsedLine{std::move(command), {}};
}

std::string wrongCount(std::string_view name) {
    return "wrong number of words for " + quoted(name);
}

// The word after "click" in a script.
struct ButtonName {
    Button button;
    std::string_view name;
};
constexpr ButtonName Buttons[] = {{Button::Restart, "restart"}, {Button::Quit, "quit"}};

std::string_view buttonName(Button button) {
    // The result is used without a test for the end, so each Button needs its row in Buttons.
    return std::ranges::find(Buttons, button, &ButtonName::button)->name;
}

ParsedLine parseTick(const std::vector<std::string_view>& words) {
    // The count includes the command word itself, here and in the other parsers.
    if (words.size() != 2) {
        return bad(wrongCount(words[0]));
    }
    // Looked up in the shared table of timers, so the words accepted here are the ones lineText
    // writes.
    auto row = std::ranges::find(Timers, words[1], &TimerRow::scriptName);
    if (row == Timers.end()) {
        return bad("unknown timer " + quoted(words[1]));
    }
    Command command;
    command.kind = CommandKind::Tick;
    command.gameEvent = TimerTick{row->id};
    command.event = join(words);
    return good(std::move(command));
}

ParsedLine parseClick(const std::vector<std::string_view>& words) {
    if (words.size() != 2) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::Click;
    auto button = std::ranges::find(Buttons, words[1], &ButtonName::name);
    if (button == std::end(Buttons)) {
        return bad("unknown button " + quoted(words[1]));
    }
    command.gameEvent = ButtonClick{button->button};
    command.event = join(words);
    return good(std::move(command));
}

ParsedLine parseKey(const std::vector<std::string_view>& words) {
    if (words.size() != 2 && words.size() != 3) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::Key;
    constexpr std::int64_t low = std::numeric_limits<std::int16_t>::min();
    KeyDown key;
    std::string error = readInt16(words[1], low, key.KeyCode);
    // Without a third word Shift keeps the value KeyDown starts with. When the first number is bad
    // the second is not read, so the error names the first.
    if (error.empty() && words.size() == 3) {
        error = readInt16(words[2], low, key.Shift);
    }
    if (!error.empty()) {
        return bad(std::move(error));
    }
    command.gameEvent = key;
    command.event = join(words);
    return good(std::move(command));
}

// advance MS, at MS and pause MS: a time to pass, a time on the clock, or the wall time that the
// player paused the game for.
ParsedLine parseClock(const std::vector<std::string_view>& words) {
    if (words.size() != 2) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    // parseLine sends only these three names here, so what is neither "at" nor "pause" is
    // "advance"; a fourth name sent here would be taken for an advance.
    command.kind = words[0] == "at"      ? CommandKind::At
                   : words[0] == "pause" ? CommandKind::Pause
                                         : CommandKind::Advance;
    command.event = std::string(words[0]);
    // Negative times are refused. The upper bound also keeps the sums and differences with the
    // clock in Replay::run small.
    std::string error = readInteger(words[1], 0, MaxClockMs, command.ms);
    if (!error.empty()) {
        return bad(std::move(error));
    }
    return good(std::move(command));
}

ParsedLine parseWindow(const std::vector<std::string_view>& words) {
    if (words.size() != 3) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::Window;
    // The command word alone, without the numbers; only tick, key and click carry their arguments
    // in the event.
    command.event = "window";
    std::string error = readFloat(words[1], command.top);
    if (error.empty()) {
        error = readFloat(words[2], command.height);
    }
    if (!error.empty()) {
        return bad(std::move(error));
    }
    return good(std::move(command));
}

ParsedLine parseRnd(const std::vector<std::string_view>& words) {
    if (words.size() < 2) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::Rnd;
    command.event = "rnd";
    for (std::size_t i = 1; i < words.size(); ++i) {
        float u = 0;
        std::string error = readFloat(words[i], u);
        // Tested after rounding to a single: "0.99999999" lies below 1 as text but rounds to 1 and
        // is refused.
        if (error.empty() && !(u >= 0 && u < 1)) {
            error = "not in [0, 1): " + quoted(words[i]);
        }
        if (!error.empty()) {
            // One bad number refuses the whole line; those read before it go with the unfinished
            // command.
            return bad(std::move(error));
        }
        command.values.push_back(u);
    }
    return good(std::move(command));
}

ParsedLine parseLevel(const std::vector<std::string_view>& words) {
    if (words.size() != 2) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::Level;
    command.event = "level";
    // Levels run from 0 to 32767; a negative one is out of range.
    std::string error = readInt16(words[1], 0, command.level);
    if (!error.empty()) {
        return bad(std::move(error));
    }
    return good(std::move(command));
}

ParsedLine parseState(const std::vector<std::string_view>& words) {
    if (words.size() != 1) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::State;
    command.event = "state";
    return good(std::move(command));
}

ParsedLine parseSnapshot(const std::vector<std::string_view>& words) {
    // Words are split at blanks and there is no quoting, so a path with a space in it ends here as
    // a wrong count.
    if (words.size() != 2) {
        return bad(wrongCount(words[0]));
    }
    Command command;
    command.kind = CommandKind::Snapshot;
    command.event = "snapshot";
    // A C string ends at its first NUL, so such a path could name another file than the one
    // written in the script.
    if (words[1].find('\0') != std::string_view::npos) {
        return bad("the path holds a NUL byte: " + quoted(words[1]));
    }
    command.path = std::string(words[1]);
    return good(std::move(command));
}

}  // namespace

std::string escaped(std::string_view word, std::size_t most) {
    constexpr char hex[] = "0123456789abcdef";
    std::string text;
    std::size_t i = 0;
    // The limit counts characters as shown, an escaped byte as one although it takes four places.
    // With most 2, an "a", a tab and a "b" give a\x09 and the ellipsis.
    for (std::size_t shown = 0; i < word.size() && shown < most; ++shown) {
        std::size_t length = printableCharacterLength(word.substr(i));
        if (length > 0) {
            text += word.substr(i, length);
            i += length;
        } else {
            // Only one byte is passed over, so reading picks up again right after a broken
            // sequence: c3 followed by "A" shows as \xc3A.
            auto byte = static_cast<unsigned char>(word[i++]);
            text += "\\x";
            text += hex[byte >> 4];
            text += hex[byte & 0xf];
        }
    }
    return i < word.size() ? text + std::string(Ellipsis) : text;
}

std::string quoted(std::string_view word, std::size_t most) {
    // Each character as it shows: a printable one's bytes, or one byte escaped.
    struct Shown {
        std::size_t start;
        std::size_t length;  // 0 for a byte escaped
    };
    // Listed first, so that the cut below falls between characters and never inside a UTF-8
    // sequence or an escape.
    std::vector<Shown> shown;
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t length = printableCharacterLength(word.substr(i));
        shown.push_back({i, length});
        // An escaped byte has length 0 but must still move the loop on by one.
        i += std::max<std::size_t>(length, 1);
    }
    constexpr char hex[] = "0123456789abcdef";
    auto show = [&](std::size_t from, std::size_t to) {
        std::string text = "\"";
        for (std::size_t i = from; i < to; ++i) {
            if (shown[i].length > 0) {
                text += word.substr(shown[i].start, shown[i].length);
            } else {
                const auto byte = static_cast<unsigned char>(word[shown[i].start]);
                text += "\\x";
                text += hex[byte >> 4];
                text += hex[byte & 0xf];
            }
        }
        return text + '"';
    };
    if (shown.size() <= most) {
        return show(0, shown.size());
    }
    // A long name differs from another at its end as often as at its start.
    const std::size_t head = most / 2;
    return show(0, head) + "\u2026" + show(shown.size() - (most - head), shown.size());
}

std::string quotedPath(std::string_view path, std::size_t most) {
    const std::size_t slash = path.rfind('/');
    // A trial run of escaped tells by its ellipsis whether the path is too long; one that fits, or
    // that has no folder, is left to quoted.
    if (slash == std::string_view::npos || !escaped(path, most).ends_with(Ellipsis)) {
        return quoted(path, most);
    }
    // The folder gives way to the file's own name, which is shown whole.
    const std::string_view name = path.substr(slash);
    // The name here includes its slash. With most 20, /home/user/music/song.png has a name of 9,
    // which leaves 11 for the folder: "/home/user/…/song.png". The size is in bytes, so a name
    // outside ASCII leaves the folder less, and a long name still leaves it 1.
    const std::size_t folderMost = most > name.size() ? most - name.size() : 1;
    return '"' + escaped(path.substr(0, slash), folderMost) + escaped(name) + '"';
}

ParsedLine parseLine(std::string_view line) {
    std::vector<std::string_view> words = splitWords(line);
    // Such a line gives neither a command nor an error, and ScriptReader::next goes on to the next
    // one. The mark counts only at the start of the first word: "state # note" is a wrong count of
    // words.
    if (words.empty() || words[0].front() == '#') {
        return {};
    }
    using Parser = ParsedLine (*)(const std::vector<std::string_view>&);
    struct Entry {
        std::string_view name;
        Parser parse;
    };
    static constexpr Entry commands[] = {
        {"tick", parseTick},         {"key", parseKey},     {"click", parseClick},
        {"advance", parseClock},     {"at", parseClock},    {"window", parseWindow},
        {"rnd", parseRnd},           {"level", parseLevel}, {"state", parseState},
        {"snapshot", parseSnapshot}, {"pause", parseClock},
    };
    for (const Entry& entry : commands) {
        // The match is exact, so "Tick" is an unknown command.
        if (words[0] == entry.name) {
            return entry.parse(words);
        }
    }
    return bad("unknown command " + quoted(words[0]));
}

// The way back from parseLine: the text reads as the same command, though spacing and the way
// numbers were written may differ. Floats keep their exact value, as floatText writes enough
// digits for it.
std::string lineText(const Command& command) {
    switch (command.kind) {
        case CommandKind::Tick:
        case CommandKind::Key:
        case CommandKind::Click:
            return lineText(command.gameEvent);
        case CommandKind::At:
            return "at " + std::to_string(command.ms);
        case CommandKind::Advance:
            return "advance " + std::to_string(command.ms);
        case CommandKind::Window:
            return "window " + floatText(command.top) + ' ' + floatText(command.height);
        case CommandKind::Rnd:
            // The one kind that leaves the switch; its list of numbers is written below it.
            break;
        case CommandKind::Level:
            return "level " + std::to_string(command.level);
        case CommandKind::State:
            return "state";
        case CommandKind::Snapshot:
            return "snapshot " + command.path;
        case CommandKind::Pause:
            return "pause " + std::to_string(command.ms);
    }
    std::string text = "rnd";
    for (float u : command.values) {
        text += ' ' + floatText(u);
    }
    return text;
}

std::string lineText(const Event& event) {
    // One overload for each kind of event: std::visit does not compile while a kind has none that
    // takes it, so a new one cannot be forgotten here.
    struct Text {
        std::string operator()(const TimerTick& tick) const {
            return "tick " + std::string(timerRow(tick.timer).scriptName);
        }
        std::string operator()(const KeyDown& key) const {
            // Shift is written every time, although a script may leave it out.
            return "key " + std::to_string(key.KeyCode) + ' ' + std::to_string(key.Shift);
        }
        std::string operator()(const ButtonClick& click) const {
            return "click " + std::string(buttonName(click.button));
        }
    };
    return std::visit(Text{}, event);
}

}  // namespace zorvani::replay
