// SPDX-License-Identifier: MIT
#include "window/gamepad.h"

#include <SDL2/SDL.h>
// The XKB header names a field `explicit`, a keyword of C++.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cstdlib>

#include "window/first_frame.h"

namespace zorvani {
namespace {

// Turns game controller input into key presses for the window or its focused widget. A timer reads
// SDL's event queue; the direction and fire inputs go through hold, which joins button and stick
// into one state per key, sends the first press and starts that key's repeat timer. The device
// folder is watched, so polling can stop while no pad is open and resume when the folder changes.
// start must succeed first, as it sets up SDL and the repeat pace that hold needs.
const QString DeviceFolder = QStringLiteral("/dev/input");
// A new device node may take a moment before SDL can open it: a few polls after it appears.
constexpr std::chrono::milliseconds AfterNewDevice(100);
// At 100 ms apart, 20 polls give SDL about two seconds to open a new device.
constexpr int PollsAfterNewDevice = 20;
// While a pad is open, its state is read about once a display frame.
constexpr std::chrono::milliseconds WhilePadIsOpen(10);
// The stick steps the ship beyond half of its way to a side, and stops inside a quarter of it.
constexpr std::int16_t StickPressed = 16384;
constexpr std::int16_t StickReleased = 8192;

// Indexed by Held, so the order must match that enumeration's values.
constexpr std::array<int, 3> HeldQtKeys{Qt::Key_Left, Qt::Key_Right, Qt::Key_Up};

}  // namespace

KeyRepeatPace keyboardRepeatPace() {
    KeyRepeatPace pace;
    xcb_connection_t* connection = x11Connection();
    if (!connection) {
        return pace;
    }
    xcb_xkb_get_controls_reply_t* controls = xcb_xkb_get_controls_reply(
        connection, xcb_xkb_get_controls(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (controls) {
        // Both values are taken or neither; a repeat interval of 0 would make the timer fire
        // without pause.
        if (controls->repeatDelay > 0 && controls->repeatInterval > 0) {
            pace = {std::chrono::milliseconds(controls->repeatDelay),
                    std::chrono::milliseconds(controls->repeatInterval)};
        }
        std::free(controls);
    }
    return pace;
}

Gamepad::Gamepad(QWidget& window, std::optional<KeyRepeatPace> pace)
    : window_(window), pace_(pace) {
    for (std::size_t key = 0; key < repeats_.size(); ++key) {
        repeats_[key].setTimerType(Qt::PreciseTimer);
        connect(&repeats_[key], &QTimer::timeout, this,
                [this, key] { repeat(static_cast<Held>(key)); });
    }
    poll_.setTimerType(Qt::PreciseTimer);
    // Single shot, so pollAsNeeded chooses the next wait after each read, or none.
    poll_.setSingleShot(true);
    connect(&poll_, &QTimer::timeout, this, [this] {
        readEvents();
        pollAsNeeded();
    });
    connect(&devices_, &QFileSystemWatcher::directoryChanged, this, [this] {
        pollsLeft_ = PollsAfterNewDevice;
        pollAsNeeded();
    });
    window_.installEventFilter(this);
}

Gamepad::~Gamepad() {
    if (!started_) {
        return;
    }
    for (const auto& [id, pad] : pads_) {
        SDL_GameControllerClose(pad);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepad::start() {
    // SDL would otherwise take SIGINT and SIGTERM for itself, and the game would not end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return false;
    }
    started_ = true;
    if (!pace_) {
        pace_ = keyboardRepeatPace();
    }
    // Watching begins before the first read, so a device that turns up in between still starts the
    // polls. Pads already connected arrive as added events in that read.
    devices_.addPath(DeviceFolder);
    readEvents();
    pollAsNeeded();
    return true;
}

void Gamepad::readEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_CONTROLLERDEVICEADDED:
                if (SDL_GameController* pad = SDL_GameControllerOpen(event.cdevice.which)) {
                    // An added event carries a device index but a removed one carries the instance
                    // id, so pads are stored under the latter.
                    pads_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
                }
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                if (auto pad = pads_.find(event.cdevice.which); pad != pads_.end()) {
                    SDL_GameControllerClose(pad->second);
                    pads_.erase(pad);
                    // held_ does not tell pads apart, so this also drops keys held on another open
                    // pad.
                    letGo();
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP: {
                const bool down = event.cbutton.state == SDL_PRESSED;
                switch (event.cbutton.button) {
                    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
                        hold(Left, Pad, down);
                        break;
                    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
                        hold(Right, Pad, down);
                        break;
                    case SDL_CONTROLLER_BUTTON_A:
                        hold(Fire, Pad, down);
                        break;
                    case SDL_CONTROLLER_BUTTON_START:
                        if (down && window_.isActiveWindow()) {
                            sendKey(Qt::Key_Pause, false);
                        }
                        break;
                    default:
                        break;
                }
                break;
            }
            case SDL_CONTROLLERAXISMOTION:
                if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                    stick(event.caxis.value);
                }
                break;
            default:
                break;
        }
    }
}

bool Gamepad::eventFilter(QObject* watched, QEvent* event) {
    // Keys held on the pad stop with the window's focus, as a keyboard's do.
    if (watched == &window_ && event->type() == QEvent::WindowDeactivate) {
        letGo();
    }
    return QObject::eventFilter(watched, event);
}

// Two thresholds keep a stick that trembles near one of them from pressing again and again. At
// -17000 Left is pressed, at -10000 it stays held, and at -8000 it is released.
void Gamepad::stick(std::int16_t x) {
    const bool left = held_[Left][Stick] ? x < -StickReleased : x < -StickPressed;
    const bool right = held_[Right][Stick] ? x > StickReleased : x > StickPressed;
    hold(Left, Stick, left);
    hold(Right, Stick, right);
}

void Gamepad::hold(Held key, Source source, bool down) {
    const bool wasHeld = held_[key][Pad] || held_[key][Stick];
    // A press while the window is inactive is stored as not held, so it neither sends a key nor
    // starts a repeat.
    held_[key][source] = down && window_.isActiveWindow();
    const bool isHeld = held_[key][Pad] || held_[key][Stick];
    // Only the change from no source to one sends a press; a second source adds no press, and
    // letting go of one leaves the key held by the other.
    if (isHeld && !wasHeld) {
        sendKey(HeldQtKeys[key], false);
        repeats_[key].start(pace_->delay);
    } else if (!isHeld) {
        repeats_[key].stop();
    }
}

void Gamepad::repeat(Held key) {
    // The first wait was the delay set in hold; from here on it is the interval. The timer is
    // restarted before the key is sent, so a handler that leads to letGo can still stop it.
    repeats_[key].start(pace_->interval);
    sendKey(HeldQtKeys[key], true);
}

void Gamepad::letGo() {
    // No key release is sent. A button still down counts again only after it is let up and pressed
    // anew, since SDL reports changes.
    held_ = {};
    for (QTimer& repeat : repeats_) {
        repeat.stop();
    }
}

void Gamepad::sendKey(int qtKey, bool autoRepeat) {
    // Where the keyboard's key would go: the focused button, or the window itself.
    QWidget* receiver = window_.focusWidget() ? window_.focusWidget() : &window_;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(receiver, &press);
}

void Gamepad::pollAsNeeded() {
    if (!pads_.empty()) {
        poll_.start(WhilePadIsOpen);
    } else if (pollsLeft_ > 0) {
        // Counts down only while no pad is open; once it is used up, the timer rests until the
        // folder changes.
        --pollsLeft_;
        poll_.start(AfterNewDevice);
    } else {
        poll_.stop();
    }
}

}  // namespace zorvani
