// SPDX-License-Identifier: MIT
#include "window/size_notice.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "window/view.h"

namespace zorvani {
namespace {

constexpr int Margin = 4;
constexpr int Flags = Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap;

}  // namespace

QSize sizeShowingTheGame(const Scene& scene) {
    const QRect shown = toPixels(scene.imgYourShip) | toPixels(scene.lblScore);
    return {shown.right() + 1, shown.bottom() + 1};
}

QString sizeNoticeText(QSize needed, double devicePixelRatio) {
    const auto screenPixels = [&](int pixels) {
        return static_cast<int>(std::ceil(pixels * devicePixelRatio));
    };
    return QStringLiteral(
               "This window is too small to show the ship and the prize money: make it "
               "at least %1 \u00d7 %2 pixels inside its frame.")
        .arg(screenPixels(needed.width()))
        .arg(screenPixels(needed.height()));
}

QRect sizeNoticeArea(const Scene& scene, QRect visible, double devicePixelRatio) {
    const QSize needed = sizeShowingTheGame(scene);
    if (visible.isEmpty() ||
        (visible.width() >= needed.width() && visible.height() >= needed.height())) {
        return {};
    }
    // Between the bars, where the playfield's black shows.
    const int left = std::max(visible.left(), toPixels(scene.shpLeftBorder).right() + 1) + Margin;
    const int right = std::min(visible.right(), toPixels(scene.shpRightBorder).left() - 1) - Margin;
    const QRect room(left, visible.top() + Margin, right - left + 1, visible.height() - 2 * Margin);
    if (room.width() <= 0 || room.height() <= 0) {
        return {};
    }
    const QRect text = QFontMetrics(interfaceFont())
                           .boundingRect(room, Flags, sizeNoticeText(needed, devicePixelRatio));
    return text & room;
}

void paintSizeNotice(QPainter& painter, const Scene& scene, QRect area, double devicePixelRatio) {
    painter.save();
    painter.setFont(interfaceFont());
    painter.setPen(Qt::white);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.drawText(area, Flags, sizeNoticeText(sizeShowingTheGame(scene), devicePixelRatio));
    painter.restore();
}

}  // namespace zorvani
