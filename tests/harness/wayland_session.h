// SPDX-License-Identifier: MIT
// A private Wayland desktop for one test or benchmark run: sway headless at 1920 x 1080 on
// wlroots' software renderer, with one virtual keyboard and one virtual pointer held by the
// harness's wayland-input for the whole run, and the real game started on it as a user would start
// it. sway refuses to run as root: under root it runs as the unprivileged user nobody, with a
// runtime folder of its own. Every process started here is ended when its owner goes, and also
// when the program that started it dies.
#pragma once

#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

#include "tests/harness/playfield_pixels.h"
#include "tests/harness/x_session.h"

namespace zorvani::e2e {

class WaylandSession {
public:
    static constexpr QSize ScreenSize{1920, 1080};

    WaylandSession();
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // Empty once the compositor and the input client run; otherwise what went wrong.
    const std::string& failure() const { return failure_; }

    // The user's environment on this desktop, without an X display, with a runtime folder and a
    // data folder (XDG_DATA_HOME) of the session's own.
    QProcessEnvironment environment() const;
    QString dataHome() const { return dataHome_.path(); }
    // Runs a Wayland client program or swaymsg to its end and returns its standard output.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments,
                                  Millis timeout = Millis(10000)) const;
    // The compositor's tree of outputs, workspaces and windows, as swaymsg -t get_tree prints it.
    std::optional<QJsonObject> tree() const;
    // The whole screen as the compositor shows it, the pointer drawn where it stands.
    std::optional<QImage> screenshot() const;
    // One command of wayland-input (see tests/harness/wayland_input.cpp), once the compositor has
    // handled it.
    bool input(const QString& command) const;
    // The pointer to a point of the screen.
    bool movePointer(QPoint at) const;

    // The compositor, which is display server and window manager in one: its work for a program
    // on the desktop is part of what the program costs.
    qint64 compositorPid() const { return sway_ ? sway_->processId() : 0; }

private:
    bool prepareCompositorFolder();
    bool startCompositor();
    bool startInput();

    QTemporaryDir compositorDir_;
    QTemporaryDir runtimeDir_;
    QTemporaryDir dataHome_;
    QString socket_;
    QString ipcSocket_;
    std::unique_ptr<QProcess> sway_;
    std::unique_ptr<QProcess> input_;
    std::string failure_;
};

// The game on the Wayland desktop, as GameProcess is on the X display.
class WaylandGame {
public:
    // Starts the game binary with `arguments` on the desktop and waits until its window holds
    // the keyboard focus and shows the playfield where the compositor places it.
    WaylandGame(const WaylandSession& session, const QString& binary,
                const QStringList& arguments = {});
    ~WaylandGame();
    WaylandGame(const WaylandGame&) = delete;
    WaylandGame& operator=(const WaylandGame&) = delete;

    const std::string& failure() const { return failure_; }

    QString title() const;
    QString appId() const;
    std::optional<QRect> clientArea() const;  // in screen pixels
    // What the client area shows, pixel (0, 0) at its top-left corner.
    std::optional<QImage> clientImage() const;
    std::optional<PlayfieldPixels> playfield() const;

    // Key names as wayland-input takes them (Left, p, shift+Left), pressed and released one
    // after another.
    bool press(const QStringList& keys, Millis between = Millis(40)) const;
    bool hold(const QString& key, Millis duration) const;
    // A left click at a place of the client area.
    bool click(QPoint clientPosition) const;
    // The pointer to the screen's bottom-right corner, off the playfield and its buttons.
    bool parkPointer() const;

    qint64 pid() const;
    bool running() const;
    // The exit code once the process has ended normally within the time.
    std::optional<int> waitForExit(Millis timeout) const;

private:
    // The game's window in the compositor's tree, found by its process.
    std::optional<QJsonObject> window() const;
    bool waitForFocusedWindow();
    bool waitForPaintedPlayfield();

    const WaylandSession& session_;
    std::unique_ptr<QProcess> game_;
    std::string failure_;
};

}  // namespace zorvani::e2e
