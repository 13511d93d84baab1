// SPDX-License-Identifier: MIT
// What a window shows on the offscreen screen: its backing store, as the screen holds it.
#pragma once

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

}  // namespace zorvani
