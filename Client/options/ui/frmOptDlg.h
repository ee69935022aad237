#pragma once
// The options dialog: three tabs (General, Advanced, Bandwidth Throttling), the tip
// box, OK, Cancel, Apply and "Default Settings". A thin form: every rule lives in
// OptDlgLogic, and the form copies the logic's control states onto its widgets.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "Client/options/core/OptDlgLogic.h"
#include "Client/options/core/TipBox.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace qv::options {

class DigitSpinBox;

class frmOptDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit frmOptDlg(OptDlgLogic::Dependencies deps, QWidget* parent = nullptr);
    ~frmOptDlg() override;

    // The folder chooser (default: Qt's folder dialog) and the opening of a web
    // address (default: the desktop's handler through xdg-open).
    void setFolderChooser(std::function<QString(const QString& start)> f) { chooseFolder_ = std::move(f); }
    void setUrlOpener(std::function<bool(const QString&)> f) { openUrl_ = std::move(f); }

    // Load: captions, LoadOptions, "Default Settings", Apply disabled.
    void Form_Load();
    void TakeAction(int action);
    // The defaults import has finished: the controls show the new values.
    void DefaultsImported();

    OptDlgLogic& logic() { return logic_; }
    const TipBox& tipBox() const { return tip_; }

    // The widgets by control name ("optPrintOption2", "chkExitOpt", "PVNumPacketSize",
    // "cmdOK", "tabs", "fraTip", ...), for the window tests.
    QWidget* control(const QString& name) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void build();
    void setCaptions();
    void connectControls();
    void sync();
    void add(const QString& name, QWidget* w, int captionId, int tipId);
    void browse();
    void feedback();
    void tipTick();

    OptDlgLogic logic_;
    TipBox tip_;
    QTimer tipTimer_;
    int language_;
    std::function<QString(const QString&)> chooseFolder_;
    std::function<bool(const QString&)> openUrl_;
    std::map<QString, QWidget*> controls_;
    std::map<QObject*, std::pair<int, int>> tips_;  // control -> caption id, tip id
    bool syncing_ = false;
    bool closing_ = false;

    QTabWidget* tabs_ = nullptr;
    QRadioButton* optPrint_[2] = {};
    QLabel* lblAcrobatWrong_ = nullptr;
    QRadioButton* optPrintOption_[3] = {};
    QCheckBox* chkDsplPrntDlg_ = nullptr;
    QCheckBox* chkMultiDoc_ = nullptr;
    QRadioButton* optHelp_[2] = {};
    QPushButton* cmdFeedback_ = nullptr;
    QWidget* fraAdvanced_ = nullptr;
    QCheckBox* chkAdvancedOptBtn_ = nullptr;
    QCheckBox* chkEmailOpt_ = nullptr;
    QCheckBox* chkExitOpt_ = nullptr;
    QCheckBox* chkPrntProp_ = nullptr;
    QCheckBox* chkProgressBar_ = nullptr;
    QLabel* lblSpoolPath_ = nullptr;
    QLabel* imgSpoolPath_ = nullptr;
    QLineEdit* txtSpoolPath_ = nullptr;
    QToolButton* cmdBrowse_ = nullptr;
    QCheckBox* chkAutoUpdate_ = nullptr;
    QCheckBox* chkBWThrottle_ = nullptr;
    QCheckBox* chkProgressLog_ = nullptr;
    QCheckBox* chkDebugICA_VC_ = nullptr;
    QCheckBox* chkDebugRDP_VC_ = nullptr;
    QWidget* fraBandwidth_ = nullptr;
    QLabel* lblFreq_ = nullptr;
    QLabel* lblSize_ = nullptr;
    DigitSpinBox* PVNumPacketFreq_ = nullptr;
    DigitSpinBox* PVNumPacketSize_ = nullptr;
    QLabel* lblFreqDesc_ = nullptr;
    QLabel* lblSizeDesc_ = nullptr;
    QGroupBox* grpPrint_ = nullptr;
    QGroupBox* grpView_ = nullptr;
    QGroupBox* grpHelp_ = nullptr;
    QGroupBox* grpOptions_ = nullptr;
    QGroupBox* grpDebug_ = nullptr;
    QGroupBox* grpBandwidth_ = nullptr;
    QFrame* fraTip_ = nullptr;
    QLabel* lblTipTitle_ = nullptr;
    QLabel* lblTipDesc_ = nullptr;
    QPushButton* cmdOK_ = nullptr;
    QPushButton* cmdCancel_ = nullptr;
    QPushButton* cmdApply_ = nullptr;
    QPushButton* cmdDfltSettings_ = nullptr;
};

}  // namespace qv::options
