// SPDX-License-Identifier: MIT
// What the right bar tells beside the design: the keys in every state, the best kept amount, and
// after a loss where the lost game stands among the ten. Each state's bar is compared with its
// reference picture, and every other pixel of the playfield with the picture that the window
// painted of the same state before the bar told anything (tests/pictures/playfield-*.png).
//
// ZORVANI_WRITE_PICTURES=DIR writes the pictures of this run into DIR instead of comparing them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "game/game.h"
#include "keep/best_games.h"
#include "keep/lock.h"
#include "tests/on_screen.h"
#include "tests/virtual_clock.h"
#include "window/best_games_notes.h"
#include "window/window.h"

namespace zorvani {
namespace {

const QString Pictures = QStringLiteral(PICTURES_DIR);
// The playfield, and the right bar on it.
const QRect Playfield(0, 0, 801, 608);
const QRect Bar(704, 0, 97, 608);

struct BarCase {
    const char* name;
    bool keep;                       // false: as with --no-keep
    std::vector<std::int64_t> kept;  // the amounts in the table before the game
    bool lose;                       // the game is played to its loss
    bool pause;                      // P is pressed at the end
    const char* place;               // what the bar tells of the lost game
};

void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<std::int64_t> amounts(int count, std::int64_t from) {
    std::vector<std::int64_t> list;
    for (int i = 0; i < count; ++i) {
        list.push_back((from + i) * CurrencyScale);
    }
    return list;
}

const BarCase Cases[] = {
    {"in-play", true, amounts(3, 500), false, false, ""},
    {"paused", true, amounts(3, 500), false, true, ""},
    {"lost-kept-1st", true, amounts(3, 10), true, false, "1st best of your games"},
    {"lost-kept-10th", true, amounts(9, 500), true, false, "10th best of your games"},
    {"lost-not-kept", true, amounts(10, 500), true, false, "not among your ten best"},
    {"no-keep", false, {}, false, false, ""},
    {"no-keep-lost", false, {}, true, false, ""},
};

// A test's name from its case's: "lost-kept-1st" is lost_kept_1st.
std::string caseName(const testing::TestParamInfo<BarCase>& info) {
    QString name = QString::fromLatin1(info.param.name);
    return name.replace(u'-', u'_').toStdString();
}

class BarNotes : public ::testing::TestWithParam<BarCase> {
protected:
    void SetUp() override {
        const BarCase& c = GetParam();
        if (c.keep) {
            store_ =
                std::make_unique<BestGames>(dir_.filePath(QStringLiteral("zorvani")).toStdString());
            const QString recording = dir_.filePath(QStringLiteral("kept.zorvani"));
            QFile file(recording);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("window 0 0\n");
            file.close();
            int number = 0;
            for (std::int64_t amount : c.kept) {
                ++number;
                ASSERT_TRUE(
                    store_->enter({amount, 1, number, 1000, "20261222-114232.123-4567", number},
                                  recording.toStdString(), 11));
            }
            run_ = KeptRun::start(*store_);
            ASSERT_TRUE(run_);
            // As the game is put together: the store's run, then the notes that read it.
            window_.addListener(run_.get());
            notes_ = std::make_unique<BestGamesNotes>(window_, *run_);
            window_.addListener(notes_.get());
        }
        window_.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        // A missile that hits, so that the lost game won prize money.
        clock_.run(window_, std::chrono::milliseconds(150));
        QTest::keyClick(window_.windowHandle(), Qt::Key_Up);
        clock_.run(window_, std::chrono::milliseconds(600));
        ASSERT_GT(game_.curScore, 0);
        for (int s = 0; c.lose && !game_.scene.fradestroyed.Visible && s < 200; ++s) {
            clock_.run(window_, std::chrono::milliseconds(500));
        }
        ASSERT_EQ(game_.scene.fradestroyed.Visible, c.lose);
        if (c.pause) {
            QTest::keyClick(window_.windowHandle(), Qt::Key_P);
        }
        // The store's thread tells the notes through the event loop once the lost game entered.
        if (run_) {
            run_->wait();
        }
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        if (run_) {
            run_->end(game_);
        }
    }

    QImage shown() {
        QCoreApplication::processEvents();
        return onScreen(window_).copy(Playfield);
    }
    // The same pixels as the whole window painted anew shows them.
    QImage repainted() {
        window_.repaint();
        return shown();
    }

    QTemporaryDir dir_;
    std::unique_ptr<BestGames> store_;
    std::unique_ptr<KeptRun> run_;
    Game game_;
    VirtualClock clock_;
    GameWindow window_{game_, clock_.source()};
    std::unique_ptr<BestGamesNotes> notes_;
};

QString picture(const char* kind, const BarCase& c) {
    return QStringLiteral("%1-%2.png").arg(kind, c.name);
}

TEST_P(BarNotes, TheBarShowsItsReferenceAndEveryOtherPixelIsAsBefore) {
    const BarCase& c = GetParam();
    const QImage now = shown();
    if (qEnvironmentVariableIsSet("ZORVANI_WRITE_PICTURES")) {
        const QDir out(qEnvironmentVariable("ZORVANI_WRITE_PICTURES"));
#ifdef TODAYS_PLAYFIELD
        ASSERT_TRUE(now.save(out.filePath(picture("playfield", c))));
#else
        ASSERT_TRUE(now.copy(Bar).save(out.filePath(picture("bar", c))));
#endif
        return;
    }
#ifndef TODAYS_PLAYFIELD
    EXPECT_EQ(repainted(), now) << "a repaint of the whole window shows the same";
    const QImage bar(Pictures + '/' + picture("bar", c));
    ASSERT_FALSE(bar.isNull()) << picture("bar", c).toStdString();
    EXPECT_EQ(now.copy(Bar), bar.convertToFormat(now.format()));

    // Outside the notes every pixel is today's; inside them there is the bar's blue, or text.
    const QImage today(Pictures + '/' + picture("playfield", c));
    ASSERT_EQ(today.size(), now.size());
    const QImage before = today.convertToFormat(now.format());
    const QRect notes = window_.barNotesArea();
    EXPECT_TRUE(Bar.adjusted(4, 0, -4, 0).contains(notes));
    for (int y = 0; y < now.height(); ++y) {
        for (int x = 0; x < now.width(); ++x) {
            if (!notes.contains(x, y)) {
                ASSERT_EQ(now.pixel(x, y), before.pixel(x, y)) << "at " << x << ", " << y;
            }
        }
    }
    // What the notes say.
    EXPECT_TRUE(window_.barNotes().keys);
    EXPECT_EQ(window_.barNotes().place, c.place);
    if (c.keep) {
        std::vector<KeptGame> games = store_->games();
        ASSERT_FALSE(games.empty());
        EXPECT_EQ(window_.barNotes().best, currencyText(games.front().amount));
    } else {
        EXPECT_EQ(window_.barNotes().best, "");
    }
#endif
}

#ifndef TODAYS_PLAYFIELD
// Restart! takes the lost game's place off the bar, on the screen too, and the best amount
// stays the store's, the lost game's own when it came first.
class BarNotesAtRestart : public BarNotes {};

TEST_P(BarNotesAtRestart, ThePlaceGoesAndTheBestStaysTheStores) {
    const BarCase& c = GetParam();
    const PlayfieldView::BarNotes lost = window_.barNotes();
    QTest::mouseClick(window_.restartButton(), Qt::LeftButton);
    ASSERT_FALSE(game_.scene.fradestroyed.Visible);
    EXPECT_TRUE(window_.barNotes().keys);
    EXPECT_EQ(window_.barNotes().place, "");
    EXPECT_EQ(window_.barNotes().best, lost.best);
    if (c.keep) {
        EXPECT_EQ(window_.barNotes().best, currencyText(store_->games().front().amount));
    }
    const QImage now = shown();
    EXPECT_EQ(repainted(), now) << "the place is gone from the screen";
}

INSTANTIATE_TEST_SUITE_P(Lost, BarNotesAtRestart, testing::Values(Cases[2], Cases[4], Cases[6]),
                         caseName);

// The notes lie under the enemy shots, which fall over the bar, and keep to their area when the
// window writes right to left.
TEST(BarNotesUnderTheShots, AShotPassesOverThemInEitherTextDirection) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        QApplication::setLayoutDirection(direction);
        Game game;
        VirtualClock clock;
        GameWindow window(game, clock.source());
        window.setBarNotes({true, "1,234.00", "not among your ten best"});
        window.showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect notes = window.barNotesArea();
        auto painted = [&] {
            window.repaint();
            QCoreApplication::processEvents();
            return onScreen(window).copy(Playfield);
        };
        const QImage withNotes = painted();
        Shape& shot = game.scene.shaBaddieShot(3);
        shot.Left = static_cast<float>(notes.center().x() * TwipsPerPixel);
        shot.Top = static_cast<float>(notes.top() * TwipsPerPixel);
        shot.Visible = true;
        const QImage withShot = painted();
        window.setBarNotes({});
        const QImage shotAlone = painted();
        const QRect shotArea = toPixels(shot);
        ASSERT_TRUE(notes.contains(shotArea));
        int differing = 0;
        for (int y = 0; y < withShot.height(); ++y) {
            for (int x = 0; x < withShot.width(); ++x) {
                if (shotArea.contains(x, y)) {
                    ASSERT_EQ(withShot.pixel(x, y), shotAlone.pixel(x, y)) << x << ", " << y;
                } else {
                    ASSERT_EQ(withShot.pixel(x, y), withNotes.pixel(x, y)) << x << ", " << y;
                    differing += withShot.pixel(x, y) != shotAlone.pixel(x, y) ? 1 : 0;
                    if (!notes.contains(x, y)) {
                        ASSERT_EQ(withShot.pixel(x, y), shotAlone.pixel(x, y)) << x << ", " << y;
                    }
                }
            }
        }
        EXPECT_GT(differing, 200) << "the notes' text";
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
}

// While another game holds the table's lock, the lost game waits on the store's thread to enter:
// the window plays on, and the bar tells no place until the game has entered.
TEST(BarNotesOfTheStore, ThePlaceShowsOnceTheLostGameHasEnteredAndNeverBefore) {
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("zorvani")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    StoreLock held(folder + "/best-games.lock");
    std::string why;
    ASSERT_EQ(held.tryTake(why), StoreLock::State::Taken);
    std::vector<std::string> messages;
    BestGames store(folder, [&](const std::string& m) { messages.push_back(m); });
    std::unique_ptr<KeptRun> run = KeptRun::start(store);
    ASSERT_TRUE(run);
    Game game;
    VirtualClock clock;
    GameWindow window(game, clock.source());
    window.addListener(run.get());
    auto notes = std::make_unique<BestGamesNotes>(window, *run);
    window.addListener(notes.get());
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    clock.run(window, std::chrono::milliseconds(150));
    QTest::keyClick(window.windowHandle(), Qt::Key_Up);
    for (int s = 0; !game.scene.fradestroyed.Visible && s < 200; ++s) {
        clock.run(window, std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(game.scene.fradestroyed.Visible);
    ASSERT_GT(game.curScore, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.barNotes().place, "") << "told before the game entered";

    held.release();
    run->wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.barNotes().place, "1st best of your games");
    EXPECT_EQ(window.barNotes().best, currencyText(game.curScore));
    QCoreApplication::processEvents();
    const QImage now = onScreen(window).copy(Playfield);
    window.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(onScreen(window).copy(Playfield), now) << "the notes reached the screen at once";
    run->end(game);
    EXPECT_TRUE(messages.empty());
}

#endif

INSTANTIATE_TEST_SUITE_P(States, BarNotes, testing::ValuesIn(Cases), caseName);

}  // namespace
}  // namespace zorvani
