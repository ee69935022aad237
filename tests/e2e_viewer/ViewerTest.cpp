// The external PDF viewer with real parts: Xvfb, a private session bus, the real
// Quorvex.EXE and its viewer bridge, the desktop's PDF viewer of this machine (MuPDF,
// found as the default application for application/pdf), and a private CUPS server.
// Option "2" shows the job's page in the viewer's window; the program's exit closes
// the viewer; with "AcPDF" a direct print goes through the bridge to the printer with
// the job's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Client/core/Settings.h"
#include "platform/bus/ViewerBus.h"
#include "platform/system/Process.h"
#include "platform/system/ProcessList.h"
#include "tests/e2e_client/ClientProcess.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/cups/CupsServer.h"
#include "tests/support/x11/Windows.h"
#include "tests/support/x11/XvfbMain.h"

namespace {

using qv::test::Child;
using qv::test::eventually;
using qv::test::geometryOf;
using qv::test::Geometry;
using qv::test::run;
using qv::test::visibleWindowMatching;

// A one-page job: a large black bar and a title on white, as the driver publishes it.
void writeJob(const std::string& spool, const std::string& base, const std::string& settings = {}) {
    const QString pdf = QString::fromStdString(spool + "." + base + ".tmp");
    {
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        const int w = writer.width(), h = writer.height();
        painter.fillRect(w / 10, h / 10, w * 8 / 10, h / 5, Qt::black);
        QFont font = painter.font();
        font.setPointSize(40);
        painter.setFont(font);
        painter.drawText(w / 10, h / 2, QStringLiteral("Quarterly report"));
    }
    std::ofstream(spool + base + ".pcf") << (settings.empty() ? "[Job]\r\nname=" + base + "\r\n" : settings);
    std::rename(pdf.toStdString().c_str(), (spool + base + ".ppf").c_str());
}


class ExternalViewer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qv::sys::findProgram("mupdf").empty())
            FAIL() << "MuPDF is not installed: install the Debian package mupdf (scripts/bootstrap does)";
        ASSERT_TRUE(cups_.ok()) << cups_.error();
        std::string err;
        ASSERT_TRUE(bus_.start(&err)) << err;
        std::filesystem::create_directories(home_.root + "/logs");
        std::filesystem::create_directories(home_.root + "/config");
        // The desktop's PDF application: MuPDF's desktop entry.
        std::ofstream(home_.root + "/config/mimeapps.list") << "[Default Applications]\napplication/pdf=mupdf.desktop\n";
        save("Settings", "RDPPath", home_.root + "/");
        save("Settings", "Path", home_.spool);
        save("Settings", "Debug", "1");
        save("Settings", "RDP", "1");  // no remote-display client here: the RDP components keep it running
        registry_.setValue(qv::reg::Root::LocalMachine, qv::kMachineKey, qv::reg::Value::dword("MinTransFileSize", 64),
                           true);
        env_ = qv::test::homeEnvironment(home_);
        env_["HOME"] = std::getenv("HOME");  // the CUPS server's client home (the user's default printer)
        env_["LANG"] = "C";
        env_["LC_ALL"] = "C";
        env_["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    void save(const char* section, const char* name, const std::string& value) {
        settings_.SaveSetting(qv::kApp, section, name, value);
    }
    std::string logs() { return qv::test::logsIn(home_.root + "/logs/"); }

    qv::testsupport::CupsServer cups_;
    qv::test::PrivateSessionBus bus_;
    qv::test::TempHome home_;
    qv::reg::HiveRegistry registry_{home_.hives()};
    qv::Settings settings_{registry_};
    std::map<std::string, std::string> env_;
};

TEST_F(ExternalViewer, OptionTwoShowsTheJobsPageInTheViewerAndExitOrAppExitClosesIt) {
    save("Viewer", "View", "0");
    save("Viewer", "Action", "2");
    const std::vector<int> viewersBefore = qv::sys::processesNamed("mupdf-x11");
    for (const bool appExit : {false, true}) {
        SCOPED_TRACE(appExit ? "[AppExit()]" : "the program's exit");
        const std::string job = appExit ? "Quarterly report 8" : "Quarterly report 7";
        Child client;
        ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env_));
        writeJob(home_.spool, job);

        std::string window;
        ASSERT_TRUE(eventually([&] { return !(window = visibleWindowMatching(job)).empty(); },
                               std::chrono::seconds(30)))
            << logs();
        // The viewer draws the page: white paper with the black bar on it.
        QImage shot;
        int white = 0, black = 0;
        ASSERT_TRUE(eventually([&] {
            const Geometry g = geometryOf(window);
            shot = QGuiApplication::primaryScreen()->grabWindow(0, g.x, g.y, g.w, g.h).toImage();
            white = black = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 235 && c.green() > 235 && c.blue() > 235) ++white;
                    if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++black;
                }
            const int area = shot.width() * shot.height();
            return area > 0 && white > area / 5 && black > area / 100;
        })) << "white " << white << ", black " << black;
        shot.save(QStringLiteral("external-viewer-page.png"));  // kept beside the test for a look
        EXPECT_NE(logs().find("The DDE command is = [FileOpenEx(\"" + home_.privateFolder() + job), std::string::npos);
        EXPECT_EQ(visibleWindowMatching("^Quorvex Preview$"), "");
        EXPECT_EQ(qv::sys::processesNamed("mupdf-x11").size(), viewersBefore.size() + 1);

        if (appExit) {
            // The conversation's own close: the bridge closes the viewer it opened and ends.
            qv::bus::ViewerClient conversation;
            const qv::bus::ViewerReply reply = conversation.execute("[AppExit()]", std::chrono::seconds(20));
            EXPECT_TRUE(reply.ok()) << reply.error;
            EXPECT_TRUE(eventually([&] { return visibleWindowMatching(job).empty(); }));
            EXPECT_TRUE(eventually([&] { return !conversation.servicePresent(); }));
        }
        // Exit closes the viewer this program started (when still there), and the bridge with it.
        client.signal(SIGTERM);
        EXPECT_EQ(client.waitFor(std::chrono::seconds(30)), std::optional<int>(0));
        EXPECT_TRUE(eventually([&] { return visibleWindowMatching(job).empty(); }));
        EXPECT_TRUE(eventually([&] { return qv::sys::processesNamed("mupdf-x11").size() == viewersBefore.size(); }));
        const std::string log = logs();
        EXPECT_NE(log.find("BEGIN - Acrobat.CloseAcrobat"), std::string::npos);
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    }
}

TEST_F(ExternalViewer, WithAcPdfADirectPrintGoesThroughTheViewerWithTheJobsSettings) {
    save("Viewer", "View", "1");
    save("Viewer", "Action", "0");
    save("Viewer", "AcPDF", "1");
    save("Viewer", "PrintCopyN", "0");  // no print dialog
    save("Settings", "SetProp", "1");   // the job's printer settings
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env_));
    writeJob(home_.spool, "Invoice 12", "[Print Info]\r\ndmFields=4352\r\ndmCopies=3\r\ndmDuplex=2\r\n");
    ASSERT_TRUE(cups_.waitForOutputs(1, 60000)) << logs();
    const std::vector<int> jobs = qv::testsupport::CupsServer::jobIds();
    ASSERT_EQ(jobs.size(), 1u);
    const auto attributes = qv::testsupport::CupsServer::jobAttributes(jobs[0]);
    EXPECT_EQ(attributes.at("copies"), "3");
    EXPECT_EQ(attributes.at("sides"), "two-sided-long-edge");
    EXPECT_EQ(attributes.at("job-name").rfind("Invoice 12", 0), 0u) << attributes.at("job-name");
    const std::string log = logs();
    EXPECT_NE(log.find("The DDE command is = [FilePrintToEx("), std::string::npos) << log;
    EXPECT_NE(log.find("\"qvtest\""), std::string::npos);
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitFor(std::chrono::seconds(30)), std::optional<int>(0));
}

TEST_F(ExternalViewer, AViewerThatCannotStartIsReportedAndTheJobGoesToThePreviewer) {
    save("Viewer", "View", "0");
    save("Viewer", "Action", "2");
    registry_.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Classes\\AcroExch.Document\\shell\\open\\command",
                       qv::reg::Value::text("", "\"/opt/none/pdf viewer\" \"%1\""), true);
    env_["QT_QPA_PLATFORM"] = "xcb";
    Child client;
    ASSERT_TRUE(client.start(QUORVEX_EXE, {}, env_));
    writeJob(home_.spool, "Order 9");

    // The user is told why, with the program's name.
    std::string box;
    ASSERT_TRUE(eventually([&] { return !(box = visibleWindowMatching("^Quorvex$")).empty(); },
                           std::chrono::seconds(30)))
        << logs();
    EXPECT_NE(logs().find("the viewer did not carry out the command : The PDF application \"/opt/none/pdf viewer\" "
                          "(registry) cannot be started"),
              std::string::npos)
        << logs();
    run("xdotool windowfocus --sync " + box + " key --clearmodifiers Return");
    ASSERT_TRUE(eventually([&] { return visibleWindowMatching("^Quorvex$").empty(); }));

    // The job is kept, in the previewer, where it can be printed, saved or mailed.
    ASSERT_TRUE(eventually([&] { return !visibleWindowMatching("^Quorvex Preview").empty(); })) << logs();
    const std::vector<std::string> kept = qv::test::filesEndingWith(home_.privateFolder(), ".pdf");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("Order 9", 0), 0u);
    EXPECT_NE(logs().find("shown in the previewer"), std::string::npos);
    client.signal(SIGTERM);
    client.waitFor(std::chrono::seconds(30));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
