// SPDX-License-Identifier: MIT
#include "window/wayland_playfield.h"

#include <qpa/qplatformnativeinterface.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstring>
#include <utility>

namespace zorvani {

// The compositor gives a buffer back once the next one has arrived: two take turns.
constexpr std::size_t BufferCount = 2;

// One of the two frames in the shared memory. `image` only wraps its part of that memory, so
// painting on it writes the very pixels the compositor reads.
struct WaylandPlayfield::Buffer {
    wl_buffer* buffer = nullptr;
    QImage image;
    // Set when `show` hands the buffer over and cleared by `released`, which runs only while
    // `freeBuffer` dispatches the queue. While it is set the pixels must not be touched.
    bool busy = false;
    QRegion stale;  // what changed since this buffer was last shown
};

// Everything held on the Wayland side. `display` and `parent` come from Qt and are never destroyed
// here; the rest is owned. Each member keeps its empty value until it is made, so the destructor
// can also clean up after a `create` that stopped halfway.
struct WaylandPlayfield::Connection {
    wl_display* display = nullptr;
    wl_surface* parent = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* displayOnQueue = nullptr;
    wl_compositor* compositor = nullptr;
    wl_registry* registry = nullptr;
    wl_subcompositor* subcompositor = nullptr;
    wl_shm* shm = nullptr;
    wl_surface* surface = nullptr;
    wl_subsurface* subsurface = nullptr;
    wl_shm_pool* pool = nullptr;
    void* memory = MAP_FAILED;
    std::size_t bytes = 0;
    std::array<Buffer, BufferCount> buffers;
    // Kept apart from each buffer's `stale`: this is the damage to tell the compositor, while
    // `stale` is what a buffer must repaint, which may reach back further.
    QRegion unsent;  // what changed since the last buffer was shown

    // Users go before what they use: the subsurface before its surface, and every proxy and
    // wrapper on the queue before the queue itself.
    ~Connection() {
        for (Buffer& buffer : buffers) {
            if (buffer.buffer) {
                wl_buffer_destroy(buffer.buffer);
            }
        }
        if (pool) {
            wl_shm_pool_destroy(pool);
        }
        if (memory != MAP_FAILED) {
            ::munmap(memory, bytes);
        }
        if (subsurface) {
            wl_subsurface_destroy(subsurface);
        }
        if (surface) {
            wl_surface_destroy(surface);
        }
        if (subcompositor) {
            wl_subcompositor_destroy(subcompositor);
        }
        if (shm) {
            wl_shm_destroy(shm);
        }
        if (registry) {
            wl_registry_destroy(registry);
        }
        if (compositor) {
            wl_proxy_wrapper_destroy(compositor);
        }
        if (displayOnQueue) {
            wl_proxy_wrapper_destroy(displayOnQueue);
        }
        if (queue) {
            // Sends the destroy requests above now instead of leaving them in the buffer until
            // something else flushes the display.
            wl_display_flush(display);
            wl_event_queue_destroy(queue);
        }
    }
};

namespace {

// Runs once per global during the round trip in `bindGlobals`. Globals other than these two are
// passed over, so a missing one leaves its pointer null.
void announce(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* connection = static_cast<WaylandPlayfield::Connection*>(data);
    if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
        connection->subcompositor = static_cast<wl_subcompositor*>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
        connection->shm =
            static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

// Does nothing, but must be there: libwayland aborts on an event whose listener entry is null.
void forget(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener{announce, forget};

void released(void* data, wl_buffer*) {
    static_cast<WaylandPlayfield::Buffer*>(data)->busy = false;
}

const wl_buffer_listener BufferListener{released};

void* nativeResource(const char* name, QWindow* window = nullptr) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return nullptr;
    }
    return window ? native->nativeResourceForWindow(name, window)
                  : native->nativeResourceForIntegration(name);
}

// The subcompositor and the shared memory, bound on a queue of the playfield's own, apart from
// Qt's events.
bool bindGlobals(WaylandPlayfield::Connection& c) {
    c.queue = wl_display_create_queue(c.display);
    c.displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(c.display));
    // Objects made through a wrapper inherit its queue. Setting it before the registry is
    // requested keeps the registry's events off Qt's queue from the start.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(c.displayOnQueue), c.queue);
    c.registry = wl_display_get_registry(c.displayOnQueue);
    wl_registry_add_listener(c.registry, &RegistryListener, &c);
    // By the end of the round trip the registry's announcements have been handled, so a pointer
    // still null means the compositor lacks that global.
    return wl_display_roundtrip_queue(c.display, c.queue) >= 0 && c.subcompositor && c.shm;
}

// The surface, above the window's and in sync with nothing, taking no input: the pointer goes
// through to the window's buttons.
void makeSurface(WaylandPlayfield::Connection& c, wl_compositor* qtCompositor) {
    c.compositor = static_cast<wl_compositor*>(wl_proxy_create_wrapper(qtCompositor));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(c.compositor), c.queue);
    c.surface = wl_compositor_create_surface(c.compositor);
    // A region with nothing added accepts no input, whereas a null region would mean the whole
    // surface.
    wl_region* nothing = wl_compositor_create_region(c.compositor);
    wl_surface_set_input_region(c.surface, nothing);
    wl_region_destroy(nothing);
    c.subsurface = wl_subcompositor_get_subsurface(c.subcompositor, c.surface, c.parent);
    // Without this a commit would wait for the parent's next commit, and so for Qt to repaint the
    // window.
    wl_subsurface_set_desync(c.subsurface);
}

// Where the window draws its own decorations, its surface starts at their top-left corner.
void placeOnWindow(WaylandPlayfield::Connection& c, QWindow* window) {
    const QMargins decorations = window->frameMargins();
    wl_subsurface_set_position(c.subsurface, decorations.left(), decorations.top());
}

// Both buffers lie one after the other in a single shared mapping. For 100 by 50 pixels `stride`
// is 400 and `one` 20000, so the pool has 40000 bytes and the second buffer starts at 20000.
bool makeBuffers(WaylandPlayfield::Connection& c, QSize size) {
    const int stride = size.width() * 4;
    const std::size_t one =
        static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height());
    c.bytes = one * BufferCount;
    const int fd = ::memfd_create("zorvani-playfield", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::ftruncate(fd, static_cast<off_t>(c.bytes)) == 0) {
        c.memory = ::mmap(nullptr, c.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (c.memory != MAP_FAILED) {
        // The pool and the mapping each keep the memory alive, so the descriptor can be closed
        // below whether or not these steps succeeded.
        c.pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(c.bytes));
    }
    ::close(fd);
    if (!c.pool) {
        return false;
    }
    for (std::size_t i = 0; i < BufferCount; ++i) {
        WaylandPlayfield::Buffer& b = c.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(c.pool, static_cast<int32_t>(i * one), size.width(),
                                             size.height(), stride, WL_SHM_FORMAT_XRGB8888);
        // The listener keeps the address of `b`, so the Connection must stay where it is on the
        // heap; `create` moves only the pointer to it.
        wl_buffer_add_listener(b.buffer, &BufferListener, &b);
        b.image = QImage(static_cast<uchar*>(c.memory) + i * one, size.width(), size.height(),
                         stride, QImage::Format_RGB32);
        // Nothing is painted yet, so each buffer's first use has to paint all of it.
        b.stale = QRect(QPoint(0, 0), size);
    }
    return true;
}

}  // namespace

std::unique_ptr<WaylandPlayfield> WaylandPlayfield::create(QWindow* window, QSize size) {
    auto connection = std::make_unique<Connection>();
    connection->display = static_cast<wl_display*>(nativeResource("wl_display"));
    auto* compositor = static_cast<wl_compositor*>(nativeResource("compositor"));
    connection->parent = static_cast<wl_surface*>(nativeResource("surface", window));
    // The order matters: `bindGlobals` needs a display that is not null. On any failure the
    // Connection's destructor undoes what was made.
    if (!connection->display || !compositor || !connection->parent || !bindGlobals(*connection)) {
        return nullptr;
    }
    makeSurface(*connection, compositor);
    placeOnWindow(*connection, window);
    if (!makeBuffers(*connection, size)) {
        return nullptr;
    }
    return std::unique_ptr<WaylandPlayfield>(new WaylandPlayfield(std::move(connection)));
}

WaylandPlayfield::WaylandPlayfield(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// Defaulted here because destroying the `unique_ptr` needs the complete Connection, which the
// header only declares.
WaylandPlayfield::~WaylandPlayfield() = default;

bool WaylandPlayfield::belongsTo(QWindow* window) const {
    return nativeResource("surface", window) == connection_->parent;
}

QSize WaylandPlayfield::size() const {
    return connection_->buffers[0].image.size();
}

// A compositor that keeps both buffers a while gets that many round trips to give one back;
// meanwhile the changes wait for the next tick.
constexpr int MostWaits = 20;

// Gives the first buffer that is not busy, or null if the connection fails or the waits run out.
WaylandPlayfield::Buffer* WaylandPlayfield::freeBuffer() {
    Connection& c = *connection_;
    for (int waits = 0; waits <= MostWaits; ++waits) {
        // Handles releases already queued without reading the socket, so a free buffer usually
        // costs no round trip.
        if (wl_display_dispatch_queue_pending(c.display, c.queue) < 0) {
            return nullptr;
        }
        for (Buffer& buffer : c.buffers) {
            if (!buffer.busy) {
                return &buffer;
            }
        }
        // Both buffers are on the screen or on their way: the compositor gives one back once it
        // has taken the other.
        if (wl_display_roundtrip_queue(c.display, c.queue) < 0) {
            return nullptr;
        }
    }
    return nullptr;
}

// If no buffer is free, `stale` and `unsent` keep the changes for a later call. Say A changes and
// is shown in one buffer, then B changes while that one is busy: the other buffer repaints both A
// and B, but only B is sent as damage.
void WaylandPlayfield::show(const QRegion& dirty, const Painter& paint) {
    Connection& c = *connection_;
    const QRect whole(QPoint(0, 0), size());
    // After `hide` as well, `dirty` is set aside and the whole area is painted and sent again.
    const QRegion changed = shown_ ? dirty & whole : QRegion(whole);
    for (Buffer& buffer : c.buffers) {
        buffer.stale += changed;
    }
    c.unsent += changed;
    Buffer* buffer = freeBuffer();
    if (!buffer) {
        return;
    }
    paint(buffer->image, buffer->stale);
    buffer->stale = QRegion();
    // Set before the commit, so that the buffer is not painted on again until its release has been
    // dispatched.
    buffer->busy = true;
    wl_surface_attach(c.surface, buffer->buffer, 0, 0);
    for (QRect r : std::exchange(c.unsent, QRegion())) {
        wl_surface_damage(c.surface, r.x(), r.y(), r.width(), r.height());
    }
    wl_surface_commit(c.surface);
    // Requests wait in the client's buffer until flushed; this puts the frame on its way at once.
    wl_display_flush(c.display);
    shown_ = true;
}

void WaylandPlayfield::hide() {
    if (!shown_) {
        return;
    }
    Connection& c = *connection_;
    // Committing a null buffer unmaps the surface. The buffers stay allocated, so a later `show`
    // can bring it back.
    wl_surface_attach(c.surface, nullptr, 0, 0);
    wl_surface_commit(c.surface);
    wl_display_flush(c.display);
    shown_ = false;
}

}  // namespace zorvani
