/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the Qt event loop. The handler writes one byte
 * to a non-blocking pipe shared by the whole process, and a QSocketNotifier on its read end drains
 * the pipe and calls onClose.
 */
#include "platform/qt/CloseRequests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace qv::qt {

namespace {

int gPipe[2] = {-1, -1};

void onSignal(int) {
    char c = 1;
    // Only write, which is async-signal-safe, runs in the handler; on a full pipe the non-blocking
    // write fails rather than blocking, and the bytes already queued still wake the loop.
    [[maybe_unused]] ssize_t n = ::write(gPipe[1], &c, 1);
}

}  // namespace

CloseRequests::CloseRequests(std::function<void()> onClose, QObject* parent)
    : QObject(parent), onClose_(std::move(onClose)) {
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = new QSocketNotifier(static_cast<qintptr>(gPipe[0]), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[64];
        // Drains every queued byte, so several signals arriving before the loop wakes give one
        // onClose call.
        while (::read(gPipe[0], buf, sizeof buf) > 0) {
        }
        if (onClose_) {
            onClose_();
        }
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &sa, nullptr);
    }
}

CloseRequests::~CloseRequests() {
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace qv::qt
