// SPDX-License-Identifier: MIT
#include "keep/best_games.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <tuple>

#include "game/game.h"
#include "replay/reader.h"
#include "replay/replay.h"

namespace zorvani {
namespace {

// The table: a first line that names the format, a line for each game, best first, and a last
// line, so that a table cut short at any byte does not read as a shorter one.
const QByteArray TableHeader = "zorvani best games 1";
const QByteArray TableEnd = "end";
// Ten games take well under a kilobyte.
constexpr qint64 MaxTableBytes = 64 * 1024;
// Another game holds the table's lock for the few milliseconds of an update.
constexpr int LockWaitMs = 5000;
constexpr unsigned long LockPollMs = 5;

const QString TableName = QStringLiteral("best-games.txt");
const QString TableLockName = QStringLiteral("best-games.lock");
// A run is named for when it began (UTC) and the game's process: 20261222-114232.123-4567.
const QString RunTimeFormat = QStringLiteral("yyyyMMdd-HHmmss.zzz");

// Takes the table's lock, or a stale one that a crashed game left, waiting a while for another
// game's. QLockFile's own wait doubles its pauses, so that with a few games waiting at once one
// of them could sleep past its time while the lock was free.
bool lockTable(QLockFile& lock) {
    lock.setStaleLockTime(0);
    QDeadlineTimer deadline(LockWaitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(LockPollMs);
    }
    return true;
}

std::string runName(std::int64_t startedMs, qint64 pid) {
    return QDateTime::fromMSecsSinceEpoch(startedMs, Qt::UTC)
               .toString(RunTimeFormat)
               .toStdString() +
           "-" + std::to_string(pid);
}

// When the run began, read back from its name; the name holds it to the millisecond.
std::int64_t runStartMs(const std::string& run) {
    const QString name = QString::fromStdString(run);
    const QDate date = QDate::fromString(name.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(name.mid(9, 10), QStringLiteral("HHmmss.zzz"));
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

// Whether `text` is `least` to `most` decimal digits.
bool isDigits(QStringView text, qsizetype least, qsizetype most) {
    return text.size() >= least && text.size() <= most &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The names are checked by hand: a regular expression would cost every start of the game its
// compiler's memory.
bool isRunName(QStringView text) {
    return text.size() >= 21 && text[8] == u'-' && text[15] == u'.' && text[19] == u'-' &&
           isDigits(text.mid(0, 8), 8, 8) && isDigits(text.mid(9, 6), 6, 6) &&
           isDigits(text.mid(16, 3), 3, 3) && isDigits(text.mid(20), 1, 10) &&
           QDate::fromString(text.left(8).toString(), QStringLiteral("yyyyMMdd")).isValid() &&
           QTime::fromString(text.mid(9, 10).toString(), QStringLiteral("HHmmss.zzz")).isValid();
}

// What stands between `prefix` and `suffix` in `name`, or nothing when it has neither.
std::optional<QStringView> between(QStringView name, QStringView prefix, QStringView suffix) {
    if (name.size() < prefix.size() + suffix.size() || !name.startsWith(prefix) ||
        !name.endsWith(suffix)) {
        return std::nullopt;
    }
    return name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// The run of a run's file, run-RUN.zorvani or run-RUN.lock.
std::optional<QString> runOfRunFile(QStringView name) {
    for (QStringView suffix : {QStringView(u".zorvani"), QStringView(u".lock")}) {
        std::optional<QStringView> run = between(name, u"run-", suffix);
        if (run && isRunName(*run)) {
            return run->toString();
        }
    }
    return std::nullopt;
}

// Whether `name` is that of a kept game's recording, game-RUN-N.zorvani.
bool isKeptRecording(QStringView name) {
    std::optional<QStringView> runAndGame = between(name, u"game-", u".zorvani");
    if (!runAndGame) {
        return false;
    }
    const qsizetype dash = runAndGame->lastIndexOf(u'-');
    return dash > 0 && isRunName(runAndGame->left(dash)) &&
           isDigits(runAndGame->mid(dash + 1), 1, 9);
}

// A path in a message whole, as the replay tool quotes a word: a path cut short would not tell
// where a table was set aside.
std::string quotedPath(const QString& path) {
    return replay::quoted(QFile::encodeName(path).toStdString(), std::string::npos);
}

template <typename Number>
bool readNumber(const QByteArray& text, Number& value, Number least) {
    const char* end = text.constData() + text.size();
    auto result = std::from_chars(text.constData(), end, value);
    return result.ec == std::errc() && result.ptr == end && value >= least;
}

// A game's line of the table, or nothing when it is not one.
std::optional<KeptGame> readGame(const QByteArray& line) {
    const QList<QByteArray> fields = line.split(' ');
    KeptGame game;
    if (fields.size() != 6 || !readNumber(fields[0], game.amount, std::int64_t{0}) ||
        !readNumber(fields[1], game.wave, std::int32_t{1}) ||
        !readNumber(fields[2], game.playedMs, std::int64_t{0}) ||
        !readNumber(fields[3], game.lengthMs, std::int64_t{0}) ||
        !isRunName(QString::fromLatin1(fields[4])) || !readNumber(fields[5], game.game, 1)) {
        return std::nullopt;
    }
    game.run = fields[4].toStdString();
    return game;
}

QByteArray gameLine(const KeptGame& game) {
    return QByteArray::number(game.amount) + ' ' + QByteArray::number(game.wave) + ' ' +
           QByteArray::number(game.playedMs) + ' ' + QByteArray::number(game.lengthMs) + ' ' +
           QByteArray::fromStdString(game.run) + ' ' + QByteArray::number(game.game);
}

bool sameGame(const KeptGame& a, const KeptGame& b) {
    return a.run == b.run && a.game == b.game;
}

// The games of a table's text, best first; nothing and why when it does not parse.
std::optional<std::vector<KeptGame>> parseTable(const QByteArray& text, std::string& why) {
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 3 || !lines.back().isEmpty() || lines[lines.size() - 2] != TableEnd) {
        why = "it is cut short";
        return std::nullopt;
    }
    if (lines.front() != TableHeader) {
        why = "line 1 is not " + TableHeader.toStdString();
        return std::nullopt;
    }
    std::vector<KeptGame> games;
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        std::optional<KeptGame> game = readGame(lines[i]);
        if (!game) {
            why = "line " + std::to_string(i + 1) + " is not a game";
            return std::nullopt;
        }
        if (std::any_of(games.begin(), games.end(),
                        [&](const KeptGame& kept) { return sameGame(kept, *game); })) {
            why = "line " + std::to_string(i + 1) + " repeats a game";
            return std::nullopt;
        }
        games.push_back(*game);
    }
    if (games.size() > BestGames::Size) {
        why = "it holds more than " + std::to_string(BestGames::Size) + " games";
        return std::nullopt;
    }
    std::sort(games.begin(), games.end(), ranksBefore);
    return games;
}

bool isHandler(replay::CommandKind kind) {
    using replay::CommandKind;
    return kind == CommandKind::Tick || kind == CommandKind::Key || kind == CommandKind::Click;
}

// A game found in a run's recording, and the length of the recording up to its end.
struct RecordedGame {
    KeptGame game;
    qint64 size;
};

// The games of a run's recording, played headless: each lost game, and the game in play where
// the recording ends (after its last whole line that plays).
std::vector<RecordedGame> recordedGames(const QString& path, const std::string& run) {
    replay::Replay player;
    RunGames games(run, runStartMs(run));
    std::vector<RecordedGame> found;
    qint64 size = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        replay::ScriptReader reader(fd);
        replay::PlayHooks hooks;
        // A last line without its newline was cut short as it was written.
        hooks.before = [&](const replay::Command&) {
            return replay::Next{reader.lines().lineEnded() ? replay::Next::Play
                                                           : replay::Next::Stop};
        };
        hooks.after = [&](const replay::Command& command, replay::Replay::Outcome) {
            if (isHandler(command.kind)) {
                if (std::optional<KeptGame> lost = games.handled(player.game(), player.clock())) {
                    found.push_back({*lost, static_cast<qint64>(reader.lines().bytesTaken())});
                }
            }
            return true;
        };
        size = static_cast<qint64>(replay::playScript(player, reader, hooks).bytesRead);
        ::close(fd);
    }
    if (std::optional<KeptGame> last = games.ended(player.game())) {
        found.push_back({*last, size});
    }
    return found;
}

std::string gameBegins(int game) {
    return "game " + std::to_string(game) + " begins";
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

}  // namespace

bool ranksBefore(const KeptGame& a, const KeptGame& b) {
    return std::tie(b.amount, a.playedMs, a.run, a.game) <
           std::tie(a.amount, b.playedMs, b.run, b.game);
}

std::optional<KeptGame> RunGames::handled(const Game& game, std::int64_t ms) {
    played_ = true;
    lastMs_ = ms;
    const bool lost = game.scene.fradestroyed.Visible;
    if (playing_ && lost) {
        playing_ = false;
        return finished(game, ms);
    }
    if (!playing_ && !lost) {
        playing_ = true;
        ++number_;
        gameStartMs_ = ms;
    }
    return std::nullopt;
}

std::optional<KeptGame> RunGames::ended(const Game& game) const {
    if (!playing_ || !played_) {
        return std::nullopt;
    }
    return finished(game, lastMs_);
}

KeptGame RunGames::finished(const Game& game, std::int64_t endMs) const {
    return {game.curScore,
            std::int32_t{game.intLevel} + 1,
            startedMs_ + gameStartMs_,
            endMs - gameStartMs_,
            run_,
            number_};
}

void BestGames::tellOnStandardError(const std::string& message) {
    std::fprintf(stderr, "zorvani: %s\n", message.c_str());
}

BestGames::BestGames(QString folder, Tell tell)
    : folder_(std::move(folder)), tell_(std::move(tell)) {}

QString BestGames::defaultFolder() {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.isEmpty() && QDir::isAbsolutePath(dataHome)) {
        return dataHome + QStringLiteral("/zorvani");
    }
    return QDir::homePath() + QStringLiteral("/.local/share/zorvani");
}

QString BestGames::recordingPath(const KeptGame& game) const {
    return path(
        QStringLiteral("game-%1-%2.zorvani").arg(QString::fromStdString(game.run)).arg(game.game));
}

QString BestGames::runRecordingPath(const std::string& run) const {
    return path(QStringLiteral("run-%1.zorvani").arg(QString::fromStdString(run)));
}

QString BestGames::runLockPath(const std::string& run) const {
    return path(QStringLiteral("run-%1.lock").arg(QString::fromStdString(run)));
}

void BestGames::fail(const std::string& why) {
    if (!failed_) {
        tell_("cannot keep the best games in " + quotedPath(folder_) + ": " + why);
    }
    failed_ = true;
}

bool BestGames::prepare() {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder_).toStdString(), error);
    if (error) {
        fail("cannot create the folder: " + error.message());
        return false;
    }
    return true;
}

std::vector<KeptGame> BestGames::games() {
    if (!QFileInfo::exists(path(TableName))) {
        return {};
    }
    QLockFile lock(path(TableLockName));
    return readTable(!failed_ && lockTable(lock)).games;
}

BestGames::Table BestGames::readTable(bool locked) {
    Table table;
    QFile file(path(TableName));
    if (!file.exists()) {
        return table;
    }
    std::string why;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString().toStdString();
    } else {
        const QByteArray text = file.read(MaxTableBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            why = file.errorString().toStdString();
        } else if (text.size() > MaxTableBytes) {
            why = "it is longer than a table can be";
        } else if (std::optional<std::vector<KeptGame>> games = parseTable(text, why)) {
            table.games = std::move(*games);
            return table;
        }
    }
    if (!locked) {
        fail("the table " + quotedPath(file.fileName()) + " does not read (" + why +
             "), and stays as it is");
        table.writable = false;
        return table;
    }
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path(QStringLiteral("best-games-unreadable-%1.txt").arg(stamp));
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
        aside = path(QStringLiteral("best-games-unreadable-%1-%2.txt").arg(stamp).arg(n));
    }
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(aside).constData()) != 0) {
        fail("the table " + quotedPath(file.fileName()) + " does not read (" + why +
             ") and cannot be set aside: " + std::strerror(errno));
        table.writable = false;
        return table;
    }
    tell_("the table of best games " + quotedPath(file.fileName()) + " does not read (" + why +
          "); it is kept as " + quotedPath(aside) + ", and a fresh table starts");
    return table;
}

bool BestGames::writeTable(const std::vector<KeptGame>& games) {
    QByteArray text = TableHeader + '\n';
    for (const KeptGame& game : games) {
        text += gameLine(game) + '\n';
    }
    text += TableEnd + '\n';
    QSaveFile file(path(TableName));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        fail("cannot write " + quotedPath(file.fileName()) + ": " +
             file.errorString().toStdString());
        return false;
    }
    return true;
}

bool BestGames::copyRecording(const QString& from, qint64 size, const QString& to) {
    QFile in(from);
    QSaveFile out(to);
    std::string why;
    if (!in.open(QIODevice::ReadOnly)) {
        why = "cannot read " + quotedPath(from) + ": " + in.errorString().toStdString();
    } else if (!out.open(QIODevice::WriteOnly)) {
        why = "cannot write " + quotedPath(to) + ": " + out.errorString().toStdString();
    } else {
        char chunk[1 << 16];
        for (qint64 left = size; left > 0 && why.empty();) {
            const qint64 n = in.read(chunk, std::min<qint64>(left, sizeof chunk));
            if (n <= 0) {
                why = "cannot read " + quotedPath(from) + ": it is cut short";
            } else if (out.write(chunk, n) != n) {
                why = "cannot write " + quotedPath(to) + ": " + out.errorString().toStdString();
            }
            left -= n;
        }
        if (why.empty() && !out.commit()) {
            why = "cannot write " + quotedPath(to) + ": " + out.errorString().toStdString();
        }
    }
    if (!why.empty()) {
        fail(why);
        return false;
    }
    return true;
}

// Recordings of games that have left the table, and of a table that was set aside, go; so do
// those of an update cut short before its table was written.
void BestGames::removeUnlisted(const std::vector<KeptGame>& games) {
    std::set<QString> listed;
    for (const KeptGame& game : games) {
        listed.insert(recordingPath(game));
    }
    const QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (isKeptRecording(name) && !listed.contains(path(name))) {
            QFile::remove(path(name));
        }
    }
}

bool BestGames::enter(const KeptGame& game, const QString& runRecording, qint64 size) {
    if (failed_ || !prepare()) {
        return false;
    }
    QLockFile lock(path(TableLockName));
    if (!lockTable(lock)) {
        fail(lock.error() == QLockFile::LockFailedError
                 ? "another game holds the table's lock " + quotedPath(path(TableLockName))
                 : "cannot lock the table: " + quotedPath(path(TableLockName)) +
                       " cannot be created");
        return false;
    }
    Table table = readTable(true);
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
    if (!writeTable(games)) {
        QFile::remove(recordingPath(game));
        return false;
    }
    removeUnlisted(games);
    return true;
}

void BestGames::takeOverCutRuns() {
    std::set<std::string> runs;
    const QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (std::optional<QString> run = runOfRunFile(name)) {
            runs.insert(run->toStdString());
        }
    }
    for (const std::string& run : runs) {
        if (!failed_) {
            takeOver(run);
        }
    }
}

void BestGames::takeOver(const std::string& run) {
    // A running game holds its run's lock; the lock of one that crashed is stale and taken over.
    QLockFile lock(runLockPath(run));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            fail("cannot take over the run cut short in " + quotedPath(runRecordingPath(run)));
        }
        return;
    }
    const QString recording = runRecordingPath(run);
    for (const RecordedGame& found : recordedGames(recording, run)) {
        if (!enter(found.game, recording, found.size)) {
            return;
        }
    }
    QFile::remove(recording);
    // What the recorder of a crashed run leaves beside its recording: its lock, and the new
    // recording of a run killed before its first event.
    const QString hidden = path(QStringLiteral(".run-%1.zorvani").arg(QString::fromStdString(run)));
    QFile::remove(hidden + QStringLiteral(".lock"));
    QFile::remove(hidden + QStringLiteral(".new"));
}

KeptRun::KeptRun(BestGames& store, std::string run, std::int64_t startedMs)
    : store_(store),
      path_(store.runRecordingPath(run)),
      lock_(store.runLockPath(run)),
      games_(std::move(run), startedMs) {
    lock_.setStaleLockTime(0);
}

KeptRun::~KeptRun() = default;

std::unique_ptr<KeptRun> KeptRun::start(BestGames& store) {
    if (store.failed() || !store.prepare()) {
        return nullptr;
    }
    const std::string run = runName(QDateTime::currentMSecsSinceEpoch(), ::getpid());
    std::unique_ptr<KeptRun> kept(new KeptRun(store, run, runStartMs(run)));
    if (!kept->lock_.tryLock(0)) {
        store.fail("cannot lock " + quotedPath(store.runLockPath(run)));
        return nullptr;
    }
    std::string error;
    kept->recorder_ = Recorder::create(QFile::encodeName(kept->path_).toStdString(), error);
    if (!kept->recorder_) {
        store.fail(error);
        return nullptr;
    }
    return kept;
}

void KeptRun::handler(const Event& event, std::int64_t ms, const Form& window) {
    const bool restart = event == Event{ButtonClick{Button::Restart}};
    recorder_->handler(event, ms, window, restart ? gameBegins(games_.nextGame()) : "");
}

void KeptRun::pause(std::int64_t ms, std::int64_t wallMs) {
    recorder_->pause(ms, wallMs);
}

void KeptRun::handled(const Game& game, std::int64_t ms) {
    if (std::optional<KeptGame> lost = games_.handled(game, ms)) {
        enter(*lost);
    }
}

// A game that cannot enter now leaves the run's recording in the store, where the next run
// counts it.
void KeptRun::enter(const KeptGame& game) {
    entered_ = entered_ && recorder_->failure().empty() &&
               store_.enter(game, path_, QFileInfo(path_).size());
}

void KeptRun::end(const Game& game) {
    if (std::optional<KeptGame> last = games_.ended(game)) {
        enter(*last);
    }
    recorder_.reset();
    if (entered_) {
        QFile::remove(path_);
    }
    lock_.unlock();
}

std::string gameBeginsLine(int game) {
    return "# " + gameBegins(game);
}

std::optional<long> gameBeginsAt(int recording, int game) {
    if (game == 1) {
        return 0;
    }
    const std::string mark = gameBeginsLine(game);
    replay::LineReader lines(recording);
    while (std::optional<std::string_view> line = lines.next()) {
        if (*line == mark) {
            return lines.lineNumber();
        }
    }
    return std::nullopt;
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
                        lengthText(game.lengthMs), store.recordingPath(game)});
    }
    // Numbers to the right of their column, the date and the path to the left.
    const bool rightAligned[] = {true, true, true, false, true, false};
    std::vector<qsizetype> widths(rows.front().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (qsizetype c = 0; c < row.size(); ++c) {
            const bool last = c + 1 == row.size();
            cells << (rightAligned[c] ? row[c].rightJustified(widths[c])
                      : last          ? row[c]
                                      : row[c].leftJustified(widths[c]));
        }
        text += cells.join(QStringLiteral("  ")).toLocal8Bit().toStdString() + '\n';
    }
    return text;
}

}  // namespace zorvani
