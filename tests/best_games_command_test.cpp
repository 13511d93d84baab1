// SPDX-License-Identifier: MIT
// The best games through the programs, as a player meets them: zorvani --scores in a few
// locales, a table that does not read, a game killed in play counted at the next start, a store
// that cannot be written, and --no-keep; the game runs on Qt's offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <wchar.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <clocale>

#include "tests/replay/replay_process.h"

namespace {

// ZORVANI_BINARY has to be a quoted string from the build, because QStringLiteral takes a literal.
// QProcess starts this path directly, with no shell in between.
const QString Game = QStringLiteral(ZORVANI_BINARY);

// The code stays -1 unless the program exits by itself, so a check for 0 also rules out a death by
// signal.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// GoogleTest builds a new fixture for each test, so no test sees another's store. The folders go
// when the fixture is destroyed.
class BestGamesCommand : public ::testing::Test {
protected:
    // Neither this folder nor store() is made by the fixture. A test that needs one there makes
    // it, and the fresh-account test relies on its absence.
    QString data() const { return home_.filePath(QStringLiteral("data")); }
    QString store() const { return data() + QStringLiteral("/zorvani"); }

    // Starts from the environment of the test process and pins what would change the output.
    // `settings` holds NAME=value strings and is applied last, so "LC_ALL=de_DE.UTF-8" replaces
    // the "C" set here.
    QProcessEnvironment environment(const QStringList& settings = {}) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        environment.insert(QStringLiteral("HOME"), home_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // The tests compare times of day as text: 1766400000000 ms is 10:40 on 2025-12-22 in UTC,
        // and would read differently in another zone.
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        for (const QString& setting : settings) {
            // The name ends at the first '=', and the value is all that follows, with further '='
            // signs left in it.
            environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        }
        return environment;
    }

    // Runs the game with `arguments`; `ending` stops it once `ready` holds (or at once).
    Outcome run(
        const QStringList& arguments, const QStringList& settings = {}, int ending = 0,
        const std::function<bool()>& ready = [] { return true; }) {
        QProcess process;
        process.setProcessEnvironment(environment(settings));
        process.start(Game, arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        // With no signal to send, the program is left to end by itself, as --scores does.
        // Otherwise `ready` is polled for about ten seconds (200 waits of 50 ms) and asked once
        // more by the check below, so it has to hold on a second call too. A `ready` that sleeps
        // 1.5 s and returns true thus gives the game some 3 s before the signal.
        if (ending != 0) {
            for (int wait = 0; wait < 200 && !ready(); ++wait) {
                QThread::msleep(50);
            }
            EXPECT_TRUE(ready());
            EXPECT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().data();
            ::kill(static_cast<pid_t>(process.processId()), ending);
        }
        // A program that hangs is killed after 20 s. That counts as a crash exit, so the outcome
        // carries -1 and the caller's check of the code fails, where otherwise the test would
        // hang.
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
        Outcome outcome;
        // SIGKILL ends in CrashExit and so in -1. A 0 after SIGTERM means that the game caught the
        // signal and left in the ordinary way.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    }

    // A store that does not exist yet gives an empty list, so this can be polled before the game
    // has made its folder.
    QStringList runs() const {
        return QDir(store()).entryList({QStringLiteral("run-*.zorvani")}, QDir::Files);
    }

    // The game in play until its run's recording in the store, not one of `others`, has grown
    // to `recordedLines`.
    Outcome playUntil(int ending, int recordedLines, const QStringList& others = {}) {
        // The predicate lists the store afresh at each poll, as the recording appears some time
        // after the start. Counting newlines leaves out a last line that is only half written.
        return run({}, {}, ending, [&] {
            for (const QString& name : runs()) {
                QFile file(store() + '/' + name);
                if (others.contains(name)) {
                    continue;
                }
                if (file.open(QIODevice::ReadOnly) && file.readAll().count('\n') >= recordedLines) {
                    return true;
                }
            }
            return false;
        });
    }

    // For runs that must succeed in silence: anything on stderr fails the test. Dropping empty
    // parts removes the piece after the last newline, so a listing of two games gives three lines,
    // the header first.
    QStringList scoresLines(const QStringList& settings = {}) {
        Outcome scores = run({QStringLiteral("--scores")}, settings);
        EXPECT_EQ(scores.exitCode, 0);
        EXPECT_EQ(scores.err, QString());
        return scores.out.split(u'\n', Qt::SkipEmptyParts);
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
    // return, so the bytes are on disk before the program starts.
    void writeTable(const QByteArray& text) {
        ASSERT_TRUE(QDir().mkpath(store()));
        QFile file(store() + QStringLiteral("/best-games.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Kept apart from home_, so that whatever lands in the runtime folder does not show up where
    // tests list home_.
    QTemporaryDir runtime_;
    QTemporaryDir home_;
};

TEST_F(BestGamesCommand, ScoresOnAFreshAccountSayThatNoGamesAreKeptAndCreateNothing) {
    EXPECT_EQ(scoresLines(), QStringList({QStringLiteral("no games kept yet")}));
    EXPECT_EQ(QDir(home_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Amounts are stored in ten-thousandths: 12345000 is 1234.50, and 92233720368547758 rounds to
// 9223372036854.78. Lengths are milliseconds with the rest dropped, so 59999 shows as 0:59 and
// 3725000 as 1:02:05. The file names the smaller amount first, while the listing has to put the
// larger one first.
TEST_F(BestGamesCommand, ScoresListTheTableInThePlayersLocale) {
    writeTable(
        "zorvani best games 1\n"
        "12345000 3 1766403752123 3725000 20251222-114232.123-4567 2\n"
        "92233720368547758 1 1766400000000 59999 20251222-104000.000-99 1\n"
        "end\n");
    struct Case {
        const char* locale;
        const char* first;
        const char* second;
    };
    // The amounts are pieces of a regular expression, hence the escaped dollar signs and dots.
    // German puts a no-break space, \x{a0}, before the euro sign.
    const Case cases[] = {
        {"C", "9223372036854.78", "1234.50"},
        {"en_US.UTF-8", "\\$9,223,372,036,854.78", "\\$1,234.50"},
        {"de_DE.UTF-8", "9\\.223\\.372\\.036\\.854,78\\x{a0}€", "1\\.234,50\\x{a0}€"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const QStringList lines = scoresLines({QStringLiteral("LC_ALL=") + c.locale});
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(
            lines[0].contains(QRegularExpression("^Rank +Prize money +Wave +Played +Length "
                                                 "+Recording$")))
            << lines[0].toStdString();
        // The path goes through escape() below, since the temporary folder's name may hold
        // characters with a meaning in a pattern.
        const QString path = store() + QStringLiteral("/game-");
        EXPECT_TRUE(lines[1].contains(
            QRegularExpression(QStringLiteral("^ +1 +%1 +1  2025-12-22 10:40 +0:59  %2%3$")
                                   .arg(c.first, QRegularExpression::escape(path),
                                        QStringLiteral("20251222-104000\\.000-99-1\\.zorvani")))))
            << lines[1].toStdString();
        EXPECT_TRUE(lines[2].contains(
            QRegularExpression(QStringLiteral("^ +2 +%1 +3  2025-12-22 11:42 +1:02:05  %2%3$")
                                   .arg(c.second, QRegularExpression::escape(path),
                                        QStringLiteral("20251222-114232\\.123-4567-2\\.zorvani")))))
            << lines[2].toStdString();
    }
}

// The cell at which each column of a --scores line begins and ends, as a terminal shows it:
// columns are two blanks or more apart, and wcwidth counts the cells of each character.
std::vector<std::pair<int, int>> columnCells(const QString& line) {
    // Each pair is the first cell of a column and the cell just after its last. For "  12   3" the
    // result is {2, 4} and {7, 8}.
    std::vector<std::pair<int, int>> columns;
    int cell = 0;
    int blanks = 0;
    for (char32_t c : line.toUcs4()) {
        if (c == U' ') {
            ++blanks;
        } else {
            // A single blank stays inside a column, so "Prize money" and "2025-12-22 10:40" count
            // as one each. The test for an empty list starts the first column even where no blanks
            // precede it.
            if (columns.empty() || blanks >= 2) {
                columns.emplace_back(cell, cell);
            }
            blanks = 0;
            // wcwidth follows LC_CTYPE of this test process, so the caller sets a UTF-8 locale
            // first. A combining mark has width 0 and leaves the column's end where it was.
            const int width = ::wcwidth(static_cast<wchar_t>(c));
            EXPECT_GE(width, 0) << "U+" << std::hex << static_cast<unsigned>(c);
            columns.back().second = cell + width;
        }
        // Only the ASCII blank separates columns; a no-break space within an amount is counted
        // like any other character. The -1 of an unprintable one is raised to 0, so that the cells
        // do not run backwards after the failed check above.
        cell += c == U' ' ? 1 : std::max(::wcwidth(static_cast<wchar_t>(c)), 0);
    }
    return columns;
}

TEST_F(BestGamesCommand, ScoresLineTheirColumnsUpByTheCellsATerminalShows) {
    // This sets the locale of the test process, for wcwidth. The program gets its own through
    // LC_ALL.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    writeTable(
        "zorvani best games 1\n"
        "92233720368547758 12 1766400000000 3725000 20251222-104000.000-99 1\n"
        "12345000 3 1766403752123 59999 20251222-114232.123-4567 2\n"
        "10000 1 1766403752123 1000 20251222-114232.123-4567 1\n"
        "end\n");
    // Numbers end in one cell, the date and the path begin in one.
    const bool rightAligned[] = {true, true, true, false, true, false};
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        const QStringList lines = scoresLines({QStringLiteral("LC_ALL=") + locale});
        ASSERT_EQ(lines.size(), 4);
        const std::vector<std::pair<int, int>> header = columnCells(lines[0]);
        ASSERT_EQ(header.size(), 6u) << lines[0].toStdString();
        // The header is the reference: a column of numbers has to end in the cell where its
        // heading ends, and the others have to begin where theirs begins.
        for (const QString& line : lines.mid(1)) {
            SCOPED_TRACE(line.toStdString());
            const std::vector<std::pair<int, int>> columns = columnCells(line);
            ASSERT_EQ(columns.size(), 6u);
            for (std::size_t c = 0; c < columns.size(); ++c) {
                if (rightAligned[c]) {
                    EXPECT_EQ(columns[c].second, header[c].second) << "column " << c;
                } else {
                    EXPECT_EQ(columns[c].first, header[c].first) << "column " << c;
                }
            }
        }
    }
    // The Japanese amount's full-width yen sign takes two cells.
    const QStringList japanese = scoresLines({QStringLiteral("LC_ALL=ja_JP.UTF-8")});
    // The smallest amount is listed last. Finding U+FFE5 there shows that the loop above did
    // measure a row with a character two cells wide.
    ASSERT_EQ(japanese.size(), 4);
    EXPECT_TRUE(japanese[3].contains(QChar(0xFFE5))) << japanese[3].toStdString();
}

TEST_F(BestGamesCommand, ATableThatDoesNotReadWholeIsKeptAsideWithOneLineThatSaysWhereAndWhy) {
    // The second game breaks off within its fourth field, so one game is left to read. The CRLF
    // line ends let the comparison below show that the copy set aside is byte for byte the same.
    const QByteArray text =
        "zorvani best games 1\r\n12345000 3 1766403752123 3725000 20251222-114232.123-4567 2\r\n"
        "12345000 3 17664";
    writeTable(text);
    Outcome scores = run({QStringLiteral("--scores")});
    EXPECT_EQ(scores.exitCode, 0);
    // Two newlines are the header and the one game that reads. scoresLines() would not do here, as
    // it demands an empty stderr.
    EXPECT_EQ(scores.out.count(u'\n'), 2) << scores.out.toStdString();
    const QStringList aside =
        QDir(store()).entryList({QStringLiteral("best-games-unreadable-*.txt")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(store() + '/' + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), text);
    EXPECT_EQ(scores.err, QStringLiteral("zorvani: the table of best games \"%1/best-games.txt\" "
                                         "does not read whole (it is cut short): its one game "
                                         "that reads is kept, and the table as it was is set "
                                         "aside as \"%1/%2\"\n")
                              .arg(store(), aside[0]));
}

// What the player of a game without keys would have recorded next: the Up arrow, and the
// missile's flight to the invader over the ship, for 100.00 of prize money.
void addAHit(const QString& recording) {
    // ReadWrite with readAll() leaves the position at the end of the file, so the later write
    // appends to the recording.
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int at = 0;
    // The last "at" line wins, which gives the time the recording has reached. The added ticks
    // have to go on from there.
    for (const QByteArray& line : lines) {
        if (line.startsWith("at ")) {
            at = line.mid(3).toInt();
        }
    }
    ASSERT_GT(at, 0);
    QByteArray hit = "key 38 0\n";
    // A tick of each timer falls due every 100 ms; together they go shot, missile, fleet.
    for (int i = 1; i <= 40; ++i) {
        hit += "at " + QByteArray::number(at + 10 * i) + '\n';
        // Every tenth step has all three ticks. From at = 130 these are 230, 330, 430 and 530,
        // while the other 36 steps move the missile alone.
        hit += (at + 10 * i) % 100 == at % 100 ? "tick shot\ntick missile\ntick fleet\n"
                                               : "tick missile\n";
    }
    ASSERT_EQ(file.write(hit), hit.size());
}

// A FIFO never written where the table or a run's recording should be: the game and --scores
// go on without it, and say so in one line.
TEST_F(BestGamesCommand, AFifoInTheStoreHoldsUpNeitherTheGameNorItsScores) {
    // Opening a FIFO to read normally blocks until something opens it to write, and here nothing
    // does. A program that waited would run into the 20 s limit in run() and come back with -1.
    for (const char* name : {"best-games.txt", "run-20261222-114232.123-4567.zorvani"}) {
        SCOPED_TRACE(name);
        QDir(data()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(store()));
        const QString fifo = store() + '/' + name;
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        Outcome scores = run({QStringLiteral("--scores")});
        EXPECT_EQ(scores.exitCode, 0);
        EXPECT_EQ(scores.err.count(u'\n'), 1) << scores.err.toStdString();
        EXPECT_TRUE(scores.err.contains(QStringLiteral("\"%1\"").arg(fifo)))
            << scores.err.toStdString();
        Outcome played = run({}, {}, SIGTERM, [] {
            QThread::msleep(1500);
            return true;
        });
        EXPECT_EQ(played.exitCode, 0);
        EXPECT_EQ(played.err.count(u'\n'), 1) << played.err.toStdString();
        // lstat looks at the entry itself. It must still be a FIFO, neither removed nor replaced
        // by a plain file.
        struct stat left {};
        EXPECT_TRUE(::lstat(QFile::encodeName(fifo).constData(), &left) == 0 &&
                    S_ISFIFO(left.st_mode));
    }
}

TEST_F(BestGamesCommand, AGameKilledInPlayCountsTheNextTimeTheGameOrItsScoresStart) {
    // Both ways of starting have to count the killed run: --scores directly, or a new game
    // followed by --scores.
    for (const char* next : {"--scores", "the game"}) {
        SCOPED_TRACE(next);
        QDir(data()).removeRecursively();
        Outcome killed = playUntil(SIGKILL, 12);
        EXPECT_EQ(killed.exitCode, -1);
        ASSERT_EQ(runs().size(), 1);
        // The hit gives the run prize money. Without it the run would not be kept, and there would
        // be no line to check.
        addAHit(store() + '/' + runs()[0]);
        // The std::string makes this a comparison of text; two const char* would be compared as
        // addresses.
        if (std::string(next) == "the game") {
            // It wins no prize money, and is not kept.
            Outcome again = playUntil(SIGTERM, 4, runs());
            EXPECT_EQ(again.exitCode, 0);
            EXPECT_EQ(again.err, QString());
        }
        const QStringList lines = scoresLines();
        // The header and one game, in both rounds: the killed run is counted once, even after two
        // starts.
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_EQ(QDir(store()).entryList({QStringLiteral("run-*")}, QDir::Files), QStringList());
        // The listed recording replays in the replay tool to the amount listed.
        const QString path = lines[1].section(QStringLiteral("  "), -1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const std::string script = file.readAll().toStdString();
        zorvani::replay::testing::ProcessResult replayed =
            zorvani::replay::testing::runReplay(script);
        EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
        // The comma after 100 keeps a score such as 1000 from matching.
        EXPECT_NE(replayed.out.rfind("\"curScore\":100,"), std::string::npos);
        EXPECT_TRUE(lines[1].contains(QRegularExpression("^ +1 +100\\.00 +1  ")))
            << lines[1].toStdString();
    }
}

TEST_F(BestGamesCommand, AStoreThatCannotBeWrittenCostsOneLineAndTheGamePlays) {
    // A plain file where a folder is needed stops the game from making its store, even when the
    // tests run as root, whom permission bits would not hold back.
    QFile parent(data());
    ASSERT_TRUE(parent.open(QIODevice::WriteOnly));
    parent.close();
    Outcome played = run({}, {}, SIGTERM, [] {
        QThread::msleep(1500);
        return true;
    });
    EXPECT_EQ(played.exitCode, 0);
    // The system's own reason is left open, but [^\n]+ with the anchors allows one line and no
    // more.
    EXPECT_TRUE(played.err.contains(QRegularExpression(
        QStringLiteral("^zorvani: cannot keep the best games in \"%1\": [^\n]+\n$")
            .arg(QRegularExpression::escape(store())))))
        << played.err.toStdString();
    EXPECT_EQ(scoresLines(), QStringList({QStringLiteral("no games kept yet")}));
}

TEST_F(BestGamesCommand, NoKeepReadsAndWritesNoFile) {
    // Hidden entries are listed too, so a temporary file with a leading dot would also be noticed.
    auto everything = [](const QString& folder) {
        return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    };
    auto playWithoutKeeping = [&] {
        Outcome played = run({QStringLiteral("--no-keep")}, {}, SIGTERM, [] {
            QThread::msleep(1500);
            return true;
        });
        EXPECT_EQ(played.exitCode, 0);
        EXPECT_EQ(played.err, QString());
    };
    // The store is there and can be written, so a folder left empty is due to --no-keep and not to
    // a failure.
    ASSERT_TRUE(QDir().mkpath(store()));
    playWithoutKeeping();
    EXPECT_EQ(everything(store()), QStringList());
    EXPECT_EQ(everything(home_.path()), QStringList({QStringLiteral("data")}));

    // Nor does it count a run cut short.
    const QString cut = store() + QStringLiteral("/run-20261222-114232.123-4567.zorvani");
    // A normal start would take this recording over. After the second game its name has to be the
    // one entry left in the store, with no table beside it.
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("at 100\ntick shot\n");
    file.close();
    playWithoutKeeping();
    EXPECT_EQ(everything(store()), QStringList({QFileInfo(cut).fileName()}));
}

}  // namespace
