#pragma once
// The spool progress window: a small window titled "Quorvex" with the label
// "Spooling - N% completed" and a progress bar.
#include <QWidget>
#include <memory>

#include "Client/app/clsProgBar.h"
#include "Client/core/AppState.h"
#include "Client/core/notify/WindowProc.h"

class QLabel;

namespace qv::app {

class frmProg final : public QWidget {
  public:
    // Shows itself when the progress bar is wanted (state.gbShowProgressBar).
    frmProg(AppState& state, QWidget* owner, std::function<void()> onCompleted);
    ~frmProg() override;

    void SetupProgBar(int32_t max);
    void Increment();
    int32_t progVal() const { return m_PgBar->Value(); }
    QLabel* Label1() const { return label_; }
    clsProgBar& progBar() { return *m_PgBar; }

  private:
    void m_PgBar_PercentCompleted(int16_t percent);
    void m_PgBar_Completed();

    QLabel* label_ = nullptr;
    std::unique_ptr<clsProgBar> m_PgBar;
    std::function<void()> onCompleted_;
};

// frmProg as the window procedure sees it: loaded on demand, unloaded when done.
class ProgressFormLoader final : public notify::ProgressForm {
  public:
    ProgressFormLoader(AppState& state, QWidget* owner) : state_(state), owner_(owner) {}
    ~ProgressFormLoader() override;

    void Load() override;
    bool IsLoaded() const override { return form_ != nullptr; }
    void SetupProgBar(int32_t max) override;
    void ShowModeless() override;
    void SetLabel(const std::string& text) override;
    void Increment() override;
    void Unload() override;

    frmProg* form() const { return form_; }

  private:
    AppState& state_;
    QWidget* owner_;
    frmProg* form_ = nullptr;
};

}  // namespace qv::app
