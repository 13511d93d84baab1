// SPDX-License-Identifier: MIT
// Child processes of the benchmark run, and what /proc tells about them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace zorvani::bench {

using Environment = std::map<std::string, std::string>;

// A program started as a child that ends with this program, however it ends; and, at the latest,
// when the object goes.
class Process {
public:
    struct Options {
        Environment environment;  // added to this program's environment
        std::string input;        // file read as standard input; empty: none
        std::string output;       // file written as standard output; empty: inherited
    };

    Process(const std::vector<std::string>& command, const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const;
    bool running();
    // Waits for the end and returns the exit status (128 when killed or crashed).
    int wait();
    // Asks the program to end, then forces it after a grace time.
    void stop();

private:
    std::unique_ptr<QProcess> process_;
};

// Runs a program to its end and returns its standard output; throws when its status is not 0.
std::string runToEnd(const std::vector<std::string>& command, const Environment& environment = {});

// User plus system time of a whole process, all its threads, in seconds.
double cpuSeconds(pid_t pid);

// The peak resident set (VmHWM) of a process, in KiB.
long peakResidentKb(pid_t pid);

void sleepFor(std::chrono::milliseconds time);

}  // namespace zorvani::bench
