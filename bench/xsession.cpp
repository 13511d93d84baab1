/*
 * Brings up a private X session: a virtual server on a free display, a window manager on it, and a
 * runtime directory for the programs run inside. The constructor needs that order, because openbox
 * finds its server through the display name stored once Xvfb is up. It calls environment() along
 * the way, before the runtime directory exists, so that entry is added only when the directory is
 * set. Any step that fails throws.
 */
#include "bench/xsession.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zorvani::bench {
namespace {

using std::chrono::milliseconds;

constexpr int FirstDisplay = 71;
constexpr int LastDisplay = 99;

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

bool displayInUse(int number) {
    return exists("/tmp/.X" + std::to_string(number) + "-lock") ||
           exists("/tmp/.X11-unix/X" + std::to_string(number));
}

// Waits for a condition, checking every 20 ms; false on time-out.
template <typename Condition>
bool waitFor(Condition condition, milliseconds timeout) {
    // Only the sleeps count towards the timeout, not the time the condition takes. With 5000 ms
    // that makes 250 checks, and one more after the last sleep.
    for (milliseconds waited(0); waited < timeout; waited += milliseconds(20)) {
        if (condition()) {
            return true;
        }
        sleepFor(milliseconds(20));
    }
    return condition();
}

bool windowManagerRunning(const Environment& environment) {
    // A failed xprop run counts as not ready yet, so waitFor keeps polling.
    try {
        return runToEnd({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, environment)
                   .find("window id") != std::string::npos;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace

XSession::XSession() {
    for (int number = FirstDisplay; number <= LastDisplay && !server_; ++number) {
        if (displayInUse(number)) {
            continue;
        }
        std::string display = ":" + std::to_string(number);
        auto server = std::make_unique<Process>(std::vector<std::string>{
            "Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"});
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        // The wait also ends when Xvfb exits early, so running() is asked again to tell success
        // from failure. On failure the local Process is dropped and the loop tries the next
        // number.
        if (waitFor([&] { return exists(socket) || !server->running(); }, milliseconds(5000)) &&
            server->running()) {
            display_ = display;
            server_ = std::move(server);
        }
    }
    if (!server_) {
        throw std::runtime_error("cannot start Xvfb on any display from :71 to :99");
    }
    windowManager_ = std::make_unique<Process>(std::vector<std::string>{"openbox"},
                                               Process::Options{environment(), "", "/dev/null"});
    if (!waitFor([&] { return windowManagerRunning(environment()); }, milliseconds(5000))) {
        throw std::runtime_error("openbox did not start on " + display_);
    }
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char runtimeDir[] = "/tmp/zorvani-bench-runtime-XXXXXX";
    if (!::mkdtemp(runtimeDir)) {
        throw std::runtime_error("cannot create a runtime directory");
    }
    runtimeDir_ = runtimeDir;
}

XSession::~XSession() {
    windowManager_.reset();
    server_.reset();
    if (!runtimeDir_.empty()) {
        std::filesystem::remove_all(runtimeDir_);
    }
}

Environment XSession::environment() const {
    Environment environment{{"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}};
    if (!runtimeDir_.empty()) {
        environment["XDG_RUNTIME_DIR"] = runtimeDir_;
    }
    return environment;
}

}  // namespace zorvani::bench
