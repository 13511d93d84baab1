// SPDX-License-Identifier: MIT
// Snapshots show what the game window shows: compared with the real window's own rendering,
// and the binary's PNG files with the same painting done here.
#include "tools/replay/snapshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sstream>

#include "tools/replay/replay.h"
#include "window/window.h"

namespace zorvani::replay {
namespace {

// Invader 25 fires on the first fleet tick and its shot strikes the ship on the 16th shot tick.
std::string strikeScript() {
    std::string rnd = "rnd";
    for (int j = 0; j < 30; ++j) {
        rnd += j == 25 ? " 0" : " 0.5";
    }
    std::string script = rnd + "\ntick fleet\n";
    for (int i = 0; i < 16; ++i) {
        script += "tick shot\n";
    }
    return script;
}

// The scene after each command of `script`, the way the tool plays it.
Scene sceneAfter(const std::string& script) {
    Replay replay([](const Scene&, const std::string&) { return true; });
    std::istringstream in(script);
    std::string line;
    std::string out;
    std::string error;
    long number = 0;
    while (std::getline(in, line)) {
        ParsedLine parsed = parseLine(line);
        if (parsed.command) {
            replay.run(*parsed.command, ++number, out, error);
        }
    }
    return replay.game().scene;
}

QImage windowRendering(Game& game) {
    GameWindow window(game);
    window.showMaximized();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Which widget holds the keyboard focus is the toolkit's business, not the scene's: a
    // snapshot shows no focus, so the window keeps it for itself here.
    window.setFocus();
    QApplication::processEvents();
    return window.grab().toImage().copy(0, 0, 801, 608).convertToFormat(QImage::Format_RGB32);
}

QRgb pixelAt(const QImage& image, int twipsLeft, int twipsTop) {
    return image.pixel(twipsLeft / 15, twipsTop / 15);
}

TEST(Snapshot, CoversTheWholeDrawnScene) {
    QImage image = renderSnapshot(Scene{});
    EXPECT_EQ(image.size(), QSize(801, 608));
    // The right bar reaches the last column and the last row.
    EXPECT_EQ(image.pixel(790, 600), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(750, 300), qRgb(0, 0, 255));
}

TEST(Snapshot, IsWhatTheGameWindowShowsInPlay) {
    Game game;
    game.scene = sceneAfter(strikeScript().substr(0, strikeScript().find("tick shot")));
    // Stopped timers keep the window from playing on while it is grabbed.
    game.scene.timBaddieController.Enabled = false;
    game.scene.timBaddieShotTimer.Enabled = false;
    QImage snapshot = renderSnapshot(game.scene);
    QImage window = windowRendering(game);
    EXPECT_TRUE(snapshot == window);
}

TEST(Snapshot, IsWhatTheGameWindowShowsInGameOver) {
    Game game;
    game.scene = sceneAfter(strikeScript());
    ASSERT_TRUE(game.scene.fradestroyed.Visible);
    QImage snapshot = renderSnapshot(game.scene);
    QImage window = windowRendering(game);
    EXPECT_TRUE(snapshot == window);
    // The Restart button is drawn where the designed scene has black.
    EXPECT_NE(pixelAt(snapshot, 3240 + 240 + 360, 3480 + 1560 + 120), qRgb(0, 0, 0));
    EXPECT_EQ(pixelAt(renderSnapshot(Scene{}), 3240 + 240 + 360, 3480 + 1560 + 120), qRgb(0, 0, 0));
}

TEST(Snapshot, TheToolWritesThePaintingAsPng) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QDir(dir.path()).filePath("over.png").toStdString();
    const std::string script = strikeScript() + "snapshot " + path + "\n";
    QProcess process;
    process.start(QStringLiteral(ZORVANI_REPLAY), {});
    ASSERT_TRUE(process.waitForStarted());
    process.write(script.data(), static_cast<qint64>(script.size()));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    QImage written(QString::fromStdString(path), "PNG");
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), QSize(801, 608));
    EXPECT_TRUE(written.convertToFormat(QImage::Format_RGB32) ==
                renderSnapshot(sceneAfter(strikeScript())));
}

}  // namespace
}  // namespace zorvani::replay
