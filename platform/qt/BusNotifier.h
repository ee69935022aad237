#pragma once
// The driver's session-bus signals fed into the Qt event loop: the listener's
// descriptor is watched by a QSocketNotifier and every message is handed on.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "platform/bus/Bus.h"

class QSocketNotifier;

namespace qv::qt {

class BusNotifier final : public QObject {
  public:
    explicit BusNotifier(qv::bus::MessageListener::Handler handler, QObject* parent = nullptr);
    ~BusNotifier() override;

    // Connects to the session bus; false and an error text when there is none.
    bool open(std::string* error = nullptr);
    void close();
    bool isOpen() const { return notifier_ != nullptr; }

  private:
    qv::bus::MessageListener listener_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::qt
