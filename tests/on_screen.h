// SPDX-License-Identifier: MIT
// What a window shows on the offscreen screen: its backing store, as the screen holds it.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace zorvani {

inline QImage onScreen(const QWidget& window) {
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The playfield's 801 x 608 pixels on the screen, once the window has handled what is posted.
inline QImage playfieldOnScreen(const QWidget& window) {
    QCoreApplication::processEvents();
    return onScreen(window).copy(0, 0, 801, 608);
}

}  // namespace zorvani
