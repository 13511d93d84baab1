// SPDX-License-Identifier: MIT
// The notice of a window too small for the game: it shows in a window that cannot show the ship's
// line and the prize money, says how large the window must be, and hides no object of the scene;
// a window large enough shows the designed pixels alone.
#include "window/size_notice.h"

#include <gtest/gtest.h>

#include <QImage>

#include "game/game.h"
#include "window/view.h"

namespace zorvani {
namespace {

QImage shownAt(const Scene& scene, QSize size) {
    PlayfieldView view(scene);
    view.resize(size);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The scene as a window of every size shows it, without a notice: the top-left part of the whole
// drawn scene.
QImage designed(const Scene& scene, QSize size) {
    return shownAt(scene, {801, 608}).copy(QRect({0, 0}, size));
}

TEST(SizeNotice, NeedsTheShipsLineAndThePrizeMoneyAndSaysSoInScreenPixels) {
    const Scene scene;
    EXPECT_EQ(sizeShowingTheGame(scene), QSize(793, 551));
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
        int noticePixels = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (shown.pixel(x, y) != without.pixel(x, y)) {
                    ASSERT_TRUE(notice.contains(x, y)) << x << ", " << y;
                    ++noticePixels;
                }
            }
        }
        EXPECT_GT(noticePixels, 200) << "the notice's text shows";
        // Every object's pixels are as designed, the invader over the notice too.
        for (const PaintItem& item : paintOrder(game.scene)) {
            const QRect object = toPixels(*item.sprite) & QRect({0, 0}, size);
            if (item.sprite->Visible && !object.isEmpty()) {
                EXPECT_EQ(shown.copy(object), without.copy(object));
            }
        }
    }
}

}  // namespace
}  // namespace zorvani
