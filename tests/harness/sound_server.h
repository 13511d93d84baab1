// SPDX-License-Identifier: MIT
// A sound server of the test's own for an X session: PulseAudio with one null sink, on the
// session's runtime folder, where the games started on the session find it as a desktop's; and
// a recording of everything played to that sink, as it plays.
#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/x_session.h"

namespace zorvani::e2e {

class SoundServer {
public:
    explicit SoundServer(const XSession& session);
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Empty once the server answers; otherwise what went wrong.
    const std::string& failure() const { return failure_; }
    qint64 pid() const { return server_->processId(); }
    // The environment that finds this server: the session's.
    QProcessEnvironment environment() const { return session_.environment(); }

    // The names of the samples the server holds, of the clients connected to it (their
    // application.name); nothing when it does not answer.
    std::optional<QStringList> sampleNames() const;
    std::optional<QStringList> clientNames() const;

private:
    std::optional<QByteArray> ask(const QStringList& arguments) const;

    const XSession& session_;
    QTemporaryDir home_;
    std::unique_ptr<QProcess> server_;
    std::string failure_;
};

// What the null sink plays, recorded from its monitor: mono, signed 16 bits at Rate, each block
// of samples with the time it reached this process.
class SinkRecording {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int Rate = 48000;

    explicit SinkRecording(const SoundServer& server);
    ~SinkRecording();
    SinkRecording(const SinkRecording&) = delete;
    SinkRecording& operator=(const SinkRecording&) = delete;

    // Waits until the samples come in as fast as the sink plays them: the server holds the
    // first second or two of a new recording back.
    bool waitUntilLive(Millis timeout);
    // Takes in what comes for `duration`.
    void readFor(Millis duration);

    std::size_t size() const { return samples_.size(); }
    // The first sample from `from` on louder than silence (an eighth of full scale at least).
    std::optional<std::size_t> onsetFrom(std::size_t from) const;
    // The first sample from `from` on that begins `gap` of silence.
    std::optional<std::size_t> silenceFrom(std::size_t from, Millis gap) const;
    // When the block that holds sample `index` came in.
    Clock::time_point arrival(std::size_t index) const;

private:
    void readAvailable(Millis wait);

    std::unique_ptr<QProcess> recorder_;
    std::vector<std::int16_t> samples_;
    // For each block: the number of samples taken in with it, and when it came.
    std::vector<std::pair<std::size_t, Clock::time_point>> blocks_;
    QByteArray partial_;
};

}  // namespace zorvani::e2e
