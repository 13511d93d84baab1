// SPDX-License-Identifier: MIT
#include "window/first_frame.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace zorvani {
namespace {

class FirstFrame : public QObject {
public:
    FirstFrame(QWidget& window, std::function<void()> then)
        : QObject(&window), window_(window), then_(std::move(then)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            // After the paint has reached the screen.
            QTimer::singleShot(0, &window_, std::move(then_));
            deleteLater();
        }
        return false;
    }

private:
    QWidget& window_;
    std::function<void()> then_;
};

}  // namespace

void afterFirstFrame(QWidget& window, std::function<void()> then) {
    new FirstFrame(window, std::move(then));
}

}  // namespace zorvani
