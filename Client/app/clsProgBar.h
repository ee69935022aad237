#pragma once
// The progress bar of the spool progress window. Setting Value past Max removes
// the bar and raises Completed; otherwise the bar steps by one and PercentCompleted
// carries Value / Max * 100, rounded half to even.
#include <cstdint>
#include <functional>

class QProgressBar;
class QWidget;

namespace qv::app {

class clsProgBar {
  public:
    clsProgBar() = default;
    ~clsProgBar();
    clsProgBar(const clsProgBar&) = delete;
    clsProgBar& operator=(const clsProgBar&) = delete;

    int32_t Max = 0;
    int32_t Min = 0;
    float Hight = 0;
    float Width = 0;
    float Top = 0;
    float Left = 0;

    int32_t Value() const { return value_; }
    void SetValue(int32_t v);

    // Creates a bar on the parent (each call a new one, placed over the previous).
    void ShowProgressBar(QWidget* parent, bool smooth, bool vertical);
    // The progress-bar class is always available with Qt.
    bool IsNewComctl32() const { return true; }

    std::function<void(int16_t percent)> PercentCompleted;
    std::function<void()> Completed;

    QProgressBar* bar() const { return bar_; }

  private:
    int32_t value_ = 0;
    QProgressBar* bar_ = nullptr;
};

}  // namespace qv::app
