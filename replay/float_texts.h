// SPDX-License-Identifier: MIT
// Shortest decimal texts of floats, remembered: a state repeats most positions of the one before,
// and formatting every float afresh would take most of the replay tool's time.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorvani::replay {

class FloatTexts {
public:
    FloatTexts() : entries_(std::size_t{1} << IndexBits) {}

    // The text std::to_chars writes for `value`: "10107.5", "1012.50006", "-145".
    std::string_view text(float value) {
        auto bits = std::bit_cast<std::uint32_t>(value);
        Entry& entry = entries_[(bits * 2654435761u) >> (32 - IndexBits)];
        if (!entry.used || entry.bits != bits) {
            auto result = std::to_chars(entry.text, entry.text + sizeof entry.text, value);
            entry.length = static_cast<std::uint8_t>(result.ptr - entry.text);
            entry.bits = bits;
            entry.used = true;
        }
        return {entry.text, entry.length};
    }

private:
    static constexpr int IndexBits = 12;
    struct Entry {
        std::uint32_t bits = 0;
        bool used = false;
        std::uint8_t length = 0;
        char text[18] = {};  // the longest, "-1.17549435e-38", has 15
    };
    std::vector<Entry> entries_;
};

}  // namespace zorvani::replay
