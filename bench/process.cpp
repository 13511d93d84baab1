// SPDX-License-Identifier: MIT
#include "bench/process.h"

#include <unistd.h>

#include <QProcess>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/harness/x_session.h"

namespace zorvani::bench {

// command[0] is the program and the rest its arguments, so `command` must not be empty. The child
// is already running when the constructor returns.
Process::Process(const std::vector<std::string>& command, const Options& options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // insert replaces a variable of the same name, so the options win over the inherited
    // environment.
    for (const auto& [name, value] : options.environment) {
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    process_ = e2e::makeChild(environment);
    // With the null device as input, a child that reads finds the end at once and does not wait on
    // the terminal.
    process_->setStandardInputFile(options.input.empty() ? QProcess::nullDevice()
                                                         : QString::fromStdString(options.input));
    if (options.output.empty()) {
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->setStandardOutputFile(QString::fromStdString(options.output));
    }
    QStringList arguments;
    for (auto it = command.begin() + 1; it != command.end(); ++it) {
        arguments << QString::fromStdString(*it);
    }
    process_->start(QString::fromStdString(command[0]), arguments);
    if (!process_->waitForStarted()) {
        throw std::runtime_error("cannot start " + command[0] + " (run ./tools/setup.sh)");
    }
}

Process::~Process() {
    stop();
}

pid_t Process::pid() const {
    return static_cast<pid_t>(process_->processId());
}

bool Process::running() {
    // state() changes only when QProcess gets to handle the child's exit. The wait of 0 ms does
    // that without blocking, so polling works without an event loop.
    return process_->state() != QProcess::NotRunning && !process_->waitForFinished(0);
}

int Process::wait() {
    // -1 means no time limit.
    process_->waitForFinished(-1);
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : 128;
}

void Process::stop() {
    e2e::endChild(process_.get());
}

std::string runToEnd(const std::vector<std::string>& command, const Environment& environment) {
    char path[] = "/tmp/zorvani-bench-XXXXXX";
    // mkstemp creates the file under a unique name. Only the name is needed afterwards, as
    // QProcess opens the file itself.
    int fd = ::mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    ::close(fd);
    // The temporary Process goes at the end of this statement, so the child has ended and its
    // output is complete before the file is read.
    int status = Process(command, {environment, "", path}).wait();
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    ::unlink(path);
    // Tested after the file is removed, so that a failing command leaves none behind.
    if (status != 0) {
        throw std::runtime_error(command[0] + " ended with status " + std::to_string(status));
    }
    return text.str();
}

double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are plain numbers.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // The text now starts at field 3 of the stat line, the state. The loop skips fields 3 to 13,
    // which leaves 14 and 15, user and system time in clock ticks: 150 and 50 at 100 ticks a
    // second make 2 s.
    for (int i = 3; i < 14; ++i) {
        fields >> field;
    }
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Must be called while the process still runs, as its status file goes with it. From "VmHWM:
// 51200 kB" stol skips the blanks, stops at the unit and returns 51200.
long peakResidentKb(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

void sleepFor(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

}  // namespace zorvani::bench
