// SPDX-License-Identifier: MIT
// A gamepad played as the keyboard: each press becomes the key event the keyboard would send the
// window, so that the game, its recordings and watching take it as they take a key.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

class QWidget;
struct _SDL_GameController;

namespace zorvani {

// The pace of a held key: the first repeat after `delay`, then one every `interval`.
struct KeyRepeatPace {
    std::chrono::milliseconds delay{660};
    std::chrono::milliseconds interval{40};
};
// The pace of the keyboard's own repeats, as the X server sets it for the player; X's defaults
// where there is no X server.
KeyRepeatPace keyboardRepeatPace();

class Gamepad : public QObject {
public:
    // Sends the pad's keys to `window` while it is the active window; nothing until started.
    // Held, they repeat at `pace`, or at the keyboard's own.
    explicit Gamepad(QWidget& window, std::optional<KeyRepeatPace> pace = std::nullopt);
    ~Gamepad() override;
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    // Starts SDL's game controllers, after the window's first frame: opening them takes a few
    // milliseconds. False when SDL cannot start; the pad then stays unused.
    bool start();
    // Takes every event that SDL holds: pads plugged in and out, buttons and the stick.
    void readEvents();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The keys a pad holds down: the d-pad or the stick steps, the south button fires.
    enum Held { Left, Right, Fire, HeldKeys };
    // Where a direction comes from: a key is held while either holds it.
    enum Source { Pad, Stick };

    void hold(Held key, Source source, bool down);
    void stick(std::int16_t x);
    void repeat(Held key);
    void letGo();
    void sendKey(int qtKey, bool autoRepeat);
    // Polls SDL while a pad is open, and for a while after a device appears under /dev/input;
    // else SDL is not woken at all.
    void pollAsNeeded();

    QWidget& window_;
    std::optional<KeyRepeatPace> pace_;
    bool started_ = false;
    std::map<std::int32_t, _SDL_GameController*> pads_;
    std::array<std::array<bool, 2>, HeldKeys> held_{};
    std::array<QTimer, HeldKeys> repeats_;
    QFileSystemWatcher devices_;
    QTimer poll_;
    int pollsLeft_ = 0;
};

}  // namespace zorvani
