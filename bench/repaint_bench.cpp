// SPDX-License-Identifier: MIT
// The cost of painting the playfield: a full repaint at 1x and 2x device pixel ratio and zoomed to
// fit a 1920 x 1080 window, and the repaint that a missile tick causes in a shown window, at 1x
// and zoomed 2x. Runs on Qt's offscreen platform with one screen of each ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScreen>

#include "game/game.h"
#include "window/view.h"

namespace zorvani {
namespace {

constexpr QSize PlayfieldSize(801, 608);

QScreen* screenWithRatio(qreal ratio) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->devicePixelRatio() == ratio) {
            return screen;
        }
    }
    return nullptr;
}

// A scene in play: the designed formation, a missile on its way up and ten shots falling over
// the invaders and the score panel.
Scene sceneInPlay() {
    Scene scene;
    scene.imgYourMissles.Visible = true;
    scene.imgYourMissles.Top = 4655;
    for (std::int16_t k = 0; k < 10; ++k) {
        Shape& shot = scene.shaBaddieShot(k);
        shot.Left = static_cast<float>(720 + 1100 * k);
        shot.Top = static_cast<float>(600 + 700 * k);
        shot.Visible = true;
    }
    return scene;
}

// The right bar's blue at a place no other object covers: the paint reached the target.
bool showsRightBar(const QImage& image) {
    QPoint inBar = QPoint(750, 400) * image.devicePixelRatio();
    return image.pixelColor(inBar) == QColor(0, 0, 255);
}

void BM_FullRepaint(benchmark::State& state) {
    const qreal ratio = static_cast<qreal>(state.range(0));
    QScreen* screen = screenWithRatio(ratio);
    if (!screen) {
        state.SkipWithError("no offscreen screen with this device pixel ratio");
        return;
    }
    const Scene scene = sceneInPlay();
    PlayfieldView view(scene);
    view.setScreen(screen);
    view.resize(PlayfieldSize);
    QImage target(PlayfieldSize * ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(ratio);
    target.fill(Qt::white);
    view.render(&target);
    if (view.devicePixelRatioF() != ratio || !showsRightBar(target)) {
        state.SkipWithError("the view did not paint at this device pixel ratio");
        return;
    }
    for (auto _ : state) {
        view.render(&target);
    }
}
BENCHMARK(BM_FullRepaint)
    ->Name("BM_FullRepaint/dpr")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

// The whole scene zoomed to fit a window as large as a 1080-line screen.
void BM_FullRepaintAtFit(benchmark::State& state) {
    const QSize window(1920, 1080);
    const Scene scene = sceneInPlay();
    PlayfieldView view(scene);
    view.setScreen(screenWithRatio(1));
    view.resize(window);
    view.setZoom(Zoom{true, 1});
    QImage target(window, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    view.render(&target);
    const QPoint inBar = QPoint(750, 400) * view.scale();
    if (view.scale() <= 1 || target.pixelColor(inBar) != QColor(0, 0, 255)) {
        state.SkipWithError("the view did not paint zoomed");
        return;
    }
    for (auto _ : state) {
        view.render(&target);
    }
}
BENCHMARK(BM_FullRepaintAtFit)->Name("BM_FullRepaint/fit_1080")->Unit(benchmark::kMicrosecond);

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// What the window does for one missile tick: the handler, then the repaint of what it changed,
// in a shown window whose backing store is flushed, with the scene zoomed by `zoom`.
void BM_MissileTickRepaint(benchmark::State& state, double zoom) {
    Game game;
    PlayfieldView view(game.scene);
    view.setScreen(screenWithRatio(1));
    view.setZoom(Zoom{false, zoom});
    view.resize(zoomed(QRect(QPoint(0, 0), PlayfieldSize), zoom).size());
    view.show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    view.installEventFilter(&counter);
    for (auto _ : state) {
        auto before = view.shown();
        if (!game.scene.timMissleController.Enabled) {
            Form_KeyDown(game, vbKeyUp, 0);
        }
        timMissleController_Timer(game);
        view.sceneChanged(before);
        QCoreApplication::sendPostedEvents();
    }
    state.counters["paints_per_tick"] =
        benchmark::Counter(counter.paints, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_MissileTickRepaint, 1x, 1.0)
    ->Name("BM_MissileTickRepaint")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MissileTickRepaint, zoom2, 2.0)
    ->Name("BM_MissileTickRepaint/zoom2")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorvani

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" OFFSCREEN_SCREENS);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
