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

#include "replay/replay.h"
#include "window/view.h"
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

// The designed formation marches four turns down, with no invader firing, until its row 2
// stands at Top 3060; then invader 25 fires and its shot strikes the ship 13 shot ticks later.
std::string strikeUnderTheFrameScript() {
    std::string quiet = "rnd";
    std::string fire = "rnd";
    for (int j = 0; j < 30; ++j) {
        quiet += " 0.5";
        fire += j == 25 ? " 0" : " 0.5";
    }
    std::string script;
    for (int i = 0; i < 117; ++i) {
        script += quiet + "\ntick fleet\n";
    }
    script += fire + "\ntick fleet\n";
    for (int i = 0; i < 13; ++i) {
        script += "tick shot\n";
    }
    return script;
}

// The scene after each command of `script`, the way the tool plays it.
Scene sceneAfter(const std::string& script) {
    Replay replay([](const Scene&, const std::string&) { return std::string(); });
    std::istringstream in(script);
    std::string line;
    std::string error;
    while (std::getline(in, line)) {
        ParsedLine parsed = parseLine(line);
        if (parsed.command) {
            replay.run(*parsed.command, error);
        }
    }
    return replay.game().scene;
}

QImage windowRendering(Game& game) {
    GameWindow window(game);
    // A snapshot is the scene alone, without what the window tells beside it on the bar.
    window.setBarNotes({});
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

TEST(Snapshot, TheFrameHidesTheInvadersUnderItsCaptionStrip) {
    Scene lost = sceneAfter(strikeUnderTheFrameScript());
    ASSERT_TRUE(lost.fradestroyed.Visible);
    ASSERT_TRUE(lost.imgYourDead.Visible) << "lost by the shot";
    // Row 2 reaches 90 twips into the frame, the strip above its border line.
    ASSERT_EQ(lost.imgBaddie(25).Top, 3060);
    ASSERT_TRUE(lost.imgBaddie(25).Visible);
    const QRect frame = toPixels(lost.fradestroyed);

    auto withoutInvaders = [](Scene scene) {
        for (std::int16_t i = 0; i < 30; ++i) {
            scene.imgBaddie(i).Visible = false;
        }
        return scene;
    };
    Scene frameHidden = lost;
    frameHidden.fradestroyed.Visible = false;
    ASSERT_FALSE(renderSnapshot(frameHidden).copy(frame) ==
                 renderSnapshot(withoutInvaders(frameHidden)).copy(frame))
        << "without the frame the invaders show inside its rectangle";
    EXPECT_TRUE(renderSnapshot(lost).copy(frame) ==
                renderSnapshot(withoutInvaders(lost)).copy(frame));
}

TEST(Snapshot, TheToolWritesThePaintingAsPng) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = QDir(dir.path()).filePath("over.png").toStdString();
    const std::string script = strikeScript() + "snapshot over.png\n";
    QProcess process;
    process.start(QStringLiteral(ZORVANI_REPLAY), {QStringLiteral("--snapshots"), dir.path()});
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
