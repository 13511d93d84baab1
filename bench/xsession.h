// A virtual X display of 1920 x 1080 with a window manager, for the runs of the real window.
#pragma once

#include <memory>
#include <string>

#include "bench/process.h"

namespace zorvani::bench {

class XSession {
public:
    // Starts Xvfb on the first free display from :71 and openbox on it.
    XSession();
    ~XSession();

    const std::string& display() const { return display_; }
    // DISPLAY, Qt on X and a runtime directory, for the programs that run in the session.
    Environment environment() const;

private:
    std::string display_;
    std::string runtimeDir_;  // Qt's XDG_RUNTIME_DIR for the session's programs
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> windowManager_;
};

}  // namespace zorvani::bench
