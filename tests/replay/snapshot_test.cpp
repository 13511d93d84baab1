// SPDX-License-Identifier: MIT
// Snapshots show what the game window shows: compared with the real window's own rendering,
// and the binary's PNG files with the same painting done here.
#include "tools/replay/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "replay/replay.h"
#include "tests/text_lines.h"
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

// Every name in `dir` with its bytes: what each file holds, what each link points to.
std::map<std::string, std::string> folderHeld(const QString& dir) {
    std::map<std::string, std::string> held;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::AllEntries | QDir::System |
                                                          QDir::Hidden | QDir::NoDotAndDotDot)) {
        const std::string name = entry.fileName().toStdString();
        if (entry.isSymLink()) {
            held[name] = "link to " + entry.symLinkTarget().toStdString();
        } else if (entry.isFile()) {
            QFile file(entry.filePath());
            held[name] = file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "?";
        } else {
            held[name] = "other";
        }
    }
    return held;
}

// What stands at a snapshot's name: only a snapshot of this very run is replaced, each time as a
// new file renamed into place; anything else (another program's file, a link, a hard link to a
// file outside, a FIFO) is left as it is, and the line is bad.
TEST(SnapshotFolder, WritesOnlyWhereNoFileStandsButItsOwnSnapshots) {
    enum class Before { Nothing, File, Link, HardLink, Fifo };
    struct Case {
        const char* what;
        Before before;
    };
    const Case cases[] = {
        {"nothing", Before::Nothing},
        {"another program's file", Before::File},
        {"a link to a file outside", Before::Link},
        {"a hard link to a file outside", Before::HardLink},
        {"a FIFO", Before::Fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir outside;
        QTemporaryDir dir;
        const std::string outsideFile = outside.filePath("kept").toStdString();
        std::ofstream(outsideFile) << "kept";
        const std::string name = dir.filePath("a.png").toStdString();
        switch (c.before) {
            case Before::Nothing:
                break;
            case Before::File:
                std::ofstream(name) << "theirs";
                break;
            case Before::Link:
                ASSERT_EQ(::symlink(outsideFile.c_str(), name.c_str()), 0);
                break;
            case Before::HardLink:
                ASSERT_EQ(::link(outsideFile.c_str(), name.c_str()), 0);
                break;
            case Before::Fifo:
                ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
                break;
        }
        const auto before = folderHeld(dir.path());
        SnapshotFolder folder(dir.path().toStdString());
        Game game;
        const std::string first = folder.save(game.scene, "a.png");
        if (c.before == Before::Nothing) {
            EXPECT_EQ(first, "");
            game.scene.imgYourShip.Left += 600;
            EXPECT_EQ(folder.save(game.scene, "a.png"), "") << "its own snapshot replaced";
            EXPECT_EQ(QImage(dir.filePath("a.png")).convertToFormat(QImage::Format_RGB32),
                      renderSnapshot(game.scene));
            EXPECT_EQ(QDir(dir.path())
                          .entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                     QDir::NoDotAndDotDot),
                      QStringList{"a.png"});
        } else {
            EXPECT_EQ(first, "cannot write the snapshot to " + replay::quoted(name) +
                                 ": a file is there that this run did not write");
            EXPECT_EQ(folderHeld(dir.path()), before);
        }
        EXPECT_EQ(folderHeld(outside.path()),
                  (std::map<std::string, std::string>{{"kept", "kept"}}));
    }
}

// The tool with its script and its states inside DIR: a snapshot named as either is refused, and
// both stay as they were.
TEST(SnapshotFolder, TheToolNeverWritesOverItsScriptOrItsStates) {
    QTemporaryDir dir;
    for (const char* name : {"script", "states"}) {
        SCOPED_TRACE(name);
        std::ofstream(dir.filePath("script").toStdString()) << "state\nsnapshot " << name << "\n";
        QProcess process;
        process.setStandardInputFile(dir.filePath("script"));
        process.setStandardOutputFile(dir.filePath("states"));
        process.start(QStringLiteral(ZORVANI_REPLAY), {QStringLiteral("--snapshots"), dir.path()});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  "zorvani-replay: line 2: cannot write the snapshot to " +
                      replay::quoted(dir.filePath(name).toStdString()) +
                      ": a file is there that this run did not write\n");
        EXPECT_EQ(contents(dir.filePath("script").toStdString()),
                  std::string("state\nsnapshot ") + name + "\n");
        const std::string states = contents(dir.filePath("states").toStdString());
        EXPECT_TRUE(states.starts_with("{\"line\":1,") && states.ends_with("}\n"))
            << states.substr(0, 40);
        EXPECT_EQ(std::count(states.begin(), states.end(), '\n'), 1);
    }
}

// On a full disk the new picture cannot be written beside: the line is bad, and the picture
// there stays whole, with nothing left beside it. A small tmpfs is the full disk, for root.
TEST(SnapshotFolder, AFullDiskLeavesThePictureThereWhole) {
    QTemporaryDir dir;
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "echo 'snapshot first.png' | \"$0\" --snapshots . > /dev/null && mkdir full && "
             "{ mount -t tmpfs -o size=20k tmpfs full 2>/dev/null || { echo unsupported; "
             "exit; }; }; printf 'snapshot a.png\\nsnapshot a.png\\n' | \"$0\" --snapshots "
             "full > /dev/null; echo \"status $?\"; cmp -s full/a.png first.png && echo "
             "whole; ls -A full; umount full"),
         QStringLiteral(ZORVANI_REPLAY)});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const std::string out = shell.readAllStandardOutput().toStdString();
    if (out == "unsupported\n") {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    EXPECT_EQ(out, "status 2\nwhole\na.png\n");
    EXPECT_EQ(shell.readAllStandardError().toStdString(),
              "zorvani-replay: line 2: cannot write the snapshot to \"full/a.png\": No space left "
              "on device\n");
}

}  // namespace
}  // namespace zorvani::replay
