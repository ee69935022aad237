/*
 * Builds each printing test's world in SetUp: a private CUPS server, a folder under it holding
 * registry hives and job files, settings over that registry, an open progress log installed as the
 * process log, and the handler and PDF print control. The print loop is built only on first use.
 * TearDown resets gbDebug, the process log and the print dialog, drops the loop and closes the
 * log.
 */
#include "Client/printing/tests/PrintingFixture.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "Client/printing/qt/PrintingService.h"
#include "platform/ini/IniFile.h"

namespace qv::printing::test {

// Given to PdfPrintControl in SetUp as its page counter.
int pagesOf(const std::string& path) {
    return countPdfPages(path);
}

PrintingTest::PrintingTest(testsupport::CupsServer::Options options) : options_(std::move(options)) {}

void PrintingTest::SetUp() {
    server_ = std::make_unique<testsupport::CupsServer>(options_);
    // A fatal assertion here returns from SetUp, so nothing below runs and the test body is
    // skipped.
    ASSERT_TRUE(server_->ok()) << server_->error();
    // Everything the test writes sits under the server's folder; the mkdir calls below ignore
    // their result, so a folder that already exists passes.
    folder_ = server_->folder() + "/client-test";
    ::mkdir(folder_.c_str(), 0700);
    ::mkdir((folder_ + "/058111").c_str(), 0700);
    reg::HiveLocations hives{folder_ + "/user.reg", folder_ + "/machine.reg", folder_ + "/config.reg"};
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ::setenv("LOGSCRIPT", folder_.c_str(), 1);
    registry_ = std::make_unique<reg::HiveRegistry>(hives);
    settings_ = std::make_unique<Settings>(*registry_);
    ProgressLog::Dependencies ld;
    ld.clock = &clock_;
    log_ = std::make_unique<ProgressLog>(ld);
    ASSERT_TRUE(log_->OpenProgressLog("QVClient_test.log"));
    // Turns gbDebug on and installs this log as the process log; TearDown undoes both before
    // closing the log.
    gbDebug = true;
    setProcessLog(log_.get());
    Handler::Dependencies hd;
    hd.settings = settings_.get();
    hd.clock = &clock_;
    hd.state = &state_;
    hd.messages = &messages_;
    hd.defaultPrinterMemo = folder_ + "/DefaultPrinter.restore";
    handler_ = std::make_unique<Handler>(hd);
    control_ = std::make_unique<PdfPrintControl>(tiller::printers(), clock_, pagesOf);
}

void PrintingTest::TearDown() {
    setProcessLog(nullptr);
    gbDebug = false;
    tiller::setPrintDialog(nullptr);
    loop_.reset();
    if (log_)
        log_->CloseProgressLog();
}

std::string PrintingTest::makeJob(const std::string& name, int pages,
                                  const std::vector<std::pair<std::string, std::string>>& printInfo) {
    // Both files share the base name in the 058111 folder made by SetUp, e.g. name "a" gives a.pdf
    // and a.pcf.
    std::string pdf = folder_ + "/058111/" + name + ".pdf";
    EXPECT_TRUE(testsupport::writeTestPdf(pdf, pages));
    std::string pcf = folder_ + "/058111/" + name + ".pcf";
    // With an empty printInfo no .pcf is written.
    for (const auto& [k, v] : printInfo)
        EXPECT_TRUE(ini::writeString(pcf, "Print Info", k, v));
    return pdf;
}

void PrintingTest::setFlag(const char* section, const char* name, const char* value) {
    settings_->SaveSetting(kApp, section, name, value);
}

PrintLoop& PrintingTest::loop() {
    // Built once per test on the first call and reused afterwards; TearDown drops it.
    if (!loop_) {
        PrintLoop::Dependencies d;
        d.settings = settings_.get();
        d.state = &state_;
        d.clock = &clock_;
        d.messages = &messages_;
        d.handler = handler_.get();
        d.control = control_.get();
        d.progress = &progress_;
        d.documentProblem = documentProblem;
        d.printRefusal = printRefusal;
        loop_ = std::make_unique<PrintLoop>(d, host_);
    }
    return *loop_;
}

std::vector<std::map<std::string, std::string>> PrintingTest::printedJobs() {
    std::vector<std::map<std::string, std::string>> out;
    for (int id : server_->jobIds()) {
        // Blocks until each job ends so that its attributes are final.
        server_->waitForJobEnd(id);
        out.push_back(server_->jobAttributes(id));
    }
    return out;
}

std::vector<std::string> PrintingTest::logLines() const {
    std::ifstream in(log_->path());
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Strips a trailing carriage return so CRLF logs compare like LF ones.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool PrintingTest::logHas(const std::string& text) const {
    for (const auto& l : logLines()) {
        if (l.find(text) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace qv::printing::test
