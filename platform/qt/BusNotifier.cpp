/*
 * Feeds bus messages into the Qt event loop. A QSocketNotifier owned by this object watches the
 * listener's descriptor, and each readable event calls dispatch, which passes the messages to the
 * handler by name. close drops only the notifier, so a later open can start watching again.
 */
#include "platform/qt/BusNotifier.h"

#include <QSocketNotifier>
#include <QTimer>

#include "platform/bus/Bus.h"

namespace qv::qt {

BusNotifier::BusNotifier(Handler handler, QObject* parent)
    : QObject(parent),
      listener_(std::make_unique<qv::bus::MessageListener>(
          [handler = std::move(handler)](qv::bus::Message m, uint32_t wParam, int32_t lParam) {
              if (handler) {
                  handler(qv::bus::memberName(m), wParam, lParam);
              }
          })) {}

BusNotifier::~BusNotifier() {
    close();
}

bool BusNotifier::open(std::string* error) {
    if (notifier_ != nullptr) {
        return true;
    }
    if (!listener_->open(error) || listener_->fd() < 0) {
        return false;
    }
    notifier_ = new QSocketNotifier(static_cast<qintptr>(listener_->fd()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { listener_->dispatch(); });
    // Messages may already wait; hand them on from the event loop.
    QTimer::singleShot(0, this, [this] {
        // close can run before this zero-delay call fires; the check stops a closed notifier from
        // dispatching.
        if (notifier_ != nullptr) {
            listener_->dispatch();
        }
    });
    return true;
}

void BusNotifier::close() {
    delete notifier_;
    notifier_ = nullptr;
}

}  // namespace qv::qt
