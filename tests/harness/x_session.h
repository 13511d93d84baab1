// SPDX-License-Identifier: MIT
// A private X display for one test or benchmark run: Xvfb at 1920 x 1080 with openbox managing its
// windows, and the real game started on it as a user would start it. Every process started here is
// ended when its owner goes, and also when the program that started it dies.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/harness/playfield_pixels.h"

namespace zorvani::e2e {

using Millis = std::chrono::milliseconds;

// How long the sessions wait for a program to start, and between two looks at something awaited.
inline constexpr Millis StartTimeout(20000);
inline constexpr Millis PollPause(50);
// Looks whether `ready` holds every PollPause until it does (true) or the time is up (false).
bool pollUntil(Millis timeout, const std::function<bool()>& ready);

// A child process that is ended when the program that started it dies, however it dies: one that
// outlived a crashed or killed test would hold its display forever.
std::unique_ptr<QProcess> makeChild(const QProcessEnvironment& environment);
// Asks a child to end, then forces it.
void endChild(QProcess* process);
bool isRunning(QProcess& process);
// The exit code once the process has ended normally within the time.
std::optional<int> exitCodeWithin(QProcess& process, Millis timeout);
// Runs a program to its end and returns its standard output; nothing when it does not start,
// does not end within the time or does not end with status 0. Its standard error is dropped,
// unless `channels` is QProcess::ForwardedErrorChannel.
std::optional<QByteArray> runToEnd(
    const QProcessEnvironment& environment, const QString& program, const QStringList& arguments,
    Millis timeout, QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);

// The environment of a program in a session of the tests' own, X or Wayland: its runtime folder,
// and its best games and settings in a temporary folder, never the user's.
QProcessEnvironment sessionEnvironment(const QString& runtimeDir, const QString& dataHome);

// What a screenshot shows of a window's client area, pixel (0, 0) at the area's top-left corner.
std::optional<QImage> clientPart(const std::optional<QRect>& client,
                                 const std::optional<QImage>& screen);

// Figures of a running process, read from /proc: wait4 and getrusage tell them only once the
// process has ended, and QProcess reaps its children itself.
// The time all its threads have run, in seconds: the scheduler's own count in nanoseconds where
// the kernel keeps one, else user plus system time in clock ticks.
std::optional<double> cpuSeconds(qint64 pid);
// A line of /proc/PID/status in KiB, such as "VmRSS" (resident now) or "VmHWM" (its peak).
std::optional<long> statusKiB(qint64 pid, const QString& name);
// A `name: number` line of a file of /proc, such as "voluntary_ctxt_switches" of
// /proc/PID/task/TID/status or "syscw" (write calls) of its io.
std::optional<long long> procField(const QString& path, const QString& name);

class XSession {
public:
    // A screen of 1920 x 1080 pixels unless `screen` says otherwise; without `windowManager`,
    // no window manager runs.
    explicit XSession(QSize screen = {1920, 1080}, bool windowManager = true);
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Empty once the display and its window manager run; otherwise what went wrong.
    const std::string& failure() const { return failure_; }

    const QString& display() const { return display_; }
    bool windowManaged() const { return openbox_ != nullptr; }
    // The user's environment on this display, with a runtime directory of the session's own and
    // data and settings directories of its own (XDG_DATA_HOME, XDG_CONFIG_HOME), so that the games
    // it starts keep their best games and settings there and never in the user's.
    QProcessEnvironment environment() const;
    QString dataHome() const { return dataHome_.path(); }
    QString configHome() const { return dataHome_.path() + QStringLiteral("/config"); }
    // Runs an X client program on this display to its end and returns its standard output.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                  Millis timeout = Millis(10000)) const;
    // The whole screen as the display shows it.
    std::optional<QImage> screenshot() const;

    // The processes of the X server and of the window manager, whose work for a program on the
    // display is part of what it costs.
    qint64 serverPid() const { return xvfb_->processId(); }
    qint64 windowManagerPid() const { return openbox_ ? openbox_->processId() : 0; }

private:
    bool startServer(QSize screen);
    bool takeKeyboardForSyntheticKeys();
    bool startWindowManager();

    QString display_;
    QTemporaryDir runtimeDir_;
    QTemporaryDir dataHome_;
    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> openbox_;
    std::string failure_;
};

class GameProcess {
public:
    // Starts the game binary with `arguments` on the session's display and waits until its
    // window shows the playfield and, where a window manager runs, holds the keyboard focus. Its
    // output goes to the test's own, unless `channels` keeps its standard error for
    // standardError().
    GameProcess(const XSession& session, const QString& binary, const QStringList& arguments = {},
                QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    const std::string& failure() const { return failure_; }

    QString windowId() const { return window_; }  // as xdotool prints it
    QString title() const;
    QString property(const QString& name) const;  // a property of the window as xprop prints it
    QString windowState() const;                  // its _NET_WM_STATE
    std::optional<QRect> clientArea() const;      // in screen pixels
    // What the client area shows, pixel (0, 0) at its top-left corner.
    std::optional<QImage> clientImage() const;
    std::vector<QImage> icons() const;  // the window's _NET_WM_ICON, every size
    std::optional<PlayfieldPixels> playfield() const;

    // xdotool key names, pressed and released one after another.
    bool press(const QStringList& keys, Millis between = Millis(40)) const;
    bool hold(const QString& key, Millis duration) const;
    // A left click at a place of the client area, or `count` in quick succession (2: a double
    // click); a place just above the area lies on the title bar.
    bool click(QPoint clientPosition, int count = 1) const;
    bool closeByWindowManager() const;
    // Destroys the game's X window from outside, as xdotool windowclose or xkill -id do.
    bool destroyWindow() const;

    qint64 pid() const;
    // What the game wrote to its standard error since the last call, when it is kept.
    QByteArray standardError() const;
    bool running() const;
    // The exit code once the process has ended normally within the time.
    std::optional<int> waitForExit(Millis timeout) const;
    std::optional<long> residentKiB() const;

private:
    bool findWindow();
    bool waitForPaintedPlayfield();
    bool takeFocus();

    const XSession& session_;
    std::unique_ptr<QProcess> game_;
    QString window_;
    std::string failure_;
};

// A player at random: keys twenty at a time, from the arrows, the space bar and the letters, in
// the same seeded sequence at every run, and Restart! after every loss, so that play goes on.
class RandomPlayer {
public:
    explicit RandomPlayer(const GameProcess& game);

    // Presses the next twenty keys, then Restart! when the game is lost; false when the keys or
    // the click could not be sent.
    bool playRound();

    long keysPressed() const { return keysPressed_; }
    int restarts() const { return restarts_; }

private:
    const GameProcess& game_;
    QStringList keys_;
    std::mt19937 random_{20240601};
    long keysPressed_ = 0;
    int restarts_ = 0;
};

}  // namespace zorvani::e2e
