/*
 * Makes a picture as a solid block of one colour, chosen by the enumerator's value, 65 pixels wide
 * and 62 high for the Baddie pictures, otherwise 63.
 */
#include "assets/pictures.h"

namespace zorvani {

QImage pictureImage(Picture picture) {
    bool invader =
        picture == Picture::Baddie0 || picture == Picture::Baddie1 || picture == Picture::Baddie2;
    QImage image(65, invader ? 62 : 63, QImage::Format_RGB888);
    constexpr QRgb placeholder[] = {0x800000, 0xc0c0c0, 0x808000, 0xff00ff, 0x0000ff, 0x008000};
    image.fill(QColor::fromRgb(placeholder[static_cast<int>(picture)]));
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
}

}  // namespace zorvani
