// SPDX-License-Identifier: MIT
// A bare maximized Qt window filled with the game's bar blue: what the game's start-up and memory
// are measured against. With --missile it also flies a missile-sized rectangle up at the missile's
// pace, repainting only its old and new place: the least any Qt window spends on such a flight.
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

class BareWindow : public QWidget {
public:
    explicit BareWindow(bool flyMissile) {
        setWindowTitle(QStringLiteral("Bare window"));
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(0, 0, 255));
        setPalette(palette);
        setAutoFillBackground(true);
        if (flyMissile) {
            timer_.setTimerType(Qt::PreciseTimer);
            connect(&timer_, &QTimer::timeout, this, &BareWindow::stepMissile);
            timer_.start(10);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(missile_, Qt::red); }

private:
    // The game's missile: 25 x 15 pixels, 13 pixels up each tick from the ship's line to the top.
    void stepMissile() {
        QRect before = missile_;
        missile_.moveTop(missile_.top() >= 13 ? missile_.top() - 13 : 497);
        update(QRegion(before) + missile_);
    }

    QRect missile_{248, 497, 25, 15};
    QTimer timer_;
};

}  // namespace

int main(int argc, char* argv[]) {
    bool flyMissile = argc > 1 && std::strcmp(argv[1], "--missile") == 0;
    if (flyMissile) {
        // The flight is compared with the game's, so it takes the game's choices of Qt's platform
        // options too.
        qputenv("QT_XCB_NO_MITSHM", "1");
        qputenv("QT_NO_GLIB", "1");
    }
    QApplication app(argc, argv);
    BareWindow window(flyMissile);
    window.showMaximized();
    return QApplication::exec();
}
