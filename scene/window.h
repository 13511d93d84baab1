// The game window frmZorvani: delivers timer ticks, keys and clicks to the game's handlers, one
// at a time, and shows what each handler wrote.
#pragma once

#include <QTimer>

#include "game/game.h"
#include "scene/timers.h"
#include "scene/view.h"

namespace zorvani {

class GameWindow : public PlayfieldView {
public:
    explicit GameWindow(Game& game);

    // The window's virtual key code for a Qt key; none of 37 to 39 unless it is an arrow key.
    static std::int16_t virtualKeyCode(int qtKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    using Handler = void (*)(Game&);
    void deliver(Handler handler);
    void deliverKey(std::int16_t keyCode, std::int16_t shift);
    void deliverDueTicks();
    void armWake();
    void readWindowRect();
    template <typename Run>
    void runHandler(Run run);

    Game& game_;
    TimerSchedule schedule_;
    QTimer wake_;
};

}  // namespace zorvani
