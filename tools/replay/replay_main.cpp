// SPDX-License-Identifier: MIT
// zorvani-replay: plays a script of events from standard input against the game's handlers and
// prints the state after each event on standard output.
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <memory>

#include "tools/replay/run_script.h"
#include "tools/replay/snapshot.h"
#include "window/command_line.h"
#include "window/signals.h"

namespace {

const QCommandLineOption SnapshotsOption(
    QStringLiteral("snapshots"),
    QStringLiteral("Let the script's snapshot lines write PNG files into DIR, never over a file "
                   "that this run did not write; without it, a snapshot line is a bad line."),
    QStringLiteral("DIR"));

const zorvani::ProgramText Program{
    QStringLiteral("zorvani-replay"),
    QStringLiteral("Plays a script of events from standard input against the game's handlers.")};

// Qt says so when the environment names no runtime directory, which the offscreen painting of
// snapshots does not need: a warning that the user can do nothing about.
QtMessageHandler qtMessages = nullptr;

void dropRuntimeDirectoryWarning(QtMsgType type, const QMessageLogContext& context,
                                 const QString& message) {
    if (!message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        qtMessages(type, context, message);
    }
}

// Snapshots paint offscreen whatever platform the environment names: they need no display, and
// a platform that cannot start would abort the tool and lose its states.
std::unique_ptr<QApplication> startOffscreenApplication(char* program) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qtMessages = qInstallMessageHandler(dropRuntimeDirectoryWarning);
    static int argc = 1;
    static char* argv[] = {program, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

}  // namespace

int main(int argc, char* argv[]) {
    zorvani::holdClosedStandardDescriptors();
    // A reader that goes is told by the failed write, status 3.
    zorvani::failWritesInsteadOfDying();
    QCommandLineParser parser;
    parser.addOption(SnapshotsOption);
    if (auto status = zorvani::readCommandLine(parser, Program, argc, argv)) {
        return *status;
    }
    zorvani::replay::SnapshotWriter snapshot = [](const zorvani::Scene&, const std::string&) {
        return std::string("a snapshot is written only with --snapshots DIR");
    };
    // Qt is made on the first snapshot only, so that scripts without one start no Qt at all.
    std::unique_ptr<QApplication> app;
    if (parser.isSet(SnapshotsOption)) {
        std::string dir = zorvani::optionBytes(parser, SnapshotsOption, argc, argv);
        if (dir.empty()) {
            // Else every picture would be written into the root folder.
            return zorvani::refuseCommandLine(
                Program, QStringLiteral("--snapshots takes a folder, not an empty name"));
        }
        snapshot = [&app, argv,
                    folder = std::make_shared<zorvani::replay::SnapshotFolder>(std::move(dir))](
                       const zorvani::Scene& scene, const std::string& name) {
            if (!app) {
                app = startOffscreenApplication(argv[0]);
            }
            return folder->save(scene, name);
        };
    }
    return zorvani::replay::runScript(STDIN_FILENO, STDOUT_FILENO, stderr, snapshot);
}
