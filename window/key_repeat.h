// SPDX-License-Identifier: MIT
// A held arrow key, taken from the X server without Qt's work for each repeat.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "game/events.h"

class QKeyEvent;
class QWidget;

namespace zorvani {

// The X server repeats a held key as a release and a press with the same time. Qt answers every
// press by writing the window's _NET_WM_USER_TIME, and that property's change wakes Qt and the
// window manager once more: for a held key that is 25 writes a second. This filter holds the
// release of an arrow key that Qt has already delivered once as a press; when the next event is
// the press of the same key, state and time, both are dropped and the repeat goes to `repeat` as
// the KeyDown Qt gave the first press. Any other next event lets the release go on to the window
// first, as Qt would have delivered it.
class KeyRepeats : public QAbstractNativeEventFilter {
public:
    using Repeat = std::function<void(const KeyDown&)>;
    // Folds the repeats of keys sent to `window`; installs itself as long as it lives.
    KeyRepeats(QWidget& window, Repeat repeat);
    ~KeyRepeats() override;
    KeyRepeats(const KeyRepeats&) = delete;
    KeyRepeats& operator=(const KeyRepeats&) = delete;

    // A key press that Qt delivered to the window as `keyDown`: an arrow key's repeats are folded
    // from now on while they come with the same state.
    void pressed(const QKeyEvent& event, const KeyDown& keyDown);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // What Qt made of a key's last press: the KeyDown and what a release of it carries.
    struct Press {
        std::uint16_t state = 0;
        KeyDown keyDown;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 virtualKey = 0;
    };
    struct Held {
        std::uint8_t keycode = 0;
        std::uint16_t state = 0;
        std::uint32_t time = 0;
    };

    // A release that may be the first half of a repeat: a known arrow key's, sent to the window.
    bool holds(std::uint8_t keycode, std::uint16_t state, std::uint32_t window) const;
    void passHeldRelease();

    QWidget& window_;
    Repeat repeat_;
    std::array<std::optional<Press>, 256> presses_;  // by X keycode
    std::optional<Held> held_;
};

}  // namespace zorvani
