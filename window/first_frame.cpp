// SPDX-License-Identifier: MIT
#include "window/first_frame.h"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

namespace zorvani {
namespace {

// Sends what Qt has queued for the X server, the first frame among it: Qt sends it only once the
// event loop's turn is over, and the work put off would hold it back until then.
void sendToTheDisplay() {
    if (xcb_connection_t* connection = x11Connection()) {
        xcb_flush(connection);
    }
}

class FirstFrame : public QObject {
public:
    FirstFrame(QWidget& window, std::function<void()> then)
        : QObject(&window), window_(window), then_(std::move(then)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Paint) {
            window_.removeEventFilter(this);
            // After the paint has gone to the screen.
            QTimer::singleShot(0, &window_, [then = std::move(then_)] {
                sendToTheDisplay();
                then();
            });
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

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                    : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace zorvani
