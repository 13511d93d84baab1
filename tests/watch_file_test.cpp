// SPDX-License-Identifier: MIT
// zorvani --watch on recordings as they come to a player: through other systems, under names
// that are not text, from a FIFO, endless or from a later version. The binary runs on Qt's
// offscreen platform; a recording that ends in a delivered Quit ends the game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <thread>

#include "replay/write_all.h"

namespace {

enum class Source { File, Fifo, FifoNeverWritten, Missing, Zeros };

struct Watched {
    std::string name;
    std::string recording = {};
    Source source = Source::File;
    std::string fileName = "game.zorvani";  // its bytes, in a fresh directory
    bool stillPlays = false;                // ended with SIGTERM while the window stands
    int status = 0;
    std::string err = {};  // "{file}" stands for the file's path as a message quotes it
};

void PrintTo(const Watched& watched, std::ostream* os) {
    *os << watched.name;
}

// Lost at the 524th fleet tick, at once; in a window of height 0 the shots vanish at once.
std::string lossThenQuit() {
    std::string script = "window 0 0\n";
    for (int i = 0; i < 524; ++i) {
        script += "tick fleet\n";
    }
    return script + "click quit\n";
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The path as printf(1) writes it back from octal escapes, for a shell to pass on its bytes.
QString octalEscaped(const std::string& path) {
    std::string escaped;
    for (char c : path) {
        char code[8];
        std::snprintf(code, sizeof code, "\\%03o", static_cast<unsigned char>(c));
        escaped += code;
    }
    return QString::fromLatin1(escaped.data(), static_cast<qsizetype>(escaped.size()));
}

// The message's way of quoting the path: bytes that are not printable UTF-8 as \xNN.
std::string quotedPath(const std::string& path) {
    std::string text = "\"";
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            text += code;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

void writeFile(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(zorvani::replay::writeAll(fd, text.data(), text.size()), 0);
    ::close(fd);
}

class WatchFileTest : public ::testing::TestWithParam<Watched> {};

TEST_P(WatchFileTest, PlaysOrRefusesWithItsMessage) {
    const Watched& watched = GetParam();
    QTemporaryDir dir;
    QTemporaryDir runtime;
    ASSERT_TRUE(dir.isValid() && runtime.isValid());
    // Made in the directory, by its bytes: QTemporaryDir cannot remove a name that is not text.
    const std::string file = dir.path().toStdString() + "/" + watched.fileName;
    std::string path = file;
    std::thread writer;
    switch (watched.source) {
        case Source::File:
            writeFile(path, watched.recording);
            break;
        case Source::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            writer = std::thread([path, text = watched.recording] {
                int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                zorvani::replay::writeAll(fd, text.data(), text.size());
                ::close(fd);
            });
            break;
        case Source::FifoNeverWritten:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Source::Missing:
            break;
        case Source::Zeros:
            path = "/dev/zero";
            break;
    }
    QProcess game;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    game.setProcessEnvironment(environment);
    game.start(QStringLiteral("/bin/sh"),
               {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --watch \"$(printf \"$1\")\""),
                QStringLiteral(ZORVANI_BINARY), octalEscaped(path)});
    ASSERT_TRUE(game.waitForStarted(10000));
    if (watched.stillPlays) {
        EXPECT_FALSE(game.waitForFinished(1500)) << "ended before the signal";
        game.terminate();
    }
    const bool ended = game.waitForFinished(20000) && game.exitStatus() == QProcess::NormalExit;
    if (game.state() != QProcess::NotRunning) {
        game.kill();
        game.waitForFinished();
    }
    if (writer.joinable()) {
        // A game that never opened the FIFO leaves the writer waiting for a reader.
        ::close(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        writer.join();
    }
    ::unlink(file.c_str());
    EXPECT_TRUE(ended) << "crashed, was killed by the signal or hung";
    EXPECT_EQ(game.exitCode(), watched.status);
    EXPECT_EQ(game.readAllStandardError().toStdString(),
              replaced(watched.err, "{file}", quotedPath(path)));
}

const std::string Newer = "# Zorvani 9.0.0, a game recorded on 2031-01-01T00:00:00Z\n";
const std::string ToldNewer =
    "zorvani: {file} was recorded by Zorvani 9.0.0, newer than this 1.0.0: it plays as far as "
    "this version reads it\n";

INSTANTIATE_TEST_SUITE_P(
    Watch, WatchFileTest,
    ::testing::Values(
        Watched{.name = "ThroughOtherSystems",
                .recording = "\xef\xbb\xbf" + replaced(lossThenQuit(), "\n", "\r\n")},
        Watched{.name = "UnderANameThatIsNotUtf8",
                .recording = lossThenQuit(),
                .fileName = "game\xff\xfe.zorvani"},
        Watched{.name = "MissingUnderANameThatIsNotUtf8",
                .source = Source::Missing,
                .fileName = "gone\xff.zorvani",
                .status = 2,
                .err = "zorvani: cannot read the recording {file}: No such file or directory\n"},
        Watched{.name = "WithALineTooLong",
                .recording = "window 0 0\n#" + std::string(5000, '#') + "\nclick quit\n",
                .status = 2,
                .err = "zorvani: {file}: line 2: the line is longer than 4096 bytes\n"},
        Watched{.name = "Endless",
                .source = Source::Zeros,
                .status = 2,
                .err = "zorvani: {file}: line 1: the line is longer than 4096 bytes\n"},
        Watched{.name = "FromAFifo", .recording = lossThenQuit(), .source = Source::Fifo},
        Watched{.name = "FromAFifoWithABadLine",
                .recording = "at 100\ntick fleet\nbogus\n",
                .source = Source::Fifo,
                .status = 2,
                .err = "zorvani: {file}: line 3: unknown command \"bogus\"\n"},
        Watched{.name = "FromAFifoNeverWrittenEndedBySignal",
                .source = Source::FifoNeverWritten,
                .stillPlays = true},
        Watched{.name = "OfANewerVersion", .recording = Newer + lossThenQuit(), .err = ToldNewer},
        Watched{.name = "OfANewerVersionWithALineOfItsOwn",
                .recording = Newer + "window 0 0\ntilt 10\n" + lossThenQuit(),
                .stillPlays = true,
                .err = ToldNewer}),
    [](const auto& info) { return info.param.name; });

}  // namespace
