// SPDX-License-Identifier: MIT
// The file of zorvani --record through the game's binary: a game that cannot open its window, and
// games on Qt's offscreen platform ended by a signal or killed, over what the path held before.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <set>
#include <string>

#include "tests/text_lines.h"

namespace {

using zorvani::contents;

// Runs the real game binary against a path prepared for each case and checks what the path and its
// folder hold afterwards. A case pairs a starting state with a way of ending; the test lists the
// folder, starts the game through a shell, and either waits for it to fail without a display or
// polls the path until a fleet tick is recorded and then signals it. The folder's listing from
// before the start is the yardstick for the one at the end, so whatever else the game writes is
// directed to a second temporary folder.
const QString Game = QStringLiteral(ZORVANI_BINARY);
const std::string Kept = "# the best game\nat 100\ntick shot\n";

// With LinkToRecording the old recording lies in best.zorvani and the path is a symbolic link to
// it, so a write through the link would show in the target.
enum class Before { Nothing, Recording, LinkToRecording };
enum class End { NoDisplay, Signal, Kill };

struct Case {
    const char* what;
    const char* name;  // the file name's bytes, as printf's %b reads them
    Before before;
    End end;
};

// Tells the two recordings apart by their first line: Kept opens with "# the best game" and gives
// false, as does an empty text.
bool isNewRecording(const std::string& text) {
    return text.starts_with("# Zorvani 1.0.0, a game recorded on ");
}

// Every name in the folder as its bytes, which QDir would decode.
std::set<std::string> entries(const QTemporaryDir& dir) {
    std::set<std::string> names;
    DIR* folder = ::opendir(QFile::encodeName(dir.path()).constData());
    // A folder that cannot be opened gives an empty set rather than an error.
    while (const dirent* entry = folder ? ::readdir(folder) : nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.insert(entry->d_name);
        }
    }
    if (folder) {
        ::closedir(folder);
    }
    return names;
}

// The game with --record and the file name's very bytes, which QProcess could not pass.
std::unique_ptr<QProcess> startGame(const QTemporaryDir& dir, const QTemporaryDir& runtime,
                                    const char* name, bool offscreen) {
    // The tester's own display must not reach the game: with these variables left in, the cases
    // without a display could open a window.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(variable));
    }
    if (offscreen) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The best games are kept beside the runtime, never in the player's own store.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), runtime.path());
    auto game = std::make_unique<QProcess>();
    game->setProcessEnvironment(environment);
    game->setWorkingDirectory(dir.path());
    // The name travels as plain ASCII escapes and the shell's printf turns them into bytes. The
    // exec matters: the game takes over the shell's process, so processId() is the game's and the
    // signals sent later reach it.
    game->start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --record \"$(printf '%b' \"$1\")\""),
         Game, QString::fromLatin1(name)});
    return game;
}

// The bytes of a name as printf's %b gives them.
std::string nameBytes(const char* escaped) {
    // Decodes with the same printf that startGame uses, so the test looks at the very path the
    // game was given: \0377 becomes the single byte 255.
    QProcess printf;
    printf.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%b' \"$0\""), QString::fromLatin1(escaped)});
    printf.waitForFinished();
    return printf.readAllStandardOutput().toStdString();
}

TEST(RecordFile, WhatThePathHeldStaysWholeUntilTheNewRecordingReplacesItWhole) {
    const Case cases[] = {
        {"a kept recording, no display", "game.zorvani", Before::Recording, End::NoDisplay},
        {"a link to a kept recording, no display", "game.zorvani", Before::LinkToRecording,
         End::NoDisplay},
        {"a kept recording, a game ended by SIGTERM", "game.zorvani", Before::Recording,
         End::Signal},
        {"a link to a kept recording, a game ended by SIGTERM", "game.zorvani",
         Before::LinkToRecording, End::Signal},
        {"a kept recording, a game killed", "game.zorvani", Before::Recording, End::Kill},
        {"a name that is not UTF-8", "rec\\0377\\0376.zorvani", Before::Nothing, End::Signal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QTemporaryDir runtime;
        const std::string path = dir.path().toStdString() + '/' + nameBytes(c.name);
        const std::string target = dir.filePath(QStringLiteral("best.zorvani")).toStdString();
        if (c.before != Before::Nothing) {
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before the game starts.
            std::ofstream(c.before == Before::Recording ? path : target) << Kept;
        }
        if (c.before == Before::LinkToRecording) {
            // The relative target is resolved from the link's own folder, which makes it the file
            // at `target`.
            ASSERT_EQ(::symlink("best.zorvani", path.c_str()), 0);
        }
        const std::set<std::string> before = entries(dir);

        // A failed ASSERT below leaves the whole test, later cases included; the QProcess
        // destructor then kills a game still running.
        auto game = startGame(dir, runtime, c.name, c.end != End::NoDisplay);
        ASSERT_TRUE(game->waitForStarted(10000));
        if (c.end == End::NoDisplay) {
            ASSERT_TRUE(game->waitForFinished(20000));
            EXPECT_EQ(game->exitCode(), 1);
            EXPECT_EQ(contents(path), Kept);
            EXPECT_EQ(entries(dir), before) << "a file left or taken away";
            struct stat link {};
            ASSERT_EQ(::lstat(path.c_str(), &link), 0);
            EXPECT_EQ(S_ISLNK(link.st_mode), c.before == Before::LinkToRecording);
            continue;
        }
        // Until the new recording takes its place the path holds the old one whole.
        QElapsedTimer clock;
        clock.start();
        std::string seen;
        // Kept has a shot tick but no fleet tick, so finding "tick fleet" proves that the new
        // recording is in place and past its header. Each earlier read must give the old text
        // whole, or an empty one where nothing was there.
        do {
            seen = contents(path);
            if (!isNewRecording(seen)) {
                ASSERT_EQ(seen, c.before == Before::Nothing ? "" : Kept);
            }
            QThread::msleep(2);
        } while (seen.find("tick fleet") == std::string::npos && clock.elapsed() < 10000);
        ASSERT_NE(seen.find("tick fleet"), std::string::npos) << "no fleet tick recorded";
        ::kill(static_cast<pid_t>(game->processId()), c.end == End::Kill ? SIGKILL : SIGTERM);
        ASSERT_TRUE(game->waitForFinished(10000));
        // A game ended by SIGKILL has no exit code of its own to check, so this holds for SIGTERM
        // alone.
        if (c.end == End::Signal) {
            EXPECT_EQ(game->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(game->exitCode(), 0);
        }

        const std::string recorded = contents(path);
        EXPECT_TRUE(isNewRecording(recorded)) << recorded;
        EXPECT_TRUE(recorded.ends_with('\n'));
        struct stat file {};
        // lstat looks at the path itself; stat would follow a link and report a regular file
        // either way.
        ASSERT_EQ(::lstat(path.c_str(), &file), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode)) << "the link was not replaced";
        if (c.before == Before::LinkToRecording) {
            EXPECT_EQ(contents(target), Kept) << "written through the link";
        }
        std::set<std::string> after = entries(dir);
        if (c.end == End::Kill) {
            // The lock's file stays, but not the lock: another game records into the file.
            auto next = startGame(dir, runtime, c.name, true);
            ASSERT_TRUE(next->waitForStarted(10000));
            // False here means that the game is still running after 1.5 s; one refused the
            // recording would have exited by then.
            EXPECT_FALSE(next->waitForFinished(1500)) << next->readAllStandardError().toStdString();
            ::kill(static_cast<pid_t>(next->processId()), SIGTERM);
            ASSERT_TRUE(next->waitForFinished(10000));
            EXPECT_EQ(next->exitCode(), 0);
            EXPECT_NE(contents(path), recorded);
            // Listed again because the second game ended in order, so the lock's file left by the
            // killed one must be gone too.
            after = entries(dir);
        }
        // Inserting the name changes the set just where the path held nothing before; for the
        // other cases the folder must list exactly what it did at the start.
        std::set<std::string> expected = before;
        expected.insert(path.substr(path.rfind('/') + 1));
        EXPECT_EQ(after, expected) << "a file of the recording's own left beside it";
        EXPECT_EQ(game->readAllStandardError(), QByteArray());
        ::unlink(path.c_str());  // QTemporaryDir cannot name it
    }
}

}  // namespace
