// SPDX-License-Identifier: MIT
#include "window/key_repeat.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

namespace zorvani {

KeyRepeats::KeyRepeats(QWidget& window, Repeat repeat)
    : window_(window), repeat_(std::move(repeat)) {
    // Needs the application object to exist already, as does the removal in the destructor.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyRepeats::~KeyRepeats() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void KeyRepeats::pressed(const QKeyEvent& event, const KeyDown& keyDown) {
    const quint32 keycode = event.nativeScanCode();
    // The range test relies on the arrow key codes being consecutive. A scan code of 0 means the
    // event carries no native key, and one past the array could not index it.
    if (keyDown.KeyCode < vbKeyLeft || keyDown.KeyCode > vbKeyDown || keycode == 0 ||
        keycode >= presses_.size()) {
        return;
    }
    // A later press of the same key replaces the entry, and nothing clears it on release: holds()
    // compares the state instead, so a release under other modifiers goes straight to Qt.
    presses_[keycode] = Press{static_cast<std::uint16_t>(event.nativeModifiers()), keyDown,
                              event.key(), event.modifiers(), event.nativeVirtualKey()};
}

bool KeyRepeats::holds(std::uint8_t keycode, std::uint16_t state, std::uint32_t window) const {
    const std::optional<Press>& press = presses_[keycode];
    // internalWinId() only reads the id, where winId() could create a native window.
    return press && press->state == state && window == window_.internalWinId();
}

bool KeyRepeats::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event that a client sent; a repeat comes from the server itself.
    const std::uint8_t type = event->response_type;
    // A release already held is settled before this event is looked at, so that Qt sees the two in
    // their original order. The event then goes through the checks below and may itself be held.
    if (held_) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (type == XCB_KEY_PRESS && key->detail == held_->keycode && key->state == held_->state &&
            key->time == held_->time && key->event == window_.internalWinId()) {
            // The entry exists because holds() found it before the release was held. Copying it
            // and clearing `held_` first leaves the filter consistent if the callback comes back
            // into it.
            const KeyDown repeat = presses_[held_->keycode]->keyDown;
            held_.reset();
            repeat_(repeat);
            return true;
        }
        passHeldRelease();
    }
    // The type is compared with its top bit in place: a server's release is 3, a client's is 131
    // and passes untouched.
    if (type != XCB_KEY_RELEASE) {
        return false;
    }
    const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
    if (!holds(release->detail, release->state, release->event)) {
        return false;
    }
    held_ = Held{release->detail, release->state, release->time};
    // The press of a repeat comes in the same read from the X connection; when nothing followed
    // the release by the time Qt has handled what it read, the key was let go.
    QMetaObject::invokeMethod(
        &window_, [this] { passHeldRelease(); }, Qt::QueuedConnection);
    return true;
}

// Reached from the filter or from the queued call, whichever comes first; with the release already
// settled, it does nothing.
void KeyRepeats::passHeldRelease() {
    if (!held_) {
        return;
    }
    // Cleared before sending, since a handler that runs an event loop could otherwise deliver the
    // same release twice.
    const Held held = *held_;
    held_.reset();
    const Press& press = *presses_[held.keycode];
    if (QWindow* window = window_.windowHandle()) {
        QKeyEvent release(QEvent::KeyRelease, press.key, press.modifiers, held.keycode,
                          press.virtualKey, held.state, QString());
        // Carries over the X server's time, which the constructor does not take.
        release.setTimestamp(held.time);
        QCoreApplication::sendEvent(window, &release);
    }
}

}  // namespace zorvani
