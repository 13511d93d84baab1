// SPDX-License-Identifier: MIT
// Reads a picture of the playfield the way a player looks at it: where the bars, the invaders, the
// ship, the missile, the score panel and the game-over frame are. The checks look at colours and
// shares of pixels, not at the pictures' exact pixels, so that they hold for any artwork of the
// designed size and palette.
#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <functional>
#include <optional>
#include <vector>

namespace zorvani::e2e {

// The designed layout in pixels, 15 twips to the pixel, from the client area's top-left corner.
QRect twipsRect(int left, int top, int width, int height);
// Where a click lands on the game-over frame's Restart! button.
QPoint restartButtonCentre();

bool isBlack(QRgb pixel);
// The enemy shots' fill and outline colours, kept out of every search for pictures.
bool isShotColour(QRgb pixel);
bool isBlue(QRgb pixel);
bool isDarkBlue(QRgb pixel);
bool isWhitish(QRgb pixel);
bool isGreenish(QRgb pixel);

// The rows of the two formation layouts: the designed first one, and every one built later.
enum class Layout { Designed, Rebuilt };

class PlayfieldPixels {
public:
    // playfield: the client area, pixel (0, 0) at its top-left corner.
    explicit PlayfieldPixels(QImage playfield);

    // Share of the pixels of r (clipped to the picture) for which test holds; 0 for an empty r.
    double share(QRect r, const std::function<bool(QRgb)>& test) const;
    int count(QRect r, const std::function<bool(QRgb)>& test) const;

    // The top-left pixel of invader 0 when all thirty invaders stand in the layout's rows and
    // ten columns 40 px apart, with nothing else around them.
    std::optional<QPoint> findFormation(Layout layout) const;

    // The places k (Left = 720 + 375 k twips) where the ship's row shows a ship or a wreck, when
    // it shows nothing else.
    std::optional<std::vector<int>> shipRowPlaces() const;
    // The ship's place when its row shows one ship and nothing else.
    std::optional<int> shipStep() const;

    // Whether the missile stands in the ship's column between row fromY and the ship.
    bool missileAboveShip(int shipStep, int fromY) const;

    // The game-over frame with its caption, taunt and two buttons; and whether any part of it
    // shows.
    bool gameOverFrameShown() const;
    bool gameOverButtonsShown() const;

private:
    // Pixels of pictures in r, clipped to the playfield: not black and not an enemy shot.
    int pictureSum(QRect r) const;

    QImage image_;
    // Summed-area table of picture pixels, (width + 1) x (height + 1).
    std::vector<int> sums_;
};

// Follows the ship along its row; after a strike the wreck stays at one place beside it.
class ShipWatch {
public:
    // Whether the row shows the ship at step, and at most the wreck elsewhere.
    bool shipAt(const PlayfieldPixels& pixels, int step);

private:
    std::optional<int> wreck_;
};

// The pixels of a client area's picture, when there is one.
std::optional<PlayfieldPixels> readPlayfield(const std::optional<QImage>& clientImage);

// The right bar between the panel and the keys, where the pause notice shows and nothing else
// but blue.
inline const QRect BarBelowPanel(706, 182, 93, 42);
bool pauseNoticeShown(const PlayfieldPixels& pixels);
bool barBelowPanelPlain(const PlayfieldPixels& pixels);

// What the game window tells beside the scene, on the right bar below the wave number: the keys
// and the best games, which neither a snapshot nor the watch window shows.
inline const QRegion WindowNotes(QRect(708, 186, 89, 422));
// How many pixels of two pictures of one size differ outside `skipped`.
int differingPixels(const QImage& a, const QImage& b, const QRegion& skipped = WindowNotes);
// The playfield's 801 x 608 pixels once two pictures taken a quarter of a second apart show the
// same; nothing when they never do within five seconds or a picture cannot be taken.
std::optional<QImage> stillPlayfield(const std::function<std::optional<QImage>()>& clientImage);

// Rows of the invaders' top edges below invader 0, for the layout.
std::vector<int> rowOffsets(Layout layout);

inline constexpr int InvaderWidth = 25;
inline constexpr int InvaderHeight = 46;
inline constexpr int ColumnPitch = 40;
inline constexpr int ShipTop = 512;
inline constexpr int ShipHeight = 39;
inline constexpr int ShipWidth = 25;
// The black field between the bars, where pictures move.
inline const QRect Field(41, 0, 663, 608);

}  // namespace zorvani::e2e
