// SPDX-License-Identifier: MIT
// wayland-input: one virtual keyboard and one virtual pointer on a wlroots compositor's seat, held
// for as long as the program runs, so that the compositor sees one keyboard and one pointer
// throughout a test (a new keyboard for every key would lose the first press to the change of
// keymap). It reads commands from standard input, one a line, and answers each with one line,
// "ok" once the compositor has handled it, or "error: ..." :
//
//     down KEYS        KEYS pressed, such as Left, p or shift+Left (xkb keysym names joined by +)
//     up KEYS          released, in the reverse order
//     press KEYS       pressed and released
//     move X Y W H     the pointer to X, Y of a layout W x H pixels large
//     button down|up   the left button
//
// The keymap is the compositor's default, US English; its keys are found by their keysym names.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
};

void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void forget(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{announce, forget};

uint32_t nowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

class Input {
public:
    Input(wl_display* display, const Globals& globals, xkb_keymap* keymap)
        : display_(display), keymap_(keymap), state_(xkb_state_new(keymap)) {
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.keyboards,
                                                                            globals.seat);
        pointer_ =
            zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    }
    ~Input() { xkb_state_unref(state_); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The keymap goes to the compositor as a file, with its closing zero.
    bool sendKeymap() {
        char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (!text) {
            return false;
        }
        const std::size_t size = std::strlen(text) + 1;
        const int fd = memfd_create("keymap", MFD_CLOEXEC);
        const bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
        std::free(text);
        if (written) {
            zwp_virtual_keyboard_v1_keymap(keyboard_, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                           static_cast<uint32_t>(size));
        }
        if (fd >= 0) {
            close(fd);
        }
        return written && handled();
    }

    // Runs one command line; the error, or nothing once the compositor has handled it.
    std::optional<std::string> run(const std::string& line) {
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb >> argument;
        if (verb == "down" || verb == "up" || verb == "press") {
            std::vector<xkb_keycode_t> codes;
            if (auto error = keyCodes(argument, codes)) {
                return error;
            }
            if (verb != "up") {
                for (xkb_keycode_t code : codes) {
                    key(code, XKB_KEY_DOWN);
                }
            }
            if (verb != "down") {
                for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
                    key(*code, XKB_KEY_UP);
                }
            }
        } else if (verb == "move") {
            uint32_t x = 0, y = 0, width = 0, height = 0;
            std::istringstream numbers(line.substr(verb.size()));
            if (!(numbers >> x >> y >> width >> height) || x >= width || y >= height) {
                return "move takes X Y WIDTH HEIGHT, X and Y inside";
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, nowMs(), x, y, width, height);
            zwlr_virtual_pointer_v1_frame(pointer_);
        } else if (verb == "button" && (argument == "down" || argument == "up")) {
            zwlr_virtual_pointer_v1_button(pointer_, nowMs(), BTN_LEFT,
                                           argument == "down" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                              : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer_);
        } else {
            return "unknown command: " + line;
        }
        if (!handled()) {
            return "the compositor went away";
        }
        return std::nullopt;
    }

private:
    bool handled() { return wl_display_roundtrip(display_) >= 0; }

    // The key that gives the keysym on its first level.
    std::optional<xkb_keycode_t> keyCode(const std::string& name) const {
        xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        if (wanted == XKB_KEY_NoSymbol) {
            wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
        }
        if (name == "shift") {
            wanted = XKB_KEY_Shift_L;
        } else if (name == "ctrl") {
            wanted = XKB_KEY_Control_L;
        } else if (name == "alt") {
            wanted = XKB_KEY_Alt_L;
        }
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
             wanted != XKB_KEY_NoSymbol && code <= xkb_keymap_max_keycode(keymap_); ++code) {
            const xkb_keysym_t* symbols = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &symbols);
            if (count == 1 && symbols[0] == wanted) {
                return code;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> keyCodes(const std::string& keys,
                                        std::vector<xkb_keycode_t>& codes) {
        std::istringstream names(keys);
        std::string name;
        while (std::getline(names, name, '+')) {
            std::optional<xkb_keycode_t> code = keyCode(name);
            if (!code) {
                return "no key gives " + name;
            }
            codes.push_back(*code);
        }
        if (codes.empty()) {
            return std::string("no keys given");
        }
        return std::nullopt;
    }

    // Evdev's codes are the keymap's less 8; the modifiers follow the key as the keymap says.
    void key(xkb_keycode_t code, xkb_key_direction direction) {
        zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), code - 8,
                                    direction == XKB_KEY_DOWN ? WL_KEYBOARD_KEY_STATE_PRESSED
                                                              : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state_, code, direction);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    wl_display* display_;
    xkb_keymap* keymap_;
    xkb_state* state_;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

int fail(const char* message) {
    std::fprintf(stderr, "wayland-input: %s\n", message);
    return 1;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        return fail("cannot connect to the compositor (WAYLAND_DISPLAY)");
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.seat || !globals.keyboards || !globals.pointers) {
        return fail("the compositor offers no seat, virtual keyboard or virtual pointer");
    }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        return fail("cannot compile the keymap");
    }
    int status = 0;
    {
        Input input(display, globals, keymap);
        if (!input.sendKeymap()) {
            return fail("cannot hand the keymap to the compositor");
        }
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::optional<std::string> error = input.run(line);
            std::cout << (error ? "error: " + *error : std::string("ok")) << std::endl;
            if (error && *error == "the compositor went away") {
                status = 1;
                break;
            }
        }
    }
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return status;
}
