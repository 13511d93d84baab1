// SPDX-License-Identifier: MIT
// The game's sounds in the real window, heard on a sound server of the test's own: a null sink
// whose monitor is recorded as it plays. Keys are sent with xdotool, as a player presses them.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <iostream>
#include <memory>
#include <optional>

#include "tests/harness/sound_server.h"
#include "tests/harness/x_session.h"

namespace zorvani::e2e {
namespace {

using Clock = SinkRecording::Clock;

// The most a sound may come after what it tells of.
constexpr Millis MostLag(300);
// Long enough for the missile to fly to the formation and on, and for its sounds to end.
constexpr Millis AfterUp(1500);
constexpr Millis LiveTimeout(10000);
constexpr int SoundEffects = 8;

Millis since(Clock::time_point then, Clock::time_point now) {
    return std::chrono::duration_cast<Millis>(now - then);
}

Millis samplesToMs(std::size_t samples) {
    return Millis(static_cast<long>(samples) * 1000 / SinkRecording::Rate);
}

// In a recording: when the first Up came, and when the missile tick that hit after it ran, the
// last of its flight, on the game's clock.
struct Flight {
    long upMs = -1;
    long hitMs = -1;
};

Flight flightIn(const QByteArray& recording) {
    Flight flight;
    long at = 0;
    for (const QByteArray& line : recording.split('\n')) {
        if (line.startsWith("at ")) {
            at = line.mid(3).toLong();
        } else if (line == "key 38 0" && flight.upMs < 0) {
            flight.upMs = at;
        } else if (line == "tick missile" && flight.upMs >= 0) {
            flight.hitMs = at;
        }
    }
    return flight;
}

class SoundWindow : public testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<XSession>();
        ASSERT_EQ(session_->failure(), "");
        server_ = std::make_unique<SoundServer>(*session_);
        ASSERT_EQ(server_->failure(), "");
        sink_ = std::make_unique<SinkRecording>(*server_);
        ASSERT_TRUE(sink_->waitUntilLive(LiveTimeout)) << "the sink's recording never came live";
    }

    void startGame(const QStringList& arguments = {}) {
        game_ = std::make_unique<GameProcess>(*session_, QStringLiteral(ZORVANI_BINARY), arguments);
        ASSERT_EQ(game_->failure(), "");
    }

    // Waits until the game has given the server all its sounds.
    bool waitForUploads() {
        for (int tries = 0; tries < 100; ++tries) {
            std::optional<QStringList> names = server_->sampleNames();
            if (names && names->filter(QStringLiteral("zorvani-")).size() == SoundEffects) {
                return true;
            }
            sink_->readFor(Millis(50));
        }
        return false;
    }

    // Presses Up after a stretch of silence; the first sample of the press's sound (if any) and
    // when the key went.
    std::pair<std::optional<std::size_t>, Clock::time_point> pressUp() {
        sink_->readFor(Millis(300));
        const std::size_t from = sink_->size();
        EXPECT_EQ(sink_->onsetFrom(from - SinkRecording::Rate / 4), std::nullopt)
            << "the sink was not silent before the key";
        const Clock::time_point pressed = Clock::now();
        EXPECT_TRUE(game_->press({QStringLiteral("Up")}));
        sink_->readFor(AfterUp);
        return {sink_->onsetFrom(from), pressed};
    }

    std::unique_ptr<XSession> session_;
    std::unique_ptr<SoundServer> server_;
    std::unique_ptr<SinkRecording> sink_;
    std::unique_ptr<GameProcess> game_;
};

TEST_F(SoundWindow, UpAndTheHitAreHeardWithin300Ms) {
    QTemporaryDir folder;
    const QString recording = folder.filePath(QStringLiteral("game.replay"));
    startGame({QStringLiteral("--record"), recording});
    ASSERT_TRUE(waitForUploads()) << "the game gave the server none of its sounds";
    EXPECT_TRUE(server_->clientNames().value_or(QStringList()).contains(QStringLiteral("Zorvani")));

    auto [launch, pressed] = pressUp();
    ASSERT_TRUE(launch) << "nothing heard after Up";
    const Millis launchLag = since(pressed, sink_->arrival(*launch));
    EXPECT_LE(launchLag, MostLag);

    // The hit's sound follows the launch's after a moment of silence.
    std::optional<std::size_t> quiet = sink_->silenceFrom(*launch, Millis(20));
    ASSERT_TRUE(quiet) << "the launch's sound never ended";
    std::optional<std::size_t> hit = sink_->onsetFrom(*quiet);
    ASSERT_TRUE(hit) << "no hit heard";

    ASSERT_TRUE(game_->closeByWindowManager());
    ASSERT_EQ(game_->waitForExit(Millis(5000)), std::optional<int>(0));
    QFile file(recording);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Flight flight = flightIn(file.readAll());
    ASSERT_GE(flight.upMs, 0);
    ASSERT_GT(flight.hitMs, flight.upMs) << "the missile hit nothing";
    // On the sink's own clock, from the launch's sound to the hit's, against the game's clock
    // from Up to the hit.
    const Millis hitLag =
        launchLag + samplesToMs(*hit - *launch) - Millis(flight.hitMs - flight.upMs);
    EXPECT_LE(hitLag, MostLag);
    EXPECT_GE(hitLag, Millis(-20)) << "a sound before the hit";
    std::cout << "heard " << launchLag.count() << " ms after Up, " << hitLag.count()
              << " ms after the hit\n";
}

TEST_F(SoundWindow, MuteOpensNoConnectionAndIsSilent) {
    startGame({QStringLiteral("--mute")});
    sink_->readFor(Millis(1000));
    std::optional<QStringList> clients = server_->clientNames();
    ASSERT_TRUE(clients);
    EXPECT_FALSE(clients->contains(QStringLiteral("Zorvani")));
    EXPECT_EQ(pressUp().first, std::nullopt);
}

TEST_F(SoundWindow, MSilencesTheGameAndBringsTheSoundBack) {
    startGame();
    ASSERT_TRUE(waitForUploads());
    ASSERT_TRUE(game_->press({QStringLiteral("m")}));
    EXPECT_EQ(pressUp().first, std::nullopt) << "heard after M";
    ASSERT_TRUE(game_->press({QStringLiteral("m")}));
    EXPECT_NE(pressUp().first, std::nullopt) << "not heard after M again";
}

TEST_F(SoundWindow, AServerThatWentAwayIsHeardAgainOnceItIsBack) {
    startGame();
    ASSERT_TRUE(waitForUploads());
    sink_.reset();
    server_.reset();
    server_ = std::make_unique<SoundServer>(*session_);
    ASSERT_EQ(server_->failure(), "");
    sink_ = std::make_unique<SinkRecording>(*server_);
    ASSERT_TRUE(sink_->waitUntilLive(LiveTimeout));
    ASSERT_TRUE(waitForUploads()) << "the game never gave the new server its sounds";
    EXPECT_NE(pressUp().first, std::nullopt);
}

TEST_F(SoundWindow, WatchingARecordingPlaysItsSounds) {
    QTemporaryDir folder;
    const QString recording = folder.filePath(QStringLiteral("game.replay"));
    startGame({QStringLiteral("--record"), recording, QStringLiteral("--mute")});
    sink_->readFor(Millis(500));
    ASSERT_EQ(pressUp().first, std::nullopt);
    ASSERT_TRUE(game_->closeByWindowManager());
    ASSERT_EQ(game_->waitForExit(Millis(5000)), std::optional<int>(0));

    const std::size_t from = sink_->size();
    startGame({QStringLiteral("--watch"), recording});
    sink_->readFor(Millis(3000));
    EXPECT_NE(sink_->onsetFrom(from), std::nullopt) << "the watched game was silent";
}

// Without any sound server: the game plays as ever, and says nothing of it.
TEST(SoundWindowWithoutServer, PlaysAndEndsWithStatusZeroAndNothingOnStandardError) {
    XSession session;
    ASSERT_EQ(session.failure(), "");
    GameProcess game(session, QStringLiteral(ZORVANI_BINARY), {}, QProcess::ForwardedOutputChannel);
    ASSERT_EQ(game.failure(), "");
    ASSERT_TRUE(game.press(
        {QStringLiteral("Up"), QStringLiteral("m"), QStringLiteral("m"), QStringLiteral("Up")},
        Millis(200)));
    QThread::msleep(500);
    ASSERT_TRUE(game.closeByWindowManager());
    EXPECT_EQ(game.waitForExit(Millis(5000)), std::optional<int>(0));
    EXPECT_EQ(game.standardError().toStdString(), "");
}

}  // namespace
}  // namespace zorvani::e2e
