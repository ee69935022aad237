/*
 * Builds the options dialog as a thin view over OptDlgLogic. Each control event writes into the
 * logic's controls record or calls a logic handler, and sync then copies the whole record back
 * onto the widgets. The syncing_ flag is raised during sync, so signals fired by programmatic
 * setChecked, setText or setCurrentIndex are ignored instead of feeding back into the logic.
 * Widgets are registered by name in controls_, and those with caption ids also in tips_, which
 * drive both the button texts and the hover tip panel. OK, Cancel, Apply, Default Settings and
 * Escape all pass through TakeAction, so the logic decides whether the dialog closes.
 */
#include "Client/options/ui/frmOptDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/options/ui/DigitSpinBox.h"
#include "Client/resources/Icons.h"
#include "Client/resources/StringTable.h"

namespace qv::options {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Sets the object name and returns the same widget, so creating and naming fit in one expression.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QLatin1String(name));
    return w;
}

}  // namespace

frmOptDlg::frmOptDlg(OptDlgLogic::Dependencies deps, QWidget* parent)
    : QDialog(parent), logic_([&] {
          // A confirmation callback is supplied only when the caller gave none. It shows a modal
          // Ok/Cancel box parented to this dialog and returns true only for Ok.
          if (!deps.confirmDefaults) {
              const int language = deps.language;
              deps.confirmDefaults = [this, language] {
                  QMessageBox box(QMessageBox::Question, qs(res::loadString(211, language)),
                                  qs(res::loadString(212, language)), QMessageBox::Ok | QMessageBox::Cancel,
                                  this);
                  return box.exec() == QMessageBox::Ok;
              };
          }
          return deps;
      }()),
      language_(deps.language) {
    setObjectName(QStringLiteral("frmOptDlg"));
    // The dialog does not delete itself on close by default; OptionsOpener turns WA_DeleteOnClose
    // on after construction, so the opener owns that choice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The folder chooser and URL opener are held as replaceable functions; browse and feedback
    // call them only when they are set.
    chooseFolder_ = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, qs(res::loadString(160, language_)), start);
    };
    openUrl_ = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
    // Ticks every 100 ms while a tip is being shown or hidden; tipTick stops the timer when the
    // tip state no longer needs it.
    tipTimer_.setInterval(100);
    connect(&tipTimer_, &QTimer::timeout, this, [this] { tipTick(); });
    build();
    connectControls();
}

frmOptDlg::~frmOptDlg() = default;

// Registers a widget under its name. A non-zero caption id also records the widget's caption and
// tip ids for setCaptions and the hover tip. A caption id of -1 marks a control whose caption is a
// fixed text rather than a resource string.
void frmOptDlg::add(const QString& name, QWidget* w, int captionId, int tipId) {
    controls_[name] = w;
    if (captionId != 0) {
        tips_[w] = {captionId, tipId};
    }
}

// Returns null for an unknown name.
QWidget* frmOptDlg::control(const QString& name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// Widgets are created without parents and become children of the dialog when their layouts are
// installed. The tab indices used by setCaptions and sync must match the order of the three addTab
// calls below.
void frmOptDlg::build() {
    auto* root = new QVBoxLayout(this);
    tabs_ = named(new QTabWidget(this), "tabs");
    root->addWidget(tabs_);
    add(QStringLiteral("tabs"), tabs_, 0, 0);

    // General.
    auto* general = new QWidget;
    auto* gl = new QVBoxLayout(general);
    grpPrint_ = new QGroupBox;
    auto* pl = new QVBoxLayout(grpPrint_);
    for (int i = 0; i < 2; ++i) {
        optPrint_[i] = new QRadioButton;
        pl->addWidget(optPrint_[i]);
        // Button index i is the value of optPrint that sync checks it for, so the order here is
        // the order of the logic's choices.
        add(QStringLiteral("optPrint%1").arg(i), optPrint_[i], i == 0 ? 107 : 101, i == 0 ? 164 : 165);
    }
    lblAcrobatWrong_ = new QLabel;
    lblAcrobatWrong_->setWordWrap(true);
    lblAcrobatWrong_->setStyleSheet(QStringLiteral("color: #a00000"));
    pl->addWidget(lblAcrobatWrong_);
    add(QStringLiteral("lblAcrobatWrong"), lblAcrobatWrong_, 0, 0);
    gl->addWidget(grpPrint_);

    grpView_ = new QGroupBox;
    auto* vl = new QVBoxLayout(grpView_);
    // Captions and tips are read by the same index, so both arrays must hold one entry per radio
    // button created by the loop.
    const int viewCaption[3] = {111, 113, 102};
    const int viewTip[3] = {167, 169, 170};
    for (int i = 0; i < 3; ++i) {
        optPrintOption_[i] = new QRadioButton;
        vl->addWidget(optPrintOption_[i]);
        add(QStringLiteral("optPrintOption%1").arg(i), optPrintOption_[i], viewCaption[i], viewTip[i]);
    }
    chkDsplPrntDlg_ = new QCheckBox;
    chkMultiDoc_ = new QCheckBox;
    // The box shows the stored mode; the mode is set by the administrator's defaults.
    chkMultiDoc_->setEnabled(false);
    vl->addWidget(chkDsplPrntDlg_);
    vl->addWidget(chkMultiDoc_);
    add(QStringLiteral("chkDsplPrntDlg"), chkDsplPrntDlg_, 112, 168);
    add(QStringLiteral("chkMultiDoc"), chkMultiDoc_, 114, 0);
    gl->addWidget(grpView_);

    grpHelp_ = new QGroupBox;
    auto* hl = new QVBoxLayout(grpHelp_);
    for (int i = 0; i < 2; ++i) {
        optHelp_[i] = new QRadioButton;
        hl->addWidget(optHelp_[i]);
        add(QStringLiteral("optHelp%1").arg(i), optHelp_[i], i == 0 ? 213 : 215, i == 0 ? 214 : 216);
    }
    cmdFeedback_ = new QPushButton;
    auto* fl = new QHBoxLayout;
    fl->addWidget(cmdFeedback_);
    fl->addStretch();
    hl->addLayout(fl);
    add(QStringLiteral("cmdFeedback"), cmdFeedback_, 226, 227);
    gl->addWidget(grpHelp_);
    gl->addStretch();
    tabs_->addTab(general, QString());

    // Advanced.
    fraAdvanced_ = named(new QWidget, "fraAdvanced");
    auto* al = new QVBoxLayout(fraAdvanced_);
    grpOptions_ = new QGroupBox;
    auto* ol = new QVBoxLayout(grpOptions_);
    // Each row points at the member it fills, so the loop below both creates the checkbox and
    // stores it.
    struct Box {
        QCheckBox** box;
        const char* name;
        int caption;
        int tip;
    };
    const Box optionBoxes[] = {{&chkAdvancedOptBtn_, "chkAdvancedOptBtn", 118, 171},
                               {&chkEmailOpt_, "chkEmailOpt", 119, 172},
                               {&chkExitOpt_, "chkExitOpt", 202, 203},
                               {&chkPrntProp_, "chkPrntProp", 209, 210},
                               {&chkProgressBar_, "chkProgressBar", 161, 173}};
    for (const Box& b : optionBoxes) {
        *b.box = new QCheckBox;
        ol->addWidget(*b.box);
        add(QLatin1String(b.name), *b.box, b.caption, b.tip);
    }
    lblSpoolPath_ = new QLabel;
    ol->addWidget(lblSpoolPath_);
    auto* sl = new QHBoxLayout;
    imgSpoolPath_ = new QLabel;
    imgSpoolPath_->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(16, 16));
    txtSpoolPath_ = new QLineEdit;
    txtSpoolPath_->setReadOnly(true);
    txtSpoolPath_->setMinimumWidth(260);
    cmdBrowse_ = new QToolButton;
    cmdBrowse_->setText(QStringLiteral("..."));
    sl->addWidget(imgSpoolPath_);
    sl->addWidget(txtSpoolPath_, 1);
    sl->addWidget(cmdBrowse_);
    ol->addLayout(sl);
    // The path field, its browse button and its label share one caption and tip, so hovering over
    // any of them shows the same tip.
    add(QStringLiteral("txtSpoolPath"), txtSpoolPath_, 160, 174);
    add(QStringLiteral("cmdBrowse"), cmdBrowse_, 160, 174);
    add(QStringLiteral("lblSpoolPath"), lblSpoolPath_, 160, 174);
    chkAutoUpdate_ = new QCheckBox;
    chkBWThrottle_ = new QCheckBox;
    ol->addWidget(chkAutoUpdate_);
    ol->addWidget(chkBWThrottle_);
    // -1 gives this box the fixed caption handled in setCaptions and eventFilter.
    add(QStringLiteral("chkAutoUpdate"), chkAutoUpdate_, -1, 0);
    add(QStringLiteral("chkBWThrottle"), chkBWThrottle_, 218, 219);
    al->addWidget(grpOptions_);
    grpDebug_ = new QGroupBox;
    auto* dl = new QVBoxLayout(grpDebug_);
    const Box debugBoxes[] = {{&chkProgressLog_, "chkProgressLog", 120, 175},
                              {&chkDebugICA_VC_, "chkDebugICA_VC", 163, 176},
                              {&chkDebugRDP_VC_, "chkDebugRDP_VC", 162, 177}};
    for (const Box& b : debugBoxes) {
        *b.box = new QCheckBox;
        dl->addWidget(*b.box);
        add(QLatin1String(b.name), *b.box, b.caption, b.tip);
    }
    al->addWidget(grpDebug_);
    al->addStretch();
    tabs_->addTab(fraAdvanced_, QString());

    // Bandwidth throttling.
    fraBandwidth_ = named(new QWidget, "fraBandwidth");
    auto* bl = new QVBoxLayout(fraBandwidth_);
    grpBandwidth_ = new QGroupBox;
    auto* grid = new QVBoxLayout(grpBandwidth_);
    // Adds a caption label, a spinner and a range label per setting. Only the spinner is given a
    // tip, and its name serves as both its object name and its key in controls_.
    auto spinner = [&](QLabel*& label, DigitSpinBox*& box, QLabel*& range, const char* name, int caption,
                       int tipId) {
        label = new QLabel;
        box = named(new DigitSpinBox, name);
        box->setMinimumWidth(110);
        range = new QLabel;
        auto* row = new QHBoxLayout;
        row->addWidget(box);
        row->addWidget(range, 1);
        grid->addWidget(label);
        grid->addLayout(row);
        add(QLatin1String(name), box, caption, tipId);
    };
    spinner(lblFreq_, PVNumPacketFreq_, lblFreqDesc_, "PVNumPacketFreq", 220, 222);
    grid->addSpacing(8);
    spinner(lblSize_, PVNumPacketSize_, lblSizeDesc_, "PVNumPacketSize", 223, 225);
    add(QStringLiteral("lblFreqDesc"), lblFreqDesc_, 0, 0);
    add(QStringLiteral("lblSizeDesc"), lblSizeDesc_, 0, 0);
    bl->addWidget(grpBandwidth_);
    bl->addStretch();
    tabs_->addTab(fraBandwidth_, QString());

    // The tip box.
    fraTip_ = named(new QFrame, "fraTip");
    fraTip_->setFrameShape(QFrame::StyledPanel);
    // Room for the title and four lines of description, so a long tip does not resize the window.
    fraTip_->setMinimumHeight(fontMetrics().lineSpacing() * 5 + 24);
    // The panel keeps its room while hidden, so the window does not jump.
    QSizePolicy keep = fraTip_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    fraTip_->setSizePolicy(keep);
    auto* tl = new QVBoxLayout(fraTip_);
    lblTipTitle_ = new QLabel;
    QFont bold = lblTipTitle_->font();
    bold.setBold(true);
    lblTipTitle_->setFont(bold);
    lblTipDesc_ = new QLabel;
    lblTipDesc_->setWordWrap(true);
    lblTipDesc_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    tl->addWidget(lblTipTitle_);
    tl->addWidget(lblTipDesc_, 1);
    root->addWidget(fraTip_);
    add(QStringLiteral("fraTip"), fraTip_, 0, 0);
    add(QStringLiteral("lblTipTitle"), lblTipTitle_, 0, 0);
    add(QStringLiteral("lblTipDesc"), lblTipDesc_, 0, 0);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    cmdDfltSettings_ = new QPushButton;
    cmdOK_ = new QPushButton;
    cmdCancel_ = new QPushButton;
    cmdApply_ = new QPushButton;
    // Enter presses OK, which goes through TakeAction like a click.
    cmdOK_->setDefault(true);
    buttons->addWidget(cmdDfltSettings_);
    buttons->addStretch();
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdCancel_);
    buttons->addWidget(cmdApply_);
    root->addLayout(buttons);
    add(QStringLiteral("cmdDfltSettings"), cmdDfltSettings_, 179, 211);
    add(QStringLiteral("cmdOK"), cmdOK_, 0, 0);
    add(QStringLiteral("cmdCancel"), cmdCancel_, 0, 0);
    add(QStringLiteral("cmdApply"), cmdApply_, 0, 0);

    // Object names are taken from the registry keys last, so every registered control can be found
    // by its key.
    for (auto& [name, w] : controls_) {
        w->setObjectName(name);
    }
    // Controls that come and go keep their room, so the window never changes size under the mouse.
    for (QWidget* w : {static_cast<QWidget*>(chkDsplPrntDlg_), static_cast<QWidget*>(lblAcrobatWrong_)}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    // Tips on hover, and the first key for the Pause rule, from every child.
    for (QWidget* w : findChildren<QWidget*>()) {
        w->installEventFilter(this);
    }
    // The dialog itself is filtered too, so keys that reach it directly are also seen.
    installEventFilter(this);
}

// Fills every visible text from the string table in language_. Form_Load calls it before the logic
// loads, so texts are in place for the first sync.
void frmOptDlg::setCaptions() {
    auto t = [this](int id) { return qs(res::loadString(id, language_)); };
    setWindowTitle(t(129));
    setWindowIcon(res::programIcon());
    tabs_->setTabText(kTabGeneral, t(105));
    tabs_->setTabText(kTabAdvanced, t(106));
    tabs_->setTabText(kTabBandwidth, t(217));
    grpPrint_->setTitle(t(109));
    grpView_->setTitle(t(110));
    grpHelp_->setTitle(t(126));
    grpOptions_->setTitle(t(117));
    grpDebug_->setTitle(t(178));
    grpBandwidth_->setTitle(t(117));
    lblAcrobatWrong_->setText(t(108));
    chkAutoUpdate_->setText(QStringLiteral("Auto Update Quorvex Client"));
    // Buttons registered with a positive caption id take that string as their text. Other
    // registered widgets, and the fixed-caption box, are texted elsewhere.
    for (auto& [object, ids] : tips_) {
        auto* w = static_cast<QWidget*>(object);
        if (ids.first <= 0) {
            continue;
        }
        // The browse button shares the folder caption only for its tip, so its "..." text is kept.
        if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b != cmdBrowse_) {
            b->setText(t(ids.first));
        }
    }
    lblSpoolPath_->setText(t(160));
    lblFreq_->setText(t(220));
    lblSize_->setText(t(223));
    cmdOK_->setText(QStringLiteral("OK"));
    cmdCancel_->setText(QStringLiteral("Cancel"));
    cmdApply_->setText(QStringLiteral("Apply"));
}

void frmOptDlg::connectControls() {
    // Each button handler runs only outside sync and then resyncs, so anything the logic changed
    // in response appears at once.
    auto clicked = [this](QAbstractButton* b, std::function<void()> f) {
        connect(b, &QAbstractButton::clicked, this, [this, f] {
            if (!syncing_) {
                f();
                sync();
            }
        });
    };
    for (int i = 0; i < 2; ++i) {
        clicked(optPrint_[i], [this, i] { logic_.optPrint_Click(i); });
        // The new choice is written into the controls record first and then reported by name, the
        // same pattern the plain checkboxes use below.
        clicked(optHelp_[i], [this, i] {
            logic_.controls().optHelp = i;
            logic_.Control_Click("optHelp");
        });
    }
    for (int i = 0; i < 3; ++i) {
        clicked(optPrintOption_[i], [this, i] { logic_.optPrintOption_Click(i); });
    }
    // These two pass their new state to their own handlers instead of the field-and-name pattern.
    clicked(chkExitOpt_, [this] { logic_.chkExitOpt_Click(chkExitOpt_->isChecked()); });
    clicked(chkBWThrottle_, [this] { logic_.chkBWThrottle_Click(chkBWThrottle_->isChecked()); });
    // Each row pairs a checkbox with the controls-record member it sets and the name reported to
    // Control_Click.
    struct Plain {
        QCheckBox* box;
        bool OptDlgControls::*field;
        const char* name;
    };
    const Plain plain[] = {{chkDsplPrntDlg_, &OptDlgControls::chkDsplPrntDlg, "chkDsplPrntDlg"},
                           {chkAdvancedOptBtn_, &OptDlgControls::chkAdvancedOptBtn, "chkAdvancedOptBtn"},
                           {chkEmailOpt_, &OptDlgControls::chkEmailOpt, "chkEmailOpt"},
                           {chkPrntProp_, &OptDlgControls::chkPrntProp, "chkPrntProp"},
                           {chkProgressBar_, &OptDlgControls::chkProgressBar, "chkProgressBar"},
                           {chkAutoUpdate_, &OptDlgControls::chkAutoUpdate, "chkAutoUpdate"},
                           {chkProgressLog_, &OptDlgControls::chkProgressLog, "chkProgressLog"},
                           {chkDebugICA_VC_, &OptDlgControls::chkDebugICA_VC, "chkDebugICA_VC"},
                           {chkDebugRDP_VC_, &OptDlgControls::chkDebugRDP_VC, "chkDebugRDP_VC"}};
    for (const Plain& p : plain) {
        clicked(p.box, [this, p] {
            logic_.controls().*p.field = p.box->isChecked();
            logic_.Control_Click(p.name);
        });
    }
    auto spin = [this](DigitSpinBox* box, Spinner which) {
        // Each typed change goes to the logic, which returns the text to keep. Writing that text
        // back does not emit textEdited again, because DigitSpinBox only forwards user edits.
        connect(box, &DigitSpinBox::textEdited, this, [this, box, which](const QString& text) {
            if (!syncing_) {
                const QString kept = qs(logic_.Spinner_Change(which, text.toStdString()));
                box->setText(kept);
                sync();
            }
        });
        // editingFinished fires on Return or when focus leaves, giving the logic a chance to act
        // on the final text.
        connect(box, &QAbstractSpinBox::editingFinished, this, [this, which] {
            if (!syncing_) {
                logic_.Spinner_LostFocus(which);
                sync();
            }
        });
    };
    spin(PVNumPacketFreq_, kLatency);
    spin(PVNumPacketSize_, kPacketSize);
    // Tab changes are recorded without a resync. During sync, setCurrentIndex fires this signal
    // and it is ignored.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (!syncing_) {
            logic_.controls().currentTab = index;
        }
    });
    connect(cmdBrowse_, &QToolButton::clicked, this, [this] { browse(); });
    connect(cmdFeedback_, &QPushButton::clicked, this, [this] { feedback(); });
    // Each button passes its action code to TakeAction: OK 5, Cancel 3, Apply 1, Default Settings
    // 2. Only 5 ends in accept.
    connect(cmdOK_, &QPushButton::clicked, this, [this] { TakeAction(5); });
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { TakeAction(3); });
    connect(cmdApply_, &QPushButton::clicked, this, [this] { TakeAction(1); });
    connect(cmdDfltSettings_, &QPushButton::clicked, this, [this] { TakeAction(2); });
}

// Captions come first, then the logic loads the settings, then sync shows them. The tip panel
// starts hidden.
void frmOptDlg::Form_Load() {
    setCaptions();
    logic_.Form_Load();
    fraTip_->setVisible(false);
    sync();
    // Nothing is cut off: the window takes the room its texts need.
    adjustSize();
}

// Copies the whole controls record onto the widgets in one pass. syncing_ stays raised throughout,
// so the handlers in connectControls drop every signal these setters emit.
void frmOptDlg::sync() {
    syncing_ = true;
    const OptDlgControls& c = logic_.controls();
    for (int i = 0; i < 2; ++i) {
        optPrint_[i]->setChecked(c.optPrint == i);
        optHelp_[i]->setChecked(c.optHelp == i);
    }
    optPrint_[1]->setEnabled(c.optPrintAcrobatEnabled);
    lblAcrobatWrong_->setVisible(c.lblAcrobatWrongVisible);
    for (int i = 0; i < 3; ++i) {
        optPrintOption_[i]->setChecked(c.optPrintOption == i);
        optPrintOption_[i]->setEnabled(c.optPrintOptionEnabled[i]);
    }
    chkDsplPrntDlg_->setChecked(c.chkDsplPrntDlg);
    chkDsplPrntDlg_->setVisible(c.chkDsplPrntDlgVisible);
    chkMultiDoc_->setChecked(c.chkMultiDoc);
    chkAdvancedOptBtn_->setChecked(c.chkAdvancedOptBtn);
    chkEmailOpt_->setChecked(c.chkEmailOpt);
    chkExitOpt_->setChecked(c.chkExitOpt);
    chkPrntProp_->setChecked(c.chkPrntProp);
    chkProgressBar_->setChecked(c.chkProgressBar);
    chkAutoUpdate_->setChecked(c.chkAutoUpdate);
    chkBWThrottle_->setChecked(c.chkBWThrottle);
    chkProgressLog_->setChecked(c.chkProgressLog);
    chkDebugICA_VC_->setChecked(c.chkDebugICA_VC);
    chkDebugRDP_VC_->setChecked(c.chkDebugRDP_VC);
    fraAdvanced_->setEnabled(c.advancedPanelEnabled);
    for (QWidget* w : {static_cast<QWidget*>(chkEmailOpt_), static_cast<QWidget*>(chkAutoUpdate_),
                       static_cast<QWidget*>(chkProgressLog_), static_cast<QWidget*>(chkBWThrottle_)}) {
        w->setEnabled(c.advancedPanelEnabled);
    }
    txtSpoolPath_->setText(qs(c.txtSpoolPath));
    fraBandwidth_->setEnabled(c.bandwidthPanelEnabled);
    // Bounds are set before the texts, so the arrows are judged against the range that belongs to
    // the shown value.
    PVNumPacketFreq_->setBounds(c.latencyRange.lower, c.latencyRange.upper);
    PVNumPacketSize_->setBounds(c.packetSizeRange.lower, c.packetSizeRange.upper);
    PVNumPacketFreq_->setText(qs(c.latencyText));
    PVNumPacketSize_->setText(qs(c.packetSizeText));
    lblFreqDesc_->setText(qs(c.lblFreqDesc));
    lblSizeDesc_->setText(qs(c.lblSizeDesc));
    tabs_->setTabEnabled(kTabAdvanced, c.advancedTabAvailable);
    tabs_->setTabEnabled(kTabBandwidth, c.bandwidthTabAvailable);
    tabs_->setCurrentIndex(c.currentTab);
    cmdApply_->setEnabled(c.applyEnabled);
    cmdDfltSettings_->setEnabled(c.defaultSettingsEnabled);
    syncing_ = false;
}

// The logic decides the outcome. The view then resyncs and moves focus to the spinner the logic
// names, selecting its text so typing replaces it. It closes only when told to. closing_ is raised
// before accept or reject, so the reject override and closeEvent do not run the cancel action a
// second time.
void frmOptDlg::TakeAction(int action) {
    const OptDlgLogic::Outcome out = logic_.TakeAction(action);
    sync();
    if (out.focus != kNoSpinner) {
        DigitSpinBox* box = out.focus == kLatency ? PVNumPacketFreq_ : PVNumPacketSize_;
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
    }
    if (out.close) {
        closing_ = true;
        // Every closing action other than OK goes through the base class reject, bypassing the
        // override below.
        if (action == 5) {
            accept();
        } else {
            QDialog::reject();
        }
    }
}

// Lets the logic take in the imported defaults, then shows the result on the widgets.
void frmOptDlg::DefaultsImported() {
    logic_.DefaultsImported();
    sync();
}

// The cancel action closes the dialog only if the logic says so. After any closing action,
// closing_ makes this a no-op.
void frmOptDlg::reject() {
    // Escape and the window's close button cancel.
    if (!closing_) {
        TakeAction(3);
    }
}

// A close that did not come through TakeAction still runs the cancel action once, without a
// resync, and then closes whatever the outcome. Setting closing_ first turns the reject the base
// class may issue into a no-op.
void frmOptDlg::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        logic_.TakeAction(3);
        closing_ = true;
    }
    QDialog::closeEvent(event);
}

// The choice is passed on even when empty, as when the chooser is cancelled or unset; the logic
// decides what an empty choice does.
void frmOptDlg::browse() {
    const QString start = qs(logic_.BrowseStart());
    const QString chosen = chooseFolder_ ? chooseFolder_(start) : QString();
    logic_.cmdBrowse_Chosen(chosen.toStdString());
    sync();
}

// An empty address opens nothing. A failed open is only traced.
void frmOptDlg::feedback() {
    const std::string address = logic_.FeedbackToOpen();
    if (!address.empty() && openUrl_ && !openUrl_(qs(address))) {
        Trace("ERROR - frmOptDlg.cmdFeedback_Click(...) - 5 : Unable to open " + address);
    }
}

// The panel follows the visibility of the tip state after each tick.
void frmOptDlg::tipTick() {
    tip_.Tick();
    fraTip_->setVisible(tip_.PanelVisible());
    if (!tip_.TimerNeeded()) {
        tipTimer_.stop();
    }
}

bool frmOptDlg::eventFilter(QObject* watched, QEvent* event) {
    // Key presses reach the logic only while it reports loading. Pause is mapped to the logic's
    // own key code, and any Shift, Control or Alt is folded into one flag.
    if (event->type() == QEvent::KeyPress && logic_.loading()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool modifier =
            (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
        logic_.KeyDown(key->key() == Qt::Key_Pause ? kKeyPause : key->key(), modifier);
        sync();
    } else if (event->type() == QEvent::Enter) {
        auto it = tips_.find(watched);
        if (it != tips_.end()) {
            const auto [captionId, tipId] = it->second;
            std::string caption = captionId > 0 ? res::loadString(captionId, language_) : std::string();
            if (captionId < 0) {
                caption = "Auto Update Quorvex Client";
            }
            const std::string description = tipId > 0 ? res::loadString(tipId, language_) : std::string();
            if (tip_.Hover(caption, description)) {
                QString title = qs(caption);
                // Ampersands mark keyboard accelerators in button captions, so they are removed
                // from the title.
                title.remove(QLatin1Char('&'));
                lblTipTitle_->setText(title);
                lblTipDesc_->setText(qs(description));
                fraTip_->setVisible(false);
                tipTimer_.start();
            }
        }
    }
    // Nothing is consumed here, so the watched widgets still receive every key and enter event.
    return QDialog::eventFilter(watched, event);
}

}  // namespace qv::options
