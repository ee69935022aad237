/*
 * Creates a Qt progress bar from the geometry fields and moves it as values arrive; SetValue
 * drives both the bar and the callbacks, so a bar only moves once ShowProgressBar has made one.
 */
#include "Client/app/clsProgBar.h"

#include <QProgressBar>
#include <QWidget>

#include "Client/core/notify/ProgressMath.h"

namespace qv::app {

clsProgBar::~clsProgBar() = default;  // the bar belongs to its parent window

void clsProgBar::ShowProgressBar(QWidget* parent, bool smooth, bool vertical) {
    auto* bar = new QProgressBar(parent);
    bar->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
    bar->setTextVisible(false);
    // A negative Max is clamped to an empty range.
    bar->setRange(0, Max > 0 ? Max : 0);
    bar->setValue(0);
    bar->setProperty("smooth", smooth);
    // A vertical bar swaps the two sizes: Width 200 and Hight 20 give a bar 20 wide and 200 high.
    int w = static_cast<int>(vertical ? Hight : Width);
    int h = static_cast<int>(vertical ? Width : Hight);
    bar->setGeometry(static_cast<int>(Left), static_cast<int>(Top), w, h);
    bar->show();
    bar_ = bar;
}

void clsProgBar::SetValue(int32_t v) {
    value_ = v;
    if (v > Max) {
        if (bar_ != nullptr) {
            bar_->deleteLater();
            bar_ = nullptr;
        }
        if (Completed) {
            Completed();
        }
        return;
    }
    if (bar_ != nullptr) {
        // The bar moves one step per call whatever v is, and never beyond its maximum.
        bar_->setValue(std::min(bar_->value() + 1, bar_->maximum()));
    }
    if (PercentCompleted) {
        PercentCompleted(static_cast<int16_t>(notify::PercentCompleted(v, Max)));
    }
}

}  // namespace qv::app
