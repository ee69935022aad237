// The two display engines: which one the window takes, the same message for a document
// neither can show, the same pages drawn at every zoom step, and the second engine's
// renderer (tiles in view only, nothing left running when the window goes).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/PopplerDisplay.h"
#include "Client/previewer/ui/PopplerView.h"
#include "Client/previewer/ui/QtPdfDisplay.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "PreviewFixture.h"

namespace qv::preview {
namespace {

using test::PreviewEnv;
namespace fs = std::filesystem;

// A PDF that Debian ships (cups-filters' test page): text, lines and colour.
constexpr const char* kDebianPdf = "/usr/share/cups/data/default-testpage.pdf";

enum class Engine { QtPdf, Poppler };

const char* name(Engine e) {
    return e == Engine::QtPdf ? "Qt PDF" : "Poppler";
}

// Loads the window the way the program does: "AcPDF" on and a viewer known choose the
// second engine.
frmPreview* loadWith(PreviewEnv& env, Engine engine) {
    env.setViewer("AcPDF", engine == Engine::Poppler ? "1" : "0");
    env.viewerKnown = [] { return true; };
    return env.load();
}

// What the pane shows once the pages in view are drawn. Each call follows a change
// that needs new pages (a document, a zoom step, a scroll), so at least one page or
// tile comes back from the engine's renderer; then the picture must stay the same for
// a while and the second engine must have no tile outstanding.
QImage settledPicture(DocumentDisplay* display, QWidget* pane) {
    int rendered = 0;
    QMetaObject::Connection counting;
    auto* poppler = dynamic_cast<PopplerDisplay*>(display);
    if (poppler != nullptr) {
        counting = QObject::connect(poppler->view(), &PopplerView::tileArrived, [&rendered] { ++rendered; });
    } else if (auto* qt = dynamic_cast<QtPdfDisplay*>(display)) {
        auto* renderer = qt->view()->findChild<QPdfPageRenderer*>();
        if (renderer != nullptr) {
            counting =
                QObject::connect(renderer, &QPdfPageRenderer::pageRendered, [&rendered] { ++rendered; });
        } else {
            rendered = 1;  // no renderer to watch: the picture's rest decides
        }
    }
    QImage last;
    int same = 0;
    for (int i = 0; i < 400 && (same < 8 || rendered == 0); ++i) {
        QTest::qWait(25);
        const QImage now = pane->grab().toImage();
        same = (now == last && (poppler == nullptr || !poppler->view()->rendering())) ? same + 1 : 0;
        last = now;
    }
    QObject::disconnect(counting);
    return last;
}

QImage settledPicture(frmPreview* w) {
    return settledPicture(w->display(), w->viewPane());
}

TEST(DisplayEngines, TheWindowTakesTheSecondEngineOnlyWithAcPdfAndAKnownViewer) {
    struct Case {
        const char* acPdf;  // nullptr: not set
        int viewer;         // -1: no lookup given, 0: none known, 1: one known
        const char* engine;
        const char* logged;  // "" : no line about the control
    };
    const Case cases[] = {
        {nullptr, 1, "ctrlPDF", ""},
        {"0", 1, "ctrlPDF", ""},
        {"1", 1, "pdfctrl", "frmPreview.Form_Load The Acrobat Adobe Control was loaded"},
        {"1", 0, "ctrlPDF", "frmPreview.Form_Load Unable to load Acrobat Adobe Control"},
        {"1", -1, "ctrlPDF", "frmPreview.Form_Load Unable to load Acrobat Adobe Control"},
    };
    for (const Case& c : cases) {
        PreviewEnv env;
        if (c.acPdf != nullptr) {
            env.setViewer("AcPDF", c.acPdf);
        }
        if (c.viewer >= 0) {
            env.viewerKnown = [known = c.viewer == 1] { return known; };
        }
        frmPreview* w = env.load();
        ASSERT_NE(w, nullptr);
        const std::string what = std::string(c.acPdf ? c.acPdf : "unset") + "/" + std::to_string(c.viewer);
        EXPECT_EQ(w->display()->widget()->objectName().toStdString(), c.engine) << what;
        EXPECT_EQ(w->UseAcPDf(), c.acPdf != nullptr && std::string(c.acPdf) == "1") << what;
        const bool on = c.acPdf != nullptr && std::string(c.acPdf) == "1";
        EXPECT_EQ(env.countInLog(std::string("frmPreview.Form_Load mbUseAcPDf : ") + (on ? "True" : "False")),
                  1)
            << what;
        if (*c.logged != 0) {
            EXPECT_EQ(env.countInLog(c.logged), 1) << what;
        } else {
            EXPECT_EQ(env.countInLog("Acrobat Adobe Control"), 0) << what;
        }
        // Either engine shows a document.
        w->AddDoc(env.pdf("a.pdf", 2), "a");
        EXPECT_EQ(w->display()->pageCount(), 2) << what;
        EXPECT_EQ(w->display()->message(), "") << what;
    }
}

TEST(DisplayEngines, ADocumentNeitherCanShowGivesTheSameMessageInBoth) {
    PreviewEnv env;
    std::ofstream(env.path("broken.pdf")) << "%PDF-1.4\nthis is not really a document\n";
    std::ofstream(env.path("letter.txt")) << "Dear customer,\n";
    // Cut off half way: the start of a real document.
    {
        QFile whole(QString::fromStdString(env.pdf("whole.pdf", 3)));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        std::ofstream(env.path("cut.pdf"), std::ios::binary) << whole.read(whole.size() / 2).toStdString();
    }
    const std::string protectedPdf = QV_PREVIEW_FIXTURES "/protected.pdf";
    struct Case {
        std::string path;
        std::string reason;  // the end of the message
    };
    const Case cases[] = {
        {env.path("broken.pdf"), "The file is damaged or is not a PDF document."},
        {env.path("letter.txt"), "The file is damaged or is not a PDF document."},
        {env.path("cut.pdf"), "The file is damaged or is not a PDF document."},
        {protectedPdf, "The document is protected."},
        {env.path(""), "The file is damaged or is not a PDF document."},  // a folder
        {env.path("gone.pdf"), "Unable to find the " + env.path("gone.pdf") + " file"},
    };
    std::map<std::string, std::string> seen;  // path -> the built-in engine's message
    for (const Engine engine : {Engine::QtPdf, Engine::Poppler}) {
        frmPreview* w = loadWith(env, engine);
        ASSERT_NE(w, nullptr);
        w->show();
        for (const Case& c : cases) {
            w->AddDoc(c.path, "doc");
            const std::string message = w->display()->message().toStdString();
            EXPECT_TRUE(QString::fromStdString(message).endsWith(QString::fromStdString(c.reason)))
                << name(engine) << " " << c.path << ": " << message;
            EXPECT_EQ(w->display()->pageCount(), 0) << name(engine) << " " << c.path;
            EXPECT_TRUE(w->toolBars()->isEnabled()) << name(engine) << " " << c.path;
            if (engine == Engine::QtPdf) {
                seen[c.path] = message;
            } else {
                EXPECT_EQ(message, seen[c.path]) << c.path;
            }
        }
        // A good document after them shows, and the bad ones stay in the list.
        w->AddDoc(env.pdf("good.pdf", 2), "good");
        EXPECT_EQ(w->display()->message(), "") << name(engine);
        EXPECT_EQ(w->display()->pageCount(), 2) << name(engine);
        EXPECT_EQ(w->Jobs()->Count(), static_cast<int>(std::size(cases)) + 1) << name(engine);
        ASSERT_TRUE(w->Unload(true));
        PreviewEnv::settle();
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(protectedPdf)));
}

// The share of the middle of a pane's picture (where the page is, away from frames,
// margins and scroll bars) that is drawn on, not white paper.
double ink(const QImage& picture) {
    const QImage image = picture
                             .copy(picture.width() / 5, picture.height() / 5, picture.width() * 3 / 5,
                                   picture.height() * 3 / 5)
                             .convertToFormat(QImage::Format_RGB32);
    long drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            drawn += std::min({qRed(line[x]), qGreen(line[x]), qBlue(line[x])}) < 215 ? 1 : 0;
        }
    }
    return static_cast<double>(drawn) / (static_cast<double>(image.width()) * image.height());
}

// Two panes of one size, one per engine, shown side by side.
struct TwoEngines {
    QWidget panes[2];
    QtPdfDisplay builtIn{&panes[0]};
    PopplerDisplay second{&panes[1]};
    DocumentDisplay* engines[2] = {&builtIn, &second};
    TwoEngines() {
        for (int i = 0; i < 2; ++i) {
            panes[i].resize(420, 560);
            engines[i]->widget()->setGeometry(0, 0, 420, 560);
            panes[i].show();
        }
    }
};

// The PDFs Debian ships on this machine (cups-filters' pages, documentation): each one
// opens in both engines with the same number of pages, and its first page is drawn in
// the same place and size with about as much on it.
TEST(DisplayEngines, DebianShippedDocumentsOpenAlikeInBothEngines) {
    std::vector<QString> found;
    for (const char* root : {"/usr/share/cups/data", "/usr/share/doc"}) {
        if (!QFileInfo::exists(QString::fromUtf8(root))) {
            continue;
        }
        for (const auto& entry :
             fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
            // At most 24 of them, so a machine with many documentation packages stays quick.
            if (entry.is_regular_file() && entry.path().extension() == ".pdf" &&
                entry.file_size() < 8 * 1024 * 1024 && found.size() < 24) {
                found.push_back(QString::fromStdString(entry.path().string()));
            }
        }
    }
    ASSERT_FALSE(found.empty()) << "cups-filters is not installed";
    // The test page turned a quarter (the page's /Rotate), as qpdf writes it.
    PreviewEnv env;
    const std::string rotated = env.path("rotated.pdf");
    const std::string command =
        std::string("qpdf --rotate=+90:1 ") + kDebianPdf + " '" + rotated + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "qpdf is not installed";
    found.push_back(QString::fromStdString(rotated));
    // Two panes of one size, one per engine, showing the first page.
    TwoEngines two;
    QWidget(&panes)[2] = two.panes;
    QtPdfDisplay& builtIn = two.builtIn;
    PopplerDisplay& second = two.second;
    DocumentDisplay* const(&engines)[2] = two.engines;
    for (const QString& path : found) {
        QImage pictures[2];
        for (int i = 0; i < 2; ++i) {
            QString error;
            EXPECT_TRUE(engines[i]->open(path, 67, error))
                << path.toStdString() << ": " << error.toStdString();
            pictures[i] = settledPicture(engines[i], &panes[i]);
        }
        EXPECT_EQ(builtIn.pageCount(), second.pageCount()) << path.toStdString();
        // Text and hairlines differ a little between the two renderers, so what is compared
        // here is where the page is and how much of it is drawn: a page left blank or drawn
        // at another size or place fails.
        const double inkA = ink(pictures[0]);
        const double inkB = ink(pictures[1]);
        EXPECT_GE(inkB, inkA * 2 / 3) << path.toStdString();
        EXPECT_LE(inkB, inkA * 3 / 2 + 0.001) << path.toStdString();
        EXPECT_EQ(test::pageEdges(pictures[0]), test::pageEdges(pictures[1])) << path.toStdString();
    }
}

// Both engines draw the same document the same way: the same page places, the same
// colours, at each step of the zoom ladder and scrolled down.
TEST(DisplayEngines, BothEnginesDrawTheSamePagesAtEveryZoomStep) {
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(kDebianPdf))) << "cups-filters is not installed";
    PreviewEnv env;
    env.setViewer("Width", "9000");
    env.setViewer("Height", "7500");
    env.setViewer("Zoom", "33");
    const std::string documents[] = {env.pdf("sample.pdf", 3), kDebianPdf};
    std::map<std::string, std::vector<QImage>> pictures[2];
    for (const Engine engine : {Engine::QtPdf, Engine::Poppler}) {
        auto& mine = pictures[engine == Engine::QtPdf ? 0 : 1];
        frmPreview* w = loadWith(env, engine);
        ASSERT_NE(w, nullptr);
        w->show();
        for (const std::string& doc : documents) {
            w->AddDoc(doc, "doc");
            ASSERT_EQ(w->display()->message(), "") << name(engine) << " " << doc;
            // 33 -> 50 -> 67 -> 100 -> 200, then down again to 33.
            for (int step = 0; step < 5; ++step) {
                mine[doc].push_back(settledPicture(w));
                w->SSToolBars_ToolClick("ID_BtnZoomIn");
            }
            // Scrolled half way down at 300 %.
            auto* scroller =
                w->display()->widget()->findChild<QAbstractScrollArea*>(QStringLiteral("pdfView"));
            ASSERT_NE(scroller, nullptr);
            scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum() / 2);
            scroller->horizontalScrollBar()->setValue(scroller->horizontalScrollBar()->maximum() / 3);
            mine[doc].push_back(settledPicture(w));
            for (int step = 0; step < 5; ++step) {
                w->SSToolBars_ToolClick("ID_BtnZoomOut");
            }
            EXPECT_EQ(w->zoom(), 33);
            // A different document is shown next: the one before goes out of the pane.
            w->AddDoc(env.pdf("between.pdf", 1), "between");
        }
        ASSERT_TRUE(w->Unload(true));
        PreviewEnv::settle();
    }
    const QString artifacts = QStringLiteral(QV_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    for (const std::string& doc : documents) {
        ASSERT_EQ(pictures[0][doc].size(), pictures[1][doc].size());
        for (size_t i = 0; i < pictures[0][doc].size(); ++i) {
            const QImage& a = pictures[0][doc][i];
            const QImage& b = pictures[1][doc][i];
            ASSERT_EQ(a.size(), b.size()) << doc << " step " << i;
            const test::PictureDifference d = test::comparePictures(a, b);
            const QString base = artifacts + QStringLiteral("/engines-%1-%2")
                                                 .arg(QFileInfo(QString::fromStdString(doc)).baseName())
                                                 .arg(i);
            const bool same = test::drawnAlike(d) && test::pageEdges(a) == test::pageEdges(b);
            if (!same || i == 1) {
                a.save(base + QStringLiteral("-qtpdf.png"));
                b.save(base + QStringLiteral("-poppler.png"));
            }
            EXPECT_EQ(test::pageEdges(a), test::pageEdges(b)) << doc << " step " << i;
            EXPECT_TRUE(same) << doc << " step " << i << ": mean " << d.meanLevel << ", far " << d.farPixels
                              << " (pictures in " << artifacts.toStdString() << ")";
        }
    }
}

// A one-page PDF of the given MediaBox, the page filled with kPageColour: a poster or
// banner far larger than paper, as drawing programs write them.
void writeFilledPage(const std::string& path, double width, double height) {
    const std::string content = "0.0784 0.2353 0.7843 rg 0 0 " + std::to_string(width) + " " +
                                std::to_string(height) + " re f";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
            "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t o : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

// The built-in engine draws each page as one image of its size on the screen: a
// 200-inch page at the largest zoom step would be an image of about 23 GB. The page is
// drawn smaller instead, within the bound, and still fills the pane with its colour; an
// ordinary page keeps the zoom asked for.
TEST(DisplayEngines, TheBuiltInEngineDrawsAHugePageWithinTheBound) {
    PreviewEnv env;
    writeFilledPage(env.path("poster.pdf"), 14400, 14400);
    writeFilledPage(env.path("banner.pdf"), 14400, 200);
    writeFilledPage(env.path("letter.pdf"), 612, 792);
    const std::string command =
        "qpdf --rotate=+90 '" + env.path("poster.pdf") + "' '" + env.path("poster90.pdf") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "qpdf is not installed";
    struct Case {
        const char* file;
        int zoom;
        bool bounded;  // drawn below the zoom asked for
    };
    // The smaller zoom first: without the bound it already shows as a 1.5 GB image.
    const Case cases[] = {
        {"poster.pdf", 100, true},  {"poster.pdf", 400, true}, {"poster90.pdf", 400, true},
        {"banner.pdf", 400, true},  {"banner.pdf", 25, false}, {"letter.pdf", 400, false},
    };
    QWidget pane;
    pane.resize(420, 560);
    QtPdfDisplay display(&pane);
    display.widget()->setGeometry(0, 0, 420, 560);
    pane.show();
    auto* renderer = display.view()->findChild<QPdfPageRenderer*>();
    ASSERT_NE(renderer, nullptr);
    qint64 largest = 0;
    int images = 0;
    QObject::connect(renderer, &QPdfPageRenderer::pageRendered,
                     [&](int, QSize size, const QImage& image, QPdfDocumentRenderOptions, quint64) {
                         largest = std::max(largest, qint64(size.width()) * size.height());
                         images += image.isNull() ? 0 : 1;
                     });
    for (const Case& c : cases) {
        const std::string what = std::string(c.file) + " at " + std::to_string(c.zoom) + " %";
        largest = 0;
        images = 0;
        QString error;
        ASSERT_TRUE(display.open(QString::fromStdString(env.path(c.file)), c.zoom, error)) << what;
        const QImage picture = settledPicture(&display, &pane);
        ASSERT_GT(images, 0) << what;
        ASSERT_LE(largest, static_cast<qint64>(kWholePageMaxPixels * 1.01)) << what;
        if (c.bounded) {
            EXPECT_LT(display.drawnZoom(), c.zoom) << what;
        } else {
            EXPECT_DOUBLE_EQ(display.drawnZoom(), c.zoom) << what;
        }
        // The page is drawn, not left blank: its colour is in the pane.
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        long coloured = 0;
        for (int y = 0; y < rgb.height(); ++y) {
            for (int x = 0; x < rgb.width(); ++x) {
                coloured += rgb.pixelColor(x, y) == test::kPageColour ? 1 : 0;
            }
        }
        EXPECT_GT(coloured, 5000) << what;
    }
}

// Forms other programs give a document, made by qpdf from the test page Debian ships:
// both engines show the ones a reader can take with the same pages, and give the same
// message for the ones it cannot.
TEST(DisplayEngines, OddFormsOfAShippedDocumentOpenAlikeInBothEngines) {
    ASSERT_TRUE(QFile::exists(QString::fromUtf8(kDebianPdf))) << "cups-filters is not installed";
    PreviewEnv env;
    auto qpdf = [&](const std::string& args, const std::string& out) {
        // Exit status 3: written, with warnings about the input.
        const int rc = std::system(("qpdf " + args + " '" + env.path(out) + "' >/dev/null 2>&1").c_str());
        ASSERT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << "qpdf " << args;
    };
    auto edit = [&](const std::string& from, const std::string& to, auto change) {
        QFile in(QString::fromStdString(from));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << from;
        std::string data = in.readAll().toStdString();
        change(data);
        std::ofstream(env.path(to), std::ios::binary) << data;
    };
    const std::string base = kDebianPdf;
    std::string twelveHundred;
    for (int i = 0; i < 1200; ++i) {
        twelveHundred += i == 0 ? "1" : ",1";
    }
    qpdf("--empty --pages '" + base + "' " + twelveHundred + " --", "many.pdf");
    qpdf("--linearize '" + base + "'", "linearized.pdf");
    qpdf("--object-streams=generate '" + base + "'", "objstreams.pdf");
    qpdf("--object-streams=disable '" + base + "'", "classic.pdf");
    qpdf("--rotate=+270 '" + base + "'", "rotated.pdf");
    qpdf("--empty", "nopages.pdf");
    qpdf("--encrypt '' owner 256 --print=none -- '" + base + "'", "noprint.pdf");
    qpdf("--encrypt user owner 256 -- '" + base + "'", "password.pdf");
    edit(env.path("classic.pdf"), "badxref.pdf", [](std::string& d) {
        d = d.substr(0, d.rfind("startxref")) + "startxref\n999999\n%%EOF\n";
    });
    edit(base, "garbage.pdf", [](std::string& d) { d.insert(0, "\n"); });
    edit(base, "pdf20.pdf", [](std::string& d) { d.replace(0, 8, "%PDF-2.0"); });
    edit(base, "cut.pdf", [](std::string& d) { d.resize(d.size() * 9 / 10); });
    edit(base, "empty.pdf", [](std::string& d) { d.clear(); });
    writeFilledPage(env.path("negative.pdf"), -612, -792);
    writeFilledPage(env.path("sizeless.pdf"), 0, 0);
    struct Case {
        const char* file;
        int pages;           // 0: not shown
        const char* reason;  // the end of the message when not shown
    };
    const Case cases[] = {
        {"many.pdf", 1200, ""},
        {"linearized.pdf", 1, ""},
        {"objstreams.pdf", 1, ""},
        {"badxref.pdf", 1, ""},
        {"garbage.pdf", 1, ""},
        {"pdf20.pdf", 1, ""},
        {"rotated.pdf", 1, ""},
        {"noprint.pdf", 1, ""},  // shown; only printing is refused
        {"negative.pdf", 1, ""},
        {"sizeless.pdf", 1, ""},
        {"nopages.pdf", 0, "The document has no pages."},
        {"password.pdf", 0, "The document is protected."},
        {"cut.pdf", 0, "The file is damaged or is not a PDF document."},
        {"empty.pdf", 0, "The file is damaged or is not a PDF document."},
    };
    TwoEngines two;
    QWidget(&panes)[2] = two.panes;
    QtPdfDisplay& builtIn = two.builtIn;
    PopplerDisplay& second = two.second;
    DocumentDisplay* const(&engines)[2] = two.engines;
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i) {
            const std::string what = std::string(c.file) + " in " + (i == 0 ? "Qt PDF" : "Poppler");
            QString error;
            const bool shown = engines[i]->open(QString::fromStdString(env.path(c.file)), 400, error);
            EXPECT_EQ(shown, c.pages > 0) << what << ": " << error.toStdString();
            EXPECT_EQ(engines[i]->pageCount(), c.pages) << what;
            EXPECT_EQ(engines[i]->message(), error) << what;
            EXPECT_TRUE(shown ? error.isEmpty() : error.endsWith(QString::fromUtf8(c.reason)))
                << what << ": " << error.toStdString();
            if (shown) {
                settledPicture(engines[i], &panes[i]);  // drawn at the top zoom step without fault
            }
        }
        EXPECT_EQ(builtIn.message(), second.message()) << c.file;
    }
}

// A big page at the largest zoom: only the tiles in view are rendered, and a window that
// closes while they render leaves nothing behind.
TEST(DisplayEngines, TheSecondEngineRendersOnlyWhatIsInViewAndStopsWithTheWindow) {
    PreviewEnv env;
    const QString big = QString::fromStdString(env.path("poster.pdf"));
    {
        QPdfWriter writer(big);
        writer.setPageSize(QPageSize(QPageSize::A0));
        writer.setResolution(72);
        QPainter p(&writer);
        p.fillRect(QRect(0, 0, 2384, 3370), test::kPageColour);
    }
    env.setViewer("Zoom", "400");
    frmPreview* w = loadWith(env, Engine::Poppler);
    w->show();
    w->AddDoc(big.toStdString(), "poster");
    auto* display = dynamic_cast<PopplerDisplay*>(w->display());
    ASSERT_NE(display, nullptr);
    const QImage picture = settledPicture(w);
    // The whole page would be about 12700 x 17970 pixels (about 900 MB): the view holds
    // the few tiles it shows.
    const PageColumn& col = display->view()->column();
    ASSERT_EQ(col.pages.size(), 1U);
    EXPECT_GT(col.pages[0].width, 12000);
    EXPECT_LE(display->view()->cachedBytes(), 16LL * kTileSize * kTileSize * 4);
    // The page's colour reaches the pane.
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_EQ(centre, test::kPageColour);

    // Closed with tiles still being rendered, at once after a jump to the page's end.
    display->view()->verticalScrollBar()->setValue(display->view()->verticalScrollBar()->maximum());
    display->view()->viewport()->repaint();
    EXPECT_TRUE(display->view()->rendering());
    ASSERT_TRUE(w->Unload(true));
    PreviewEnv::settle();
    EXPECT_EQ(frmPreview::Loaded(), nullptr);
}

}  // namespace
}  // namespace qv::preview
