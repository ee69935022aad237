#pragma once
// The parts the printing tests run on: a private CUPS server, the registry in its
// folder, a virtual clock, the progress log switched on, and a previewer job list in
// memory that plays the previewer for the print loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/printing/Handler.h"
#include "Client/printing/PdfPrintControl.h"
#include "Client/printing/PrintLoop.h"
#include "platform/clock/TestClock.h"
#include "platform/registry/Registry.h"
#include "tests/support/cups/CupsServer.h"

namespace qv::printing::test {

class Messages final : public UserMessages {
  public:
    void show(const std::string& text, MessageIcon) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// The previewer's job list and view, kept in memory.
class ListHost final : public PrintHost {
  public:
    std::vector<PrintJobInfo> jobs;
    std::string shown;  // the document in the view
    bool unloaded = false;
    bool answerYes = true;
    int questions = 0;
    std::string lastQuestion;
    int jobCount() const override { return static_cast<int>(jobs.size()); }
    PrintJobInfo job(int position) const override { return jobs.at(static_cast<std::size_t>(position - 1)); }
    void removePrintedJob(int position) override { jobs.erase(jobs.begin() + (position - 1)); }
    void setJobChecked(int position, bool checked) override {
        jobs.at(static_cast<std::size_t>(position - 1)).checked = checked;
    }
    int current = 1;
    int currentJob() const override { return jobs.empty() ? 0 : current; }
    void loadDocument(const std::string& path) override { shown = path; }
    std::string caption() const override { return "Quorvex Viewer - " + shown; }
    bool useAcrobat() const override { return false; }
    void unloadPreviewer() override { unloaded = true; }
    void* window() override { return nullptr; }
    void processEvents() override {}
    void setBusyCursor(bool) override {}
    bool askYesNo(const std::string& text) override {
        ++questions;
        lastQuestion = text;
        return answerYes;
    }
};

// The progress form, recording its texts; cancels when the given page is reported.
class RecordingProgress final : public ProgressForm {
  public:
    std::vector<std::string> texts;
    int cancelAtCall = 0;  // the n-th setStatus presses Cancel afterwards (0: never)
    bool isLoaded = false, cancelled = false;
    void showForm() override {
        if (!isLoaded)
            cancelled = false;
        isLoaded = true;
    }
    void setStatus(const std::string& text) override {
        texts.push_back(text);
        if (cancelAtCall != 0 && static_cast<int>(texts.size()) == cancelAtCall)
            cancelled = true;
    }
    bool Canceled() override { return cancelled; }
    bool loaded() const override { return isLoaded; }
    void unloadForm() override { isLoaded = false; }
};

class PrintingTest : public ::testing::Test {
  protected:
    explicit PrintingTest(testsupport::CupsServer::Options options = {});
    void SetUp() override;
    void TearDown() override;

    // A job in the private folder: <name>.pdf with pages, and <name>.pcf with "Print Info" keys.
    std::string makeJob(const std::string& name, int pages,
                        const std::vector<std::pair<std::string, std::string>>& printInfo = {});
    void setFlag(const char* section, const char* name, const char* value);
    // The print loop over the in-memory previewer.
    PrintLoop& loop();
    // Jobs that reached the printer since the test started, with their attributes.
    std::vector<std::map<std::string, std::string>> printedJobs();
    std::vector<std::string> logLines() const;
    bool logHas(const std::string& line) const;

    std::unique_ptr<testsupport::CupsServer> server_;
    std::string folder_;
    std::unique_ptr<reg::HiveRegistry> registry_;
    std::unique_ptr<Settings> settings_;
    AppState state_;
    TestClock clock_;
    Messages messages_;
    std::unique_ptr<ProgressLog> log_;
    std::unique_ptr<Handler> handler_;
    std::unique_ptr<PdfPrintControl> control_;
    RecordingProgress progress_;
    ListHost host_;
    std::unique_ptr<PrintLoop> loop_;
    testsupport::CupsServer::Options options_;
};

// Pages of a PDF file (the real Qt PDF reader).
int pagesOf(const std::string& path);

}  // namespace qv::printing::test
