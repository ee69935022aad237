/*
 * Helpers for the window tests: sample PDFs drawn with QPdfWriter, a pixel comparison of two
 * pictures, a scan for page edges, and PreviewEnv. PreviewEnv makes a temporary folder holding
 * registry hive files, Settings over them and a progress log on a test clock, installed as the
 * process log. load() hands the window services that point into the environment, so the
 * environment must outlive the window. The destructor unloads any loaded window, runs pending
 * events, detaches and closes the log, and only then deletes the folder.
 */
#include "PreviewFixture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/frmPreview.h"

namespace qv::preview::test {

bool writeSamplePdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // At 72 dots per inch one pixel is one point, so paintRectPixels(72) below gives the page in
    // points.
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Sample"));
    QPainter p;
    if (!p.begin(&writer)) {
        return false;
    }
    for (int n = 1; n <= pages; ++n) {
        // begin() already opened the first page, so a new page is started only between pages.
        if (n > 1) {
            writer.newPage();
        }
        const QRect page(QPoint(0, 0), writer.pageLayout().paintRectPixels(72).size());
        p.fillRect(page, kPageColour);
        // Insets a quarter of the width on each side and a third of the height top and bottom: a
        // 400 x 600 rect gives a 200 x 200 panel at (100, 200), and the rest of the page stays
        // kPageColour.
        const QRect panel =
            page.adjusted(page.width() / 4, page.height() / 3, -page.width() / 4, -page.height() / 3);
        p.fillRect(panel, Qt::white);
        QFont f = p.font();
        f.setPixelSize(28);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(panel, Qt::AlignCenter, QStringLiteral("Page %1").arg(n));
    }
    return p.end();
}

PictureDifference comparePictures(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    // A size mismatch or an empty picture gives the worst result, mean 255 and every pixel far, so
    // drawnAlike always fails on it.
    if (x.size() != y.size() || x.isNull()) {
        return {255.0, 1.0};
    }
    double sum = 0;
    long far = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int dr = std::abs(qRed(p[c]) - qRed(q[c]));
            const int dg = std::abs(qGreen(p[c]) - qGreen(q[c]));
            const int db = std::abs(qBlue(p[c]) - qBlue(q[c]));
            sum += dr + dg + db;
            // A pixel counts as far when its largest channel difference exceeds 64.
            far += std::max({dr, dg, db}) > 64 ? 1 : 0;
        }
    }
    // Example: in two 2 x 1 pictures where one pixel differs by (30, 0, 0), the sum is 30, the
    // mean is 30 / 6 = 5 and the far share is 0.
    const double n = static_cast<double>(x.width()) * x.height();
    return {sum / (3 * n), static_cast<double>(far) / n};
}

std::vector<int> pageEdges(const QImage& image) {
    // The result holds first and last across the middle row, then first and last down the middle
    // column; -1 means no change was found.
    std::vector<int> edges;
    if (image.isNull()) {
        return edges;
    }
    const QRgb background = image.pixel(0, 0);
    const auto scan = [&](int length, const std::function<QRgb(int)>& at) {
        int first = -1;
        int last = -1;
        // A change is recorded at the first pixel past a boundary: in the row bg, bg, page, page,
        // bg the changes are at 2 and 4.
        for (int i = 1; i < length; ++i) {
            if ((at(i) == background) != (at(i - 1) == background)) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        edges.push_back(first);
        edges.push_back(last);
    };
    scan(image.width(), [&](int x) { return image.pixel(x, image.height() / 2); });
    scan(image.height(), [&](int y) { return image.pixel(image.width() / 2, y); });
    return edges;
}

PreviewEnv::PreviewEnv() {
    char tmpl[] = "/tmp/qvpreviewXXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place, so tmpl must be a writable array.
    dir_ = ::mkdtemp(tmpl);
    reg::HiveLocations where{dir_ + "/user.reg", dir_ + "/machine.reg", dir_ + "/config.reg"};
    // Settings keeps the registry it is given, so the registry is made first.
    registry_ = std::make_unique<reg::HiveRegistry>(where);
    settings_ = std::make_unique<Settings>(*registry_);
    logFolder_ = std::make_unique<ScopedEnv>("LOGSCRIPT", dir_);
    ProgressLog::Dependencies deps;
    deps.clock = &clock_;
    deps.systemInformation = [](std::string& out) {
        out = "test";
        return true;
    };
    log_ = std::make_unique<ProgressLog>(deps);
    log_->OpenProgressLog("preview.log");
    setProcessLog(log_.get());
    gbDebug = true;
}

PreviewEnv::~PreviewEnv() {
    // The busy flag is cleared before Unload runs.
    if (frmPreview* w = frmPreview::Loaded()) {
        state_.previewerBusy = false;
        w->Unload(false);
    }
    // Deferred deletions run while the log is still installed, and the folder holding the log is
    // removed last.
    settle();
    gbDebug = false;
    setProcessLog(nullptr);
    log_->CloseProgressLog();
    std::filesystem::remove_all(dir_);
}

std::string PreviewEnv::pdf(const std::string& name, int pages) {
    const std::string p = path(name);
    // An existing file is kept even if a different page count is asked for, and a failed write is
    // ignored.
    if (!std::filesystem::exists(p)) {
        writeSamplePdf(QString::fromStdString(p), pages);
    }
    return p;
}

std::string PreviewEnv::viewer(const char* name) const {
    return settings_->GetSetting(kApp, kSectionViewer, name, "<none>");
}

void PreviewEnv::setViewer(const char* name, const std::string& value) {
    settings_->SaveSetting(kApp, kSectionViewer, name, value);
}

frmPreview* PreviewEnv::load(std::function<std::unique_ptr<DocumentDisplay>(QWidget*)> makeDisplay) {
    PreviewerServices services;
    services.makeDisplay = std::move(makeDisplay);
    services.settings = settings_.get();
    services.state = &state_;
    services.setSettingsMenuEnabled = [this](bool on) { settingsMenu.push_back(on); };
    services.messages = &messages;
    services.saveDialog = saveDialog;
    services.mail = mail;
    services.showHelp = showHelp;
    services.showAbout = showAbout;
    services.viewerKnown = viewerKnown;
    return frmPreview::Load(services);
}

void PreviewEnv::settle() {
    // Deferred deletions are sent both before and after processEvents, because handling events can
    // post more of them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string PreviewEnv::log() const {
    std::ifstream in(log_->path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int PreviewEnv::countInLog(const std::string& text) const {
    const std::string all = log();
    int n = 0;
    // The search resumes one character past each match, so overlaps count: "aa" is found twice in
    // "aaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace qv::preview::test
