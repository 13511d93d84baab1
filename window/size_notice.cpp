// SPDX-License-Identifier: MIT
#include "window/size_notice.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "window/view.h"
#include "window/zoom.h"

namespace zorvani {
namespace {

// Finds the smallest client area that shows both the ship and the prize money and, where the
// visible part of the window falls short of it in width or height, places and paints a text naming
// that size. Placing and painting each build the text and font anew, so both need the same scene,
// ratio and scale for the text to fit its area.
constexpr int Margin = 4;
constexpr int Flags = Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap;

QRect shownAt(const Sprite& sprite, double scale) {
    return zoomed(toPixels(sprite), scale);
}

}  // namespace

QSize sizeShowingTheGame(const Scene& scene, double scale) {
    // QRect::right() and bottom() name the last pixel inside: a union ending at pixel 299 needs a
    // width of 300.
    const QRect shown = shownAt(scene.imgYourShip, scale) | shownAt(scene.lblScore, scale);
    return {shown.right() + 1, shown.bottom() + 1};
}

QString sizeNoticeText(QSize needed, double devicePixelRatio) {
    const auto screenPixels = [&](int pixels) {
        // Rounded up, so that the size named is not too small: 301 pixels at a ratio of 1.25 make
        // 376.25, given as 377.
        return static_cast<int>(std::ceil(pixels * devicePixelRatio));
    };
    return QStringLiteral(
               "This window is too small to show the ship and the prize money: make it "
               "at least %1 \u00d7 %2 pixels inside its frame.")
        .arg(screenPixels(needed.width()))
        .arg(screenPixels(needed.height()));
}

QRect sizeNoticeArea(const Scene& scene, QRect visible, double devicePixelRatio, double scale) {
    const QSize needed = sizeShowingTheGame(scene, scale);
    if (visible.isEmpty() ||
        (visible.width() >= needed.width() && visible.height() >= needed.height())) {
        return {};
    }
    // Between the bars, where the playfield's black shows.
    const int margin = std::max(1, static_cast<int>(std::lround(Margin * scale)));
    const int left =
        std::max(visible.left(), shownAt(scene.shpLeftBorder, scale).right() + 1) + margin;
    const int right =
        std::min(visible.right(), shownAt(scene.shpRightBorder, scale).left() - 1) - margin;
    const QRect room(left, visible.top() + margin, right - left + 1, visible.height() - 2 * margin);
    if (room.width() <= 0 || room.height() <= 0) {
        return {};
    }
    const QRect text = QFontMetrics(zoomed(interfaceFont(), scale))
                           .boundingRect(room, Flags, sizeNoticeText(needed, devicePixelRatio));
    // Text wrapped in a narrow room can come out larger than it; the cut keeps the area off the
    // bars.
    return text & room;
}

void paintSizeNotice(QPainter& painter, const Scene& scene, QRect area, double devicePixelRatio,
                     double scale) {
    painter.save();
    painter.setFont(zoomed(interfaceFont(), scale));
    painter.setPen(Qt::white);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawText(area, Flags,
                     sizeNoticeText(sizeShowingTheGame(scene, scale), devicePixelRatio));
    painter.restore();
}

}  // namespace zorvani
