// SPDX-License-Identifier: MIT
// A game recorded in the real window, replayed headless and watched again: real key presses and
// clicks under Xvfb and openbox, then zorvani-replay on the recording and zorvani --watch paint
// what the window showed. The best games of such a run: both listed, each kept recording played
// to its amount, and the second watched from its first moment.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegion>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <iostream>

#include "tests/harness/playfield_pixels.h"
#include "tests/harness/x_session.h"
#include "tests/replay/replay_process.h"

namespace zorvani::e2e {
namespace {

// Left unhurt, a ship stays alive until the formation reaches it, after about 52 s.
constexpr Millis LossTimeout(70000);
const QPoint QuitCentre = twipsRect(3240 + 2040, 3480 + 1560, 735, 255).center();
const QRect Playfield(0, 0, 801, 608);

bool lost(const GameProcess& game) {
    auto pixels = game.playfield();
    return pixels && pixels->gameOverFrameShown();
}

// Presses the keys one after another, then waits for the game-over frame.
bool playUntilLoss(const GameProcess& game, const QStringList& keys, Millis between) {
    if (!game.press(keys, between)) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < LossTimeout.count()) {
        if (lost(game)) {
            return true;
        }
        QThread::msleep(200);
    }
    return false;
}

QStringList times(int count, const QStringList& keys) {
    QStringList all;
    for (int i = 0; i < count; ++i) {
        all += keys;
    }
    return all;
}

// Two screenshots of the playfield a quarter of a second apart that are the same.
std::optional<QImage> stillPlayfield(const GameProcess& game) {
    return e2e::stillPlayfield([&] { return game.clientImage(); });
}

// The pointer off the buttons, which would show it hovering.
bool movePointerAway(const XSession& session) {
    return session
        .run(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("1900"), QStringLiteral("1000")})
        .has_value();
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(RealWindowRecording, ReplayAndWatchOfTheRecordedGamePaintWhatTheWindowShowed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("game.zorvani"));
    XSession session;
    ASSERT_EQ(session.failure(), "");
    GameProcess game(session, QStringLiteral(ZORVANI_BINARY),
                     {QStringLiteral("--record"), recording});
    ASSERT_EQ(game.failure(), "");

    QElapsedTimer played;
    played.start();
    // With the fixed random sequence, no shot falls on the fourth place from the left for a long
    // while: the ship fires from there for six seconds, then steps right under the shots. Then
    // the game stands paused for 1.2 s, and the arrows pressed meanwhile do nothing.
    const QStringList first = QStringList(4, "Left") + QStringList(15, "Up") +
                              QStringList(3, "Right") + QStringList{"p", "Left", "Up", "p"};
    ASSERT_TRUE(playUntilLoss(game, first, Millis(400))) << "the first game was not lost";
    const qint64 firstLoss = played.elapsed();
    ASSERT_TRUE(game.click(restartButtonCentre()));
    QThread::msleep(300);
    ASSERT_FALSE(lost(game)) << "the frame still shows after Restart!";
    ASSERT_TRUE(playUntilLoss(game, times(6, {"Right", "Up"}), Millis(150)))
        << "the second game was not lost";
    std::cout << "games lost after " << firstLoss << " ms and " << played.elapsed()
              << " ms of play\n";

    // The pointer off the buttons, which would show it hovering.
    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("1900"), QStringLiteral("1000")}));
    std::optional<QImage> shown = stillPlayfield(game);
    ASSERT_TRUE(shown.has_value()) << "the playfield never stood still";
    ASSERT_TRUE(PlayfieldPixels(*shown).gameOverFrameShown());
    ASSERT_TRUE(game.click(QuitCentre));
    ASSERT_EQ(game.waitForExit(Millis(3000)), std::optional<int>(0));

    QStringList lines = readLines(recording);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("# Zorvani 1.0.0, a game recorded on ")))
        << lines[0].toStdString();
    EXPECT_EQ(lines.back(), QStringLiteral("click quit"));
    EXPECT_EQ(lines.count(QStringLiteral("click restart")), 1);
    EXPECT_GE(lines.count(QStringLiteral("key 38 0")), 2);
    EXPECT_GE(lines.count(QStringLiteral("key 39 0")), 2);
    const QStringList pauses = lines.filter(QRegularExpression(QStringLiteral("^pause ")));
    ASSERT_EQ(pauses.size(), 1);
    EXPECT_GE(pauses[0].mid(6).toLongLong(), 1100) << pauses[0].toStdString();

    const QString snapshot = dir.filePath(QStringLiteral("replayed.png"));
    lines.insert(lines.size() - 1, QStringLiteral("snapshot replayed.png"));
    replay::testing::ProcessResult replayed = replay::testing::runReplay(
        (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString(), true,
        {QStringLiteral("--snapshots"), dir.path()});
    ASSERT_TRUE(replayed.finished);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    const std::string lastState =
        replayed.out.substr(replayed.out.rfind('\n', replayed.out.size() - 2) + 1);
    EXPECT_NE(lastState.find("\"event\":\"click quit\",\"delivered\":true"), std::string::npos)
        << lastState.substr(0, 120);

    QImage painted = QImage(snapshot).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), Playfield.size());
    int differing = differingPixels(painted, *shown);
    if (differing > 0) {
        shown->save(dir.filePath(QStringLiteral("window.png")));
        dir.setAutoRemove(false);
    }
    EXPECT_EQ(differing, 0) << "pixels differ; both pictures kept in " << dir.path().toStdString();

    // Watched in the window without its Quit, the game stands still at the end of the recording
    // as the first window stood before the Quit.
    lines.removeAt(lines.size() - 2);
    lines.removeLast();
    const QString watched = dir.filePath(QStringLiteral("watched.zorvani"));
    QFile file(watched);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    file.close();
    GameProcess watching(session, QStringLiteral(ZORVANI_BINARY),
                         {QStringLiteral("--watch"), watched});
    ASSERT_EQ(watching.failure(), "");
    QElapsedTimer clock;
    clock.start();
    while (!watching.title().endsWith(QStringLiteral(", at its end")) &&
           clock.elapsed() < LossTimeout.count()) {
        QThread::msleep(200);
    }
    EXPECT_TRUE(watching.title().endsWith(QStringLiteral(" - recording ") + watched +
                                          QStringLiteral(", at its end")))
        << watching.title().toStdString();
    std::cout << "the recording played again in " << clock.elapsed()
              << " ms after its window showed\n";
    ASSERT_TRUE(movePointerAway(session));
    std::optional<QImage> again = stillPlayfield(watching);
    ASSERT_TRUE(again.has_value()) << "the watched game never stood still";
    // There Restart! shows as disabled: no game of the recording's follows.
    const QRect restart = twipsRect(3240 + 240, 3480 + 1560, 735, 255);
    EXPECT_EQ(differingPixels(*again, *shown, WindowNotes + restart), 0);
    EXPECT_GT(differingPixels(*again, *shown, WindowNotes + (QRegion(Playfield) - restart)), 0);
    ASSERT_TRUE(watching.closeByWindowManager());
    EXPECT_EQ(watching.waitForExit(Millis(3000)), std::optional<int>(0));
}

// The last state's prize money in the replay tool's output.
double lastScore(const std::string& states) {
    const std::size_t at = states.rfind("\"curScore\":");
    return at == std::string::npos ? -1 : std::stod(states.substr(at + 11));
}

// The replay tool's pictures of a best game's first seconds: the scene after the line that marks
// where it begins, and at the end of each moment of the next `span` ms.
std::vector<QImage> firstMoments(const QStringList& recording, int game, qint64 span,
                                 const QTemporaryDir& dir) {
    const qsizetype begins = recording.indexOf(QStringLiteral("# game %1 begins").arg(game));
    if (begins < 0) {
        return {};
    }
    QStringList script = recording.mid(0, begins + 1);
    qint64 start = 0;
    for (const QString& line : script) {
        start = line.startsWith(QStringLiteral("at ")) ? line.mid(3).toLongLong() : start;
    }
    int pictures = 0;
    auto snapshot = [&] { script << QStringLiteral("snapshot moment-%1.png").arg(pictures++); };
    snapshot();
    for (const QString& line : recording.mid(begins + 1)) {
        if (line.startsWith(QStringLiteral("at "))) {
            if (line.mid(3).toLongLong() > start + span) {
                break;
            }
            snapshot();
        }
        script << line;
    }
    replay::testing::ProcessResult replayed = replay::testing::runReplay(
        (script.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString(), true,
        {QStringLiteral("--snapshots"), dir.path()});
    std::vector<QImage> moments;
    for (int i = 0; replayed.exitCode == 0 && i < pictures; ++i) {
        moments.push_back(QImage(dir.filePath(QStringLiteral("moment-%1.png").arg(i)))
                              .convertToFormat(QImage::Format_RGB32));
    }
    return moments;
}

TEST(RealWindowBestGames,
     TwoGamesOfARunAreListedReplayToTheirAmountsAndTheSecondIsWatchedFromItsStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    XSession session;
    ASSERT_EQ(session.failure(), "");
    {
        GameProcess game(session, QStringLiteral(ZORVANI_BINARY));
        ASSERT_EQ(game.failure(), "");
        const QStringList first =
            QStringList(4, "Left") + QStringList(15, "Up") + QStringList(3, "Right");
        ASSERT_TRUE(playUntilLoss(game, first, Millis(400))) << "the first game was not lost";
        ASSERT_TRUE(game.click(restartButtonCentre()));
        QThread::msleep(300);
        ASSERT_FALSE(lost(game)) << "the frame still shows after Restart!";
        ASSERT_TRUE(playUntilLoss(game, times(6, {"Right", "Up"}), Millis(150)))
            << "the second game was not lost";
        ASSERT_TRUE(game.click(QuitCentre));
        ASSERT_EQ(game.waitForExit(Millis(3000)), std::optional<int>(0));
    }

    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    std::optional<QByteArray> scores = runToEnd(environment, QStringLiteral(ZORVANI_BINARY),
                                                {QStringLiteral("--scores")}, Millis(20000));
    ASSERT_TRUE(scores);
    std::cout << scores->toStdString();
    const QStringList rows = QString::fromUtf8(*scores).split(u'\n', Qt::SkipEmptyParts).mid(1);
    ASSERT_EQ(rows.size(), 2);
    int secondGameRank = 0;
    QStringList secondGame;
    for (const QString& row : rows) {
        const QStringList cells = row.split(u' ', Qt::SkipEmptyParts);
        ASSERT_EQ(cells.size(), 7) << row.toStdString();
        const QString path = cells.back();
        const QStringList recording = readLines(path);
        ASSERT_FALSE(recording.isEmpty()) << path.toStdString();
        // Each kept recording plays to the amount listed, and ends with its game's loss.
        replay::testing::ProcessResult replayed = replay::testing::runReplay(
            (recording.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString());
        ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
        EXPECT_EQ(lastScore(replayed.out), cells[1].toDouble()) << row.toStdString();
        const std::string lastState =
            replayed.out.substr(replayed.out.rfind('\n', replayed.out.size() - 2) + 1);
        EXPECT_NE(lastState.find("\"fradestroyed\":true"), std::string::npos)
            << lastState.substr(0, 120);
        if (path.endsWith(QStringLiteral("-2.zorvani"))) {
            secondGameRank = cells[0].toInt();
            secondGame = recording;
        }
    }
    ASSERT_NE(secondGameRank, 0) << "the second game is not listed";
    EXPECT_NE(rows[0].section(u' ', -1), rows[1].section(u' ', -1));

    const std::vector<QImage> moments = firstMoments(secondGame, 2, 5000, dir);
    ASSERT_GT(moments.size(), 10u);
    GameProcess watching(session, QStringLiteral(ZORVANI_BINARY),
                         {QStringLiteral("--watch-best"), QString::number(secondGameRank)});
    ASSERT_EQ(watching.failure(), "");
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        std::optional<QImage> image = watching.clientImage();
        ASSERT_TRUE(image);
        const QImage field = image->copy(Playfield).convertToFormat(QImage::Format_RGB32);
        shown = std::any_of(moments.begin(), moments.end(),
                            [&](const QImage& moment) { return moment == field; });
        if (!shown && attempt == 2) {
            field.save(dir.filePath(QStringLiteral("watched.png")));
            dir.setAutoRemove(false);
        }
    }
    EXPECT_TRUE(shown) << "the window does not show the second game's first seconds; see "
                       << dir.path().toStdString();
    ASSERT_TRUE(watching.closeByWindowManager());
    EXPECT_EQ(watching.waitForExit(Millis(3000)), std::optional<int>(0));
}

QStringList windowLines(const QStringList& lines) {
    return lines.filter(QRegularExpression(QStringLiteral("^window ")));
}

// openbox restores a maximized window on a double click on its title bar, and maximizes it again.
bool toggleMaximized(const GameProcess& game) {
    const QStringList extents = game.property(QStringLiteral("_NET_FRAME_EXTENTS"))
                                    .section(QLatin1Char('='), 1)
                                    .split(QLatin1Char(','));
    const int titleBar = extents.size() == 4 ? extents[2].trimmed().toInt() : 0;
    const bool clicked = game.click(QPoint(100, -titleBar / 2), 2);
    QThread::msleep(500);
    return clicked;
}

// The keys of one game: played in the restored window, then looked at maximized, at 1x, paused.
bool playRestoredThenPause(const GameProcess& game, const QStringList& keys) {
    return toggleMaximized(game) && game.press(keys, Millis(300)) && toggleMaximized(game) &&
           game.press({QStringLiteral("ctrl+0"), QStringLiteral("p")});
}

TEST(RealWindowZoom, AGamePlayedAtFitReplaysToItsStatesAndReadsTheWindowAsAtOneTimes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    XSession session;
    ASSERT_EQ(session.failure(), "");
    const QStringList arrows{"Left", "Up", "Right", "Up", "Right", "Up"};
    const QStringList zoomed{"Left", "Up", "ctrl+plus", "Right", "Up", "ctrl+minus", "Right", "Up"};
    const QString atFit = dir.filePath(QStringLiteral("fit.zorvani"));
    std::optional<QImage> shown;
    {
        GameProcess game(session, QStringLiteral(ZORVANI_BINARY),
                         {QStringLiteral("--zoom"), QStringLiteral("fit"),
                          QStringLiteral("--no-keep"), QStringLiteral("--record"), atFit});
        ASSERT_EQ(game.failure(), "");
        ASSERT_TRUE(playRestoredThenPause(game, zoomed));
        ASSERT_TRUE(movePointerAway(session));
        shown = stillPlayfield(game);
        ASSERT_TRUE(shown.has_value()) << "the paused playfield never stood still";
        ASSERT_TRUE(game.closeByWindowManager());
        ASSERT_EQ(game.waitForExit(Millis(3000)), std::optional<int>(0));
    }
    const QString settings = session.configHome() + QStringLiteral("/zorvani/zorvani.conf");
    EXPECT_FALSE(QFile::exists(settings)) << "--no-keep keeps no zoom";

    QStringList lines = readLines(atFit);
    ASSERT_GE(lines.size(), 3);
    // Each Ctrl pressed is a key of the game, as every other key, and so is the Shift that
    // xdotool holds for the plus; the zoom keys themselves are not.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^key 3[789] 0$"))).size(), 6);
    EXPECT_EQ(lines.count(QStringLiteral("key 0 2")), 3);
    EXPECT_EQ(lines.count(QStringLiteral("key 0 3")), 1);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^key "))).size(), 6 + 3 + 1);

    lines << QStringLiteral("snapshot replayed.png");
    replay::testing::ProcessResult replayed = replay::testing::runReplay(
        (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toStdString(), true,
        {QStringLiteral("--snapshots"), dir.path()});
    ASSERT_TRUE(replayed.finished);
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    QImage painted =
        QImage(dir.filePath(QStringLiteral("replayed.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), Playfield.size());
    // The window's own pause notice and notes, on the right bar under the wave number, are no
    // objects of the game.
    const int differing =
        differingPixels(painted, *shown, WindowNotes + twipsRect(10560, 2655, 1455, 900));
    if (differing > 0) {
        shown->save(dir.filePath(QStringLiteral("window.png")));
        dir.setAutoRemove(false);
    }
    EXPECT_EQ(differing, 0) << "the replay stands elsewhere than the game; both pictures kept in "
                            << dir.path().toStdString();

    // The same game at 1x, and the fitting zoom chosen at its end, which is kept.
    const QString atOne = dir.filePath(QStringLiteral("one.zorvani"));
    {
        GameProcess game(session, QStringLiteral(ZORVANI_BINARY),
                         {QStringLiteral("--record"), atOne});
        ASSERT_EQ(game.failure(), "");
        ASSERT_TRUE(playRestoredThenPause(game, arrows));
        ASSERT_TRUE(game.press({QStringLiteral("ctrl+f")}));
        QThread::msleep(200);
        ASSERT_TRUE(game.closeByWindowManager());
        ASSERT_EQ(game.waitForExit(Millis(3000)), std::optional<int>(0));
    }
    const QStringList shapes = windowLines(readLines(atOne));
    EXPECT_EQ(shapes.size(), 2) << "restored, then maximized again";
    EXPECT_EQ(windowLines(readLines(atFit)), shapes);
    QSettings kept(settings, QSettings::IniFormat);
    EXPECT_EQ(kept.value(QStringLiteral("window/zoom")).toString(), QStringLiteral("fit"));
}

}  // namespace
}  // namespace zorvani::e2e
