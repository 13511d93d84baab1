// Child processes of the benchmark run, and what /proc tells about them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zorvani::bench {

using Environment = std::map<std::string, std::string>;

// A program started in a process group of its own; ended with its group when the object goes.
class Process {
public:
    struct Options {
        Environment environment;  // added to this program's environment
        std::string input;        // file read as standard input; empty: inherited
        std::string output;       // file written as standard output; empty: inherited
    };

    Process(const std::vector<std::string>& command, const Options& options);
    explicit Process(const std::vector<std::string>& command);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end and returns the exit status (128 + signal when killed).
    int wait();
    // Asks the group to end, then forces it after a grace time.
    void stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Runs a program to its end and returns its standard output; throws when its status is not 0.
std::string runToEnd(const std::vector<std::string>& command, const Environment& environment = {});

// The program's path found on PATH, or the name itself when it contains a slash.
std::string findProgram(const std::string& name);

// User plus system time of a whole process, all its threads, in seconds.
double cpuSeconds(pid_t pid);

// The peak resident set (VmHWM) of a process, in KiB.
long peakResidentKb(pid_t pid);

void sleepFor(std::chrono::milliseconds time);

// On Ctrl-C, a hang-up, a termination or a crash, ends the groups of every child still running
// before this program ends: they run in groups of their own, which the terminal does not signal.
void endChildrenWithThisProgram();

}  // namespace zorvani::bench
