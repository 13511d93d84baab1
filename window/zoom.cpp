// SPDX-License-Identifier: MIT
#include "window/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvani {
namespace {

// Turns a zoom choice into text and back, moves a factor along a fixed ladder of steps, and
// applies factors to geometry, fonts and images. Factors come from parsed text, the ladder or the
// ratio of two sizes; rectangles and fonts then share one rounding helper. Images take a target
// size instead and derive a factor for each axis from it. The ladder must stay in ascending order,
// because stepping searches it from either end for the first match.
constexpr std::array<double, 12> Steps{0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 6, 8};
// Steps compare as equal within this, so that a factor read back from text finds its step.
constexpr double Near = 1e-6;

int scaled(int pixels, double factor) {
    return static_cast<int>(std::lround(pixels * factor));
}

}  // namespace

std::optional<Zoom> parseZoom(const QString& text) {
    if (text == QStringLiteral("fit")) {
        return Zoom{true, 1};
    }
    bool number = false;
    const double factor = text.toDouble(&number);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    if (!number || !(factor >= MinZoom && factor <= MaxZoom)) {
        return std::nullopt;
    }
    return Zoom{false, factor};
}

QString zoomText(const Zoom& zoom) {
    return zoom.fit ? QStringLiteral("fit") : QString::number(zoom.factor);
}

double zoomStep(double factor, int direction) {
    if (direction > 0) {
        auto next = std::find_if(Steps.begin(), Steps.end(),
                                 [&](double step) { return step > factor + Near; });
        return next == Steps.end() ? Steps.back() : *next;
    }
    // Searching from the largest step down finds the nearest one below: 1.3 gives 1.25, and 1.25
    // itself gives 1.
    auto next = std::find_if(Steps.rbegin(), Steps.rend(),
                             [&](double step) { return step < factor - Near; });
    return next == Steps.rend() ? Steps.front() : *next;
}

double fitFactor(QSize client, QSize drawn) {
    if (drawn.isEmpty() || client.isEmpty()) {
        return 1;
    }
    // The tighter axis decides: 800x600 over 400x200 gives 2 and 3, so 2.
    const double factor = std::min(static_cast<double>(client.width()) / drawn.width(),
                                   static_cast<double>(client.height()) / drawn.height());
    return std::clamp(factor, MinZoom, MaxZoom);
}

QRect zoomed(QRect designed, double factor) {
    if (factor == 1) {
        return designed;
    }
    return QRect(scaled(designed.x(), factor), scaled(designed.y(), factor),
                 scaled(designed.width(), factor), scaled(designed.height(), factor));
}

QFont zoomed(const QFont& designed, double factor) {
    QFont font = designed;
    // Qt reports a pixel size of -1 for a font set in points, which stays unscaled.
    if (factor != 1 && font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, scaled(font.pixelSize(), factor)));
    }
    return font;
}

bool isWhole(double factor) {
    return factor >= 1 && std::abs(factor - std::round(factor)) < Near;
}

QImage blockScaled(const QImage& image, QSize size) {
    // Returning here for empty sizes also keeps the divisions below from dividing by zero.
    if (image.isNull() || size.isEmpty() || image.size() == size) {
        return image.size() == size ? image : QImage();
    }
    const double across = static_cast<double>(size.width()) / image.width();
    const double down = static_cast<double>(size.height()) / image.height();
    if (isWhole(across) && isWhole(down)) {
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    // At 1.5 in both directions, a 100x100 image grows to 200x200 in blocks, then is smoothed down
    // to 150x150.
    const int blocks = static_cast<int>(std::ceil(std::max(across, down)));
    if (blocks <= 1) {
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image.scaled(image.size() * blocks, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace zorvani
