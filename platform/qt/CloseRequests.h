#pragma once
// A close request from another program: SIGTERM, SIGINT or SIGHUP sent to the
// process. The signal only writes to a pipe; the Qt event loop then calls the
// handler on the user-interface thread.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace qv::qt {

class CloseRequests final : public QObject {
  public:
    explicit CloseRequests(std::function<void()> onClose, QObject* parent = nullptr);
    ~CloseRequests() override;
    bool isActive() const { return notifier_ != nullptr; }

  private:
    std::function<void()> onClose_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::qt
