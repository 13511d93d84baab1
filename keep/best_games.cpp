// SPDX-License-Identifier: MIT
#include "keep/best_games.h"

#include <unistd.h>

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "game/game.h"
#include "keep/folder.h"
#include "keep/lock.h"
#include "keep/run_games.h"
#include "replay/script.h"

namespace zorvani {
namespace {

const std::string TableName = "best-games.txt";
const std::string TableLockName = "best-games.lock";
const std::string AsidePrefix = "best-games-unreadable-";
// Another game holds the table's lock for the few milliseconds of an update.
constexpr int LockWaitMs = 5000;
// A table set aside that is larger than this is not searched for the games it names.
constexpr std::size_t MaxAsideBytes = 16 << 20;

// What stands between `prefix` and `suffix` in `name`, or nothing when it has neither.
std::optional<std::string_view> between(std::string_view name, std::string_view prefix,
                                        std::string_view suffix) {
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return std::nullopt;
    }
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// The run of a run's file, run-RUN.zorvani or run-RUN.lock.
std::optional<std::string> runOfRunFile(std::string_view name) {
    for (std::string_view suffix : {".zorvani", ".lock"}) {
        std::optional<std::string_view> run = between(name, "run-", suffix);
        if (run && isRunName(*run)) {
            return std::string(*run);
        }
    }
    return std::nullopt;
}

// The run of a kept game's recording, game-RUN-N.zorvani.
std::optional<std::string> runOfKeptRecording(std::string_view name) {
    std::optional<std::string_view> runAndGame = between(name, "game-", ".zorvani");
    if (!runAndGame) {
        return std::nullopt;
    }
    const std::size_t dash = runAndGame->rfind('-');
    const std::string_view number = runAndGame->substr(dash + 1);
    if (dash == std::string_view::npos || !isRunName(runAndGame->substr(0, dash)) ||
        number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(runAndGame->substr(0, dash));
}

// A file that the store writes whole.
bool isWrittenWhole(std::string_view name) {
    return name == TableName || runOfKeptRecording(name) || between(name, AsidePrefix, ".txt");
}

// What a write cut short leaves beside its file: the name QSaveFile gives the new file until it
// takes the file's place, best-games.txt.AbC123; or .best-games.txt.new, that of the versions
// before.
bool isLeftOverWrite(std::string_view name) {
    if (std::optional<std::string_view> file = between(name, ".", ".new")) {
        return isWrittenWhole(*file);
    }
    constexpr std::size_t Suffix = 7;
    return name.size() > Suffix && name[name.size() - Suffix] == '.' &&
           isWrittenWhole(name.substr(0, name.size() - Suffix));
}

// A path in a message whole: a path cut short would not tell where a table was set aside.
std::string quotedPath(const std::string& path) {
    return replay::quotedPath(path, std::string::npos);
}

// The runs that a table set aside names anywhere in it; nothing when one cannot be read whole.
std::optional<std::set<std::string>> runsSetAside(const std::string& folder,
                                                  const std::vector<std::string>& names) {
    std::set<std::string> runs;
    for (const std::string& name : names) {
        if (!between(name, AsidePrefix, ".txt")) {
            continue;
        }
        std::string why;
        std::optional<std::string> text = readRegular(folder + '/' + name, MaxAsideBytes, why);
        if (!text || text->size() > MaxAsideBytes) {
            return std::nullopt;
        }
        for (std::size_t at = 0; at < text->size();) {
            const std::size_t end = std::min(text->find_first_of(" \t\r\n", at), text->size());
            if (isRunName(std::string_view(*text).substr(at, end - at))) {
                runs.insert(text->substr(at, end - at));
            }
            at = end + 1;
        }
    }
    return runs;
}

QString lengthText(std::int64_t ms) {
    const std::int64_t seconds = ms / 1000;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600) {
        return minutesAndSeconds;
    }
    return QStringLiteral("%1:").arg(seconds / 3600) + minutesAndSeconds.rightJustified(5, u'0');
}

// The code points that a terminal shows two cells wide: the wide and full-width ones of East
// Asian scripts, such as the full-width yen sign of a Japanese amount.
constexpr std::pair<char32_t, char32_t> WideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The cells a terminal gives one code point: none for a combining mark or a format character,
// two for a wide one, else one.
int cellsOf(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return 0;
        default:
            break;
    }
    const bool wide = std::any_of(std::begin(WideRanges), std::end(WideRanges), [c](auto range) {
        return c >= range.first && c <= range.second;
    });
    return wide ? 2 : 1;
}

}  // namespace

int displayWidth(QStringView text) {
    int cells = 0;
    for (char32_t c : text.toUcs4()) {
        cells += cellsOf(c);
    }
    return cells;
}

void BestGames::tellOnStandardError(const std::string& message) {
    std::fprintf(stderr, "zorvani: %s\n", message.c_str());
}

BestGames::BestGames(std::string folder, Tell tell)
    : folder_(std::move(folder)), tell_(std::move(tell)) {}

std::string BestGames::defaultFolder() {
    return defaultStoreFolder();
}

std::string BestGames::recordingPath(const KeptGame& game) const {
    return path("game-" + game.run + '-' + std::to_string(game.game) + ".zorvani");
}

std::string BestGames::runRecordingPath(const std::string& run) const {
    return path("run-" + run + ".zorvani");
}

std::string BestGames::runLockPath(const std::string& run) const {
    return path("run-" + run + ".lock");
}

void BestGames::tell(const std::string& message) {
    std::lock_guard<std::mutex> telling(telling_);
    tell_(message);
}

void BestGames::fail(const std::string& why) {
    if (!failed_.exchange(true)) {
        tell(folder_.empty() ? "cannot keep the best games: " + why
                             : "cannot keep the best games in " + quotedPath(folder_) + ": " + why);
    }
}

bool BestGames::prepare() {
    std::string why;
    if (folder_.empty()) {
        fail("there is no home folder (HOME is not an absolute path, and the system names none)");
        return false;
    }
    if (!createFolder(folder_, why)) {
        fail(why);
        return false;
    }
    // A table that cannot be read at all, or only as a later version's, is never written over.
    std::optional<std::string> text = readRegular(path(TableName), MaxTableBytes, why);
    if ((!text && named(path(TableName))) || (text && readTable(*text).newer)) {
        return load(false).writable;
    }
    return !failed_;
}

std::vector<KeptGame> BestGames::games() {
    if (folder_.empty() || !named(path(TableName))) {
        return {};
    }
    StoreLock lock(path(TableLockName));
    std::string why;
    return load(!failed_ && lock.take(LockWaitMs, why) == StoreLock::State::Taken).games;
}

BestGames::Table BestGames::load(bool locked) {
    const std::string table = path(TableName);
    std::string why;
    std::optional<std::string> text = readRegular(table, MaxTableBytes, why);
    if (!text) {
        if (!named(table)) {
            return {};
        }
        fail("the table " + quotedPath(table) + " cannot be read (" + why +
             "), and stays as it is");
        return {{}, false};
    }
    TableRead read = readTable(*text);
    if (read.newer) {
        fail("the table " + quotedPath(table) +
             " is of a later version of the game: it is read as far as this one can, and left "
             "as it is");
        return {read.games, false};
    }
    if (read.unread.empty()) {
        return {read.games, true};
    }
    if (!locked) {
        fail("the table " + quotedPath(table) + " does not read whole (" + read.unread +
             "), and stays as it is");
        return {read.games, false};
    }
    return setAside(read.unread, read.games);
}

// The table as it was goes aside under a name of its own (a second name for the same file, or
// a copy where the disk has no second names), and the games that read take its place.
BestGames::Table BestGames::setAside(const std::string& why, const std::vector<KeptGame>& games) {
    const std::string table = path(TableName);
    const std::string stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    std::string aside = path(AsidePrefix + stamp + ".txt");
    for (int n = 2; named(aside); ++n) {
        aside = path(AsidePrefix + stamp + '-' + std::to_string(n) + ".txt");
    }
    const std::string told =
        "the table of best games " + quotedPath(table) + " does not read whole (" + why + ")";
    std::string failure;
    if (::link(table.c_str(), aside.c_str()) != 0) {
        const int from = openRegular(table, failure);
        if (from < 0 ||
            !writeWhole(
                aside, [&](QIODevice& to) { return copyBytes(from, to, AllBytes); }, failure)) {
            if (from >= 0) {
                ::close(from);
            }
            fail(told + ", and cannot be set aside: " + failure);
            return {games, false};
        }
        ::close(from);
    }
    if (!writeTable(games, failure)) {
        ::unlink(aside.c_str());
        fail(told + ", and the games that read cannot be written: " + failure);
        return {games, false};
    }
    const std::string kept =
        games.empty()       ? "no game in it reads"
        : games.size() == 1 ? "its one game that reads is kept"
                            : "its " + std::to_string(games.size()) + " games that read are kept";
    tell(told + ": " + kept + ", and the table as it was is set aside as " + quotedPath(aside));
    return {games, true};
}

bool BestGames::writeTable(const std::vector<KeptGame>& games, std::string& why) {
    const std::string text = tableText(games);
    return writeWhole(
        path(TableName),
        [&](QIODevice& file) {
            return putBytes(file, text.data(), static_cast<std::int64_t>(text.size()));
        },
        why);
}

bool BestGames::copyRecording(const std::string& from, std::int64_t size, const std::string& to) {
    std::string why;
    const int in = openRegular(from, why);
    if (in < 0) {
        fail("cannot read " + quotedPath(from) + ": " + why);
        return false;
    }
    const bool copied = writeWhole(
        to, [&](QIODevice& out) { return copyBytes(in, out, size); }, why);
    ::close(in);
    if (!copied) {
        fail("cannot write " + quotedPath(to) + ": " + why);
    }
    return copied;
}

// The recordings of games that have left the table go, and so do those of an update cut short
// before its table was written, and what a write cut short left; never the recording of a game
// that a table set aside names.
void BestGames::removeUnlisted(const std::vector<KeptGame>& games) {
    std::set<std::string> listed;
    for (const KeptGame& game : games) {
        listed.insert(recordingPath(game));
    }
    const std::vector<std::string> names = folderNames(folder_);
    const std::optional<std::set<std::string>> aside = runsSetAside(folder_, names);
    for (const std::string& name : names) {
        const std::optional<std::string> run = runOfKeptRecording(name);
        if ((run && aside && !aside->contains(*run) && !listed.contains(path(name))) ||
            isLeftOverWrite(name)) {
            ::unlink(path(name).c_str());
        }
    }
}

bool BestGames::enter(const KeptGame& game, const std::string& runRecording, std::int64_t size) {
    if (!wonPrizeMoney(game)) {
        return true;
    }
    if (failed_ || !prepare()) {
        return false;
    }
    StoreLock lock(path(TableLockName));
    std::string why;
    switch (lock.take(LockWaitMs, why)) {
        case StoreLock::State::Held:
            fail("another game holds the table's lock " + quotedPath(lock.path()));
            return false;
        case StoreLock::State::Failed:
            fail("cannot lock the table: " + quotedPath(lock.path()) + ": " + why);
            return false;
        case StoreLock::State::Taken:
            break;
    }
    Table table = load(true);
    if (!table.writable) {
        return false;
    }
    std::vector<KeptGame>& games = table.games;
    if (std::any_of(games.begin(), games.end(),
                    [&](const KeptGame& kept) { return sameGame(kept, game); })) {
        return true;
    }
    auto place = std::upper_bound(games.begin(), games.end(), game, ranksBefore);
    if (place - games.begin() >= static_cast<std::ptrdiff_t>(Size)) {
        return true;
    }
    games.insert(place, game);
    games.resize(std::min(games.size(), Size));
    if (!copyRecording(runRecording, size, recordingPath(game))) {
        return false;
    }
    if (!writeTable(games, why)) {
        ::unlink(recordingPath(game).c_str());
        fail("cannot write " + quotedPath(path(TableName)) + " (" + why +
             "): the table stays as it was");
        return false;
    }
    removeUnlisted(games);
    return true;
}

void BestGames::takeOverCutRuns() {
    if (failed_ || folder_.empty()) {
        return;
    }
    std::set<std::string> runs;
    for (const std::string& name : folderNames(folder_)) {
        if (std::optional<std::string> run = runOfRunFile(name)) {
            runs.insert(*run);
        }
    }
    for (const std::string& run : runs) {
        if (failed_) {
            return;
        }
        takeOver(run);
    }
}

void BestGames::takeOver(const std::string& run) {
    // A running game holds its run's lock; the lock of one that crashed is taken over.
    const std::string recording = runRecordingPath(run);
    StoreLock lock(runLockPath(run), recording);
    std::string why;
    switch (lock.tryTake(why)) {
        case StoreLock::State::Held:
            return;
        case StoreLock::State::Failed:
            fail("cannot take over the run cut short in " + quotedPath(recording) + ": its lock " +
                 quotedPath(lock.path()) + ": " + why);
            return;
        case StoreLock::State::Taken:
            break;
    }
    if (named(recording)) {
        const int fd = openRegular(recording, why);
        if (fd < 0) {
            tell(quotedPath(recording) + " is not a run's recording (" + why +
                 "), and is left alone");
            return;
        }
        const RecordedRun found = recordedGames(fd, run);
        ::close(fd);
        for (const RecordedGame& game : found.games) {
            if (!enter(game.game, recording, game.size)) {
                return;
            }
        }
        // What a later version wrote and this one does not read is left for it.
        if (found.unread.empty() || !found.newer) {
            keepRestAside(recording, run, found.unread);
        }
    }
    // What the recorder of a crashed run leaves beside its recording: its lock, and the new
    // recording of a run killed before its first event.
    const std::string hidden = path(".run-" + run + ".zorvani");
    ::unlink((hidden + ".lock").c_str());
    ::unlink((hidden + ".new").c_str());
}

// A run's recording whose games are counted goes; one that does not read to its end is kept
// under a name that no run has, with what it holds after its games.
void BestGames::keepRestAside(const std::string& recording, const std::string& run,
                              const std::string& unread) {
    if (unread.empty()) {
        ::unlink(recording.c_str());
        return;
    }
    const std::string aside = path("unreadable-run-" + run + ".zorvani");
    if (::rename(recording.c_str(), aside.c_str()) != 0) {
        fail("the recording of a run cut short " + quotedPath(recording) +
             " does not read to its end (" + unread +
             ") and cannot be set aside: " + std::strerror(errno));
        return;
    }
    tell("the recording of a run cut short " + quotedPath(recording) +
         " does not read to its end (" + unread +
         "): its games up to there are counted, and it is kept as " + quotedPath(aside));
}

std::string scoresText(const BestGames& store, const std::vector<KeptGame>& games) {
    if (games.empty()) {
        return "no games kept yet\n";
    }
    std::vector<QStringList> rows = {{QStringLiteral("Rank"), QStringLiteral("Prize money"),
                                      QStringLiteral("Wave"), QStringLiteral("Played"),
                                      QStringLiteral("Length"), QStringLiteral("Recording")}};
    for (std::size_t i = 0; i < games.size(); ++i) {
        const KeptGame& game = games[i];
        rows.push_back({QString::number(i + 1), QString::fromStdString(currencyText(game.amount)),
                        QString::number(game.wave),
                        QDateTime::fromMSecsSinceEpoch(game.playedMs)
                            .toLocalTime()
                            .toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                        lengthText(game.lengthMs),
                        QString::fromStdString(replay::escaped(store.recordingPath(game)))});
    }
    // Numbers to the right of their column, the date and the path to the left.
    const bool rightAligned[] = {true, true, true, false, true, false};
    std::vector<int> widths(rows.front().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    std::string text;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c) {
            const bool last = c + 1 == row.size();
            const QString padding(last ? 0 : widths[c] - displayWidth(row[c]), u' ');
            cells << (rightAligned[c] ? padding + row[c] : row[c] + padding);
        }
        text += cells.join(QStringLiteral("  ")).toLocal8Bit().toStdString() + '\n';
    }
    return text;
}

}  // namespace zorvani
