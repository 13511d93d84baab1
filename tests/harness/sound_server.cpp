// SPDX-License-Identifier: MIT
#include "tests/harness/sound_server.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zorvani::e2e {
namespace {

// Runs a private PulseAudio daemon with one null sink and records that sink's monitor through
// parec into memory. SoundServer starts the daemon, then asks it through pactl until it answers,
// and the same pactl path later lists samples and clients. SinkRecording appends parec's output to
// one growing vector, and its searches return indices into that vector, which arrival turns into
// times. Output is taken in only during waitUntilLive and readFor, so one of them has to run
// before a search can see new sound.
const QString SinkName = QStringLiteral("zorvani_test");
constexpr Millis StartTimeout(10000);
constexpr Millis AskTimeout(5000);
// Integer division makes this 4095 and Quiet 163. A sample between the two neither starts a sound
// nor counts as silence, so faint noise cannot trigger an onset and a fading tail is not taken for
// a gap.
constexpr std::int16_t Loud = 32767 / 8;
constexpr std::int16_t Quiet = 32767 / 200;

}  // namespace

SoundServer::SoundServer(const XSession& session) : session_(session) {
    QProcessEnvironment environment = session.environment();
    // Its cookie and settings in a folder of its own; no display and no session bus, so that
    // it touches nothing of the machine's.
    environment.insert(QStringLiteral("HOME"), home_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server_ = makeChild(environment);
    server_->setStandardOutputFile(QProcess::nullDevice());
    server_->setStandardErrorFile(QProcess::nullDevice());
    // With -n the default configuration is skipped, so the daemon loads just the two modules named
    // by -L. The idle time of -1 keeps it running while no client is connected.
    server_->start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--system=no"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
         QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix"), QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=") + SinkName});
    if (!server_->waitForStarted(static_cast<int>(StartTimeout.count()))) {
        failure_ = "pulseaudio did not start";
        return;
    }
    QDeadlineTimer deadline(StartTimeout.count());
    // A started process may not have its socket yet, so a pactl answer is the sign of readiness.
    // The deadline is checked between calls, so the last call can run past it.
    while (!ask({QStringLiteral("info")})) {
        if (deadline.hasExpired() || server_->state() == QProcess::NotRunning) {
            failure_ = "pulseaudio did not answer";
            return;
        }
        QThread::msleep(50);
    }
}

SoundServer::~SoundServer() {
    endChild(server_.get());
}

std::optional<QByteArray> SoundServer::ask(const QStringList& arguments) const {
    return runToEnd(environment(), QStringLiteral("pactl"), arguments, AskTimeout);
}

std::optional<QStringList> SoundServer::sampleNames() const {
    std::optional<QByteArray> listed =
        ask({QStringLiteral("list"), QStringLiteral("samples"), QStringLiteral("short")});
    if (!listed) {
        return std::nullopt;
    }
    QStringList names;
    for (const QByteArray& line : listed->split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The trailing newline leaves an empty last line with a single field, which this test
        // drops.
        if (fields.size() > 1) {
            names << QString::fromUtf8(fields[1]);
        }
    }
    return names;
}

std::optional<QStringList> SoundServer::clientNames() const {
    std::optional<QByteArray> listed = ask({QStringLiteral("list"), QStringLiteral("clients")});
    if (!listed) {
        return std::nullopt;
    }
    QStringList names;
    for (const QByteArray& line : listed->split('\n')) {
        const QByteArray field = line.trimmed();
        if (field.startsWith("application.name = ")) {
            // 19 is the length of the prefix tested above, so application.name = "Game" yields
            // Game.
            names << QString::fromUtf8(field.mid(19)).remove(QLatin1Char('"'));
        }
    }
    return names;
}

SinkRecording::SinkRecording(const SoundServer& server) {
    recorder_ = makeChild(server.environment());
    recorder_->setStandardErrorFile(QProcess::nullDevice());
    recorder_->start(QStringLiteral("parec"),
                     {QStringLiteral("--device=") + SinkName + QStringLiteral(".monitor"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                      QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10"),
                      QStringLiteral("--raw")});
    // The result is not kept: if parec did not start, waitUntilLive finds it not running and
    // returns false.
    recorder_->waitForStarted(static_cast<int>(StartTimeout.count()));
}

SinkRecording::~SinkRecording() {
    endChild(recorder_.get());
}

void SinkRecording::readAvailable(Millis wait) {
    recorder_->waitForReadyRead(static_cast<int>(wait.count()));
    partial_ += recorder_->readAllStandardOutput();
    // Output can break off in the middle of a sample. Of 5 bytes, 4 become two samples and the odd
    // one stays in partial_ for the next call.
    const std::size_t whole = static_cast<std::size_t>(partial_.size()) / 2;
    if (whole == 0) {
        return;
    }
    const std::size_t start = samples_.size();
    samples_.resize(start + whole);
    std::memcpy(samples_.data() + start, partial_.constData(), whole * 2);
    partial_.remove(0, static_cast<qsizetype>(whole * 2));
    // Stores the running total after this block, not the block's own length, so the totals rise
    // and arrival can search them by bisection.
    blocks_.emplace_back(samples_.size(), Clock::now());
}

bool SinkRecording::waitUntilLive(Millis timeout) {
    constexpr Millis Window(500);
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end && recorder_->state() == QProcess::Running) {
        const std::size_t before = samples_.size();
        const auto windowEnd = Clock::now() + Window;
        while (Clock::now() < windowEnd) {
            readAvailable(Millis(10));
        }
        // Live: the half second just past came in whole, give or take a few blocks.
        const auto expected = static_cast<std::size_t>(Rate * Window.count() / 1000);
        const std::size_t got = samples_.size() - before;
        if (got >= expected * 9 / 10 && got <= expected * 11 / 10) {
            return true;
        }
    }
    return false;
}

void SinkRecording::readFor(Millis duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        readAvailable(Millis(5));
    }
}

std::optional<std::size_t> SinkRecording::onsetFrom(std::size_t from) const {
    for (std::size_t i = from; i < samples_.size(); ++i) {
        if (std::abs(static_cast<int>(samples_[i])) >= Loud) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SinkRecording::silenceFrom(std::size_t from, Millis gap) const {
    const auto length = static_cast<std::size_t>(Rate * gap.count() / 1000);
    std::size_t quietSince = from;
    for (std::size_t i = from; i < samples_.size(); ++i) {
        if (std::abs(static_cast<int>(samples_[i])) > Quiet) {
            // A sample above Quiet restarts the run just after itself. With a gap of 20 ms, 960
            // quiet samples in a row are needed, and the index of the first of them is returned; a
            // shorter run at the end of the recording gives nothing.
            quietSince = i + 1;
        } else if (i + 1 - quietSince >= length) {
            return quietSince;
        }
    }
    return std::nullopt;
}

SinkRecording::Clock::time_point SinkRecording::arrival(std::size_t index) const {
    // Finds the first block whose running total exceeds the index. With totals 480 and 960, index
    // 479 lies in the first block and 480 in the second. An index not yet recorded gets the
    // present time.
    auto block = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                                  [](std::size_t i, const auto& b) { return i < b.first; });
    return block == blocks_.end() ? Clock::now() : block->second;
}

}  // namespace zorvani::e2e
