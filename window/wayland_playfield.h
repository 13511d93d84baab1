// SPDX-License-Identifier: MIT
// The playfield on Wayland, shown through a surface of its own over the window's top-left corner,
// so that a tick sends the compositor only what it changed. Qt's own buffers for the window hold
// the whole maximized window, and Qt copies all of it into a free buffer before every paint
// while the compositor holds the last one; this surface keeps two buffers of the playfield's
// size and brings each up to date with what changed since it was last shown.
#pragma once

#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>

class QWindow;

namespace zorvani {

class WaylandPlayfield {
public:
    // The surface over `window`'s top-left `size` pixels; nothing where the window is not a
    // Wayland window, or the compositor lacks what the surface needs.
    static std::unique_ptr<WaylandPlayfield> create(QWindow* window, QSize size);
    ~WaylandPlayfield();
    WaylandPlayfield(const WaylandPlayfield&) = delete;
    WaylandPlayfield& operator=(const WaylandPlayfield&) = delete;

    // Whether the surface still lies on `window`'s surface of now (Qt makes a new one when the
    // window is shown again).
    bool belongsTo(QWindow* window) const;

    // Brings a buffer up to date with `paint`, which paints the scene on the image where the
    // region says, and shows it with `dirty` as what changed; the first time, it paints all.
    using Painter = std::function<void(QImage& image, const QRegion& region)>;
    void show(const QRegion& dirty, const Painter& paint);
    // Takes the surface off the screen, so that the window's own pixels show again.
    void hide();
    bool shown() const { return shown_; }
    QSize size() const;

    struct Connection;
    struct Buffer;

private:
    explicit WaylandPlayfield(std::unique_ptr<Connection> connection);
    Buffer* freeBuffer();

    std::unique_ptr<Connection> connection_;
    bool shown_ = false;
};

}  // namespace zorvani
