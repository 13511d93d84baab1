#include "bench/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zorvani::bench {
namespace {

std::vector<std::string> mergedEnvironment(const Environment& added) {
    Environment all;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        if (equals != std::string::npos) {
            all[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : added) {
        all[name] = value;
    }
    std::vector<std::string> merged;
    for (const auto& [name, value] : all) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

int openOrThrow(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// The groups still running, read by the signal handler: a fixed table of plain atomics.
std::array<std::atomic<pid_t>, 32> liveGroups{};

void remember(pid_t group) {
    for (auto& slot : liveGroups) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, group)) {
            return;
        }
    }
}

void forget(pid_t group) {
    for (auto& slot : liveGroups) {
        pid_t expected = group;
        slot.compare_exchange_strong(expected, 0);
    }
}

void endChildrenAndDie(int signal) {
    for (auto& slot : liveGroups) {
        if (pid_t group = slot.load(); group > 0) {
            ::kill(-group, SIGTERM);
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

int exitStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + WTERMSIG(status);
}

}  // namespace

Process::Process(const std::vector<std::string>& command) : Process(command, Options{}) {}

Process::Process(const std::vector<std::string>& command, const Options& options) {
    // Everything the child needs is prepared before the fork: after it, only exec and dup2 run.
    std::vector<std::string> arguments = command;
    arguments[0] = findProgram(command[0]);
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    int input = options.input.empty() ? -1 : openOrThrow(options.input, O_RDONLY);
    int output =
        options.output.empty() ? -1 : openOrThrow(options.output, O_WRONLY | O_CREAT | O_TRUNC);

    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        if (input >= 0) {
            ::dup2(input, STDIN_FILENO);
        }
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    for (int fd : {input, output}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + command[0]);
    }
    // Set from both sides, so that the group exists whichever runs first.
    ::setpgid(pid_, pid_);
    remember(pid_);
}

Process::~Process() {
    stop();
}

bool Process::running() {
    if (status_ >= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = exitStatus(status);
        forget(pid_);
        return false;
    }
    return true;
}

int Process::wait() {
    if (status_ < 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = exitStatus(status);
        forget(pid_);
    }
    return status_;
}

void Process::stop() {
    if (!running()) {
        return;
    }
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 100 && running(); ++i) {
        sleepFor(std::chrono::milliseconds(20));
    }
    if (running()) {
        ::kill(-pid_, SIGKILL);
        wait();
    }
}

std::string runToEnd(const std::vector<std::string>& command, const Environment& environment) {
    char path[] = "/tmp/zorvani-bench-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    ::close(fd);
    int status = Process(command, {environment, "", path}).wait();
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    ::unlink(path);
    if (status != 0) {
        throw std::runtime_error(command[0] + " ended with status " + std::to_string(status));
    }
    return text.str();
}

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::stringstream directories(path ? path : "/usr/bin:/bin");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error(name + " is not installed (run ./tools/setup.sh)");
}

double cpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are plain numbers.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) {
        fields >> field;
    }
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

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

void endChildrenWithThisProgram() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
        ::signal(signal, endChildrenAndDie);
    }
}

void sleepFor(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);
}

}  // namespace zorvani::bench
