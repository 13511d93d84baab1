// SPDX-License-Identifier: MIT
// The window: what it paints, in which order, how its changes reach the screen, and its frame's
// buttons.
#include "window/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <set>
#include <string>

#include "game/game.h"
#include "tests/event_loop.h"
#include "tests/locale_environment.h"
#include "tests/on_screen.h"
#include "tests/virtual_clock.h"
#include "window/view.h"

namespace zorvani {
namespace {

constexpr int PlayfieldWidth = 801;
constexpr int PlayfieldHeight = 608;

QImage render(const Scene& scene) {
    PlayfieldView view(scene);
    view.resize(PlayfieldWidth, PlayfieldHeight);
    QImage image(PlayfieldWidth, PlayfieldHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

QImage region(const QImage& image, const Sprite& sprite) {
    return image.copy(toPixels(sprite));
}

// A scene with nothing drawn but what a test puts on it.
Scene emptyScene() {
    Scene s;
    for (const PaintItem& item : paintOrder(s)) {
        const_cast<Sprite*>(item.sprite)->Visible = false;
    }
    return s;
}

QRgb rgb(int r, int g, int b) {
    return qRgb(r, g, b);
}

bool hasNonBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) != 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(Painting, DesignedSceneShowsBarsInvadersShipAndPanel) {
    Scene scene;
    QImage image = render(scene);
    EXPECT_EQ(image.pixel(20, 300), rgb(0, 0, 255)) << "left bar";
    EXPECT_EQ(image.pixel(780, 500), rgb(0, 0, 255)) << "right bar";
    EXPECT_EQ(image.pixel(600, 300), rgb(0, 0, 0)) << "playfield background";
    for (std::int16_t i : {0, 9, 15, 29}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(hasNonBlack(region(image, scene.imgBaddie(i))));
    }
    EXPECT_TRUE(hasNonBlack(region(image, scene.imgYourShip)));
    EXPECT_EQ(image.pixel(toPixels(scene.lblYourScoreShow).topLeft() + QPoint(1, 1)),
              rgb(0, 0, 192));
    EXPECT_EQ(image.pixel(toPixels(scene.lblScore).topLeft() + QPoint(3, 3)), rgb(0, 0, 0));
}

TEST(Painting, HiddenObjectsLeaveNoTrace) {
    Scene scene = emptyScene();
    QImage blank = render(scene);
    scene.imgYourMissles.Left = 3000;
    scene.imgYourMissles.Top = 3000;
    scene.shaBaddieShot(4).Left = 4000;
    scene.shaBaddieShot(4).Top = 4000;
    EXPECT_EQ(render(scene), blank) << "moving hidden objects changes nothing on the screen";
    scene.imgYourMissles.Visible = true;
    EXPECT_NE(render(scene), blank) << "and once shown they stand at the new place";
    EXPECT_TRUE(hasNonBlack(region(render(scene), scene.imgYourMissles)));
}

TEST(Painting, ShotsAreRedOvalsWithAYellowOutline) {
    Scene scene = emptyScene();
    Shape& shot = scene.shaBaddieShot(0);
    shot.Visible = true;
    shot.Left = 3000;
    shot.Top = 3000;
    QImage image = region(render(scene), shot);
    ASSERT_EQ(image.size(), QSize(3, 25));
    EXPECT_EQ(image.pixel(1, 12), rgb(255, 0, 0));
    EXPECT_EQ(image.pixel(0, 12), rgb(255, 255, 0));
    EXPECT_EQ(image.pixel(1, 0), rgb(255, 255, 0));
}

// `upper` is painted over `lower` where they overlap exactly when the overlap looks as if
// `lower` were not there at all.
struct Overlap {
    const char* name;
    void (*place)(Scene&);
    const Sprite& (*upper)(const Scene&);
    Sprite& (*lower)(Scene&);
    bool oval = false;  // compare only the middle column, which an oval fills
};

const Overlap overlaps[] = {
    {"a shot over the score panel",
     [](Scene& s) {
         s.lblScore.Visible = true;
         s.shaBaddieShot(2).Visible = true;
         s.shaBaddieShot(2).Left = s.lblScore.Left + 300;
         s.shaBaddieShot(2).Top = s.lblScore.Top;
     },
     [](const Scene& s) -> const Sprite& { return s.shaBaddieShot(2); },
     [](Scene& s) -> Sprite& { return s.lblScore; }, true},
    {"the missile over an invader",
     [](Scene& s) {
         s.imgBaddie(4).Visible = true;
         s.imgYourMissles.Visible = true;
         s.imgYourMissles.Left = s.imgBaddie(4).Left;
         s.imgYourMissles.Top = s.imgBaddie(4).Top + 300;
     },
     [](const Scene& s) -> const Sprite& { return s.imgYourMissles; },
     [](Scene& s) -> Sprite& { return s.imgBaddie(4); }},
    {"a side bar over an invader",
     [](Scene& s) {
         s.shpLeftBorder.Visible = true;
         s.imgBaddie(0).Visible = true;
         s.imgBaddie(0).Left = 300;
     },
     [](const Scene& s) -> const Sprite& { return s.shpLeftBorder; },
     [](Scene& s) -> Sprite& { return s.imgBaddie(0); }},
    {"the score label over the right bar",
     [](Scene& s) {
         s.shpRightBorder.Visible = true;
         s.lblYourScoreShow.Visible = true;
     },
     [](const Scene& s) -> const Sprite& { return s.lblYourScoreShow; },
     [](Scene& s) -> Sprite& { return s.shpRightBorder; }},
    {"the wreck over the ship",
     [](Scene& s) {
         s.imgYourShip.Visible = true;
         s.imgYourDead.Visible = true;
         s.imgYourDead.Left = s.imgYourShip.Left;
     },
     [](const Scene& s) -> const Sprite& { return s.imgYourDead; },
     [](Scene& s) -> Sprite& { return s.imgYourShip; }},
    {"a higher invader over a lower one",
     [](Scene& s) {
         s.imgBaddie(3).Visible = true;
         s.imgBaddie(13).Visible = true;
         s.imgBaddie(13).Top = s.imgBaddie(3).Top + 200;
     },
     [](const Scene& s) -> const Sprite& { return s.imgBaddie(13); },
     [](Scene& s) -> Sprite& { return s.imgBaddie(3); }},
};

TEST(PaintOrder, UpperObjectsHideWhatLiesUnderThem) {
    for (const Overlap& o : overlaps) {
        SCOPED_TRACE(o.name);
        Scene both = emptyScene();
        o.place(both);
        Scene alone = both;
        o.lower(alone).Visible = false;
        Scene under = both;
        const_cast<Sprite&>(o.upper(under)).Visible = false;
        QRect probe = toPixels(o.upper(both));
        if (o.oval) {
            probe = QRect(probe.center().x(), probe.top(), 1, probe.height());
        }
        ASSERT_NE(render(under).copy(probe), render(alone).copy(probe))
            << "the lower object shows inside the upper one's rectangle";
        EXPECT_EQ(render(both).copy(probe), render(alone).copy(probe));
    }
}

// An invader or a shot placed against the frame's top-left corner, in twips.
struct UnderTheFrame {
    const char* what;
    bool shot;
    float left;
    float top;
};

const UnderTheFrame underTheFrame[] = {
    // Row 2 of a formation four turns down, at Top 3060, reaches 90 twips into the frame: the
    // strip above the border line that holds the caption.
    {"an invader under the caption's strip", false, 755, -420},
    {"an invader under the caption", false, 120, -600},
    {"an invader across the left edge", false, -200, 600},
    {"an invader across the bottom edge", false, 1500, 1935 - 300},
    {"an invader between the taunt and the buttons", false, 600, 1000},
    {"a shot under the caption's strip", true, 2400, -300},
    {"a shot between the taunt and the buttons", true, 1500, 1000},
};

TEST(PaintOrder, TheFrameHidesWhatLiesUnderItsWholeBox) {
    const Frame& frame = Scene().fradestroyed;
    Scene frameAlone = emptyScene();
    frameAlone.fradestroyed.Visible = true;
    const QImage alone = region(render(frameAlone), frame);
    ASSERT_NE(alone, region(render(emptyScene()), frame)) << "the frame itself is drawn";
    for (const UnderTheFrame& c : underTheFrame) {
        SCOPED_TRACE(c.what);
        Scene scene = emptyScene();
        Sprite& sprite = c.shot ? static_cast<Sprite&>(scene.shaBaddieShot(0))
                                : static_cast<Sprite&>(scene.imgBaddie(25));
        sprite.Visible = true;
        sprite.Left = frame.Left + c.left;
        sprite.Top = frame.Top + c.top;
        ASSERT_TRUE(hasNonBlack(region(render(scene), frame)))
            << "without the frame the object shows inside its rectangle";
        scene.fradestroyed.Visible = true;
        EXPECT_EQ(region(render(scene), frame), alone);
    }
}

// The frame's box in the shown window, grabbed as the screen shows it.
QImage shownFrame(GameWindow& window, const Scene& scene) {
    QApplication::processEvents();
    return window.grab()
        .toImage()
        .copy(toPixels(scene.fradestroyed))
        .convertToFormat(QImage::Format_RGB32);
}

TEST(GameWindow, ShowingTheFrameHidesTheInvadersUnderItsCaptionStrip) {
    Game game;
    // The formation four turns down, row 2 at Top 3060, 90 twips into the frame's top.
    for (std::int16_t i = 0; i < 30; ++i) {
        game.scene.imgBaddie(i).Top += 4 * 345;
    }
    ASSERT_EQ(game.scene.imgBaddie(25).Top, 3060);
    game.scene.timBaddieController.Enabled = false;
    game.scene.timBaddieShotTimer.Enabled = false;
    GameWindow window(game);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(hasNonBlack(shownFrame(window, game.scene))) << "the invaders show before";

    auto before = window.shown();
    enterGameOver(game.scene);
    window.sceneChanged(before);
    const QImage over = shownFrame(window, game.scene);

    before = window.shown();
    for (std::int16_t i = 0; i < 30; ++i) {
        game.scene.imgBaddie(i).Visible = false;
    }
    window.sceneChanged(before);
    EXPECT_TRUE(over == shownFrame(window, game.scene)) << "the invaders showed through the frame";
}

TEST(Fonts, EveryObjectWithoutAFontOfItsOwnUsesOneInterfaceFontInRegularWeight) {
    Scene scene;
    scene.fradestroyed.Visible = true;
    PlayfieldView view(scene);
    view.resize(PlayfieldWidth, PlayfieldHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    std::vector<std::pair<std::string, QFont>> fontless = {
        {"fradestroyed", view.frame()->font()},
        {"cmdRestart", view.restartButton()->font()},
        {"cmdQuit", view.quitButton()->font()},
        {"lblYourScoreShow", toQFont(scene.lblYourScoreShow.Font)},
        {"lblCurrentLevel", toQFont(scene.lblCurrentLevel.Font)},
    };
    for (const QLabel* label : view.frame()->findChildren<QLabel*>()) {
        fontless.emplace_back(label->text().toStdString(), label->font());
    }
    ASSERT_EQ(fontless.size(), 7u);
    const QFontInfo first(fontless.front().second);
    for (const auto& [name, font] : fontless) {
        SCOPED_TRACE(name);
        QFontInfo info(font);
        EXPECT_EQ(info.family(), first.family());
        EXPECT_EQ(info.pixelSize(), first.pixelSize());
        EXPECT_EQ(info.weight(), QFont::Normal);
        EXPECT_FALSE(info.italic());
    }
    // The two labels with a font of their own keep it.
    EXPECT_TRUE(QFontInfo(toQFont(scene.lblScore.Font)).bold());
    EXPECT_TRUE(QFontInfo(toQFont(scene.lblLevel.Font)).bold());
}

// The glyphs of a text laid out in a font, with those of the fonts it falls back on: glyph 0 is
// a font's missing-glyph box, drawn where no installed font has the character.
int missingGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        missing += static_cast<int>(std::count(glyphs.begin(), glyphs.end(), 0u));
    }
    return missing;
}

// An unassigned code point, which no font has.
const QString NoFontHasIt = QStringLiteral("\u0378");

TEST(Fonts, ACodePointThatNoFontHasIsTheMissingGlyphBox) {
    const QFont font = toQFont(Scene().lblScore.Font);
    EXPECT_EQ(missingGlyphs(NoFontHasIt, font), 1);
    EXPECT_EQ(missingGlyphs(QStringLiteral("$12,150.00"), font), 0);
}

struct ScoreLocale {
    const char* locale;
    const char* sign;
};

void PrintTo(const ScoreLocale& c, std::ostream* out) {
    *out << c.locale;
}

class ScoreInLocale : public testing::TestWithParam<ScoreLocale> {};

// The prize money as the score label paints it: every character a glyph of the label's font or
// of one that it falls back on, and the currency sign no box.
TEST_P(ScoreInLocale, IsDrawnWholeWithItsCurrencySign) {
    const ScoreLocale& c = GetParam();
    LocaleEnvironment environment{{{"LC_ALL", c.locale}}};
    Scene scene = emptyScene();
    scene.lblScore.Visible = true;
    scene.lblScore.Caption = currencyText(12150 * CurrencyScale);
    QString text = QString::fromStdString(scene.lblScore.Caption);
    const QString sign = QString::fromUtf8(c.sign);
    ASSERT_TRUE(text.contains(sign)) << scene.lblScore.Caption;

    EXPECT_EQ(missingGlyphs(text, toQFont(scene.lblScore.Font)), 0) << scene.lblScore.Caption;
    // A missing sign would be painted as the box is, pixel for pixel.
    const QImage painted = region(render(scene), scene.lblScore);
    scene.lblScore.Caption = text.replace(sign, NoFontHasIt).toStdString();
    EXPECT_NE(painted, region(render(scene), scene.lblScore)) << "the sign is painted as a box";
}

// Locales of the C library's list, with currency signs from the package's fonts and those it
// recommends: Liberation's, DejaVu's and a Japanese one for the full-width yen sign.
INSTANTIATE_TEST_SUITE_P(
    Locales, ScoreInLocale,
    testing::Values(ScoreLocale{"ja_JP.UTF-8", "\uffe5"}, ScoreLocale{"en_US.UTF-8", "$"},
                    ScoreLocale{"en_GB.UTF-8", "\u00a3"}, ScoreLocale{"de_DE.UTF-8", "\u20ac"},
                    ScoreLocale{"zh_CN.UTF-8", "\u00a5"}, ScoreLocale{"ko_KR.UTF-8", "\u20a9"},
                    ScoreLocale{"ru_RU.UTF-8", "\u20bd"}, ScoreLocale{"uk_UA.UTF-8", "\u20b4"},
                    ScoreLocale{"tr_TR.UTF-8", "\u20ba"}, ScoreLocale{"hi_IN", "\u20b9"},
                    ScoreLocale{"he_IL.UTF-8", "\u20aa"}, ScoreLocale{"vi_VN", "\u20ab"},
                    ScoreLocale{"th_TH.UTF-8", "\u0e3f"}, ScoreLocale{"kk_KZ.UTF-8", "\u20b8"},
                    ScoreLocale{"pl_PL.UTF-8", "z\u0142"},
                    ScoreLocale{"ar_EG.UTF-8", "\u062c.\u0645."}),
    [](const testing::TestParamInfo<ScoreLocale>& info) {
        std::string name = info.param.locale;
        return name.substr(0, name.find('.'));
    });

// Covers the whole window with one colour behind Qt's back, as a screen holding stale pixels.
void smear(QWidget& window, QColor colour) {
    QBackingStore* store = window.backingStore();
    const QRegion all(window.rect());
    store->beginPaint(all);
    QPainter(store->paintDevice()).fillRect(window.rect(), colour);
    store->endPaint();
}

bool allOf(const QImage& image, QRect r, QColor colour) {
    const QImage part = image.copy(r);
    for (int y = 0; y < part.height(); ++y) {
        for (int x = 0; x < part.width(); ++x) {
            if (part.pixelColor(x, y) != colour) {
                return false;
            }
        }
    }
    return true;
}

// Counts the repaints that the widget repaint machinery schedules for a window.
class ScheduledRepaints : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::UpdateRequest ? 1 : 0;
        return false;
    }
};

TEST(PlayfieldView, RepaintsWhatShowsDifferentlyAtOnceAndNothingElse) {
    Scene scene;
    PlayfieldView view(scene);
    view.resize(PlayfieldWidth, PlayfieldHeight);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    smear(view, Qt::magenta);

    auto before = view.shown();
    scene.imgYourMissles.Top -= 200;  // hidden: nothing on the screen changes
    scene.lblScore.Caption = "$300.00";
    scene.imgBaddie(3).Visible = false;
    view.sceneChanged(before);

    // No event loop in between: the handler's turn itself puts the change on the screen.
    const QImage shown = onScreen(view);
    const QImage painted = render(scene);
    for (const Sprite* changed : {static_cast<const Sprite*>(&scene.lblScore),
                                  static_cast<const Sprite*>(&scene.imgBaddie(3))}) {
        QRect r = toPixels(*changed);
        EXPECT_EQ(shown.copy(r), painted.copy(r));
    }
    for (const Sprite* same : {static_cast<const Sprite*>(&scene.imgYourMissles),
                               static_cast<const Sprite*>(&scene.imgYourShip),
                               static_cast<const Sprite*>(&scene.imgBaddie(4))}) {
        EXPECT_TRUE(allOf(shown, toPixels(*same), Qt::magenta)) << "repainted though unchanged";
    }
}

TEST(PlayfieldView, PlacesRoundHalfAwayFromZeroToWholePixels) {
    struct Case {
        float twips;
        int pixels;
    };
    // 15 twips to the pixel: 7.5 twips is half a pixel; the float just below a half rounds down.
    const Case cases[] = {
        {0, 0},      {7, 0},           {7.5F, 1},    {7.4999995F, 0}, {22.5F, 2},
        {-7.5F, -1}, {-7.4999995F, 0}, {-22.5F, -2}, {3720, 248},     {9345, 623},
        {-200, -13}, {1e6F, 66667},    {123.75F, 8}, {-0.1F, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twips);
        Sprite sprite;
        sprite.Left = c.twips;
        sprite.Top = -c.twips;
        EXPECT_EQ(toPixels(sprite).left(), c.pixels);
        EXPECT_EQ(toPixels(sprite).top(), -c.pixels);
    }
}

// The repaints in play at the designed size and zoomed, by a factor and to fit the window.
class RepaintsInPlay : public testing::TestWithParam<Zoom> {};

INSTANTIATE_TEST_SUITE_P(Zooms, RepaintsInPlay,
                         testing::Values(Zoom{}, Zoom{false, 1.5}, Zoom{true, 1}),
                         [](const testing::TestParamInfo<Zoom>& info) {
                             return info.param.fit ? std::string("fit")
                                                   : "x" + std::to_string(static_cast<int>(
                                                               info.param.factor * 100));
                         });

// Play on the window with its own timers and a missile launched again and again: at every moment
// between two events, what the window shows equals a full repaint of the same scene, and it got
// there without the widget repaint machinery. (A repaint through the machinery is compared, as
// it paints into the same backing store in the same format as play does.)
TEST_P(RepaintsInPlay, EveryRepaintInPlayMatchesAFullRepaintOfTheScene) {
    Game game;
    VirtualClock clock;
    GameWindow window(game, clock.source());
    window.setZoom(GetParam());
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    ScheduledRepaints scheduled;
    window.installEventFilter(&scheduled);

    int samples = 0, withMissile = 0, mismatches = 0;
    std::set<std::string> scores;
    auto sample = [&] {
        if (game.scene.fradestroyed.Visible) {
            return;  // Qt paints the frame in its own turn
        }
        ++samples;
        withMissile += game.scene.imgYourMissles.Visible ? 1 : 0;
        scores.insert(game.scene.lblScore.Caption);
        const QImage shown = onScreen(window);
        window.repaint();
        mismatches += onScreen(window) == shown ? 0 : 1;
    };
    clock.run(window, std::chrono::seconds(3), [&](long long ms) {
        if (ms % 70 == 69) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Up);
        }
        if (ms % 23 == 22) {
            sample();
        }
    });

    EXPECT_EQ(mismatches, 0) << "of " << samples << " samples";
    EXPECT_GE(samples, 40);
    EXPECT_GE(withMissile, 10) << "the missile flew too seldom to test its flight";
    EXPECT_GE(scores.size(), 2u) << "no invader was hit, so the score label never changed";
    // Each of the test's own full repaints schedules one; play must add none.
    EXPECT_EQ(scheduled.count, samples) << "play went through the widget repaint machinery";
}

// The same play on two windows, one repainting at once through the backing store, the other by
// the plain update() of its reference path: the formation's scrolled march, the missile's flight,
// the score, a loss with its frame over the playfield and Restart! show the very same pixels.
TEST_P(RepaintsInPlay, AsThePlainUpdatePathDoes) {
    // An invaders' shot right above the ship strikes it at the first shot tick.
    Game start;
    Shape& shot = start.scene.shaBaddieShot(0);
    shot.Visible = true;
    shot.Left = start.scene.imgYourShip.Left + start.scene.imgYourShip.Width / 2;
    shot.Top = start.scene.imgYourShip.Top - shot.Height;
    Game atOnce = start, plain = start;
    VirtualClock atOnceClock, plainClock;
    GameWindow fast(atOnce, atOnceClock.source());
    GameWindow reference(plain, plainClock.source());
    reference.setRepaint(PlayfieldView::Repaint::Plain);
    for (GameWindow* window : {&fast, &reference}) {
        window->setZoom(GetParam());
        window->showMaximized();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    QCoreApplication::processEvents();

    int samples = 0, withFrame = 0, mismatches = 0;
    auto step = [](GameWindow& window, VirtualClock& clock, long long ms) {
        clock.run(window, std::chrono::milliseconds(1), [&](long long) {
            if (ms == 400) {
                QTest::mouseClick(window.restartButton(), Qt::LeftButton);
            } else if (ms % 70 == 69) {
                QTest::keyClick(window.windowHandle(), Qt::Key_Up);
            } else if (ms % 170 == 100) {
                QTest::keyClick(window.windowHandle(),
                                ms % 340 == 100 ? Qt::Key_Left : Qt::Key_Right);
            }
        });
    };
    for (long long ms = 0; ms < 2500; ++ms) {
        step(fast, atOnceClock, ms);
        step(reference, plainClock, ms);
        if (ms % 37 == 36) {
            ++samples;
            withFrame += atOnce.scene.fradestroyed.Visible ? 1 : 0;
            mismatches += onScreen(fast) == onScreen(reference) ? 0 : 1;
        }
    }
    EXPECT_EQ(atOnce.scene, plain.scene);
    EXPECT_EQ(mismatches, 0) << "of " << samples << " samples";
    EXPECT_GE(withFrame, 5) << "the lost game's frame showed too seldom";
    EXPECT_GT(atOnce.curScore, 0) << "no invader was hit, so the score label never changed";
}

TEST(GameWindow, OpensWithTheGameCaptionAndRestoredClientArea) {
    Game game;
    GameWindow window(game);
    EXPECT_EQ(window.windowTitle().toStdString(), game.scene.frmZorvani.Caption);
    EXPECT_EQ(window.size(), QSize(495, 444));
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(window.frame()->isVisible());
}

TEST(GameWindow, RestartAndQuitAreClickableOnlyWhileTheFrameIsShown) {
    Game game;
    GameWindow window(game);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.restartButton(), Qt::LeftButton);
    QTest::mouseClick(window.quitButton(), Qt::LeftButton);
    EXPECT_EQ(game.scene, Scene()) << "hidden buttons do nothing";
    EXPECT_FALSE(game.ended);

    auto before = window.shown();
    enterGameOver(game.scene);
    game.intLevel = 3;
    window.sceneChanged(before);
    ASSERT_TRUE(window.restartButton()->isVisible());
    QTest::mouseClick(window.restartButton(), Qt::LeftButton);
    EXPECT_EQ(game.intLevel, 0);
    EXPECT_FALSE(game.scene.fradestroyed.Visible);
    EXPECT_FALSE(window.frame()->isVisible()) << "Restart hides the frame on the screen too";
    EXPECT_TRUE(game.scene.timBaddieController.Enabled);
}

TEST(GameWindow, RestartComesBeforeQuitInTheFocusOrder) {
    Game game;
    GameWindow window(game);
    EXPECT_EQ(window.restartButton()->nextInFocusChain(), window.quitButton());
}

TEST(GameWindow, QuitEndsTheEventLoop) {
    Game game;
    GameWindow window(game);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto before = window.shown();
    enterGameOver(game.scene);
    window.sceneChanged(before);
    QTimer::singleShot(0, [&] { QTest::mouseClick(window.quitButton(), Qt::LeftButton); });
    EXPECT_TRUE(eventLoopQuits());
    EXPECT_TRUE(game.ended);
    EXPECT_FALSE(window.isVisible());
}

TEST(GameWindow, ClosingTheWindowEndsTheGame) {
    Game game;
    GameWindow window(game);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTimer::singleShot(0, [&] { window.close(); });
    EXPECT_TRUE(eventLoopQuits());
    EXPECT_TRUE(game.ended);
}

}  // namespace
}  // namespace zorvani
