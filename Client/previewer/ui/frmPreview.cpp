/*
 * Builds and runs the previewer's single main window. Load creates it once and keeps it in a
 * guarded pointer; FormLoad then builds the canvas, document list, splitter, view pane and status
 * bar, and reads icons, labels, command states, zoom, display engine, placement and splitter
 * position from the settings. The document list (list_) drives the window back through the
 * DocumentListView overrides setRows, highlightRow and showDocument, and LoadPDF hands the chosen
 * path to the display engine. Splitter and placement values are kept in twips and converted
 * through twipsPerPixel wherever they meet widget geometry, so PositionControls is only meaningful
 * once the window has its size.
 */
#include "Client/previewer/ui/frmPreview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/previewer/core/Layout.h"
#include "Client/previewer/core/Numbers.h"
#include "Client/previewer/core/PreviewLog.h"
#include "Client/previewer/core/Zoom.h"
#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/PopplerDisplay.h"
#include "Client/previewer/ui/QtPdfDisplay.h"
#include "Client/previewer/ui/SplitBar.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/resources/Icons.h"
#include "Client/resources/StringTable.h"

namespace qv::preview {

namespace {

// The one window of the process. QPointer becomes null by itself once the window is deleted
// (FormUnload ends with deleteLater), and unloaded_ covers the time between FormUnload and that
// deletion.
QPointer<frmPreview> gLoaded;

// The window's client area: draws the thin frames around both panes and the line
// above the status bar.
class Canvas final : public QWidget {
  public:
    explicit Canvas(QWidget* parent) : QWidget(parent) {}
    // The two panes the frames are drawn around, set by buildWindow to the document list and the
    // view pane; a null pane gets no frame.
    QWidget* pic1 = nullptr;
    QWidget* pic2 = nullptr;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        for (QWidget* w : {pic1, pic2}) {
            if (w != nullptr) {
                // With a one-pixel pen, drawRect covers width+1 pixels, so the widened rectangle
                // lands just outside the child: a pane at (10,10) sized 100x50 becomes
                // (9,9,101,51), drawn from x 9 to 110 around the pane's pixels 10 to 109.
                p.drawRect(w->geometry().adjusted(-1, -1, 0, 0));
            }
        }
        // The last pixel row of the canvas, which separates the client area from the status bar.
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Reads a value of the viewer section of the application's settings, with def passed as the
// default.
std::string viewer(const Settings& s, const char* name, const char* def) {
    return s.GetSetting(kApp, kSectionViewer, name, def);
}

}  // namespace

// A window that is still loaded is returned as it is; one that is unloaded but not yet deleted is
// replaced by a new window.
frmPreview* frmPreview::Load(const PreviewerServices& services) {
    if (gLoaded && !gLoaded->unloaded_) {
        return gLoaded;
    }
    // The constructor dereferences services.settings, so without a store nothing is built and null
    // is returned.
    if (services.settings == nullptr) {
        LogError("Form_Load", 91, "no settings store given");
        return nullptr;
    }
    auto* w = new frmPreview(services);
    // The pointer is set before FormLoad runs, so code reached from FormLoad already finds the
    // window through Loaded().
    gLoaded = w;
    w->FormLoad();
    return w;
}

frmPreview* frmPreview::Loaded() {
    return gLoaded && !gLoaded->unloaded_ ? gLoaded.data() : nullptr;
}

// state_ falls back to the process-wide appState() when no state is given, and list_ receives the
// window itself as its view.
frmPreview::frmPreview(const PreviewerServices& services)
    : services_(services),
      settings_(*services.settings),
      state_(services.state != nullptr ? *services.state : appState()),
      list_(*this) {
    setObjectName(QStringLiteral("frmPreview"));
    // Closing only hides the window; deletion is left to FormUnload's deleteLater, so closeEvent
    // can still save the placement or refuse while busy.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window looks at key presses before its controls do (to discard F8).
    QCoreApplication::instance()->installEventFilter(this);
}

frmPreview::~frmPreview() {
    QCoreApplication::instance()->removeEventFilter(this);
    if (!unloaded_) {
        // Destroyed without closing (the program ends): the flags follow.
        state_.previewerShown = false;
        state_.previewerVisible = false;
    }
    // The display is released here, while the view pane that holds its widget still exists.
    display_.reset();
}

void frmPreview::buildWindow() {
    toolBars_ = new ToolBars(this);
    // Every tool, button or menu entry, reaches the window through this one slot.
    connect(toolBars_, &ToolBars::toolClicked, this, &frmPreview::SSToolBars_ToolClick);

    auto* canvas = new Canvas(this);
    canvas->setObjectName(QStringLiteral("canvas"));
    setCentralWidget(canvas);
    docList_ = new DocListWidget(canvas);
    connect(docList_, &DocListWidget::rowActivated, this, [this](int row) {
        // Activations that arrive while the list is rebuilding its rows, and activations of the
        // row already current, are ignored, so the focus moves only on a real change.
        if (!list_.building() && row != list_.currentRow()) {
            SetFileFocus(row);
        }
    });
    connect(docList_, &DocListWidget::tickChanged, this,
            [this](int row, bool on) { list_.TickChanged(row, on); });
    imgSplit_ = new SplitBar(canvas);
    picSplit_ = new QWidget(canvas);
    picSplit_->setObjectName(QStringLiteral("picSplit"));
    picSplit_->setAutoFillBackground(true);
    picSplit_->setBackgroundRole(QPalette::Dark);
    // The drag ghost: 4 pixels wide and hidden until a drag begins. It is created before pic2_ and
    // therefore lies below it, which is why dragMoved raises it.
    picSplit_->resize(4, 10);
    picSplit_->hide();
    pic2_ = new QWidget(canvas);
    pic2_->setObjectName(QStringLiteral("Pic2"));
    canvas->pic1 = docList_;
    canvas->pic2 = pic2_;

    connect(imgSplit_, &SplitBar::dragMoved, this, [this](int x) {
        // The splitter's pixel x goes to twips for GetTargetX, which answers in pixels. At 96 dpi,
        // x=200 becomes 3000 twips; if the target stays 200, the ghost spans pixels 198 to 201,
        // centred on it.
        const float t = GetTargetX(static_cast<float>(x * twipsPerPixel()));
        picSplit_->setGeometry(static_cast<int>(t) - 2, 0, picSplit_->width(), centralWidget()->height());
        picSplit_->show();
        picSplit_->raise();
    });
    connect(imgSplit_, &SplitBar::dragEnded, this, [this](int x) {
        picSplit_->hide();
        const double tpp = twipsPerPixel();
        // On release the pixel target is turned back into twips, for example 200 px × 15 = 3000;
        // setXSplit then lays out the panes and saves the value.
        setXSplit(static_cast<float>(GetTargetX(static_cast<float>(x * tpp)) * tpp));
    });

    statusLbl_ = new QLabel(this);
    statusLbl_->setObjectName(QStringLiteral("StatusBarLbl"));
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(statusLbl_, 1);
}

void frmPreview::FormLoad() {
    LogBegin("Form_Load", "...");
    try {
        buildWindow();
        setWindowIcon(qv::res::programIcon());
        // 1. Toolbar icons (every Linux screen has at least 8 bits per pixel).
        if (QScreen* s = QGuiApplication::primaryScreen(); s == nullptr || s->depth() >= 8) {
            // LoadIcons also runs when no primary screen is reported.
            toolBars_->LoadIcons();
        }
        // 2. The settings entry of the tray menu is off while the previewer exists.
        if (services_.setSettingsMenuEnabled) {
            services_.setSettingsMenuEnabled(false);
        }
        statusLbl_->clear();
        LoadLabel();
        state_.previewerShown = true;
        // 3. Commands: email follows the email option (switched off by a failed
        // send), help and about their hooks; print follows the printing hook; zoom is on.
        updateCommandTools();
        updatePrintTools();
        // The zoom is stored as text, with "100" as the default; FormUnload writes it back.
        zoom_ = ZoomFromSetting(viewer(settings_, "Zoom", "100"));
        display_ = MakeDisplay();
        // The display widget is put into the view pane whichever factory built it, including an
        // injected one.
        display_->widget()->setParent(pic2_);
        display_->setZoom(zoom_);
        for (const char* id : {"ID_ZoomIn", "ID_ZoomOut", "ID_BtnZoomIn", "ID_BtnZoomOut"}) {
            toolBars_->setToolEnabled(QString::fromLatin1(id), true);
        }
        // 4. Placement and splitter (twips). The window takes its size first, so the
        // panes are laid out in it and not in a window that has no size yet.
        const Placement p = ReadPlacement(settings_);
        const double tpp = twipsPerPixel();
        // Placement is stored in twips: at 15 twips per pixel, a left of 1500 twips puts the
        // window at x=100.
        move(static_cast<int>(p.left / tpp), static_cast<int>(p.top / tpp));
        resize(static_cast<int>(p.width / tpp), static_cast<int>(p.height / tpp));
        layout()->activate();
        // The splitter setting is read only after layout()->activate(), so PositionControls
        // computes the panes against the real canvas size.
        setXSplit(SplitFromSetting(viewer(settings_, "SSPnASize", "0")));
        // 5. Always on top.
        state_.gbAlwaysOnTop = settings_.GetFlag(kSectionViewer, "AlwaysOnTop", true);
        toolBars_->tool(QStringLiteral("ID_AlwaysOnTop"))
            ->setChecked(state_.gbAlwaysOnTop && viewer(settings_, "Action", "0") != "0");
    } catch (const std::exception& e) {
        // A failing step skips the steps after it. The window is still returned, and display_ may
        // stay null; LoadPDF checks for that.
        LogError("Form_Load", e);
    }
    LogEnd("Form_Load");
}

// The display engine, chosen once per window: with "AcPDF" on and an external viewer
// known, the pages are drawn by Poppler; otherwise, or when no viewer is known (the
// pane would stay empty), by the built-in Qt PDF engine.
std::unique_ptr<DocumentDisplay> frmPreview::MakeDisplay() {
    mbUseAcPDf_ = settings_.GetFlag(kSectionViewer, "AcPDF", false);
    LogRaw(std::string("frmPreview.Form_Load mbUseAcPDf : ") + BoolText(mbUseAcPDf_));
    // An injected factory wins over the AcPDF choice. The flag is still read and logged first, so
    // UseAcPDf reports it either way.
    if (services_.makeDisplay) {
        return services_.makeDisplay(pic2_);
    }
    if (mbUseAcPDf_) {
        // An empty viewerKnown hook counts as no known viewer.
        const bool known = services_.viewerKnown && services_.viewerKnown();
        LogRaw(std::string("frmPreview.Form_Load ") +
               (known ? "The Acrobat Adobe Control was loaded" : "Unable to load Acrobat Adobe Control"));
        if (known) {
            return std::make_unique<PopplerDisplay>(pic2_);
        }
    }
    return std::make_unique<QtPdfDisplay>(pic2_);
}

void frmPreview::LoadLabel() {
    LogBegin("LoadLabel");
    try {
        setWindowTitle(QString::fromStdString(qv::res::loadString(kCaptionStringId)));
        // The tool bars pull each caption by its string id through this loader.
        toolBars_->LoadLabel([](int id) { return qv::res::loadString(id); });
    } catch (const std::exception& e) {
        LogError("LoadLabel", e);
    }
    LogEnd("LoadLabel");
}

void frmPreview::setPrinting(PreviewPrinting* printing) {
    // A null printing object disables both print tools, and the print commands then do nothing.
    printing_ = printing;
    updatePrintTools();
}

void frmPreview::updateCommandTools() {
    for (const char* id : {"ID_BtnSendEmail", "ID_SendMail"}) {
        toolBars_->setToolEnabled(QString::fromLatin1(id), state_.gbEmailOpt);
    }
    for (const char* id : {"ID_BtnHelp", "ID_QuorvexClientHelp"}) {
        // The help tools are usable only when a showHelp hook was supplied, and About only when
        // showAbout was.
        toolBars_->setToolEnabled(QString::fromLatin1(id), static_cast<bool>(services_.showHelp));
    }
    toolBars_->setToolEnabled(QStringLiteral("ID_AboutQuorvex"), static_cast<bool>(services_.showAbout));
}

void frmPreview::updatePrintTools() {
    toolBars_->setToolEnabled(QStringLiteral("ID_BtnPrint"), printing_ != nullptr);
    toolBars_->setToolEnabled(QStringLiteral("ID_Print"), printing_ != nullptr);
}

double frmPreview::twipsPerPixel() const {
    const int dpi = logicalDpiX();
    // A twip is 1/1440 inch, so 96 dpi gives 15 twips per pixel; a non-positive dpi falls back to
    // that same 15.
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

// ---- Splitter and layout ----

float frmPreview::XSplit() const {
    // Stored twips to pixels: the initial 3750 twips is 250 px at 96 dpi.
    return static_cast<float>(splitTwips_ / twipsPerPixel());
}

void frmPreview::setXSplit(float twips) {
    splitTwips_ = twips;
    PositionControls();
    // Every call saves the split under SSPnASize, whether the value comes from a drag or from the
    // startup setting.
    settings_.SaveSetting(kApp, kSectionViewer, "SSPnASize", SingleText(twips));
}

float frmPreview::GetTargetX(float xTwips) const {
    // The target depends on where the splitter bar sits now and on the canvas width.
    return TargetX(xTwips, static_cast<float>(twipsPerPixel()), imgSplit_->x(), centralWidget()->width());
}

void frmPreview::PositionControls() {
    QWidget* canvas = centralWidget();
    // Resize events can arrive before buildWindow sets the canvas; those are ignored.
    if (canvas == nullptr) {
        return;
    }
    const PaneLayout l = ComputePaneLayout(canvas->width(), canvas->height(), 0, XSplit());
    if (l.splitReset) {
        // When the layout resets the split, the stored twips take its newX, e.g. 180 px → 2700
        // twips at 15 per pixel. The reset is not saved here.
        splitTwips_ = static_cast<float>(l.newX * twipsPerPixel());
    }
    const auto apply = [](QWidget* w, const Rect& r) {
        // A window smaller than the panes' minimum can give negative sizes; they are clamped to
        // zero.
        w->setGeometry(r.left, r.top, std::max(0, r.width), std::max(0, r.height));
    };
    apply(docList_, l.pic1);
    apply(imgSplit_, l.imgSplit);
    apply(pic2_, l.pic2);
    if (display_) {
        // The display widget always fills the view pane from its origin.
        display_->widget()->setGeometry(0, 0, pic2_->width(), pic2_->height());
    }
    // Repaints the canvas so the frames follow the panes' new geometry.
    canvas->update();
}

void frmPreview::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PositionControls();
}

// ---- Documents ----

void frmPreview::AddDoc(const std::string& path, const std::string& displayName) {
    LogBegin("AddDoc", path);
    try {
        // Errors from the document list are logged rather than passed on to the caller.
        list_.AddDoc(path, displayName);
    } catch (const std::exception& e) {
        LogError("AddDoc", e);
    }
    LogEnd("AddDoc");
}

void frmPreview::ShowPDF(const std::string& path, const std::string& displayName) {
    AddDoc(path, displayName);
}

void frmPreview::ChangeView() {
    LogBegin("ChangeView", "...");
    try {
        // Only the MultiPrint flag (default on) is re-read; the layout is left as it is.
        state_.gbMultiPrint = settings_.GetFlag(kSectionViewer, "MultiPrint", true);
    } catch (const std::exception& e) {
        LogError("ChangeView", e);
    }
    LogEnd("ChangeView");
}

void frmPreview::BuildDocList(int lastRow) {
    list_.BuildDocList(lastRow);
}

void frmPreview::SetFileFocus(int row) {
    try {
        list_.SetFileFocus(row);
    } catch (...) {
        // A row without a job changes nothing.
    }
}

void frmPreview::RemovePrintedJob(int position) {
    list_.RemovePrintedJob(position);
}

void frmPreview::DeleteCurrentDocument() {
    try {
        // When the list's DeleteCurrentDocument returns true, the Exit command runs, which closes
        // the window unless it is busy.
        if (list_.DeleteCurrentDocument()) {
            TakeAction("ID_BtnExit");
        }
    } catch (...) {
        // Nothing to delete: the command is abandoned.
    }
}

void frmPreview::setRows(const std::vector<RowData>& rows) {
    docList_->setRows(rows);
}

void frmPreview::highlightRow(int row) {
    docList_->highlightRow(row);
    // The current row's tick box takes the focus, unless a row's box already has it.
    if (row >= 0 && !docList_->ownsCheckBox(focusWidget())) {
        docList_->checkBox(row)->setFocus(Qt::OtherFocusReason);
    }
    // The toolbar is repainted after the highlight changes.
    toolBars_->toolBar()->update();
}

void frmPreview::showDocument(const std::string& path) {
    // The document list's request to show a path goes through LoadPDF, with its repeat check.
    LoadPDF(path);
}

void frmPreview::LoadPDF(const std::string& path) {
    // The repeat check applies only to a non-empty path: an empty path clears the display every
    // time it is given.
    if ((!path.empty() && lastPathSet_ && path == lastPath_) || !display_) {
        return;  // already shown (or no display: the window failed to load)
    }
    // The toolbar stays disabled while the engine opens the file, so no command runs against a
    // half-loaded document.
    toolBars_->setEnabled(false);
    lastPath_ = path;
    lastPathSet_ = true;
    LogBegin("LoadPDF", path);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (path.empty()) {
            display_->clear();
        } else {
            QString error;
            if (!display_->open(QString::fromStdString(path), zoom_, error)) {
                // The error code logged depends on whether the file is missing or failed to open.
                const bool missing = !QFileInfo::exists(QString::fromStdString(path));
                LogError("LoadPDF", missing ? 53 : 321, error.toStdString());
            }
        }
    } catch (const std::exception& e) {
        LogError("LoadPDF", e);
    }
    // The toolbar comes back and the pointer is restored on every path.
    toolBars_->setEnabled(true);
    QGuiApplication::restoreOverrideCursor();
    LogEnd("LoadPDF");
}

void frmPreview::Zoom(bool zoomIn) {
    LogBegin("Zoom", BoolText(zoomIn));
    try {
        // NextZoom steps from the current zoom; the new value is kept even without a display and
        // is saved when the window unloads.
        zoom_ = NextZoom(zoom_, zoomIn);
        if (display_) {
            display_->setZoom(zoom_);
        }
    } catch (const std::exception& e) {
        LogError("Zoom", e);
    }
    LogEnd("Zoom");
}

}  // namespace qv::preview
