/*
 * Shows a small always-on-top tool window holding a label and a progress bar, and lets an owner
 * load it, drive it and drop it. The bar reports back through two callbacks: the percent callback
 * rewrites the label, and the completion callback passes control to the owner's onCompleted.
 * ProgressFormLoader creates the window on Load and forwards set-up, show, label and increment
 * calls only while a window exists. On completion or Unload it clears its pointer before hiding
 * the window and deleting it later. After that every forwarded call does nothing, and a later Load
 * builds a fresh window.
 */
#include "Client/app/frmProg.h"

#include <QLabel>
#include <QTimer>

#include "Client/core/ProgressLog.h"
#include "Client/core/notify/ProgressMath.h"

namespace qv::app {

frmProg::frmProg(AppState& state, QWidget* owner, std::function<void()> onCompleted)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_PgBar(std::make_unique<clsProgBar>()),
      onCompleted_(std::move(onCompleted)) {
    setObjectName(QStringLiteral("frmProg"));
    setWindowTitle(QStringLiteral("Quorvex"));
    setFixedSize(290, 52);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("Label1"));
    label_->setGeometry(10, 6, 268, 18);
    // Both callbacks capture this; that holds because the bar is owned by this form through
    // m_PgBar and is destroyed with it.
    m_PgBar->PercentCompleted = [this](int16_t percent) { m_PgBar_PercentCompleted(percent); };
    m_PgBar->Completed = [this] { m_PgBar_Completed(); };
    // Whether the window appears at all is decided once, here, from the shared state flag; show()
    // through the loader can still display it later.
    setVisible(state.gbShowProgressBar);
}

frmProg::~frmProg() = default;

void frmProg::SetupProgBar(int32_t max) {
    m_PgBar->Max = max;
    m_PgBar->Hight = 10;
    m_PgBar->Left = 10;
    m_PgBar->Top = 30;
    m_PgBar->Width = 268;
    m_PgBar->ShowProgressBar(this, m_PgBar->IsNewComctl32(), false);
    update();
}

void frmProg::Increment() {
    // Each call steps the bar by one; stepping past Max is what makes the bar raise Completed and
    // so ends the window.
    m_PgBar->SetValue(m_PgBar->Value() + 1);
}

void frmProg::m_PgBar_PercentCompleted(int16_t percent) {
    // Repaints are held off while the text changes, so the label is redrawn once per percent
    // report.
    setUpdatesEnabled(false);
    label_->setText(QString::fromStdString(notify::SpoolingLabel(percent)));
    setUpdatesEnabled(true);
}

void frmProg::m_PgBar_Completed() {
    if (onCompleted_) {
        onCompleted_();
    }
}

ProgressFormLoader::~ProgressFormLoader() {
    Unload();
}

void ProgressFormLoader::Load() {
    // A second Load while a window exists keeps the current one, so the bar's progress is not
    // lost.
    if (form_ != nullptr) {
        return;
    }
    form_ = new frmProg(state_, owner_, [this] {
        // The bar passed its maximum: the window unloads itself once this step is over.
        frmProg* done = form_;
        // The pointer is cleared before deletion so IsLoaded turns false at once and further
        // forwarded calls do nothing. deleteLater is used because this runs inside the bar's own
        // call chain started by Increment.
        form_ = nullptr;
        if (done != nullptr) {
            Trace("frmProg.Form_Unload");
            done->hide();
            done->deleteLater();
        }
    });
    Trace(std::string("frmProg.Form_Load -- Visible = ") + (form_->isVisible() ? "True" : "False"));
}

void ProgressFormLoader::SetupProgBar(int32_t max) {
    if (form_ != nullptr) {
        form_->SetupProgBar(max);
    }
}

void ProgressFormLoader::ShowModeless() {
    if (form_ != nullptr) {
        form_->show();
        Trace("frmProg.Show");
    }
}

void ProgressFormLoader::SetLabel(const std::string& text) {
    if (form_ != nullptr) {
        form_->Label1()->setText(QString::fromStdString(text));
    }
}

void ProgressFormLoader::Increment() {
    if (form_ != nullptr) {
        form_->Increment();
    }
}

void ProgressFormLoader::Unload() {
    if (form_ != nullptr) {
        frmProg* done = form_;
        // Same teardown as the completion path: clear first, then hide and defer deletion, so
        // calling Unload twice, or from the destructor after completion, does nothing the second
        // time.
        form_ = nullptr;
        Trace("frmProg.Form_Unload");
        done->hide();
        done->deleteLater();
    }
}

}  // namespace qv::app
