// SPDX-License-Identifier: MIT
// Locale variables for tests of the currency text.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvani {

// Sets the locale variables for one test and puts the previous ones back afterwards.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(std::vector<std::pair<const char*, const char*>> settings) {
        for (const char* variable : Variables) {
            const char* value = std::getenv(variable);
            saved_.emplace_back(variable, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(variable);
        }
        for (auto [variable, value] : settings) {
            setenv(variable, value, 1);
        }
    }
    ~LocaleEnvironment() {
        for (const auto& [variable, value] : saved_) {
            if (value) {
                setenv(variable, value->c_str(), 1);
            } else {
                unsetenv(variable);
            }
        }
    }
    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

private:
    static constexpr const char* Variables[] = {"LC_ALL", "LC_MONETARY", "LC_NUMERIC", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace zorvani
