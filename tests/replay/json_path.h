// SPDX-License-Identifier: MIT
// Reads values out of one compact JSON line by dotted paths such as "imgBaddie.9.Left", as text,
// so that checks compare numbers exactly as they were printed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvani::replay::testing {

namespace detail {

// Walks JSON text without building a tree: jsonValueAt splits a container into its members once
// for each path step and descends into the matching one, and jsonKeys lists an object's keys the
// same way. Values stay views into the caller's text, so that text must outlive them. The scan
// checks little more than where strings and containers end, and it expects no blanks between
// tokens.
constexpr std::size_t Bad = std::string_view::npos;

// Takes i at the opening quote and returns the index just past the closing one, or Bad when the
// string never closes.
inline std::size_t skipString(std::string_view json, std::size_t i) {
    for (++i; i < json.size(); ++i) {
        if (json[i] == '\\') {
            // The escaped character is stepped over, so an escaped quote does not end the string.
            ++i;
        } else if (json[i] == '"') {
            return i + 1;
        }
    }
    return Bad;
}

// The end of the value that starts at i.
inline std::size_t skipValue(std::string_view json, std::size_t i) {
    if (i >= json.size()) {
        return Bad;
    }
    if (json[i] == '"') {
        return skipString(json, i);
    }
    if (json[i] == '{' || json[i] == '[') {
        int depth = 0;
        while (i < json.size()) {
            char c = json[i];
            if (c == '"') {
                // Strings are jumped whole, so a bracket inside one does not change the depth.
                i = skipString(json, i);
                if (i == Bad) {
                    return Bad;
                }
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    return i + 1;
                }
            }
            ++i;
        }
        return Bad;
    }
    // A number, true, false or null runs to the next separator; standing alone, it runs to the end
    // of the text.
    std::size_t end = json.find_first_of(",]}", i);
    return end == Bad ? json.size() : end;
}

// The members of an object or the elements of an array: (key or index, value text).
inline std::optional<std::vector<std::pair<std::string, std::string_view>>> members(
    std::string_view value) {
    std::vector<std::pair<std::string, std::string_view>> found;
    if (value.size() < 2 || (value.front() != '{' && value.front() != '[')) {
        return std::nullopt;
    }
    bool object = value.front() == '{';
    std::size_t i = 1;
    if (value[i] == (object ? '}' : ']')) {
        return found;
    }
    while (i < value.size()) {
        std::string key = std::to_string(found.size());
        if (object) {
            std::size_t keyEnd = skipString(value, i);
            if (keyEnd == Bad || keyEnd >= value.size() || value[keyEnd] != ':') {
                return std::nullopt;
            }
            // In {"ab":1} i is 1 and keyEnd is 5, so the key is the 2 characters from index 2;
            // escapes stay as written.
            key = std::string(value.substr(i + 1, keyEnd - i - 2));
            i = keyEnd + 1;
        }
        std::size_t end = skipValue(value, i);
        // Reaching the end here means the container is never closed.
        if (end == Bad || end >= value.size()) {
            return std::nullopt;
        }
        found.emplace_back(key, value.substr(i, end - i));
        if (value[end] != ',') {
            return found;
        }
        i = end + 1;
    }
    return std::nullopt;
}

}  // namespace detail

inline std::optional<std::string_view> jsonValueAt(std::string_view json, std::string_view path) {
    std::string_view value = json;
    // An empty path gives the whole text.
    while (!path.empty()) {
        std::size_t dot = path.find('.');
        std::string_view step = path.substr(0, dot);
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        auto found = detail::members(value);
        if (!found) {
            return std::nullopt;
        }
        bool matched = false;
        for (const auto& [key, text] : *found) {
            if (key == step) {
                // text points into json, not into found, so it stays valid when found goes.
                value = text;
                matched = true;
                break;
            }
        }
        if (!matched) {
            return std::nullopt;
        }
    }
    return value;
}

// The keys of the object at `path`, in the order printed; nothing when it is not an object.
inline std::optional<std::vector<std::string>> jsonKeys(std::string_view json,
                                                        std::string_view path = {}) {
    auto value = jsonValueAt(json, path);
    // An array is refused here because members would give its indices as keys.
    if (!value || value->empty() || value->front() != '{') {
        return std::nullopt;
    }
    auto found = detail::members(*value);
    if (!found) {
        return std::nullopt;
    }
    std::vector<std::string> keys;
    for (const auto& member : *found) {
        keys.push_back(member.first);
    }
    return keys;
}

}  // namespace zorvani::replay::testing
