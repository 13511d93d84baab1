#include "window/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace zorvani {
namespace {

TimerSchedule::Time steadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

constexpr int RestoredWidth = 495;
constexpr int RestoredHeight = 444;

}  // namespace

GameWindow::GameWindow(Game& game)
    : PlayfieldView(game.scene), game_(game), schedule_(game.scene, steadyNow()) {
    setWindowTitle(QString::fromStdString(game.scene.frmZorvani.Caption));
    resize(RestoredWidth, RestoredHeight);
    setFocusPolicy(Qt::StrongFocus);

    installEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) {
        child->installEventFilter(this);
    }
    connect(restartButton(), &QPushButton::clicked, this, [this] {
        if (game_.scene.fradestroyed.Visible) {
            deliver(cmdRestart_Click);
        }
    });
    connect(quitButton(), &QPushButton::clicked, this, [this] {
        if (game_.scene.fradestroyed.Visible) {
            deliver(cmdQuit_Click);
        }
    });

    wake_.setTimerType(Qt::PreciseTimer);
    wake_.setSingleShot(true);
    connect(&wake_, &QTimer::timeout, this, &GameWindow::deliverDueTicks);
    armWake();
}

std::int16_t GameWindow::virtualKeyCode(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Left:
            return vbKeyLeft;
        case Qt::Key_Up:
            return vbKeyUp;
        case Qt::Key_Right:
            return vbKeyRight;
        case Qt::Key_Down:
            return vbKeyDown;
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        default:
            break;
    }
    // Letters and digits keep their codes; everything else is a key the game does not know.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return static_cast<std::int16_t>(qtKey);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        return static_cast<std::int16_t>(112 + (qtKey - Qt::Key_F1));
    }
    return 0;
}

bool GameWindow::eventFilter(QObject* watched, QEvent* event) {
    // A key that a button ignores comes up again through its parents: the game sees it once,
    // where it first arrives.
    QWidget* receiver = focusWidget() ? focusWidget() : this;
    if (event->type() != QEvent::KeyPress || watched != receiver) {
        return PlayfieldView::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    std::int16_t code = virtualKeyCode(key->key());
    Qt::KeyboardModifiers modifiers = key->modifiers();
    std::int16_t shift = static_cast<std::int16_t>((modifiers & Qt::ShiftModifier ? 1 : 0) |
                                                   (modifiers & Qt::ControlModifier ? 2 : 0) |
                                                   (modifiers & Qt::AltModifier ? 4 : 0));
    deliverKey(code, shift);
    // The arrow keys belong to the game and never move the focus between the buttons.
    return code >= vbKeyLeft && code <= vbKeyDown;
}

void GameWindow::childEvent(QChildEvent* event) {
    if (event->added()) {
        event->child()->installEventFilter(this);
    }
    PlayfieldView::childEvent(event);
}

void GameWindow::closeEvent(QCloseEvent* event) {
    game_.ended = true;
    wake_.stop();
    event->accept();
    QCoreApplication::quit();
}

void GameWindow::readWindowRect() {
    // Without a window manager there is no frame, and the client geometry serves.
    QRect outer = frameGeometry();
    game_.scene.frmZorvani.Top = static_cast<float>(outer.top()) * TwipsPerPixel;
    game_.scene.frmZorvani.Height = static_cast<float>(outer.height()) * TwipsPerPixel;
}

template <typename Run>
QRegion GameWindow::runHandler(Run run) {
    if (game_.ended) {
        return {};
    }
    TimerSchedule::Time now = steadyNow();
    ShownScene before = shown();
    readWindowRect();
    run();
    if (game_.ended) {
        wake_.stop();
        close();
        return {};
    }
    schedule_.afterEvent(game_.scene, now);
    return changedArea(before);
}

void GameWindow::deliver(Handler handler) {
    showChanges(runHandler([&] { handler(game_); }));
    armWake();
}

void GameWindow::deliverKey(std::int16_t keyCode, std::int16_t shift) {
    showChanges(runHandler([&] { Form_KeyDown(game_, keyCode, shift); }));
    armWake();
}

void GameWindow::deliverDueTicks() {
    TimerSchedule::Time now = steadyNow();
    schedule_.skipMissed(now);
    // The ticks that fall due together reach the screen together, in one repaint.
    QRegion dirty;
    while (auto tick = schedule_.takeDue(now)) {
        if (game_.ended) {
            return;
        }
        if (tickObserver_) {
            tickObserver_(tick->timer, tick->due, steadyNow());
        }
        dirty += runHandler([&] { timerHandler(tick->timer)(game_); });
    }
    if (!game_.ended) {
        showChanges(dirty);
    }
    armWake();
}

void GameWindow::armWake() {
    std::optional<TimerSchedule::Time> due = schedule_.nextDue();
    if (game_.ended || !due) {
        wake_.stop();
        return;
    }
    // Rounded up to the millisecond, so that a tick is never early.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - steadyNow());
    wake_.start(std::max(wait, std::chrono::milliseconds(0)));
}

}  // namespace zorvani
