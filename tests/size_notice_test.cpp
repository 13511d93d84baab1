// SPDX-License-Identifier: MIT
// The notice of a window too small for the game: it shows in a window that cannot show the ship's
// line and the prize money, says how large the window must be, and hides no object of the scene;
// a window large enough shows the designed pixels alone. Zoomed, it needs the window the zoomed
// scene needs, and at the fitting zoom never shows.
#include "window/size_notice.h"

#include <gtest/gtest.h>

#include <QImage>

#include "game/game.h"
#include "window/view.h"
#include "window/zoom.h"

namespace zorvani {
namespace {

QImage shownAt(const Scene& scene, QSize size, const Zoom& zoom = {}) {
    PlayfieldView view(scene);
    view.setZoom(zoom);
    view.resize(size);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The scene as a window of every size shows it at `factor`, without a notice: the top-left part
// of the whole drawn scene.
QImage designed(const Scene& scene, QSize size, double factor = 1) {
    const QSize whole = zoomed(QRect(0, 0, 801, 608), factor).size();
    return shownAt(scene, whole, Zoom{false, factor}).copy(QRect({0, 0}, size));
}

// Every pixel where `shown` differs from `without` lies in `notice`; how many differ.
int pixelsOfTheNotice(const QImage& shown, const QImage& without, QRect notice) {
    int noticePixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != without.pixel(x, y)) {
                EXPECT_TRUE(notice.contains(x, y)) << x << ", " << y;
                ++noticePixels;
            }
        }
    }
    return noticePixels;
}

TEST(SizeNotice, NeedsTheShipsLineAndThePrizeMoneyAndSaysSoInScreenPixels) {
    const Scene scene;
    EXPECT_EQ(sizeShowingTheGame(scene, 1), QSize(793, 551));
    EXPECT_EQ(sizeShowingTheGame(scene, 2), QSize(1586, 1102));
    EXPECT_EQ(sizeNoticeText({793, 551}, 1),
              QStringLiteral("This window is too small to show the ship and the prize money: make "
                             "it at least 793 \u00d7 551 pixels inside its frame."));
    // QT_SCALE_FACTOR=2: the window's pixels are two of the screen's.
    EXPECT_TRUE(sizeNoticeText({793, 551}, 2).contains(QStringLiteral("1586 \u00d7 1102")));
    EXPECT_TRUE(sizeNoticeText({793, 551}, 1.25).contains(QStringLiteral("992 \u00d7 689")));
}

TEST(SizeNotice, AWindowLargeEnoughShowsTheDesignedPixelsAlone) {
    Game game;
    for (QSize size : {QSize(793, 551), QSize(801, 608), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        PlayfieldView view(game.scene);
        view.resize(size);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(view.sizeNotice().isEmpty());
        const QSize drawn = size.boundedTo({801, 608});
        EXPECT_EQ(shown.copy(QRect({0, 0}, drawn)), designed(game.scene, drawn));
    }
}

TEST(SizeNotice, ASmallWindowShowsItWhereItHidesNoObject) {
    Game game;
    // Late in a wave the invaders come down to the bottom of a small window.
    game.scene.imgBaddie(0).Top = 6000;
    game.scene.imgBaddie(0).Left = 1200;
    for (QSize size : {QSize(792, 551), QSize(793, 550), QSize(640, 480), QSize(495, 444)}) {
        SCOPED_TRACE(size.width() * 10000 + size.height());
        PlayfieldView view(game.scene);
        view.resize(size);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect notice = view.sizeNotice();
        ASSERT_FALSE(notice.isEmpty());
        EXPECT_TRUE(QRect({0, 0}, size).contains(notice));
        const QImage without = designed(game.scene, size);
        EXPECT_GT(pixelsOfTheNotice(shown, without, notice), 200) << "the notice's text shows";
        // Every object's pixels are as designed, the invader over the notice too.
        for (const PaintItem& item : paintOrder(game.scene)) {
            const QRect object = toPixels(*item.sprite) & QRect({0, 0}, size);
            if (item.sprite->Visible && !object.isEmpty()) {
                EXPECT_EQ(shown.copy(object), without.copy(object));
            }
        }
    }
}

TEST(SizeNotice, FollowsTheZoom) {
    Game game;
    const QSize restored(RestoredWidth, RestoredHeight);
    const struct {
        const char* what;
        QSize size;
        Zoom zoom;
        bool notice;
    } cases[] = {
        {"fit, restored", restored, Zoom{true, 1}, false},
        {"fit, on a 1080-line screen", {1920, 1080}, Zoom{true, 1}, false},
        {"fit, in a narrow window", {300, 700}, Zoom{true, 1}, false},
        {"2x, restored", restored, Zoom{false, 2}, true},
        {"2x, on a 1080-line screen", {1920, 1080}, Zoom{false, 2}, true},
        {"2x, large enough", {1586, 1102}, Zoom{false, 2}, false},
        {"0.5x, restored", restored, Zoom{false, 0.5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayfieldView view(game.scene);
        view.setZoom(c.zoom);
        view.resize(c.size);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect notice = view.sizeNotice();
        EXPECT_EQ(!notice.isEmpty(), c.notice);
        if (!c.notice) {
            continue;
        }
        // Between the bars as they show zoomed, in the zoomed font, hiding no object.
        EXPECT_GT(notice.left(), view.toScreen(toPixels(game.scene.shpLeftBorder)).right());
        EXPECT_LT(notice.right(), view.toScreen(toPixels(game.scene.shpRightBorder)).left());
        EXPECT_TRUE(QRect({0, 0}, c.size).contains(notice));
        EXPECT_GT(notice.height(), 2 * 11) << "a line at least of the font zoomed 2x";
        const QImage without = designed(game.scene, c.size, view.scale());
        EXPECT_GT(pixelsOfTheNotice(shown, without, notice), 400) << "the notice's text shows";
    }
}

TEST(SizeNotice, ComesAndGoesAsTheZoomChanges) {
    Game game;
    PlayfieldView view(game.scene);
    view.resize(1920, 1080);
    EXPECT_TRUE(view.sizeNotice().isEmpty());
    view.setZoom(Zoom{false, 2});
    EXPECT_FALSE(view.sizeNotice().isEmpty());
    view.setZoom(Zoom{true, 1});
    EXPECT_TRUE(view.sizeNotice().isEmpty());
}

}  // namespace
}  // namespace zorvani
