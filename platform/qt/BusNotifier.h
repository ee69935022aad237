#pragma once
// The driver's session-bus signals fed into the Qt event loop: the listener's
// descriptor is watched by a QSocketNotifier and every message is handed on by
// its name ("WM_QUORVEX_FILEBEGIN", ...), as a registered window message is.
//
// The bus layer's header stays out of this one: it declares a method named emit,
// which Qt's keyword macro of that name would rewrite in every file that includes
// both. Only BusNotifier.cpp sees it, compiled without the keyword (QT_NO_EMIT).
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace qv::bus {
class MessageListener;
}  // namespace qv::bus

namespace qv::qt {

class BusNotifier final : public QObject {
  public:
    // name: the message's name; wParam and lParam as the driver sent them.
    using Handler = std::function<void(const char* name, uint32_t wParam, int32_t lParam)>;

    explicit BusNotifier(Handler handler, QObject* parent = nullptr);
    ~BusNotifier() override;

    // Connects to the session bus; false and an error text when there is none.
    bool open(std::string* error = nullptr);
    void close();
    bool isOpen() const { return notifier_ != nullptr; }

  private:
    std::unique_ptr<qv::bus::MessageListener> listener_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::qt
