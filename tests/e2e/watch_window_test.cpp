// SPDX-License-Identifier: MIT
// zorvani --watch in a real window under Xvfb and openbox, on recordings that would stall it or
// fill its memory: millions of lines at one moment, and a recording of 80 MB.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <iostream>
#include <string>

#include "tests/harness/x_session.h"

namespace zorvani::e2e {
namespace {

// Writes a recording's header and then `lines(i)` for i from 0 to `times` - 1.
template <typename Lines>
bool writeRecording(const QString& path, Lines lines, long times) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    std::string block = "# Zorvani 1.0.0, a game recorded on 2026-12-22T11:42:32Z\n";
    for (long i = 0; i < times; ++i) {
        block += lines(i);
        if (block.size() >= (1 << 20) || i + 1 == times) {
            if (file.write(block.data(), static_cast<qint64>(block.size())) !=
                static_cast<qint64>(block.size())) {
                return false;
            }
            block.clear();
        }
    }
    return true;
}

// A flood of keys all at one moment, the ship stepping right and back: the window shows the
// playfield and can be closed while it plays them, long before it reaches their end.
TEST(RealWindowWatch, ACrowdedMomentLeavesTheWindowPaintedAndClosable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString recording = dir.filePath(QStringLiteral("crowded.zorvani"));
    ASSERT_TRUE(writeRecording(
        recording, [](long) { return "key 39 0\nkey 37 0\n"; }, 3'000'000));
    XSession session;
    ASSERT_EQ(session.failure(), "");
    GameProcess watching(session, QStringLiteral(ZORVANI_BINARY),
                         {QStringLiteral("--watch"), recording});
    ASSERT_EQ(watching.failure(), "") << "the window never showed the playfield";
    EXPECT_FALSE(watching.title().endsWith(QStringLiteral(", at its end")))
        << "the whole crowd played before the window was painted";
    ASSERT_TRUE(watching.closeByWindowManager());
    EXPECT_EQ(watching.waitForExit(Millis(3000)), std::optional<int>(0));
}

// The peak memory of the watching game, after the recording is checked and its window shows.
std::optional<long> peakKiB(const XSession& session, const QString& recording) {
    GameProcess watching(session, QStringLiteral(ZORVANI_BINARY),
                         {QStringLiteral("--watch"), recording});
    if (!watching.failure().empty()) {
        ADD_FAILURE() << watching.failure();
        return std::nullopt;
    }
    std::optional<long> peak = statusKiB(watching.pid(), QStringLiteral("VmHWM"));
    watching.closeByWindowManager();
    EXPECT_EQ(watching.waitForExit(Millis(3000)), std::optional<int>(0));
    return peak;
}

TEST(RealWindowWatch, MemoryDoesNotGrowWithTheRecordingsLength) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty.zorvani"));
    const QString long_ = dir.filePath(QStringLiteral("long.zorvani"));
    ASSERT_TRUE(writeRecording(
        empty, [](long) { return ""; }, 0));
    // Eleven hours of play at 100 lines a second, 80 MB: the window plays its first seconds.
    auto tick = [](long i) { return "at " + std::to_string(i * 10) + "\ntick missile\n"; };
    ASSERT_TRUE(writeRecording(long_, tick, 3'300'000));
    XSession session;
    ASSERT_EQ(session.failure(), "");
    std::optional<long> emptyPeak = peakKiB(session, empty);
    std::optional<long> longPeak = peakKiB(session, long_);
    ASSERT_TRUE(emptyPeak && longPeak);
    std::cout << "VmHWM watching an empty recording " << *emptyPeak << " KiB, one of "
              << QFile(long_).size() / 1'000'000 << " MB " << *longPeak << " KiB\n";
    EXPECT_LT(*longPeak - *emptyPeak, 4096);
}

}  // namespace
}  // namespace zorvani::e2e
