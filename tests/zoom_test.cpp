// SPDX-License-Identifier: MIT
// The zoomed window: the same scene in larger or smaller blocks, its widgets where it shows
// them, the window's own zoom keys, and the zoom kept for the next run.
#include "window/zoom.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cmath>
#include <variant>

#include "game/game.h"
#include "tests/environment.h"
#include "window/settings.h"
#include "window/view.h"
#include "window/window.h"

namespace zorvani {
namespace {

// Each text is read by parseZoom and compared with a whole Zoom, where nullopt means refused. The
// ends 0.25 and 8 are accepted while 0.2 and 8.5 are not, so the range is inclusive. "nan",
// trailing letters as in "2x" and a capital as in "Fit" are refused too.
TEST(Zoom, ReadsFitAndFactorsInRangeOnly) {
    struct Case {
        const char* text;
        std::optional<Zoom> zoom;
    };
    const Case cases[] = {
        {"fit", Zoom{true, 1}},      {"1", Zoom{false, 1}}, {"1.5", Zoom{false, 1.5}},
        {"0.25", Zoom{false, 0.25}}, {"8", Zoom{false, 8}}, {"0.2", std::nullopt},
        {"8.5", std::nullopt},       {"0", std::nullopt},   {"-2", std::nullopt},
        {"nan", std::nullopt},       {"inf", std::nullopt}, {"", std::nullopt},
        {"2x", std::nullopt},        {"Fit", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseZoom(QString::fromUtf8(c.text)), c.zoom);
        if (c.zoom) {
            // Written out and read again, the zoom must compare equal exactly, so zoomText may not
            // round a factor that parseZoom accepted.
            EXPECT_EQ(parseZoom(zoomText(*c.zoom)), c.zoom) << "read back as written";
        }
    }
}

TEST(Zoom, StepsToTheNextStepAndStopsAtTheEnds) {
    struct Case {
        double factor;
        int direction;
        double step;
    };
    // A factor between two steps moves to its neighbour on the side of the direction: 1.727 goes
    // up to 2 and down to 1.5. Below the lowest step both directions lead to 0.5, so stepping down
    // from 0.3 gives a larger factor. At 8 a step up stays at 8.
    const Case cases[] = {
        {1, 1, 1.25},   {1, -1, 0.75}, {1.727, 1, 2},  {1.727, -1, 1.5}, {8, 1, 8},
        {0.5, -1, 0.5}, {0.3, 1, 0.5}, {0.3, -1, 0.5}, {7, 1, 8},        {2, -1, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " by " << c.direction);
        EXPECT_EQ(zoomStep(c.factor, c.direction), c.step);
    }
}

// A scene with every kind of object on show: pictures, both kinds of shape and the labels.
Scene sceneInPlay() {
    Scene scene;
    // The ten shots are spread out diagonally, each 975 right of and 300 below the one before, so
    // that they cover different parts of the scene.
    for (std::int16_t i = 0; i < 10; ++i) {
        scene.shaBaddieShot(i).Visible = true;
        scene.shaBaddieShot(i).Left = 600.0F + 975.0F * i;
        scene.shaBaddieShot(i).Top = 2400.0F + 300.0F * i;
    }
    scene.imgYourMissles.Visible = true;
    scene.imgYourMissles.Top = 5000;
    // One hidden sprite among the visible ones lets the comparison also cover an object that must
    // not be drawn.
    scene.imgBaddie(4).Visible = false;
    scene.lblScore.Caption = "$1,234.00";
    return scene;
}

QImage render(const Scene& scene, double factor) {
    PlayfieldView view(scene);
    view.setZoom(Zoom{false, factor});
    // zoomed() takes a rectangle, so the drawn size is wrapped in one at the origin. The view must
    // have this size before render() below, which draws no more than the widget's own area.
    const QSize size = zoomed(QRect(QPoint(0, 0), view.drawnSize()), factor).size();
    view.resize(size);
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Filling it gives a pixel that nothing paints the same
    // value in every picture, so that two pictures can be compared.
    image.fill(Qt::white);
    view.render(&image);
    return image;
}

// The pixels in `area` of `image` that are `color`, or that are not where `other` is set.
int countOf(const QImage& image, QRect area, QRgb color, bool other = false) {
    int count = 0;
    // bottom() and right() of a QRect are its last row and column, hence the <=. An empty area
    // counts as 0, and the area must lie inside the image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // The masks drop the alpha byte before comparing. With `other` set the != turns the
            // result round: a matching pixel gives true != true and adds 0, a differing one gives
            // false != true and adds 1.
            count += ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff)) != other ? 1 : 0;
        }
    }
    return count;
}

TEST(ZoomedScene, AtTwoTimesEveryPixelOfOneTimesIsABlockButTheTextIsDrawnAtItsSize) {
    const Scene scene = sceneInPlay();
    const QImage one = render(scene, 1);
    const QImage two = render(scene, 2);
    // Must hold before the loops below, which read `one` at half of each position in `two`.
    ASSERT_EQ(two.size(), one.size() * 2);

    // Text is drawn in the font at twice its size, not enlarged: the labels are compared apart.
    QRegion text;
    // Hidden labels draw nothing, so their places stay in the comparison.
    for (const PaintItem& item : paintOrder(scene)) {
        if (item.kind == PaintItem::Kind::Label && item.sprite->Visible) {
            text += zoomed(toPixels(*item.sprite), 2);
        }
    }
    int mismatches = 0;
    for (int y = 0; y < two.height(); ++y) {
        for (int x = 0; x < two.width(); ++x) {
            // Integer division finds the source of each block: pixels 6 and 7 of `two` both
            // compare with pixel 3 of `one`.
            if (!text.contains(QPoint(x, y)) && two.pixel(x, y) != one.pixel(x / 2, y / 2)) {
                ++mismatches;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);

    // The score's text covers about four times the pixels, in a font twice as large.
    const QRgb green = qRgb(0, 255, 0);
    // One pixel is taken off each side to leave the border out of the count. Zoomed by two, the
    // same rectangle leaves out the border's two pixels.
    const QRect score = toPixels(scene.lblScore).adjusted(1, 1, -1, -1);
    const int atOne = countOf(one, score, qRgb(0, 0, 0), true);
    const int atTwo = countOf(two, zoomed(score, 2), qRgb(0, 0, 0), true);
    // Makes sure there is text to count, since the ratios below would mean little with next to
    // none.
    EXPECT_GT(atOne, 20);
    // Twice the font size gives about four times the area. The bounds of three and five leave room
    // for glyphs being shaped anew at the larger size.
    EXPECT_GT(atTwo, 3 * atOne);
    EXPECT_LT(atTwo, 5 * atOne);
    // Its border, one pixel at 1x, is a line two pixels wide.
    const QRect box = zoomed(toPixels(scene.lblScore), 2);
    EXPECT_EQ(countOf(two, QRect(box.left(), box.top(), 2, box.height()), green), 2 * box.height());
}

// The white of the bar's notes in `image`, the pixels more white than the bar's blue, and where
// it lies.
QRect whiteIn(const QImage& image, int& count) {
    QRect lies;
    count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // White has a red of 255, so the threshold also takes the blended edge pixels of a
            // letter that are more than half white.
            if (qRed(image.pixel(x, y)) > 128) {
                ++count;
                // Uniting with a null rectangle gives the other one, so the first white pixel
                // starts the area. With no white at all it stays null.
                lies |= QRect(x, y, 1, 1);
            }
        }
    }
    return lies;
}

TEST(ZoomedScene, TheBarsNotesAndTheMuteNoticeLieWhereTheBarDoesInTheZoomedFont) {
    const Scene scene = sceneInPlay();
    std::array<int, 2> white{};
    std::array<QRect, 2> lies;
    for (const int factor : {1, 2}) {
        PlayfieldView view(scene);
        view.setBarNotes({true, "$1,234.00", "1st best of your games"});
        view.setMuteKey([] { return true; }, true);
        // Both areas are measured before setZoom below, as the 1x places that the zoomed ones are
        // derived from.
        const QRect notesAtOne = view.barNotesArea();
        const QRect muteAtOne = view.muteNotice()->geometry();
        view.setZoom(Zoom{false, static_cast<double>(factor)});
        EXPECT_EQ(view.barNotesArea(), zoomed(notesAtOne, factor));
        EXPECT_TRUE(zoomed(toPixels(scene.shpRightBorder), factor).contains(view.barNotesArea()));
        EXPECT_EQ(view.muteNotice()->geometry(), zoomed(muteAtOne, factor));
        EXPECT_EQ(view.muteNotice()->font().pixelSize(), interfaceFont().pixelSize() * factor);
        const QSize size = zoomed(QRect(QPoint(0, 0), view.drawnSize()), factor).size();
        view.resize(size);
        QImage image(size, QImage::Format_RGB32);
        view.render(&image);
        const std::size_t at = factor == 1 ? 0 : 1;
        // copy() makes the crop's own corner the origin, so the rectangle found is moved back to
        // the view's coordinates. Without that the positions at 1x and 2x could not be compared.
        lies[at] = whiteIn(image.copy(view.barNotesArea()), white[at])
                       .translated(view.barNotesArea().topLeft());
    }
    // The text is drawn in a font twice as large, not enlarged: about four times the white.
    EXPECT_GT(white[0], 100);
    EXPECT_GT(white[1], 3 * white[0]);
    EXPECT_LT(white[1], 5 * white[0]);
    // The positions may differ by up to four pixels, because the larger font is not an exact
    // enlargement of the smaller.
    EXPECT_NEAR(lies[1].top(), 2 * lies[0].top(), 4);
    EXPECT_NEAR(lies[1].center().x(), 2 * lies[0].center().x(), 4);
}

// The rectangle `widget` takes in `window`.
QRect inWindow(const QWidget* widget, const QWidget* window) {
    // mapTo() needs `window` to be an ancestor of `widget`. It adds up the offsets of all the
    // parents between them, as for a button inside a frame.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST(ZoomedWindow, FitsTheShipThePrizeMoneyAndTheButtonsIntoTheRestoredWindow) {
    Game game;
    GameWindow window(game);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.size(), QSize(RestoredWidth, RestoredHeight));
    // Taken before the scene changes and handed to sceneChanged() after it, so the order of these
    // three lines matters.
    const auto before = window.shown();
    enterGameOver(game.scene);
    window.sceneChanged(before);
    ASSERT_FALSE(window.rect().contains(window.toScreen(toPixels(game.scene.imgYourShip))))
        << "at 1x the restored window shows no ship";

    window.setZoom(Zoom{true, 1});
    const Scene& scene = game.scene;
    // The three members are cast to a common pointer type, since a braced list in a for loop needs
    // elements of one type.
    for (const Sprite* shown : {static_cast<const Sprite*>(&scene.imgYourShip),
                                static_cast<const Sprite*>(&scene.lblScore),
                                static_cast<const Sprite*>(&scene.shpRightBorder)}) {
        EXPECT_TRUE(window.rect().contains(window.toScreen(toPixels(*shown))));
    }
    for (const QWidget* button : {window.restartButton(), window.quitButton()}) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(window.rect().contains(inWindow(button, &window)));
    }
    // The smaller ratio wins so that both directions fit: 495 / 801 is about 0.618 and 444 / 608
    // about 0.730, so here the width decides.
    EXPECT_DOUBLE_EQ(window.scale(), std::min(495.0 / 801, 444.0 / 608));

    // Laid out again as the window grows, up to the larger factor that fits it.
    window.resize(1700, 1000);
    QCoreApplication::processEvents();
    // Now the height decides: 1000 / 608 is about 1.645, while 1700 / 801 would be about 2.122.
    EXPECT_DOUBLE_EQ(window.scale(), 1000.0 / 608);
    EXPECT_TRUE(window.rect().contains(inWindow(window.quitButton(), &window)));
    EXPECT_EQ(game.scene.frmZorvani.Height, Scene().frmZorvani.Height)
        << "no handler ran: the game reads the window only as a handler runs";
}

TEST(ZoomedWindow, AClickOnRestartWhereItShowsAtOneAndAHalfHitsIt) {
    Game game;
    GameWindow window(game);
    window.setZoom(Zoom{false, 1.5});
    window.resize(1300, 950);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto before = window.shown();
    enterGameOver(game.scene);
    // A level other than 0, so that the 0 expected after the click can come from nothing but
    // Restart.
    game.intLevel = 2;
    window.sceneChanged(before);

    const QRect button = toPixels(game.scene.cmdRestart);
    const QPoint frame = toPixels(game.scene.fradestroyed).topLeft();
    // The button's place is relative to its frame, so the point is the frame's corner on screen
    // plus the button's centre at the zoomed size. The corner goes through toScreen() as a
    // rectangle of one pixel.
    const QPoint where =
        window.toScreen(QRect(frame, QSize(1, 1))).topLeft() + window.toScreen(button).center();
    ASSERT_FALSE(button.translated(frame).contains(where)) << "the button lies elsewhere at 1x";
    EXPECT_EQ(window.childAt(where), window.restartButton());
    // The click is sent to the native window rather than to the button, so Qt must find the button
    // from the position, as with a real mouse.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, where);
    EXPECT_EQ(game.intLevel, 0) << "Restart ran";
    EXPECT_FALSE(game.scene.fradestroyed.Visible);
}

// A key pressed and released where the window's keys arrive, without pressing its modifiers
// first: Ctrl alone is a key of the game.
void press(GameWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, modifiers);
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack and its effects are visible when press() returns.
        QCoreApplication::sendEvent(&window, &event);
    }
}

// Counts the handlers that the window runs.
struct CountedHandlers : DeliveryListener {
    int count = 0;
    void beforeHandler(const Event&, std::int64_t, const Form&) override { ++count; }
};

TEST(ZoomedWindow, TheZoomKeysAreTheWindowsOwnAndReachNoHandler) {
    Game game;
    // Both timers are stopped, as a handler run by one of them would add to the count that is
    // expected to stay 0.
    game.scene.timBaddieController.Enabled = false;
    game.scene.timBaddieShotTimer.Enabled = false;
    GameWindow window(game);
    CountedHandlers handlers;
    window.addListener(&handlers);
    std::vector<Zoom> chosen;
    window.setZoomChosen([&](const Zoom& zoom) { chosen.push_back(zoom); });
    // At this size fit gives about 1.15, the smaller of 1000 / 801 and 700 / 608, so that a step
    // up from fit leads to 1.25.
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Zoom zoom;
    };
    // The cases run in order on one window, each starting from the zoom the last one left: 1,
    // 1.25, 1.5, 1.25, 1, fit, 1.25 and back to 1. Moving or removing one changes what the
    // following ones must expect.
    const Case cases[] = {
        {"Ctrl+plus", Qt::Key_Plus, Qt::ControlModifier, Zoom{false, 1.25}},
        {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, Zoom{false, 1.5}},
        {"Ctrl+minus", Qt::Key_Minus, Qt::ControlModifier, Zoom{false, 1.25}},
        {"Ctrl+keypad minus", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier,
         Zoom{false, 1}},
        {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, Zoom{true, 1}},
        {"Ctrl+plus from fit", Qt::Key_Plus, Qt::ControlModifier, Zoom{false, 1.25}},
        {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, Zoom{false, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        press(window, c.key, c.modifiers);
        EXPECT_EQ(window.zoom(), c.zoom);
        ASSERT_FALSE(chosen.empty());
        EXPECT_EQ(chosen.back(), c.zoom) << "told, to be kept";
    }
    // One call for each key: the release that press() also sends must not choose a zoom again.
    EXPECT_EQ(chosen.size(), std::size(cases));
    EXPECT_EQ(window.scale(), 1);

    press(window, Qt::Key_F11);
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    press(window, Qt::Key_F11);
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(handlers.count, 0) << "no key of the window's own reaches the game";

    press(window, Qt::Key_Plus);
    // Ctrl+0 with Alt added is no longer a zoom key, whereas the keypad modifier above made no
    // difference to Ctrl+minus.
    press(window, Qt::Key_0, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(handlers.count, 2) << "plus alone and Ctrl+Alt+0 are keys of the game";
    EXPECT_EQ(chosen.size(), std::size(cases));
}

TEST(KeptSettings, IsUnderAnAbsoluteConfigHomeOrHomeElseNowhere) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_TRUE(entry);
    // Copied, because the entry lies in storage that a later getpwuid() may overwrite.
    const std::string passwdHome = entry->pw_dir;
    // A root folder as the home counts as none, so the expected path is then empty. The last two
    // cases below fall back to this value.
    const QString fromPasswd = passwdHome == "/"
                                   ? QString()
                                   : QFile::decodeName(QByteArray::fromStdString(
                                         passwdHome + "/.config/zorvani/zorvani.conf"));
    const struct {
        const char* what;
        std::optional<std::string> configHome;
        std::optional<std::string> home;
        QString path;
    } cases[] = {
        {"an absolute config home", "/conf/x", "/home/p", "/conf/x/zorvani/zorvani.conf"},
        {"a relative config home", "conf", "/home/p", "/home/p/.config/zorvani/zorvani.conf"},
        {"no config home", std::nullopt, "/home/p", "/home/p/.config/zorvani/zorvani.conf"},
        {"HOME unset", std::nullopt, std::nullopt, fromPasswd},
        {"HOME the root", "", "/", fromPasswd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, before defaultPath() reads the variables. A nullopt stands for
        // a variable that is not set, unlike the empty text in the last case.
        Environment configHome("XDG_CONFIG_HOME", c.configHome);
        Environment home("HOME", c.home);
        EXPECT_EQ(KeptSettings::defaultPath(), c.path);
    }
}

TEST(KeptSettings, KeepsTheZoomInTheConfigFolderAndLeavesAnythingButAFileAlone) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    Environment configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()).toStdString());
    const QString path = config.path() + QStringLiteral("/zorvani/zorvani.conf");
    // Stops the test unless the path lies in the temporary folder, before anything is written
    // there or removed.
    ASSERT_EQ(KeptSettings::defaultPath(), path);
    {
        // The block ends the life of this object before the file is opened again, so the values
        // read below come from the file and not from memory.
        std::unique_ptr<KeptSettings> settings = KeptSettings::open();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->text(KeptSettings::ZoomKey), std::nullopt);
        EXPECT_FALSE(QFile::exists(path)) << "reading writes nothing";
        settings->setText(KeptSettings::ZoomKey, QStringLiteral("fit"));
        settings->setFlag(KeptSettings::MutedKey, true);
        EXPECT_TRUE(QFile::exists(path)) << "written as it is chosen";
    }
    std::unique_ptr<KeptSettings> again = KeptSettings::open();
    EXPECT_EQ(again->text(KeptSettings::ZoomKey), QStringLiteral("fit"));
    EXPECT_EQ(again->flag(KeptSettings::MutedKey), true);
    again.reset();

    ASSERT_TRUE(QFile::remove(path));
    // mkfifo() fails if the path exists, which is why the file is removed first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_EQ(KeptSettings::open(), nullptr) << "a FIFO would never be read to its end";
}

}  // namespace
}  // namespace zorvani
