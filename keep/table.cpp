// SPDX-License-Identifier: MIT
#include "keep/table.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace zorvani {
namespace {

// Turns the best games into text and back, and gives runs their names. tableText writes the
// header, the games in the order given and the end line; readTable goes through the lines, passes
// over a bad one with the first reason noted, then sorts and trims what it found. readGame accepts
// a run's name only through isRunName, which checks the length and digits before runDate and
// runTime read their fixed positions.
constexpr std::string_view HeaderStart = "zorvani best games ";
constexpr int TableVersion = 1;
constexpr std::string_view TableEnd = "end";
const QString RunTimeFormat = QStringLiteral("yyyyMMdd-HHmmss.zzz");

// from_chars stops at the first character that does not fit, so the test of `ptr` is what refuses
// "12x"; a number too large fails through `ec`. `value` may be overwritten even when the result is
// false, as by "0" with `least` 1.
template <typename Number>
bool readNumber(std::string_view text, Number& value, Number least) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && value >= least;
}

// Whether `text` is `least` to `most` decimal digits.
bool isDigits(std::string_view text, std::size_t least, std::size_t most) {
    return text.size() >= least && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The version that a first line names, or 0 when it names none.
int headerVersion(std::string_view line) {
    int version = 0;
    if (!line.starts_with(HeaderStart) ||
        !readNumber(line.substr(HeaderStart.size()), version, 1)) {
        return 0;
    }
    return version;
}

// The date and the time of a run's name, read apart: in UTC every time of a day is valid.
QDate runDate(std::string_view run) {
    return QDate::fromString(QString::fromLatin1(run.data(), 8), QStringLiteral("yyyyMMdd"));
}
// Starts past the hyphen at 8 and takes ten characters, "114232.123"; the view must hold at least
// 19, as nothing here checks it.
QTime runTime(std::string_view run) {
    return QTime::fromString(QString::fromLatin1(run.data() + 9, 10), QStringLiteral("HHmmss.zzz"));
}

// Two spaces in a row give an empty field, which readNumber and isRunName refuse. After the last
// space `find` returns npos, and substr clips the huge length to the rest of the line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space - at));
        if (space == std::string_view::npos) {
            return fields;
        }
        at = space + 1;
    }
}

// A game's line of the table, or nothing when it is not one.
std::optional<KeptGame> readGame(std::string_view line) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    KeptGame game;
    if (fields.size() != 6 || !readNumber(fields[0], game.amount, std::int64_t{0}) ||
        !readNumber(fields[1], game.wave, std::int32_t{1}) ||
        !readNumber(fields[2], game.playedMs, std::int64_t{0}) ||
        !readNumber(fields[3], game.lengthMs, std::int64_t{0}) || !isRunName(fields[4]) ||
        !readNumber(fields[5], game.game, 1)) {
        return std::nullopt;
    }
    game.run = std::string(fields[4]);
    return game;
}

std::string gameLine(const KeptGame& game) {
    return std::to_string(game.amount) + ' ' + std::to_string(game.wave) + ' ' +
           std::to_string(game.playedMs) + ' ' + std::to_string(game.lengthMs) + ' ' + game.run +
           ' ' + std::to_string(game.game);
}

}  // namespace

bool ranksBefore(const KeptGame& a, const KeptGame& b) {
    // The amounts are swapped between the sides so that the larger sorts first, while the rest
    // ascends: 500 against 300 compares 300 < 500 and ranks before. Run and game settle what is
    // still equal, so two different games never tie.
    return std::tie(b.amount, a.playedMs, a.run, a.game) <
           std::tie(a.amount, b.playedMs, b.run, b.game);
}

bool sameGame(const KeptGame& a, const KeptGame& b) {
    return a.run == b.run && a.game == b.game;
}

bool wonPrizeMoney(const KeptGame& game) {
    return game.amount > 0;
}

std::optional<std::size_t> placeAmong(const std::vector<KeptGame>& games, const KeptGame& game) {
    auto found = std::find_if(games.begin(), games.end(),
                              [&](const KeptGame& kept) { return sameGame(kept, game); });
    if (found == games.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - games.begin()) + 1;
}

std::string runName(std::int64_t startedMs, std::int64_t pid) {
    return QDateTime::fromMSecsSinceEpoch(startedMs, Qt::UTC)
               .toString(RunTimeFormat)
               .toStdString() +
           "-" + std::to_string(pid);
}

// The names are checked by hand: a regular expression would cost every start of the game its
// compiler's memory.
bool isRunName(std::string_view text) {
    // The size test must stay first, as it guards the indexing: 19 characters of date and time, a
    // hyphen and one digit make 21. Digits alone are not enough: "20260231" passes them and only
    // runDate refuses it.
    return text.size() >= 21 && text[8] == '-' && text[15] == '.' && text[19] == '-' &&
           isDigits(text.substr(0, 8), 8, 8) && isDigits(text.substr(9, 6), 6, 6) &&
           isDigits(text.substr(16, 3), 3, 3) && isDigits(text.substr(20), 1, 10) &&
           runDate(text).isValid() && runTime(text).isValid();
}

std::int64_t runStartMs(const std::string& run) {
    return QDateTime(runDate(run), runTime(run), Qt::UTC).toMSecsSinceEpoch();
}

TableRead readTable(std::string_view text) {
    TableRead table;
    auto unread = [&](std::string why) {
        if (table.unread.empty()) {
            table.unread = std::move(why);
        }
    };
    if (text.empty()) {
        unread("it is empty");
    } else if (text.size() > MaxTableBytes) {
        unread("it is longer than a table can be");
        text = text.substr(0, MaxTableBytes);
    }
    // A last line without its line end was cut short as it was written, and does not read.
    const std::size_t wholeLines = text.rfind('\n') + 1;
    bool ended = false;
    std::size_t number = 0;
    for (std::size_t at = 0; at < wholeLines;) {
        const std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::string where = "line " + std::to_string(number);
        const int version = number == 1 ? headerVersion(line) : 0;
        if (version > TableVersion) {
            table.newer = true;
            continue;
        }
        if (version == TableVersion) {
            continue;
        }
        // A first line that is no header is noted, then still tried as a game, so a table that
        // lost its header keeps its games.
        if (number == 1) {
            unread(where + " is not \"" + std::string(HeaderStart) + std::to_string(TableVersion) +
                   "\"");
        }
        if (ended) {
            unread(where + " follows the table's end");
        } else if (line == TableEnd) {
            ended = true;
        } else if (std::optional<KeptGame> game = readGame(line)) {
            const bool again =
                std::any_of(table.games.begin(), table.games.end(),
                            [&](const KeptGame& kept) { return sameGame(kept, *game); });
            // The first of two lines for one game stays, even when the later one has the larger
            // amount.
            if (again) {
                unread(where + " repeats a game");
            } else {
                table.games.push_back(*game);
            }
        } else if (!table.newer) {
            unread(where + " is not a game");
        }
    }
    if (!ended && !text.empty()) {
        unread("it is cut short");
    } else if (wholeLines < text.size()) {
        unread("bytes follow the table's end");
    }
    // Sorting before the cut keeps the best games even when the lines stood out of order.
    std::sort(table.games.begin(), table.games.end(), ranksBefore);
    if (table.games.size() > TableSize) {
        unread("it holds more than " + std::to_string(TableSize) + " games");
        table.games.resize(TableSize);
    }
    // A later version's lines may rightly fail to read here, so no reason is given for them.
    if (table.newer) {
        table.unread.clear();
    }
    return table;
}

// Neither sorts nor trims: the order and number of games are the caller's to settle. Even the end
// line gets its newline, as readTable drops a line without one.
std::string tableText(const std::vector<KeptGame>& games) {
    std::string text = std::string(HeaderStart) + std::to_string(TableVersion) + '\n';
    for (const KeptGame& game : games) {
        text += gameLine(game) + '\n';
    }
    return text + std::string(TableEnd) + '\n';
}

}  // namespace zorvani
