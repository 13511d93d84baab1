// SPDX-License-Identifier: MIT
#include "window/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>

namespace zorvani {
namespace {

// The handler's end of a socket pair; the event loop watches the other end. A signal handler
// may do little more than write a byte.
int signalWriteEnd = -1;

void noteSignal(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t written = ::write(signalWriteEnd, &byte, 1);
    errno = saved;
}

// Sees the X events before Qt does: Qt itself takes no notice of a top-level window destroyed
// under it.
class DestroyedWindowFilter : public QObject, public QAbstractNativeEventFilter {
public:
    explicit DestroyedWindowFilter(QWidget& window) : QObject(&window), window_(window) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DestroyedWindowFilter() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
            static_cast<const xcb_destroy_notify_event_t*>(message)->window ==
                window_.internalWinId()) {
            // Closed from the event loop, once Qt has done with this event.
            QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget& window_;
};

}  // namespace

void failWritesInsteadOfDying() {
    for (int signal : {SIGPIPE, SIGXFSZ}) {
        ::signal(signal, SIG_IGN);
    }
}

void closeWhenDestroyed(QWidget& window) {
    new DestroyedWindowFilter(window);
}

void closeOnTerminationSignals(QWidget& window) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        return;
    }
    signalWriteEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, fd = ends[0]] {
        char bytes[16];
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace zorvani
