// SPDX-License-Identifier: MIT
// Reading a script: its lines in blocks straight from a file descriptor, within a fixed length,
// and the commands they stand for.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "replay/script.h"

namespace zorvani::replay {

// The longest line a script may have, in bytes without its line end: a script is often someone
// else's, and a line that never ends must not take all memory. A recording's lines are a few
// dozen bytes.
inline constexpr std::size_t MaxLineBytes = 4096;

// The lines of a script, read a block at a time. A line ends at "\n" or "\r\n" (a file that went
// through another system), and the UTF-8 byte-order mark that such a file may start with is not
// part of its first line.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Every block read is also written to `fd`, for input that cannot be read twice.
    void copyTo(int fd) { copy_ = fd; }

    // The next line without its line end, valid until the next call; none at the end of input,
    // after a read error or at a line too long. `beforeWait` runs whenever the next read would
    // wait for more input.
    template <typename BeforeWait>
    std::optional<std::string_view> next(BeforeWait beforeWait) {
        while (true) {
            if (auto line = takeLine()) {
                return line;
            }
            if (ended_ || tooLong_) {
                return std::nullopt;
            }
            if (!inputReady()) {
                beforeWait();
            }
            readBlock();
        }
    }
    std::optional<std::string_view> next() {
        return next([] {});
    }

    // The number of the last line given, or of the line too long.
    long lineNumber() const { return lineNumber_; }
    // The bytes of input up to the end of the last line given, its line end included.
    std::size_t bytesTaken() const { return taken_; }
    // The bytes of input before the last line given, or before the line too long.
    std::size_t lineStart() const { return lineStart_; }
    // Whether the last line given ended with a newline; the last line of the input may not.
    bool lineEnded() const { return lineEnded_; }
    bool tooLong() const { return tooLong_; }
    // The errno of a failed read (or copy), 0 if none.
    int error() const { return error_; }

private:
    std::optional<std::string_view> takeLine();
    bool inputReady() const;
    void readBlock();

    int fd_;
    int copy_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;    // of the line not yet taken
    std::size_t scanned_ = 0;  // bytes from start_ known to hold no newline
    std::size_t taken_ = 0;
    std::size_t lineStart_ = 0;
    bool lineEnded_ = false;
    long lineNumber_ = 0;
    bool ended_ = false;
    bool tooLong_ = false;
    int error_ = 0;
};

// The commands of a script, skipping blank and comment lines.
class ScriptReader {
public:
    explicit ScriptReader(int fd) : lines_(fd) {}

    LineReader& lines() { return lines_; }
    const LineReader& lines() const { return lines_; }

    // The next command; nothing at the end of input, after a read error (lines().error()) or at
    // a bad line, which error() then names.
    template <typename BeforeWait>
    std::optional<Command> next(BeforeWait beforeWait) {
        while (error_.empty()) {
            std::optional<std::string_view> line = lines_.next(beforeWait);
            if (!line) {
                break;
            }
            if (lines_.lineNumber() == 1) {
                recordedBy_ = recordingVersion(*line);
            }
            ParsedLine parsed = parseLine(*line);
            error_ = std::move(parsed.error);
            if (parsed.command) {
                return std::move(parsed.command);
            }
        }
        if (lines_.tooLong()) {
            error_ = "the line is longer than " + std::to_string(MaxLineBytes) + " bytes";
        }
        return std::nullopt;
    }
    std::optional<Command> next() {
        return next([] {});
    }

    long lineNumber() const { return lines_.lineNumber(); }
    // Empty unless the last line read was bad: why it is.
    const std::string& error() const { return error_; }
    // The version of the game named in the script's first line when it is a recording's header
    // ("# Zorvani 1.0.0, a game recorded on ..."), else empty.
    const std::string& recordedBy() const { return recordedBy_; }

private:
    static std::string recordingVersion(std::string_view firstLine);

    LineReader lines_;
    std::string error_;
    std::string recordedBy_;
};

// Whether a version text such as "1.10.2" names a later version of the game than this one.
bool isNewerThanThisGame(std::string_view version);
// What a message says of a script recorded by a later version: "recorded by Zorvani 1.1.0,
// newer than this 1.0.0: it plays as far as this version reads it".
std::string newerVersionNote(const std::string& version);

}  // namespace zorvani::replay
