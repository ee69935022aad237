/*
 * Keeps each started QTimer in a map under an increasing id starting at 1. stopTimer removes the
 * entry, and the destructor deletes the timers still in the map.
 */
#include "platform/qt/QtTimerService.h"

#include <QEventLoop>
#include <QTimer>

namespace qv::qt {

QtTimerService::~QtTimerService() {
    for (auto& [id, timer] : timers_) {
        delete timer;
    }
}

TimerService::TimerId QtTimerService::startTimer(uint32_t intervalMs, std::function<void()> onTick) {
    auto* timer = new QTimer;
    timer->setInterval(static_cast<int>(intervalMs));
    // With the timer as the context object, the connection ends when the timer is deleted, so
    // onTick never runs after that.
    QObject::connect(timer, &QTimer::timeout, timer, std::move(onTick));
    TimerId id = nextId_++;
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtTimerService::stopTimer(TimerId id) {
    auto it = timers_.find(id);
    // Unknown or already stopped ids are ignored.
    if (it == timers_.end()) {
        return;
    }
    it->second->stop();
    // The timer may be stopped from its own tick: delete it once the tick is over.
    it->second->deleteLater();
    timers_.erase(it);
}

void waitWithEvents(uint32_t ms) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace qv::qt
