// SPDX-License-Identifier: MIT
#include "window/pictures.h"

#include <cstddef>

// Each picture is an XPM drawn for the game (assets/draw_pictures.py composed them).
#include "assets/baddie0.xpm"
#include "assets/baddie1.xpm"
#include "assets/baddie2.xpm"
#include "assets/missile.xpm"
#include "assets/ship.xpm"
#include "assets/wreck.xpm"

namespace zorvani {
namespace {

// 96 pixels per inch, the resolution the layout is designed at.
constexpr int DotsPerMeter = 3780;

// In the order of Picture.
const char* const* const pictureXpms[] = {ship_xpm,    missile_xpm, wreck_xpm,
                                          baddie0_xpm, baddie1_xpm, baddie2_xpm};

}  // namespace

QImage pictureImage(Picture picture) {
    QImage image = QImage(pictureXpms[static_cast<std::size_t>(picture)])
                       .convertToFormat(QImage::Format_RGB888);
    image.setDotsPerMeterX(DotsPerMeter);
    image.setDotsPerMeterY(DotsPerMeter);
    return image;
}

}  // namespace zorvani
