// The print loop on a private CUPS server: what reaches the printer, which documents
// leave the list, and what the user is told.
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "Client/printing/qt/PrintingService.h"
#include "Client/printing/tests/PrintingFixture.h"
#include "Client/resources/StringTable.h"
#include "platform/ini/IniFile.h"
#include "platform/tiller/Tiller.h"

namespace qv::printing::test {
namespace {

using PrintLoopTest = PrintingTest;

bool exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}
std::string attr(std::map<std::string, std::string>& a, const char* name, const char* absent) {
    return a.count(name) ? a[name] : absent;
}

TEST_F(PrintLoopTest, JobSettingsReachThePrinter) {
    handler_->setSetPropFlag(true);
    state_.gbPrintCopyN = false;
    std::string pdf = makeJob("settings", 3,
                              {{"dmFields", "37635"},
                               {"dmCopies", "2"},
                               {"dmCollate", "1"},
                               {"dmDuplex", "2"},
                               {"dmOrientation", "2"},
                               {"dmPaperSize", "9"},
                               {"dmDefaultSource", "2"}});
    host_.jobs = {{pdf, "settings", true}};
    int mode = 0;
    loop().PrintProc(mode);
    EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front();
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["copies"], "2");
    EXPECT_EQ(jobs[0]["sides"], "two-sided-long-edge");
    EXPECT_EQ(jobs[0]["orientation-requested"], "landscape");
    EXPECT_EQ(jobs[0]["media-col"], "{media-size={x-dimension=21000 y-dimension=29700} media-source=bottom}");
    EXPECT_EQ(jobs[0]["multiple-document-handling"], "separate-documents-collated-copies");
    EXPECT_EQ(jobs[0].count("page-ranges"), 0u);  // every page
    ASSERT_TRUE(server_->waitForOutputs(1));
    std::string output = testsupport::readWholeFile(server_->outputs()[0]);
    auto pjl = testsupport::CupsServer::pjlLines(output);
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET DUPLEX=ON"), pjl.end());
    EXPECT_NE(std::find(pjl.begin(), pjl.end(), "@PJL SET PAPER=A4"), pjl.end());
    // The document printed and left: file deleted, list empty, previewer unloaded.
    EXPECT_FALSE(exists(pdf));
    EXPECT_TRUE(host_.jobs.empty());
    EXPECT_TRUE(host_.unloaded);
    EXPECT_TRUE(tiller::heldOptions("qvtest").empty());
    EXPECT_FALSE(state_.previewerBusy);
}

// Settings a real printer cannot honour are left out, logged, and the user is told what
// changed on paper: a two-sided colour job on a one-sided monochrome office laser
// (Debian's HP PostScript driver, no duplex unit installed).
TEST_F(PrintLoopTest, SettingsThePrinterCannotHonourAreLoggedAndTold) {
    ASSERT_TRUE(server_->addPrinterWithDriver("laserps", "postscript-hp:0/ppd/hplip/HP/hp-laserjet_4250-ps.ppd"))
        << server_->error() << " (Debian package printer-driver-postscript-hp)";
    handler_->SetQVDefaultPrinter("laserps");
    handler_->setSetPropFlag(true);
    state_.gbPrintCopyN = false;
    std::string pdf =
        makeJob("twosided", 2, {{"dmFields", "6146"}, {"dmDuplex", "2"}, {"dmColor", "2"}, {"dmPaperSize", "9"}});
    host_.jobs = {{pdf, "twosided", true}};
    int mode = 0;
    loop().PrintProc(mode);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0],
              "The document \"twosided.pdf\" was printed with changes:\n"
              "- printed one-sided: the printer has no duplex unit\n"
              "- printed in black and white: the printer does not print in colour");
    EXPECT_TRUE(logHas("printed one-sided: the printer has no duplex unit"));
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].count("sides"), 0u);
    EXPECT_EQ(jobs[0]["media"], "iso_a4_210x297mm");
    EXPECT_TRUE(host_.jobs.empty());  // printed, so it left the list
    handler_->SetQVDefaultPrinter("qvtest");
}

TEST_F(PrintLoopTest, ManualCollationPrintsOneJobPerCopy) {
    handler_->setSetPropFlag(true);
    state_.gbPrintCopyN = false;
    setFlag(kSectionSettings, "Collate", "1");
    std::string pdf = makeJob("collate", 2, {{"dmFields", "33024"}, {"dmCopies", "3"}, {"dmCollate", "1"}});
    host_.jobs = {{pdf, "collate", true}};
    int mode = 0;
    loop().PrintProc(mode);
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 3u);
    for (auto& j : jobs) {
        EXPECT_EQ(attr(j, "copies", "1"), "1");
        EXPECT_EQ(j.count("page-ranges"), 0u);
    }
    ASSERT_EQ(progress_.texts.size(), 6u);
    EXPECT_EQ(progress_.texts[4].rfind("Printing Copy 3 of 3\n", 0), 0u) << progress_.texts[4];
    EXPECT_NE(progress_.texts[4].find("\n\nPage 1"), std::string::npos);
    EXPECT_EQ(ini::readString(SettingsPathOf(pdf), "Print Info", "dmCopies", ""), "1");
}

TEST_F(PrintLoopTest, CancelEndsTheCopyAfterThePageInProgress) {
    handler_->setSetPropFlag(true);
    state_.gbPrintCopyN = false;
    setFlag(kSectionSettings, "Collate", "1");
    std::string pdf = makeJob("cancel", 3, {{"dmFields", "33024"}, {"dmCopies", "3"}, {"dmCollate", "1"}});
    host_.jobs = {{pdf, "cancel", true}};
    progress_.cancelAtCall = 1;  // Cancel pressed while page 1 of copy 1 prints
    int mode = 0;
    loop().PrintProc(mode);
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["page-ranges"], "1-2");
    EXPECT_EQ(loop().lastPage(), 2);
    EXPECT_FALSE(progress_.loaded());
}

// Cancel pressed while a copy's job waits at the server: that job is cancelled there and
// no further copy is sent (the loop keeps the window alive while it waits).
TEST_F(PrintLoopTest, CancelWhileACopyWaitsCancelsItAtTheServerAndSendsNoMore) {
    handler_->setSetPropFlag(true);
    state_.gbPrintCopyN = false;
    setFlag(kSectionSettings, "Collate", "1");
    std::string pdf = makeJob("waiting", 1, {{"dmFields", "33024"}, {"dmCopies", "3"}, {"dmCollate", "1"}});
    host_.jobs = {{pdf, "waiting", true}};
    ASSERT_EQ(std::system("cupsdisable qvtest"), 0);  // jobs wait at the server
    progress_.cancelAtCall = 1;                        // pressed once copy 1 is on its way
    int mode = 0;
    loop().PrintProc(mode);
    const auto ids = server_->jobIds();
    ASSERT_EQ(ids.size(), 1u) << "a copy was sent after Cancel";
    EXPECT_EQ(testsupport::CupsServer::waitForJobEnd(ids[0]), 7);  // cancelled
    EXPECT_TRUE(logHas("cancelled by the user"));
    ASSERT_EQ(std::system("cupsenable qvtest"), 0);
    EXPECT_TRUE(server_->outputs().empty());
}

TEST_F(PrintLoopTest, DialogChoicesAreHonoured) {
    ASSERT_TRUE(server_->addPrinter("other"));
    state_.gbPrintCopyN = true;
    std::string pdf = makeJob("dialog", 2, {{"dmCopies", "1"}});
    host_.jobs = {{pdf, "dialog", true}};
    std::string defaultDuringPrint;
    tiller::setPrintDialog([&](const tiller::DialogRequest& r) {
        EXPECT_EQ(r.printer, "qvtest");
        tiller::DialogOutcome out;
        out.accepted = true;
        out.printer = "other";
        out.chosen.copies = 3;
        out.chosen.duplex = 3;
        out.chosen.collate = 1;
        return out;
    });
    int mode = 1;
    loop().PrintProc(mode);
    EXPECT_TRUE(messages_.shown.empty());
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0]["job-printer-uri"].find("/printers/other"), std::string::npos)
        << jobs[0]["job-printer-uri"];
    EXPECT_EQ(jobs[0]["copies"], "3");
    EXPECT_EQ(jobs[0]["sides"], "two-sided-short-edge");
    EXPECT_EQ(ini::readString(SettingsPathOf(pdf), "User Selection Devmode", "dmCopies", ""), "3");
    // The default printer changed for the document only.
    EXPECT_EQ(handler_->GetDefaultPrinter(), "qvtest");
    EXPECT_FALSE(exists(folder_ + "/DefaultPrinter.restore"));
}

// A user who relies on the server's default printer keeps relying on it after printing
// on another printer through the dialog: no default of their own is left behind, so a
// later change of the server's default reaches them.
TEST_F(PrintLoopTest, PrintingOnAnotherPrinterLeavesNoDefaultOfTheUsersOwn) {
    ASSERT_TRUE(server_->addPrinter("other"));
    ASSERT_TRUE(server_->addPrinter("third"));
    std::string error;
    ASSERT_TRUE(tiller::printers().setDefaultPrinter("", error)) << error;  // no default of their own
    ASSERT_EQ(std::system("lpadmin -d qvtest"), 0);                        // the server's default
    ASSERT_EQ(handler_->GetOwnDefaultPrinter(), "");
    ASSERT_EQ(handler_->GetDefaultPrinter(), "qvtest");
    state_.gbPrintCopyN = true;
    std::string pdf = makeJob("elsewhere", 1, {{"dmCopies", "1"}});
    host_.jobs = {{pdf, "elsewhere", true}};
    tiller::setPrintDialog([&](const tiller::DialogRequest&) {
        tiller::DialogOutcome out;
        out.accepted = true;
        out.printer = "other";
        out.chosen.copies = 1;
        return out;
    });
    int mode = 1;
    loop().PrintProc(mode);
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0]["job-printer-uri"].find("/printers/other"), std::string::npos);
    EXPECT_EQ(handler_->GetOwnDefaultPrinter(), "");
    ASSERT_EQ(std::system("lpadmin -d third"), 0);
    EXPECT_EQ(handler_->GetDefaultPrinter(), "third");
    EXPECT_FALSE(exists(folder_ + "/DefaultPrinter.restore"));
}

TEST_F(PrintLoopTest, PlainPathPrintsEachTickedJobNotTheShownOne) {
    handler_->setSetPropFlag(false);
    std::string a = makeJob("a", 1), b = makeJob("b", 2), c = makeJob("c", 3);
    host_.jobs = {{a, "a", false}, {b, "b", true}, {c, "c", true}};
    host_.shown = a;
    int mode = 2;
    loop().PrintProc(mode);
    ASSERT_TRUE(server_->waitForOutputs(2));
    auto outputs = server_->outputs();
    ASSERT_EQ(outputs.size(), 2u);
    using testsupport::CupsServer;
    EXPECT_EQ(CupsServer::countPages(CupsServer::pdfOf(testsupport::readWholeFile(outputs[0]))), 2);
    EXPECT_EQ(CupsServer::countPages(CupsServer::pdfOf(testsupport::readWholeFile(outputs[1]))), 3);
    ASSERT_EQ(host_.jobs.size(), 1u);
    EXPECT_EQ(host_.jobs[0].path, a);
    EXPECT_FALSE(host_.unloaded);
    EXPECT_TRUE(exists(b) && exists(c));  // the plain path deletes nothing
}

TEST_F(PrintLoopTest, SeveralTickedWithTheDialogAskFirst) {
    state_.gbPrintCopyN = true;
    std::string a = makeJob("qa", 1), b = makeJob("qb", 1);
    int dialogs = 0;
    tiller::setPrintDialog([&](const tiller::DialogRequest&) {
        ++dialogs;
        return tiller::DialogOutcome{};
    });
    host_.jobs = {{a, "qa", true}, {b, "qb", true}};
    host_.answerYes = false;
    int mode = 1;
    loop().PrintProc(mode);
    EXPECT_EQ(host_.questions, 1);
    EXPECT_EQ(host_.lastQuestion, res::loadString(189, 1033) + "\n" + res::loadString(190, 1033) + "\n" +
                                      res::loadString(191, 1033) + "\n\n" + res::loadString(192, 1033));
    EXPECT_EQ(host_.jobs.size(), 2u);
    EXPECT_TRUE(server_->jobIds().empty());

    host_.answerYes = true;
    loop().PrintProc(mode);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(server_->jobIds().size(), 2u);
    EXPECT_TRUE(host_.jobs.empty());
}

TEST_F(PrintLoopTest, NothingTickedPrintsNothingAndSingleDocumentModePrintsTheShownDocument) {
    std::string a = makeJob("n", 1);
    host_.jobs = {{a, "n", false}};
    int mode = 2;
    loop().PrintProc(mode);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0], res::loadString(188, 1033));
    EXPECT_TRUE(server_->jobIds().empty());
    // Without multiple-document mode the document in the view prints, ticked or not.
    messages_.shown.clear();
    state_.gbMultiPrint = false;
    std::string b = makeJob("m", 2);
    host_.jobs = {{a, "n", false}, {b, "m", false}};
    host_.current = 2;
    loop().PrintProc(mode);
    EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front();
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["job-name"], "m.pdf");
    ASSERT_EQ(host_.jobs.size(), 1u);
    EXPECT_EQ(host_.jobs[0].path, a);
    EXPECT_TRUE(logHas("frmPreview.PrintProc -- gbMultiPrint : False"));
}

// A document that cannot be printed is set aside (unticked, kept) and the documents
// after it print, now and at the next print.
TEST_F(PrintLoopTest, AFailedDocumentNeverBlocksTheOthers) {
    for (bool setProp : {false, true}) {
        SCOPED_TRACE(setProp ? "with the job's settings" : "plain");
        handler_->setSetPropFlag(setProp);
        messages_.shown.clear();
        const std::string tag = setProp ? "s" : "p";
        std::string damaged = folder_ + "/058111/damaged" + tag + ".pdf";
        {
            std::ofstream out(damaged, std::ios::binary);
            out << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\n%% cut off in transfer";
        }
        std::string good = makeJob("good" + tag, 1);
        const std::size_t before = server_->jobIds().size();
        host_.jobs = {{damaged, "damaged", true}, {good, "good", true}};
        int mode = 2;
        loop().PrintProc(mode);
        EXPECT_EQ(loop().failedDocuments(), 1);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_NE(messages_.shown[0].find("damaged" + tag + ".pdf"), std::string::npos) << messages_.shown[0];
        ASSERT_EQ(host_.jobs.size(), 1u);
        EXPECT_EQ(host_.jobs[0].path, damaged);
        EXPECT_FALSE(host_.jobs[0].checked);
        EXPECT_TRUE(exists(damaged));
        EXPECT_EQ(server_->jobIds().size(), before + 1);
        // The next job prints; the document set aside is not tried again.
        std::string next = makeJob("next" + tag, 1);
        host_.jobs.push_back({next, "next", true});
        messages_.shown.clear();
        loop().PrintProc(mode);
        EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front();
        EXPECT_EQ(server_->jobIds().size(), before + 2);
        ASSERT_EQ(host_.jobs.size(), 1u);
        EXPECT_EQ(host_.jobs[0].path, damaged);
    }
}

// Documents protected by their owner, made by qpdf as other programs make them: one that
// needs a password to be opened, one whose owner forbids printing. Each is set aside with
// one message that says so (the same reason the previewer shows for the first), never
// reaches the print server, and the document after them prints.
TEST_F(PrintLoopTest, ProtectedDocumentsAreSetAsideWithTheirReason) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (Debian package qpdf): no protected document can be made";
    const std::string plain = makeJob("plain", 2);
    const std::string locked = folder_ + "/058111/locked.pdf", noPrint = folder_ + "/058111/noprint.pdf";
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 --print=none -- '" + plain + "' '" + noPrint + "'").c_str()), 0);
    const std::string lockedWhy = documentProblem(locked);
    ASSERT_FALSE(lockedWhy.empty());
    EXPECT_NE(lockedWhy.find("protected"), std::string::npos) << lockedWhy;
    EXPECT_EQ(documentProblem(noPrint), "");  // it reads and shows; only printing is refused

    for (bool setProp : {false, true}) {
        SCOPED_TRACE(setProp ? "with the job's settings" : "plain");
        handler_->setSetPropFlag(setProp);
        messages_.shown.clear();
        const std::string good = makeJob(std::string("good") + (setProp ? "s" : "p"), 1);
        const std::size_t before = server_->jobIds().size();
        host_.jobs = {{locked, "locked", true}, {noPrint, "noprint", true}, {good, "good", true}};
        int mode = 2;
        loop().PrintProc(mode);
        EXPECT_EQ(loop().failedDocuments(), 2);
        ASSERT_EQ(messages_.shown.size(), 2u);
        EXPECT_NE(messages_.shown[0].find("\"locked.pdf\" was not printed.\n" + lockedWhy), std::string::npos)
            << messages_.shown[0];
        EXPECT_NE(messages_.shown[1].find("\"noprint.pdf\" was not printed.\nThe document's owner does not allow it "
                                          "to be printed."),
                  std::string::npos)
            << messages_.shown[1];
        ASSERT_EQ(host_.jobs.size(), 2u);
        for (const auto& job : host_.jobs)
            EXPECT_FALSE(job.checked) << job.path;
        EXPECT_TRUE(exists(locked));
        EXPECT_TRUE(exists(noPrint));
        EXPECT_EQ(server_->jobIds().size(), before + 1);  // only the good document
    }
}

// Forms other programs give a document, made by qpdf from a PDF that Debian ships: each
// one the readers take prints whole (every page reaches the printer, once), and each one
// they cannot take is set aside with its reason, kept, and never half printed.
TEST_F(PrintLoopTest, OddFormsOfAShippedDocumentPrintWholeOrAreSetAside) {
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qpdf is not installed (Debian package qpdf): the forms cannot be made";
    std::string base = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
    if (!exists(base))
        base = makeJob("base", 4);
    const int pages = pagesOf(base);
    ASSERT_GT(pages, 1);
    const std::string dir = folder_ + "/058111/";
    auto qpdf = [&](const std::string& args, const std::string& out) {
        // Exit status 3: written, with warnings about the input.
        const int rc = std::system(("qpdf " + args + " '" + dir + out + "' >/dev/null 2>&1").c_str());
        ASSERT_TRUE(rc == 0 || WEXITSTATUS(rc) == 3) << args;
    };
    auto edit = [&](const std::string& from, const std::string& to, auto change) {
        std::string data = testsupport::readWholeFile(from);
        change(data);
        std::ofstream(dir + to, std::ios::binary) << data;
    };
    qpdf("--linearize '" + base + "'", "linearized.pdf");
    qpdf("--object-streams=generate '" + base + "'", "objstreams.pdf");
    qpdf("--object-streams=disable '" + base + "'", "classic.pdf");
    qpdf("--rotate=+90 '" + base + "'", "rotated.pdf");
    qpdf("--empty", "nopages.pdf");
    // The cross-reference table's place is wrong: readers rebuild it from the objects.
    edit(dir + "classic.pdf", "badxref.pdf", [](std::string& d) {
        d = d.substr(0, d.rfind("startxref")) + "startxref\n999999\n%%EOF\n";
    });
    edit(base, "garbage.pdf", [](std::string& d) { d.insert(0, "\n"); });
    edit(base, "pdf20.pdf", [](std::string& d) { d.replace(0, 8, "%PDF-2.0"); });
    edit(base, "cut.pdf", [](std::string& d) { d.resize(d.size() / 2); });
    struct Case {
        const char* file;
        int pages;          // reaching the printer; 0: set aside
        const char* reason;  // the end of the message when set aside
    };
    const Case cases[] = {
        {"linearized.pdf", pages, ""},
        {"objstreams.pdf", pages, ""},
        {"badxref.pdf", pages, ""},
        {"garbage.pdf", pages, ""},
        {"nopages.pdf", 0, "The document has no pages."},
        {"pdf20.pdf", pages, ""},
        {"cut.pdf", 0, "The file is damaged or is not a PDF document."},
        {"rotated.pdf", pages, ""},
    };
    handler_->setSetPropFlag(false);
    host_.jobs.clear();
    std::vector<int> expected;
    for (const Case& c : cases) {
        host_.jobs.push_back({dir + c.file, c.file, true});
        if (c.pages > 0)
            expected.push_back(c.pages);
    }
    int mode = 2;
    loop().PrintProc(mode);
    ASSERT_TRUE(server_->waitForOutputs(expected.size(), 60000));
    const auto outputs = server_->outputs();
    ASSERT_EQ(outputs.size(), expected.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        using testsupport::CupsServer;
        EXPECT_EQ(CupsServer::countPages(CupsServer::pdfOf(testsupport::readWholeFile(outputs[i]))), expected[i])
            << "output " << i + 1;
    }
    std::size_t told = 0;
    for (const Case& c : cases) {
        const bool kept = std::any_of(host_.jobs.begin(), host_.jobs.end(),
                                      [&](const PrintJobInfo& j) { return j.path == dir + c.file; });
        EXPECT_EQ(kept, c.pages == 0) << c.file;
        EXPECT_TRUE(exists(dir + c.file)) << c.file;  // the plain path deletes nothing
        if (c.pages == 0) {
            ASSERT_LT(told, messages_.shown.size()) << c.file;
            const std::string& message = messages_.shown[told++];
            EXPECT_NE(message.find(std::string("\"") + c.file + "\" was not printed.\n" + c.reason),
                      std::string::npos)
                << message;
        }
    }
    EXPECT_EQ(told, messages_.shown.size());
    EXPECT_EQ(loop().failedDocuments(), static_cast<int>(told));
}

// A document that could not be printed stays in the list and on disk, and the user is told
// why. A job that stops at the print server is cancelled there, so it never prints later
// behind the user's back while the document is offered again.
TEST_F(PrintLoopTest, FailedPrintKeepsTheDocumentAndSaysWhy) {
    struct Case {
        const char* name;
        bool setProp;
        std::function<void(PrintingTest&)> breakIt;
        const char* reason;
        bool cancelledAtServer;
    };
    // The server works in its own time: the control follows the job on the real clock.
    static SystemClock realClock;
    auto onRealClock = [this] {
        control_ = std::make_unique<PdfPrintControl>(tiller::printers(), realClock, pagesOf);
        loop_.reset();
    };
    const Case cases[] = {
        {"queue refuses jobs (plain)", false,
         [](PrintingTest&) { ASSERT_EQ(std::system("cupsreject qvtest"), 0); }, "refused the job", false},
        {"job stops: the printer's device cannot be opened (settings)", true,
         [this, onRealClock](PrintingTest&) {
             ASSERT_TRUE(server_->addBrokenPrinter("broken")) << server_->error();
             handler_->SetQVDefaultPrinter("broken");
             onRealClock();
         },
         "stopped at the print server and was cancelled", true},
        {"printer stopped by its administrator (plain)", false,
         [onRealClock](PrintingTest&) {
             ASSERT_EQ(std::system("cupsdisable qvtest"), 0);
             onRealClock();
         },
         "stopped at the print server and was cancelled", true},
        {"server unreachable (plain)", false,
         [](PrintingTest&) {
             ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
             cupsSetServer("/nonexistent/cups.sock");
         },
         "cannot be reached", false},
        {"server unreachable (settings)", true,
         [](PrintingTest&) {
             ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
             cupsSetServer("/nonexistent/cups.sock");
         },
         "cannot be reached", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        server_->exportEnvironment();
        ASSERT_EQ(std::system("cupsaccept qvtest && cupsenable qvtest"), 0);
        handler_->SetQVDefaultPrinter("qvtest");
        messages_.shown.clear();
        handler_->setSetPropFlag(c.setProp);
        state_.gbPrintCopyN = false;
        std::string pdf = makeJob("fail" + std::to_string(++n), 1, {{"dmCopies", "2"}});
        host_.jobs = {{pdf, "fail", true}};
        host_.unloaded = false;
        std::vector<int> before = testsupport::CupsServer::jobIds();
        c.breakIt(*this);
        int mode = 0;
        loop().PrintProc(mode);
        ASSERT_EQ(messages_.shown.size(), 1u) << c.name;
        EXPECT_NE(messages_.shown[0].find(c.reason), std::string::npos)
            << c.name << ": " << messages_.shown[0];
        EXPECT_EQ(host_.jobs.size(), 1u) << c.name;
        EXPECT_TRUE(exists(pdf)) << c.name;
        EXPECT_FALSE(host_.unloaded) << c.name;
        EXPECT_EQ(loop().failedDocuments(), 1) << c.name;
        EXPECT_FALSE(state_.previewerBusy);
        if (c.cancelledAtServer) {
            server_->exportEnvironment();
            std::vector<int> after = testsupport::CupsServer::jobIds();
            ASSERT_GT(after.size(), before.size()) << c.name;
            EXPECT_EQ(testsupport::CupsServer::waitForJobEnd(after.back(), 5000), IPP_JSTATE_CANCELED) << c.name;
        }
    }
    server_->exportEnvironment();
    ASSERT_EQ(std::system("cupsenable qvtest"), 0);
}

class NoPrinterLoopTest : public PrintingTest {
  protected:
    NoPrinterLoopTest() : PrintingTest(testsupport::CupsServer::Options{{}, "", "", false}) {}
};

TEST_F(NoPrinterLoopTest, NoPrinterInstalledKeepsTheDocument) {
    for (bool setProp : {false, true}) {
        messages_.shown.clear();
        handler_->setSetPropFlag(setProp);
        state_.gbPrintCopyN = false;
        std::string pdf = makeJob(setProp ? "np1" : "np0", 1);
        host_.jobs = {{pdf, "np", true}};
        int mode = 0;
        loop().PrintProc(mode);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_NE(messages_.shown[0].find("No printer is installed."), std::string::npos)
            << messages_.shown[0];
        EXPECT_EQ(host_.jobs.size(), 1u);
        EXPECT_TRUE(exists(pdf));
    }
}

class NoDefaultPrinterLoopTest : public PrintingTest {
  protected:
    NoDefaultPrinterLoopTest() : PrintingTest(testsupport::CupsServer::Options{{"qvtest"}, "", "", false}) {}
};

// A user without a default printer picks one in the dialog: the document prints there
// and afterwards the user again has no default, without an error; a crash in between
// is repaired at the next start.
TEST_F(NoDefaultPrinterLoopTest, PrinterChosenInTheDialogIsTheDefaultOnlyWhileItPrints) {
    ASSERT_EQ(handler_->GetDefaultPrinter(), "");
    state_.gbPrintCopyN = true;
    std::string pdf = makeJob("nodefault", 1, {{"dmCopies", "1"}});
    host_.jobs = {{pdf, "nodefault", true}};
    tiller::setPrintDialog([&](const tiller::DialogRequest& r) {
        tiller::DialogOutcome out;
        out.accepted = true;
        out.printer = r.printer;
        out.chosen.copies = 2;
        return out;
    });
    int mode = 1;
    loop().PrintProc(mode);
    tiller::setPrintDialog(nullptr);
    EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front();
    auto jobs = printedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0]["job-printer-uri"].find("/printers/qvtest"), std::string::npos);
    EXPECT_EQ(jobs[0]["copies"], "2");
    EXPECT_EQ(handler_->GetDefaultPrinter(), "");
    EXPECT_FALSE(exists(folder_ + "/DefaultPrinter.restore"));

    handler_->SetQVDefaultPrinter("qvtest");  // ... and the program ends here
    EXPECT_EQ(handler_->GetDefaultPrinter(), "qvtest");
    handler_->RestoreDefaultPrinterAfterCrash();
    EXPECT_EQ(handler_->GetDefaultPrinter(), "");
    EXPECT_TRUE(messages_.shown.empty()) << messages_.shown.front();
}

}  // namespace
}  // namespace qv::printing::test
