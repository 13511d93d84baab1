// SPDX-License-Identifier: MIT
#include "tools/replay/run_script.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "replay/write_all.h"

namespace zorvani::replay {
namespace {

constexpr std::size_t BlockSize = 1 << 16;

void report(std::FILE* err, const std::string& message) {
    const std::string line = "zorvani-replay: " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
}

int cannotWrite(std::FILE* err, const StateWriter& writer) {
    report(err, std::string("cannot write the states: ") + std::strerror(writer.error()));
    return CannotWrite;
}

}  // namespace

std::optional<std::string_view> LineReader::takeLine() {
    std::size_t end = buffer_.find('\n', start_ + scanned_);
    if (end == std::string::npos) {
        scanned_ = buffer_.size() - start_;
        // The last line may lack its newline; one cut short by a read error is not played.
        if (!ended_ || error_ != 0 || scanned_ == 0) {
            return std::nullopt;
        }
        end = buffer_.size();
    }
    std::string_view line(buffer_.data() + start_, end - start_);
    start_ = std::min(end + 1, buffer_.size());
    scanned_ = 0;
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
    buffer_.resize(kept + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    ended_ = got <= 0;
}

bool StateWriter::flush() {
    if (error_ == 0 && !buffer_.empty()) {
        error_ = writeAll(fd_, buffer_.data(), buffer_.size());
    }
    buffer_.clear();
    return error_ == 0;
}

bool StateWriter::flushWhenFull() {
    return buffer_.size() < BlockSize ? error_ == 0 : flush();
}

int runScript(int in, int out, std::FILE* err, const SnapshotWriter& snapshot) {
    Replay replay(snapshot);
    LineReader reader(in);
    StateWriter writer(out);
    std::string error;
    long lineNumber = 0;
    // What is played reaches the reader before the tool waits for more of the script.
    auto flushBeforeWait = [&] { writer.flush(); };
    while (auto line = reader.nextLine(flushBeforeWait)) {
        if (writer.error() != 0) {
            return cannotWrite(err, writer);
        }
        ++lineNumber;
        ParsedLine parsed = parseLine(*line);
        Replay::Outcome outcome = Replay::Outcome::Go;
        if (!parsed.error.empty()) {
            error = std::move(parsed.error);
            outcome = Replay::Outcome::Bad;
        } else if (parsed.command) {
            outcome = replay.run(*parsed.command, lineNumber, writer.buffer(), error);
        }
        if (outcome == Replay::Outcome::Bad) {
            if (!writer.flush()) {
                return cannotWrite(err, writer);
            }
            report(err, "line " + std::to_string(lineNumber) + ": " + error);
            return BadLine;
        }
        if (outcome == Replay::Outcome::Quit) {
            break;
        }
        if (!writer.flushWhenFull()) {
            return cannotWrite(err, writer);
        }
    }
    if (!writer.flush()) {
        return cannotWrite(err, writer);
    }
    if (reader.error() != 0) {
        report(err, std::string("cannot read the script: ") + std::strerror(reader.error()));
        return CannotRead;
    }
    return AllPlayed;
}

}  // namespace zorvani::replay
