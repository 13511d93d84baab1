// SPDX-License-Identifier: MIT
#include "tests/harness/playfield_pixels.h"

#include <QThread>
#include <algorithm>
#include <set>

namespace zorvani::e2e {
namespace {

constexpr int TwipsPerPixel = 15;
// Smoothing leaves dark blends at the edges of pictures; below this every channel counts as black.
constexpr int BlackLimit = 40;
// Room around the formation that must hold no picture, so that a misplaced row shows.
constexpr int FormationMargin = 6;
// A present invader shows at least this share of picture pixels; the darkest artwork is 59 % black.
constexpr double InvaderMinShare = 0.15;
// The ship and the wreck are 43 % and 52 % black.
constexpr double ShipMinShare = 0.25;

bool isPicture(QRgb pixel) {
    return !isBlack(pixel) && !isShotColour(pixel);
}

// The light grey of a push button's face.
bool isButtonFace(QRgb p) {
    int low = std::min({qRed(p), qGreen(p), qBlue(p)});
    int high = std::max({qRed(p), qGreen(p), qBlue(p)});
    return low >= 160 && high - low <= 40;
}

QRect shipRow() {
    return QRect(Field.left(), ShipTop, Field.width(), ShipHeight);
}

// The ship's places are 25 px apart from x 48: Left = 720 + 375 k twips.
QRect shipSlot(int step) {
    return QRect(48 + step * ShipWidth, ShipTop, ShipWidth, ShipHeight);
}

}  // namespace

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(left / TwipsPerPixel, top / TwipsPerPixel, width / TwipsPerPixel,
                 height / TwipsPerPixel);
}

QPoint restartButtonCentre() {
    // cmdRestart, measured from the frame at (3240, 3480).
    return twipsRect(3240 + 240, 3480 + 1560, 735, 255).center();
}

bool isBlack(QRgb p) {
    return qRed(p) < BlackLimit && qGreen(p) < BlackLimit && qBlue(p) < BlackLimit;
}

bool isShotColour(QRgb p) {
    QRgb rgb = p & 0xffffff;
    return rgb == 0xff0000 || rgb == 0xffff00;
}

bool isBlue(QRgb p) {
    return (p & 0xffffff) == 0x0000ff;
}

bool isDarkBlue(QRgb p) {
    return (p & 0xffffff) == 0x0000c0;
}

bool isWhitish(QRgb p) {
    return qRed(p) >= 200 && qGreen(p) >= 200 && qBlue(p) >= 200;
}

bool isGreenish(QRgb p) {
    // Green or light green text, with its smoothed edges blended into black.
    const int g = qGreen(p);
    return g >= BlackLimit && 3 * qRed(p) < 2 * g && 3 * qBlue(p) < 2 * g;
}

std::vector<int> rowOffsets(Layout layout) {
    // Designed rows at Top 120, 960 and 1680 twips; rebuilt ones at 120, 840 and 1560.
    if (layout == Layout::Designed) {
        return {0, 56, 104};
    }
    return {0, 48, 96};
}

PlayfieldPixels::PlayfieldPixels(QImage playfield)
    : image_(std::move(playfield).convertToFormat(QImage::Format_RGB32)) {
    const int w = image_.width();
    const int h = image_.height();
    sums_.assign(static_cast<std::size_t>((w + 1) * (h + 1)), 0);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        int rowSum = 0;
        for (int x = 0; x < w; ++x) {
            rowSum += isPicture(line[x]) ? 1 : 0;
            sums_[static_cast<std::size_t>((y + 1) * (w + 1) + x + 1)] =
                sums_[static_cast<std::size_t>(y * (w + 1) + x + 1)] + rowSum;
        }
    }
}

int PlayfieldPixels::pictureSum(QRect r) const {
    r = r.intersected(image_.rect());
    if (r.isEmpty()) {
        return 0;
    }
    const int stride = image_.width() + 1;
    auto at = [&](int x, int y) { return sums_[static_cast<std::size_t>(y * stride + x)]; };
    const int x0 = r.left(), y0 = r.top(), x1 = r.right() + 1, y1 = r.bottom() + 1;
    return at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
}

int PlayfieldPixels::count(QRect r, const std::function<bool(QRgb)>& test) const {
    r = r.intersected(image_.rect());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += test(image_.pixel(x, y)) ? 1 : 0;
        }
    }
    return n;
}

double PlayfieldPixels::share(QRect r, const std::function<bool(QRgb)>& test) const {
    r = r.intersected(image_.rect());
    if (r.isEmpty()) {
        return 0;
    }
    return static_cast<double>(count(r, test)) / (static_cast<double>(r.width()) * r.height());
}

std::optional<QPoint> PlayfieldPixels::findFormation(Layout layout) const {
    const std::vector<int> rows = rowOffsets(layout);
    const int formationWidth = 9 * ColumnPitch + InvaderWidth;
    const int formationHeight = rows.back() + InvaderHeight;
    const int minInside = static_cast<int>(InvaderMinShare * InvaderWidth * InvaderHeight);
    std::optional<QPoint> best;
    int bestInside = 0;
    for (int y0 = Field.top(); y0 + formationHeight <= ShipTop; ++y0) {
        for (int x0 = Field.left(); x0 + formationWidth <= Field.right() + 1; ++x0) {
            int inside = 0;
            bool everyInvader = true;
            for (int row : rows) {
                for (int column = 0; column < 10 && everyInvader; ++column) {
                    int n = pictureSum(
                        QRect(x0 + column * ColumnPitch, y0 + row, InvaderWidth, InvaderHeight));
                    everyInvader = n >= minInside;
                    inside += n;
                }
            }
            if (!everyInvader) {
                continue;
            }
            QRect around =
                QRect(x0, y0, formationWidth, formationHeight)
                    .adjusted(-FormationMargin, -FormationMargin, FormationMargin, FormationMargin)
                    .intersected(Field);
            // Nothing may show around the invaders: a row off by a few pixels leaves the edge
            // of its pictures outside.
            if (pictureSum(around) == inside && inside > bestInside) {
                bestInside = inside;
                best = QPoint(x0, y0);
            }
        }
    }
    return best;
}

std::optional<std::vector<int>> PlayfieldPixels::shipRowPlaces() const {
    std::vector<int> places;
    int inSlots = 0;
    for (int step = 0; step <= 25; ++step) {
        const QRect slot = shipSlot(step);
        const int n = pictureSum(slot);
        // A ship or wreck standing here reaches both quarters of the place at its sides.
        const QRect leftQuarter(slot.left(), slot.top(), ShipWidth / 4, ShipHeight);
        const QRect rightQuarter(slot.right() + 1 - ShipWidth / 4, slot.top(), ShipWidth / 4,
                                 ShipHeight);
        if (n >= ShipMinShare * ShipWidth * ShipHeight && pictureSum(leftQuarter) > 0 &&
            pictureSum(rightQuarter) > 0) {
            places.push_back(step);
            inSlots += n;
        }
    }
    // Anything else in the row means a picture off the ship's 26 places.
    if (pictureSum(shipRow()) != inSlots) {
        return std::nullopt;
    }
    return places;
}

std::optional<int> PlayfieldPixels::shipStep() const {
    auto places = shipRowPlaces();
    if (!places || places->size() != 1) {
        return std::nullopt;
    }
    return places->front();
}

bool PlayfieldPixels::missileAboveShip(int step, int fromY) const {
    const QRect slot = shipSlot(step);
    const QRect column(slot.left(), fromY, ShipWidth, ShipTop - fromY);
    if (pictureSum(column) < 20) {
        return false;
    }
    // Both rockets stand at the picture's edges, so the missile spans nearly the ship's width.
    int first = -1, last = -1;
    for (int x = column.left(); x <= column.right(); ++x) {
        if (pictureSum(QRect(x, column.top(), 1, column.height())) > 0) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    return last - first + 1 >= 20;
}

bool PlayfieldPixels::gameOverButtonsShown() const {
    const QRect restart = twipsRect(3240 + 240, 3480 + 1560, 735, 255);
    const QRect quit = twipsRect(3240 + 2040, 3480 + 1560, 735, 255);
    return share(restart, isButtonFace) >= 0.5 || share(quit, isButtonFace) >= 0.5;
}

bool PlayfieldPixels::gameOverFrameShown() const {
    const QRect frame = twipsRect(3240, 3480, 2895, 1935);
    const QRect caption(frame.left(), frame.top(), frame.width(), 14);
    const QRect taunt = twipsRect(3240 + 120, 3480 + 360, 2655, 615);
    const QRect restart = twipsRect(3240 + 240, 3480 + 1560, 735, 255);
    const QRect quit = twipsRect(3240 + 2040, 3480 + 1560, 735, 255);
    // The frame hides what is under it: its taunt shows green text on black and nothing else.
    const double tauntOther = share(taunt, [](QRgb p) { return !isBlack(p) && !isGreenish(p); });
    return count(caption, isGreenish) >= 20 && count(taunt, isGreenish) >= 60 &&
           tauntOther <= 0.02 && share(restart, isButtonFace) >= 0.5 &&
           share(quit, isButtonFace) >= 0.5;
}

bool ShipWatch::shipAt(const PlayfieldPixels& pixels, int step) {
    auto places = pixels.shipRowPlaces();
    if (!places) {
        return false;
    }
    std::set<int> seen(places->begin(), places->end());
    if (!seen.contains(step)) {
        return false;
    }
    seen.erase(step);
    if (seen.empty()) {
        return true;
    }
    if (seen.size() > 1 || !pixels.gameOverFrameShown()) {
        return false;
    }
    wreck_ = wreck_.value_or(*seen.begin());
    return *seen.begin() == *wreck_;
}

std::optional<PlayfieldPixels> readPlayfield(const std::optional<QImage>& clientImage) {
    if (!clientImage) {
        return std::nullopt;
    }
    return PlayfieldPixels(*clientImage);
}

bool pauseNoticeShown(const PlayfieldPixels& pixels) {
    return pixels.count(BarBelowPanel, isWhitish) >= 40;
}

bool barBelowPanelPlain(const PlayfieldPixels& pixels) {
    return pixels.share(BarBelowPanel, isBlue) == 1.0;
}

int differingPixels(const QImage& a, const QImage& b, const QRegion& skipped) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) && !skipped.contains(QPoint(x, y)) ? 1 : 0;
        }
    }
    return count;
}

std::optional<QImage> stillPlayfield(const std::function<std::optional<QImage>()>& clientImage) {
    std::optional<QImage> last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto image = clientImage();
        if (!image) {
            return std::nullopt;
        }
        QImage field = image->copy(0, 0, 801, 608).convertToFormat(QImage::Format_RGB32);
        if (last && *last == field) {
            return field;
        }
        last = field;
        QThread::msleep(250);
    }
    return std::nullopt;
}

}  // namespace zorvani::e2e
