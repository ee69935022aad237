#pragma once
// The tip box under the tabs: a control under the mouse passes its caption and
// description; a new tip restarts the count of 100 ms ticks, and the panel shows
// from the fifth tick on, about half a second after the mouse arrived.
#include <string>

namespace qv::options {

class TipBox {
  public:
    // Returns true when the tip is new (the timer is to run).
    bool Hover(const std::string& caption, const std::string& description) {
        if (caption == caption_ && description == description_) {
            return false;
        }
        caption_ = caption;
        description_ = description;
        ticks_ = 0;
        return true;
    }
    void Tick() { ++ticks_; }
    bool PanelVisible() const { return ticks_ >= 5 && !description_.empty(); }
    // The timer stops once the panel shows.
    bool TimerNeeded() const { return ticks_ < 5; }
    const std::string& caption() const { return caption_; }
    const std::string& description() const { return description_; }

  private:
    std::string caption_;
    std::string description_;
    int ticks_ = 0;
};

}  // namespace qv::options
