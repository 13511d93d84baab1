// SPDX-License-Identifier: MIT
// zorvani-replay: plays a script of events from standard input against the game's handlers and
// prints the state after each event on standard output.
#include <QApplication>
#include <QCommandLineParser>
#include <iostream>
#include <memory>

#include "tools/replay/replay.h"
#include "tools/replay/snapshot.h"
#include "window/command_line.h"

int main(int argc, char* argv[]) {
    QCommandLineParser parser;
    if (auto status = zorvani::readCommandLine(
            parser,
            {QStringLiteral("zorvani-replay"),
             QStringLiteral("Plays a script of events from standard input against the game's "
                            "handlers.")},
            argc, argv)) {
        return *status;
    }
    std::ios::sync_with_stdio(false);
    // Made on the first snapshot only, so that scripts without one need no display.
    std::unique_ptr<QApplication> app;
    auto snapshot = [&](const zorvani::Scene& scene, const std::string& path) {
        if (!app) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
            }
            app = std::make_unique<QApplication>(argc, argv);
        }
        return zorvani::replay::saveSnapshot(scene, path);
    };
    return zorvani::replay::runScript(std::cin, stdout, stderr, snapshot);
}
