// SPDX-License-Identifier: MIT
// The real game in a real window: Xvfb, openbox and the zorvani binary, driven by real key
// presses and mouse clicks and watched through screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "tests/e2e/played_window.h"
#include "tests/harness/playfield_pixels.h"
#include "tests/harness/x_session.h"

namespace zorvani::e2e {
namespace {

// The first formation reaches the ship's line after about 52 s, unless a shot strikes first.
constexpr Millis LossTimeout(75000);
constexpr Millis LossPollPause(1000);

const QPoint QuitCentre = twipsRect(3240 + 2040, 3480 + 1560, 735, 255).center();

// Every row of a formation stands at 8 + 23 k px after k turns of 345 twips; the artwork may
// leave black rows at its edges, which the search cannot tell from the field.
bool onRowTrack(int top) {
    const int drops = (top - 8 + 11) / 23;
    return drops >= 0 && std::abs(top - (8 + 23 * drops)) <= 2;
}

// Where the window manager holds the window: its _NET_WM_STATE and its client area on the screen.
struct WindowPlace {
    QString state;
    QRect client;

    // Maximized under a title bar: the whole width, from below the bar to the screen's bottom.
    bool maximized() const {
        return state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT")) &&
               state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ")) &&
               client.left() == 0 && client.width() == 1920 && client.top() > 0 &&
               client.top() < 80 && client.bottom() == 1079;
    }
    // The designed restored client area of 7,425 x 6,660 twips.
    bool restored() const {
        return !state.contains(QStringLiteral("_NET_WM_STATE_MAXIMIZED")) &&
               client.size() == QSize(495, 444);
    }
};

std::ostream& operator<<(std::ostream& out, const WindowPlace& place) {
    return out << place.state.toStdString() << " client " << place.client.x() << ","
               << place.client.y() << " " << place.client.width() << "x" << place.client.height();
}

class RealWindow : public testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<XSession>();
        ASSERT_EQ(session_->failure(), "");
        game_ = std::make_unique<GameProcess>(*session_, QStringLiteral(ZORVANI_BINARY));
        ASSERT_EQ(game_->failure(), "");
    }

    std::optional<PlayfieldPixels> waitFor(Millis timeout,
                                           const std::function<bool(const PlayfieldPixels&)>& ready,
                                           Millis pause = Millis(50)) {
        return waitForPlayfield(*game_, timeout, ready, pause);
    }

    PlayfieldPixels screen() {
        auto pixels = game_->playfield();
        EXPECT_TRUE(pixels.has_value()) << "no screenshot of the game's window";
        return pixels.value_or(PlayfieldPixels(QImage(801, 608, QImage::Format_RGB32)));
    }

    // The window's place once `settled` holds, or as last seen after five seconds.
    WindowPlace waitForPlace(bool (WindowPlace::*settled)() const) {
        QElapsedTimer clock;
        clock.start();
        WindowPlace place;
        do {
            place = {game_->windowState(), game_->clientArea().value_or(QRect())};
            if ((place.*settled)()) {
                break;
            }
            QThread::msleep(100);
        } while (clock.elapsed() < 5000);
        return place;
    }

    // The middle of the window's title bar, from the client area's top-left corner.
    QPoint onTitleBar() {
        const QStringList extents = game_->property(QStringLiteral("_NET_FRAME_EXTENTS"))
                                        .section(QLatin1Char('='), 1)
                                        .split(QLatin1Char(','));
        const int titleBar = extents.size() == 4 ? extents[2].trimmed().toInt() : 0;
        return QPoint(game_->clientArea().value_or(QRect()).width() / 2, -titleBar / 2);
    }

    bool waitForLoss() {
        auto last = waitFor(
            LossTimeout, [](const PlayfieldPixels& p) { return p.gameOverFrameShown(); },
            LossPollPause);
        return last && last->gameOverFrameShown();
    }

    // The game ends before its display does.
    std::unique_ptr<XSession> session_;
    std::unique_ptr<GameProcess> game_;
};

// A screen of 640 x 480 pixels and no window manager: the window cannot show the ship's line or
// the prize money, and a line at the bottom of what it shows says how large it must be, in white
// on the playfield's black, where the designed scene shows nothing but black at the start. A
// window manager is what would give the window the keyboard focus: the game runs without it.
TEST(RealWindowSmallScreen, TheWindowSaysHowLargeItMustBe) {
    XSession session({640, 480}, false);
    ASSERT_EQ(session.failure(), "");
    GameProcess game(session, QStringLiteral(ZORVANI_BINARY), {QStringLiteral("--no-keep")});
    ASSERT_TRUE(game.running());
    std::optional<QImage> shown;
    int white = 0;
    QElapsedTimer clock;
    clock.start();
    do {
        shown = game.clientImage();
        white = 0;
        if (shown && shown->height() > 24) {
            const QRect notice(45, shown->height() - 20, std::min(shown->width(), 704) - 50, 16);
            for (int y = notice.top(); y <= notice.bottom(); ++y) {
                for (int x = notice.left(); x <= notice.right() && x < shown->width(); ++x) {
                    const QRgb pixel = shown->pixel(x, y);
                    // The text's grey and white, smoothed at its edges.
                    white += qRed(pixel) > 128 && qRed(pixel) == qGreen(pixel) &&
                                     qGreen(pixel) == qBlue(pixel)
                                 ? 1
                                 : 0;
                }
            }
        }
        QThread::msleep(100);
    } while (white < 100 && clock.elapsed() < 10000);
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->width(), 640);
    EXPECT_LE(shown->height(), 480);
    EXPECT_GE(white, 100) << "no notice at the bottom of the window";
}

class RealWindowStart : public RealWindow {};
class RealWindowKeys : public RealWindow {};
class RealWindowEnd : public RealWindow {};
class RealWindowGameOver : public RealWindow {};
class RealWindowSoak : public RealWindow {};

TEST_F(RealWindowStart, TitleStartsWithZorvaniAndWindowIsMaximized) {
    EXPECT_TRUE(game_->title().startsWith(QStringLiteral("Zorvani (")))
        << game_->title().toStdString();
    const WindowPlace place = waitForPlace(&WindowPlace::maximized);
    EXPECT_TRUE(place.maximized()) << place;
}

// Restored, the window has its designed client area, which shows neither the ship nor the
// score; its title bar maximizes it again. openbox toggles maximization on a double click there.
TEST_F(RealWindowStart, RestoredWindowMaximizesAgainFromItsTitleBar) {
    ASSERT_TRUE(waitForPlace(&WindowPlace::maximized).maximized());
    ASSERT_TRUE(game_->click(onTitleBar(), 2));
    const WindowPlace restored = waitForPlace(&WindowPlace::restored);
    ASSERT_TRUE(restored.restored()) << restored;
    const QString actions = game_->property(QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
        EXPECT_TRUE(actions.contains(QLatin1String(action))) << actions.toStdString();
    }

    ASSERT_TRUE(game_->click(onTitleBar(), 2));
    const WindowPlace again = waitForPlace(&WindowPlace::maximized);
    EXPECT_TRUE(again.maximized()) << again;
    auto pixels = waitFor(RepaintTimeout, [](const PlayfieldPixels& p) {
        return p.shipStep() == std::optional<int>(8);
    });
    ASSERT_TRUE(pixels.has_value());
    EXPECT_EQ(pixels->shipStep(), std::optional<int>(8)) << "the ship is seen again";
}

// The window shows the same icon as the desktop's menus. Qt leaves out the 256 px one, which
// would make the property too big for one X request.
TEST_F(RealWindowStart, WindowCarriesTheGamesIcon) {
    std::set<int> sizes;
    for (const QImage& icon : game_->icons()) {
        SCOPED_TRACE(icon.width());
        const QImage installed =
            QImage(QStringLiteral(ICON_DIR "/%1x%1/apps/zorvani.png").arg(icon.width()))
                .convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(icon, installed);
        sizes.insert(icon.width());
    }
    EXPECT_EQ(sizes, std::set<int>({16, 24, 32, 48, 64, 128}));
}

TEST_F(RealWindowStart, BarsAreSolidBlueWhereDesigned) {
    struct Region {
        const char* what;
        QRect rect;
        bool (*test)(QRgb);
    };
    const Region regions[] = {
        // shpLeftBorder: x 0-40, y 0-552 with a one-pixel black outline.
        {"inside the left bar", QRect(2, 2, 37, 549), isBlue},
        {"right of the left bar", QRect(42, 0, 5, 552), isBlack},
        {"below the left bar", QRect(0, 554, 41, 50), isBlack},
        // shpRightBorder: x 704-800, y 0-607; the score panel lies on it at y 56-176.
        {"inside the right bar, above the score panel", QRect(706, 2, 93, 50), isBlue},
        // Below the panel the pause notice's place, then the keys and the best games, which the
        // window tells beside the scene down to y 345.
        {"inside the right bar, between the score panel and the keys", QRect(706, 180, 93, 44),
         isBlue},
        {"inside the right bar, below what the window tells", QRect(706, 346, 93, 259), isBlue},
        {"right of the right bar", QRect(802, 0, 60, 608), isBlack},
        {"below the right bar", QRect(704, 609, 97, 40), isBlack},
    };
    PlayfieldPixels pixels = screen();
    for (const Region& region : regions) {
        SCOPED_TRACE(region.what);
        EXPECT_EQ(pixels.share(region.rect, region.test), 1.0);
    }
    // The keys, in three lines of white text on the bar.
    EXPECT_GE(pixels.count(QRect(706, 225, 93, 40), isWhitish), 40);
}

TEST_F(RealWindowStart, FirstFormationStandsInItsDesignedRowsAndColumns) {
    // A screenshot can catch a repaint of the marching formation halfway; the next one cannot.
    auto pixels = waitFor(RepaintTimeout, [](const PlayfieldPixels& p) {
        return p.findFormation(Layout::Designed).has_value();
    });
    ASSERT_TRUE(pixels.has_value());
    auto designed = pixels->findFormation(Layout::Designed);
    ASSERT_TRUE(designed.has_value()) << "no formation of thirty invaders in the designed rows";
    EXPECT_TRUE(onRowTrack(designed->y())) << "top row at y " << designed->y();
    EXPECT_FALSE(pixels->findFormation(Layout::Rebuilt).has_value());
}

TEST_F(RealWindowStart, ScorePanelLabelsShowTheirTextOnTheRightBar) {
    struct Panel {
        const char* what;
        QRect rect;
        bool (*background)(QRgb);
        bool (*text)(QRgb);
    };
    const Panel labels[] = {
        {"Prize Money:", twipsRect(10800, 840, 975, 255), isDarkBlue, isWhitish},
        {"the score", twipsRect(10680, 1200, 1215, 375), isBlack, isGreenish},
        {"Current Level:", twipsRect(10680, 1920, 1095, 255), isDarkBlue, isWhitish},
        {"the wave number", twipsRect(11040, 2280, 495, 375), isBlack, isGreenish},
    };
    PlayfieldPixels pixels = screen();
    for (const Panel& label : labels) {
        SCOPED_TRACE(label.what);
        EXPECT_GE(pixels.share(label.rect, label.background), 0.6);
        EXPECT_GE(pixels.count(label.rect, label.text), 10);
        // Opaque: none of the bar's blue shows through.
        EXPECT_EQ(pixels.count(label.rect, isBlue), 0);
    }
}

TEST_F(RealWindowStart, ShipStandsAtItsDesignedPlace) {
    // Left 3720 twips: place 8 of the ship's row.
    EXPECT_EQ(screen().shipStep(), std::optional<int>(8));
}

TEST_F(RealWindowKeys, ArrowKeysStepTheShipBetweenItsBounds) {
    expectTheArrowsStepTheShip(*game_);
}

TEST_F(RealWindowKeys, UpArrowLaunchesTheMissileAboveTheShip) {
    auto before = waitFor(RepaintTimeout, [](const PlayfieldPixels& p) {
        return p.findFormation(Layout::Designed).has_value();
    });
    ASSERT_TRUE(before.has_value());
    auto formation = before->findFormation(Layout::Designed);
    ASSERT_TRUE(formation.has_value());
    // Below the formation's bottom row, with room for one more turn meanwhile.
    const int below = formation->y() + rowOffsets(Layout::Designed).back() + InvaderHeight + 23 + 4;
    ASSERT_FALSE(before->missileAboveShip(8, below)) << "a missile before any key";

    // A flight lasts about a quarter of a second, so a screenshot may come after its end.
    int presses = 0;
    bool seen = false;
    while (presses < 10 && !seen) {
        ASSERT_TRUE(game_->press({QStringLiteral("Up")}));
        ++presses;
        seen = screen().missileAboveShip(8, below);
    }
    EXPECT_TRUE(seen) << "no missile between y " << below << " and the ship";
    std::cout << "missile seen after " << presses << " Up presses\n";
}

TEST_F(RealWindowKeys, HeldArrowKeyRepeatsItsStep) {
    ASSERT_TRUE(
        session_->run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"),
                                               QStringLiteral("200"), QStringLiteral("30")}));
    ASSERT_TRUE(game_->hold(QStringLiteral("Right"), Millis(400)));
    // One press would take the ship to place 9; the repeats carry it several places further,
    // and a wreck left on the way stands left of the ship.
    int farthest = 0;
    waitFor(RepaintTimeout, [&](const PlayfieldPixels& p) {
        auto places = p.shipRowPlaces();
        farthest = places && !places->empty() ? places->back() : 0;
        return farthest >= 12;
    });
    EXPECT_GE(farthest, 12);
    std::cout << "held Right for 400 ms: the ship went from place 8 to " << farthest << '\n';
}

// The key presses that the X server sent to a window, as a second client listening on it sees
// them: xev's blocks, one an event, each naming its keysym.
class ServerKeyPresses {
public:
    ServerKeyPresses(const XSession& session, const QString& window)
        : xev_(makeChild(session.environment())) {
        xev_->start(QStringLiteral("stdbuf"),
                    {QStringLiteral("-oL"), QStringLiteral("xev"), QStringLiteral("-id"), window,
                     QStringLiteral("-event"), QStringLiteral("keyboard")});
    }
    ~ServerKeyPresses() { endChild(xev_.get()); }

    // How many presses of the keysym (an xdotool key name) it has seen.
    int count(const QString& keysym) {
        // Without an event loop, the pipe is read only while waiting on it.
        while (xev_->waitForReadyRead(20)) {
            text_ += QString::fromLatin1(xev_->readAllStandardOutput());
        }
        int presses = 0;
        for (const QString& block : text_.split(QStringLiteral("\n\n"))) {
            presses += block.trimmed().startsWith(QStringLiteral("KeyPress event")) &&
                               block.contains(QStringLiteral(", ") + keysym + QStringLiteral("),"))
                           ? 1
                           : 0;
        }
        return presses;
    }

private:
    std::unique_ptr<QProcess> xev_;
    QString text_;
};

int linesStartingWith(const QString& path, const QString& start) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    int count = 0;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        count += line.startsWith(start) ? 1 : 0;
    }
    return count;
}

int linesOf(const QString& path, const QString& line) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return static_cast<int>(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')).count(line));
}

// A held arrow comes as the X server's repeats; the window takes each one as a key press, which
// the recording shows as the handler of that key.
TEST(RealWindowHeldKey, TheRecordingHoldsOneKeyLineForEachPressTheServerSent) {
    struct Case {
        const char* held;    // xdotool's name
        const char* keysym;  // xev's name of the repeated key
        const char* line;    // the recording's line of its handler
    };
    const Case cases[] = {
        {"Down", "Down", "key 40 0"},
        {"shift+Left", "Left", "key 37 1"},
    };
    XSession session;
    ASSERT_EQ(session.failure(), "");
    QTemporaryDir dir;
    const QString recording = dir.filePath(QStringLiteral("held.zorvani"));
    GameProcess game(session, QStringLiteral(ZORVANI_BINARY),
                     {QStringLiteral("--record"), recording});
    ASSERT_EQ(game.failure(), "");
    ASSERT_TRUE(session.run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"),
                                                     QStringLiteral("250"), QStringLiteral("25")}));
    ServerKeyPresses server(session, game.windowId());
    // A key the game ignores, pressed until the listener has seen it, marks where it listens.
    int marks = 0;
    auto mark = [&] {
        const int seen = server.count(QStringLiteral("a"));
        for (int attempt = 0; attempt < 40 && server.count(QStringLiteral("a")) == seen;
             ++attempt) {
            ASSERT_TRUE(game.press({QStringLiteral("a")}));
            QThread::msleep(100);
        }
        marks = server.count(QStringLiteral("a"));
        ASSERT_GT(marks, seen) << "xev saw no key on the game's window";
    };
    mark();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        ASSERT_TRUE(game.hold(QString::fromLatin1(c.held), Millis(1500)));
        mark();
        // The marks' own lines, written before xev's last mark was counted, show that the game
        // has handled everything before them.
        QElapsedTimer clock;
        clock.start();
        while (linesOf(recording, QStringLiteral("key 0 0")) < marks && clock.elapsed() < 5000) {
            QThread::msleep(50);
        }
        const int pressed = server.count(QString::fromLatin1(c.keysym));
        EXPECT_GE(pressed, 25) << "the key did not repeat";
        EXPECT_EQ(linesOf(recording, QString::fromLatin1(c.line)), pressed)
            << "all lines of the key: "
            << linesStartingWith(recording, QString::fromLatin1(c.line).left(7));
        std::cout << c.held << " held for 1.5 s: " << pressed << " presses\n";
    }
}

TEST_F(RealWindowEnd, ClosingTheWindowEndsTheProcessWithStatusZero) {
    ASSERT_TRUE(game_->closeByWindowManager());
    // The close request passes through the window manager first; on a machine busy with the
    // rest of the suite that alone has taken most of a second.
    EXPECT_EQ(game_->waitForExit(Millis(3000)), std::optional<int>(0));
}

// Whether the game watches /dev/input for pads plugged in: it does once SDL has started.
bool watchesForPads(qint64 pid) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd :
         fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        if (::readlink(path.constData(), target, sizeof target - 1) > 0 &&
            std::string_view(target) == "anon_inode:inotify") {
            return true;
        }
    }
    return false;
}

// The signals that ask a program to end close the window, as the window manager's close does;
// SDL, which the pad starts after the first frame, takes none of them for itself.
class RealWindowSignal : public RealWindow, public testing::WithParamInterface<int> {};

TEST_P(RealWindowSignal, EndsTheGameWithStatusZero) {
    QElapsedTimer clock;
    clock.start();
    while (!watchesForPads(game_->pid()) && clock.elapsed() < 5000) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(watchesForPads(game_->pid())) << "the pad's SDL never started";
    ASSERT_EQ(::kill(static_cast<pid_t>(game_->pid()), GetParam()), 0);
    EXPECT_EQ(game_->waitForExit(Millis(3000)), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Game, RealWindowSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(RealWindowGameOver, GameLostByWaitingThenRestartRebuildsTheFormation) {
    ASSERT_FALSE(screen().gameOverButtonsShown()) << "the buttons show before any loss";
    ASSERT_TRUE(waitForLoss()) << "no game-over frame within " << LossTimeout.count() << " ms";

    ASSERT_TRUE(game_->click(restartButtonCentre()));
    auto rebuilt = waitFor(RepaintTimeout, [](const PlayfieldPixels& p) {
        return !p.gameOverButtonsShown() && p.findFormation(Layout::Rebuilt).has_value();
    });
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_FALSE(rebuilt->gameOverButtonsShown()) << "the frame still shows after Restart!";
    auto formation = rebuilt->findFormation(Layout::Rebuilt);
    ASSERT_TRUE(formation.has_value()) << "no formation in the rows 120, 840 and 1560 twips";
    EXPECT_TRUE(onRowTrack(formation->y())) << "top row at y " << formation->y();
    EXPECT_FALSE(rebuilt->findFormation(Layout::Designed).has_value());
}

TEST_F(RealWindowGameOver, QuitAfterALossEndsTheProcessWithinASecond) {
    ASSERT_TRUE(waitForLoss()) << "no game-over frame within " << LossTimeout.count() << " ms";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(game_->click(QuitCentre));
    EXPECT_EQ(game_->waitForExit(Millis(1000)), std::optional<int>(0));
    std::cout << "Quit: process gone " << clock.elapsed() << " ms after the click\n";
}

// Play reaches the screen in small pieces. Once the game is lost nothing changes any more; a window
// laid over the game and taken away again makes it send its whole picture anew. Any piece of play
// that was painted wrongly or never sent would show as a difference.
TEST_F(RealWindowGameOver, WhatPlayLeftOnTheScreenIsTheWholePictureOfTheLostGame) {
    ASSERT_TRUE(
        session_->run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"),
                                               QStringLiteral("250"), QStringLiteral("25")}));
    // Missiles in flight, invaders hit and the score changing, until a loss.
    QElapsedTimer clock;
    clock.start();
    bool lost = false;
    while (!lost && clock.elapsed() < LossTimeout.count()) {
        ASSERT_TRUE(game_->hold(QStringLiteral("Up"), Millis(600)));
        auto pixels = game_->playfield();
        lost = pixels && pixels->gameOverFrameShown();
    }
    ASSERT_TRUE(lost) << "no game-over frame within " << LossTimeout.count() << " ms";
    auto client = game_->clientArea();
    ASSERT_TRUE(client.has_value());
    QThread::msleep(300);
    auto played = session_->screenshot();
    ASSERT_TRUE(played.has_value());

    // A colour that nothing in the game shows.
    const QRgb cover = qRgb(0x12, 0x34, 0x56);
    ASSERT_TRUE(session_->run(QStringLiteral("xrefresh"),
                              {QStringLiteral("-solid"), QStringLiteral("rgb:12/34/56")}));
    QThread::msleep(500);
    auto resent = session_->screenshot();
    ASSERT_TRUE(resent.has_value());
    const QImage before = played->copy(*client);
    const QImage after = resent->copy(*client);
    EXPECT_EQ(PlayfieldPixels(after).count(after.rect(), [&](QRgb p) { return p == cover; }), 0)
        << "the window did not send its picture again";
    EXPECT_TRUE(before == after) << "play left pixels that differ from the whole picture";
}

TEST_F(RealWindowSoak, RandomKeysForAMinuteKeepMemoryFlat) {
    constexpr int Seconds = 60;
    constexpr int SampleEvery = 5;
    constexpr long MarginKiB = 2048;
    RandomPlayer player(*game_);
    std::vector<long> samples;  // VmRSS in KiB, one every SampleEvery seconds
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Seconds * 1000) {
        ASSERT_TRUE(player.playRound());
        if (clock.elapsed() >= static_cast<qint64>(samples.size() + 1) * SampleEvery * 1000) {
            auto rss = game_->residentKiB();
            ASSERT_TRUE(rss.has_value()) << "the game ended during the run";
            samples.push_back(*rss);
        }
    }
    ASSERT_TRUE(game_->running());
    ASSERT_GE(samples.size(), 9u);

    std::cout << "VmRSS KiB every " << SampleEvery << " s:";
    for (long kib : samples) {
        std::cout << ' ' << kib;
    }
    std::cout << '\n' << player.restarts() << " games lost and restarted\n";
    // The plateau after start-up, from 10 to 20 s, against the last three samples.
    const long plateau = *std::max_element(samples.begin() + 1, samples.begin() + 4);
    const long last = *std::max_element(samples.end() - 3, samples.end());
    std::cout << "plateau " << plateau << " KiB, last " << last << " KiB, growth " << last - plateau
              << " KiB\n";
    RecordProperty("plateau_kib", std::to_string(plateau));
    RecordProperty("last_kib", std::to_string(last));
    EXPECT_LE(last - plateau, MarginKiB);
}

// P and the Pause key, each pausing and going on.
class RealWindowPause : public RealWindow, public testing::WithParamInterface<const char*> {};

TEST_P(RealWindowPause, HoldsTheGameStillIgnoresTheArrowsAndGoesOn) {
    expectPauseHoldsTheGameStill(*game_, QString::fromLatin1(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Game, RealWindowPause, testing::Values("p", "Pause"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The client area of a program's window once two screenshots in a row show the same.
std::optional<QImage> settledClientArea(const XSession& session, const GameProcess& program) {
    std::optional<QImage> last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto client = program.clientArea();
        auto screen = session.screenshot();
        if (!client || !screen) {
            return std::nullopt;
        }
        QImage now = screen->copy(client->intersected(screen->rect()));
        if (last && *last == now) {
            return now;
        }
        last = now;
        QThread::msleep(100);
    }
    return std::nullopt;
}

std::optional<QImage> lostGameWindow(const XSession& session, const char* binary) {
    GameProcess program(session, QString::fromUtf8(binary));
    EXPECT_EQ(program.failure(), "") << binary;
    if (!program.failure().empty()) {
        return std::nullopt;
    }
    return settledClientArea(session, program);
}

TEST(RealWindowFrame, HidesTheInvadersUnderItsCaptionStrip) {
    XSession session;
    ASSERT_EQ(session.failure(), "");
    // Row 2 at Top 3060 stands from y 204 to 249; the frame starts at y 232.
    const QRect frame = twipsRect(3240, 3480, 2895, 1935);
    const QRect aboveTheFrame(frame.left(), 204, frame.width(), frame.top() - 204);

    auto withInvaders = lostGameWindow(session, LOST_GAME_WINDOW);
    ASSERT_TRUE(withInvaders.has_value());
    auto withoutInvaders = lostGameWindow(session, LOST_GAME_WINDOW_WITHOUT_INVADERS);
    ASSERT_TRUE(withoutInvaders.has_value());

    ASSERT_GE(
        PlayfieldPixels(*withInvaders).count(aboveTheFrame, [](QRgb p) { return !isBlack(p); }),
        100)
        << "the invaders stand across the frame's top edge";
    EXPECT_EQ(
        PlayfieldPixels(*withoutInvaders).count(aboveTheFrame, [](QRgb p) { return !isBlack(p); }),
        0);
    EXPECT_TRUE(withInvaders->copy(frame) == withoutInvaders->copy(frame))
        << "the invaders show through the frame";
}

// Watching the best game with none kept yet, started as from a desktop's menu: standard error
// is a pipe that nobody reads, so the refusal also shows in a message window of its own, which
// copies its text with Ctrl+C; the status is a refusal's all the same.
TEST(RealWindowRefusal, WatchingTheBestGameOfAnEmptyStoreShowsTheReasonInAMessageWindow) {
    XSession session;
    ASSERT_EQ(session.failure(), "");
    std::unique_ptr<QProcess> game = makeChild(session.environment());
    game->start(QStringLiteral(ZORVANI_BINARY),
                {QStringLiteral("--watch-best"), QStringLiteral("1")});
    ASSERT_TRUE(game->waitForStarted(5000));
    QString window;
    QElapsedTimer clock;
    clock.start();
    while (window.isEmpty() && clock.elapsed() < 10000) {
        std::optional<QByteArray> found =
            session.run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(game->processId())});
        window = found ? QString::fromLatin1(*found).section(u'\n', 0, 0).trimmed() : QString();
        if (window.isEmpty()) {
            QThread::msleep(100);
        }
    }
    ASSERT_FALSE(window.isEmpty()) << "no message window";
    EXPECT_TRUE(isRunning(*game)) << "it waits for the player";
    std::optional<QByteArray> title =
        session.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window});
    ASSERT_TRUE(title);
    EXPECT_EQ(title->trimmed(), QByteArray("Zorvani"));

    ASSERT_TRUE(session.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")}));
    std::optional<QByteArray> text;
    for (int attempt = 0; attempt < 20 && !text; ++attempt) {
        QThread::msleep(100);
        text = session.run(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
            Millis(2000));
    }
    ASSERT_TRUE(text) << "nothing copied from the message window";
    EXPECT_EQ(*text, QByteArray("there is no best game 1: no games kept yet"));

    ASSERT_TRUE(
        session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(game->waitForFinished(5000)) << "Return closes the message window";
    EXPECT_EQ(game->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(game->exitCode(), 2);
    EXPECT_EQ(game->readAllStandardError(),
              QByteArray("zorvani: there is no best game 1: no games kept yet\n"));
}

}  // namespace
}  // namespace zorvani::e2e
