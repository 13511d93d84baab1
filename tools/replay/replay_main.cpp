// SPDX-License-Identifier: MIT
// zorvani-replay: plays a script of events from standard input against the game's handlers and
// prints the state after each event on standard output.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <memory>

#include "tools/replay/run_script.h"
#include "tools/replay/snapshot.h"
#include "window/command_line.h"

namespace {

// A closed standard stream gets /dev/null opened the wrong way round in its place: using it fails
// as using the closed stream would, and no file the tool opens can take its number.
void holdClosedStandardStreams() {
    const int wrongWay[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", wrongWay[fd]);
        }
    }
}

// Snapshots paint offscreen whatever platform the environment names: they need no display, and
// a platform that cannot start would abort the tool and lose its states.
std::unique_ptr<QApplication> startOffscreenApplication(char* program) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {program, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
    holdClosedStandardStreams();
    QCommandLineParser parser;
    if (auto status = zorvani::readCommandLine(
            parser,
            {QStringLiteral("zorvani-replay"),
             QStringLiteral("Plays a script of events from standard input against the game's "
                            "handlers.")},
            argc, argv)) {
        return *status;
    }
    // Made on the first snapshot only, so that scripts without one start no Qt at all.
    std::unique_ptr<QApplication> app;
    auto snapshot = [&](const zorvani::Scene& scene, const std::string& path) {
        if (!app) {
            app = startOffscreenApplication(argv[0]);
        }
        return zorvani::replay::saveSnapshot(scene, path);
    };
    return zorvani::replay::runScript(STDIN_FILENO, STDOUT_FILENO, stderr, snapshot);
}
