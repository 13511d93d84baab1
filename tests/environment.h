// SPDX-License-Identifier: MIT
// One environment variable set for a test and put back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zorvani {

// Sets an environment variable, or unsets it with nothing, for as long as it lives.
class Environment {
public:
    Environment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~Environment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace zorvani
