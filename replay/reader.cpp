// SPDX-License-Identifier: MIT
#include "replay/reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "replay/write_all.h"

namespace zorvani::replay {
namespace {

constexpr std::size_t BlockSize = 1 << 16;
constexpr std::string_view ByteOrderMark = "\xef\xbb\xbf";
// A line may be this much longer than MaxLineBytes before its end is seen: the byte-order mark
// and the carriage return, which are not counted.
constexpr std::size_t LineEndSlack = ByteOrderMark.size() + 1;

// The whole numbers of a version text, or nothing when it is not one.
std::optional<std::vector<long>> versionNumbers(std::string_view text) {
    std::vector<long> numbers;
    while (true) {
        long number = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || number < 0) {
            return std::nullopt;
        }
        numbers.push_back(number);
        text.remove_prefix(static_cast<std::size_t>(ptr - text.data()));
        if (text.empty()) {
            return numbers;
        }
        if (text.front() != '.') {
            return std::nullopt;
        }
        text.remove_prefix(1);
    }
}

}  // namespace

std::optional<std::string_view> LineReader::takeLine() {
    const char* data = buffer_.data();
    const std::size_t size = buffer_.size();
    const void* newline = std::memchr(data + start_ + scanned_, '\n', size - start_ - scanned_);
    std::size_t end = newline ? static_cast<const char*>(newline) - data : size;
    if (!newline) {
        scanned_ = size - start_;
        // A line that has not ended within the limit is too long however it goes on; the last
        // line may lack its newline, but one cut short by a read error is not played.
        if (scanned_ > MaxLineBytes + LineEndSlack) {
            tooLong_ = true;
            lineStart_ = taken_;
            ++lineNumber_;
            return std::nullopt;
        }
        if (!ended_ || error_ != 0 || scanned_ == 0) {
            return std::nullopt;
        }
    }
    std::string_view line(data + start_, end - start_);
    const std::size_t next = std::min(end + 1, size);
    lineStart_ = taken_;
    taken_ += next - start_;
    lineEnded_ = newline != nullptr;
    start_ = next;
    scanned_ = 0;
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (lineNumber_ == 1 && line.starts_with(ByteOrderMark)) {
        line.remove_prefix(ByteOrderMark.size());
    }
    if (line.size() > MaxLineBytes) {
        tooLong_ = true;
        return std::nullopt;
    }
    return line;
}

bool LineReader::inputReady() const {
    pollfd input{fd_, POLLIN, 0};
    return ::poll(&input, 1, 0) != 0;
}

void LineReader::readBlock() {
    buffer_.erase(0, start_);
    start_ = 0;
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + BlockSize);
    ssize_t got = 0;
    do {
        got = ::read(fd_, buffer_.data() + kept, BlockSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = errno;
    }
    const std::size_t read = static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    buffer_.resize(kept + read);
    if (copy_ >= 0 && read > 0 && (error_ = writeAll(copy_, buffer_.data() + kept, read)) != 0) {
        buffer_.resize(kept);
    }
    ended_ = got <= 0 || error_ != 0;
}

std::string ScriptReader::recordingVersion(std::string_view firstLine) {
    constexpr std::string_view start = "# Zorvani ";
    if (!firstLine.starts_with(start)) {
        return {};
    }
    firstLine.remove_prefix(start.size());
    std::string_view version = firstLine.substr(0, firstLine.find(','));
    if (!firstLine.substr(version.size()).starts_with(", a game recorded on ")) {
        return {};
    }
    return std::string(version);
}

bool isNewerThanThisGame(std::string_view version) {
    std::optional<std::vector<long>> theirs = versionNumbers(version);
    std::optional<std::vector<long>> ours = versionNumbers(ZORVANI_VERSION);
    return theirs && ours && *theirs > *ours;
}

std::string newerVersionNote(const std::string& version) {
    return "recorded by Zorvani " + version +
           ", newer than this " ZORVANI_VERSION ": it plays as far as this version reads it";
}

}  // namespace zorvani::replay
