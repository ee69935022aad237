// Intake rules: the size filter, the claim of a job, the private folder and the spool path.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Client/core/intake/tests/IntakeFixture.h"

using namespace qv::intake::test;

// Tests the intake rules of SpoolIntake and the free functions around it: the size filter with its
// threshold read from the machine hive, the claim that renames a job with the clock's stamp, the
// move into the private folder, the spool access probe and the resolution of the spool path. Each
// test plants files in the fixture's temporary home, calls one entry point, then checks the files
// on disk, the returned path and lines in the progress log. Time passes only through the test
// clock's advance, so the tests can check that the thread never sleeps.
TEST_F(Intake, SizeFilterKeepsFromTheThresholdAndDeletesSmallerJobs) {
    // The sizes straddle the default threshold of 2048: 2047 is one byte short and deleted, 2048
    // itself is kept, and 0 and 1 MiB fall on either side.
    struct Case {
        size_t size;
        bool kept;
    } cases[] = {{2047, false}, {2048, true}, {0, false}, {1 << 20, true}};
    // The empty last argument gives no callback for the end-of-transfer message; other tests pass
    // one that records FILEEND.
    in::SpoolIntake intake(settings, state, clock, {});
    for (const Case& c : cases) {
        job("doc", c.size);
        // A fresh copy is passed on each pass, so nothing the call does to its argument can reach
        // home.spool.
        std::string folder = home.spool;
        std::string found = intake.CheckPPFInSpoolPath(folder);
        EXPECT_EQ(found, c.kept ? home.spool + "doc.ppf" : "") << c.size;
        EXPECT_EQ(TempHome::exists(home.spool + "doc.ppf"), c.kept) << c.size;
        // The settings file follows its document: a deleted small .ppf takes its .pcf with it, and
        // a kept one leaves it in place.
        EXPECT_EQ(TempHome::exists(home.spool + "doc.pcf"), c.kept) << c.size;
        ::unlink((home.spool + "doc.ppf").c_str());
        ::unlink((home.spool + "doc.pcf").c_str());
    }
    // The log is cumulative, so the lines are checked once, after every case has run.
    EXPECT_TRUE(
        logged("frmMain.CheckPPFInSpoolPath -- PPF deleted, file size is below MinTransFileSize = 2048"));
    EXPECT_TRUE(
        logged("frmMain.CheckPPFInSpoolPath -- PCF deleted, file size is below MinTransFileSize = 2048"));
    EXPECT_TRUE(logged("frmMain.CheckPPFInSpoolPath -- Scan folder for : " + home.spool + "*.ppf"));
    EXPECT_TRUE(logged("frmMain.CheckPPFInSpoolPath -- CheckPPFInSpoolPath = " + home.spool + "doc.ppf"));
}

// The filter is for broken transfers: a document below the threshold that is a whole
// PDF (a banner page, a one-line note) is the user's job and is kept. CUPS' own banner
// pages are real PDFs of under 1 KB.
TEST_F(Intake, SmallWholePdfIsKeptAndSmallBrokenOnesAreNot) {
    // A minimal one-page PDF, far below 2048 bytes. Cutting its last 8 bytes removes the final
    // ">\n%%EOF\n", so the end marker is lost; dropping its first byte turns the "%PDF" header
    // into "PDF".
    const std::string whole =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    std::string banner;
    // The banner is read only where the file exists; otherwise it stays empty and its case expects
    // deletion, like "nothing".
    if (std::FILE* f = std::fopen("/usr/share/cups/data/topsecret.pdf", "rb")) {
        char buf[4096];
        // fread returns the number of bytes read, so at most 4096 bytes are kept and a shorter
        // file is kept whole.
        banner.assign(buf, std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
    }
    struct Case {
        const char* what;
        std::string bytes;
        bool kept;
    } cases[] = {
        {"a whole small PDF", whole, true},
        {"CUPS' banner page", banner, !banner.empty()},
        {"a PDF cut short", whole.substr(0, whole.size() - 8), false},
        {"the end marker without the header", whole.substr(1), false},
        {"nothing", "", false},
    };
    in::SpoolIntake intake(settings, state, clock, {});
    for (const Case& c : cases) {
        {
            // Written with fopen because TempHome::write only takes a size, and these cases need
            // exact bytes.
            std::FILE* f = std::fopen((home.spool + "doc.ppf").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
            std::fclose(f);
        }
        TempHome::write(home.spool + "doc.pcf", 40);
        std::string folder = home.spool;
        EXPECT_EQ(intake.CheckPPFInSpoolPath(folder), c.kept ? home.spool + "doc.ppf" : "") << c.what;
        EXPECT_EQ(TempHome::exists(home.spool + "doc.ppf"), c.kept) << c.what;
        EXPECT_EQ(TempHome::exists(home.spool + "doc.pcf"), c.kept) << c.what;
        ::unlink((home.spool + "doc.ppf").c_str());
        ::unlink((home.spool + "doc.pcf").c_str());
    }
    EXPECT_TRUE(logged("frmMain.CheckPPFInSpoolPath -- PPF kept although its size is below MinTransFileSize = 2048: "
                       "it is a whole PDF document"));
}

// The first call finds no value, so it stores 2048 as a DWORD in the machine hive. The same intake
// object later keeps a 150-byte job once the value is 100, so the threshold is read again at each
// check and not cached from the first call.
TEST_F(Intake, MinTransFileSizeIsWrittenWhenMissingAndHonouredWhenSet) {
    in::SpoolIntake intake(settings, state, clock, {});
    EXPECT_EQ(intake.MinTransFileSize(), 2048u);
    auto v =
        registry.queryValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "MinTransFileSize");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->type, qv::reg::REG_DWORD);
    EXPECT_EQ(v->asDword(), 2048u);

    registry.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                      qv::reg::Value::dword("MinTransFileSize", 100), true);
    job("small", 150);
    std::string folder = home.spool;
    EXPECT_EQ(intake.CheckPPFInSpoolPath(folder), home.spool + "small.ppf");
}

// With nothing writable, the default of 2048 still holds: a 2047-byte job is deleted, and no value
// is left behind in the hive.
TEST_F(Intake, MinTransFileSizeOnAMachineHiveThatCannotBeWritten) {
    // The machine hive lies below a regular file: nothing can be written there.
    TempHome::write(home.root + "/plain", 1);
    auto where = home.hives();
    where.machine = home.root + "/plain/machine.reg";
    qv::reg::HiveRegistry readOnly(where);
    qv::Settings ro(readOnly);
    in::SpoolIntake intake(ro, state, clock, {});
    job("doc", 2047);
    std::string folder = home.spool;
    EXPECT_EQ(intake.CheckPPFInSpoolPath(folder), "");
    EXPECT_FALSE(TempHome::exists(home.spool + "doc.ppf"));
    EXPECT_FALSE(
        readOnly.queryValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "MinTransFileSize"));
}

TEST_F(Intake, ClaimAddsTheStampAndDropsEveryUnderscoreOfTheName) {
    // The folder's own name has an underscore too; only the file name loses its underscores:
    // "a_b__c" becomes "abc", then a space and the stamp.
    std::string spool = home.root + "/my_spool/";
    std::filesystem::create_directories(spool);
    state.gsSpoolPath = spool;
    TempHome::write(spool + "a_b__c.ppf", 4096);
    TempHome::write(spool + "a_b__c.pcf", 10);
    in::SpoolIntake intake(settings, state, clock, {});
    std::string path = spool + "a_b__c.ppf";
    ASSERT_TRUE(intake.MoveFileInTmpFld(path));
    EXPECT_EQ(path, spool + "abc " + kStamp + ".ppf");
    EXPECT_TRUE(TempHome::exists(spool + "abc " + kStamp + ".ppf"));
    EXPECT_TRUE(TempHome::exists(spool + "abc " + kStamp + ".pcf"));
    // The claim renames directly and never waits on the clock.
    EXPECT_EQ(clock.totalSleptMs(), 0u);
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- MovingFile \r\nFROM : " + spool +
                       "a_b__c.ppf\r\nTO   : " + spool + "abc " + kStamp + ".ppf"));
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- MoveFileInTmpFld = true "));
}

// The settings file comes as a transfer of its own after its document. The document
// waits for it unclaimed, without the thread ever sleeping: taken with it as soon as
// it is there, or alone once five seconds have passed. A complete job behind it keeps
// its place in name order.
TEST_F(Intake, DocumentWaitsUnclaimedForItsSettingsFileWithoutSleeping) {
    // The first case's document waits 300 ms, with 400 as the bound. The second can only end on
    // the five-second wait, with 6100 as the bound.
    struct Case {
        const char* what;
        int arrivesAfterMs;  // -1: never
        uint64_t takenBeforeMs;
    } cases[] = {{"arrives after 300 ms", 300, 400}, {"never arrives", -1, 6100}};
    for (const Case& c : cases) {
        // Cleared at each case, since the check on the settings file reads the private folder.
        std::filesystem::remove_all(home.privateFolder());
        // "a" has no settings file yet, while "b" is complete and sorts after it.
        TempHome::write(home.spool + "a.ppf", 4096);
        job("b");
        std::vector<std::string> order;
        in::IntakeOnlyDispatch intakeOnly(state);
        Recording dispatch(intakeOnly, order);
        auto watcher = makeWatcher();
        watcher.setDispatch(&dispatch);
        const uint64_t start = clock.virtualMs();
        watcher.Start(clock);
        // The requested tick runs on the next advance; an empty order afterwards shows that b was
        // not taken ahead of the waiting a.
        watcher.RequestTick();  // the document's publication
        clock.advance(1);
        EXPECT_TRUE(order.empty()) << c.what;
        EXPECT_TRUE(TempHome::exists(home.spool + "a.ppf")) << c.what;
        if (c.arrivesAfterMs >= 0) {
            // Together with the 1 ms above, the settings file appears exactly arrivesAfterMs after
            // the start: 1 + 299 = 300.
            clock.advance(static_cast<uint32_t>(c.arrivesAfterMs) - 1);
            TempHome::write(home.spool + "a.pcf", 10);
            watcher.RequestTick();  // the settings file's publication
        }
        // Bounded at 10000 virtual ms, so a job that is never taken fails the assertion below
        // instead of looping for ever.
        while (order.size() < 2 && clock.virtualMs() - start < 10000) {
            clock.advance(1);
        }
        ASSERT_EQ(order.size(), 2u) << c.what;
        EXPECT_LT(clock.virtualMs() - start, c.takenBeforeMs) << c.what;
        EXPECT_EQ(order[0].substr(0, 2), "a ") << c.what;
        EXPECT_EQ(order[1].substr(0, 2), "b ") << c.what;
        // a's settings file reaches the private folder only in the case where it arrived;
        // otherwise a was taken alone.
        EXPECT_EQ(TempHome::exists(qv::startup::ReplaceExtension(home.privateFolder() + order[0], ".ppf", ".pcf")),
                  c.arrivesAfterMs >= 0)
            << c.what;
        EXPECT_EQ(clock.totalSleptMs(), 0u) << c.what;
        watcher.Stop();
        std::filesystem::remove(home.spool + "a.pcf");
    }
    EXPECT_TRUE(logged("frmMain.LookForPPF_Timer -- waiting for the settings file " + home.spool + "a.pcf"));
    // The never-arrives case tries to move a settings file that is not there and logs the failed
    // move with its error number.
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- Unable to move the pcf \r\nError Number : 2"));
}

// The name is rewritten to its stamped form before the move is tried, so the path changes even
// when the claim fails.
TEST_F(Intake, ClaimFailsWhenTheDocumentIsGone) {
    in::SpoolIntake intake(settings, state, clock, {});
    std::string path = home.spool + "gone.ppf";
    EXPECT_FALSE(intake.MoveFileInTmpFld(path));
    EXPECT_EQ(path, home.spool + "gone " + kStamp + ".ppf");
    EXPECT_TRUE(logged("frmMain.MoveFileInTmpFld -- Unable to move the ppf "));
    EXPECT_EQ(clock.totalSleptMs(), 0u);
}

// Only the last extension changes: the ".ppf" inside "report.ppf final" is left as it is. The
// settings file's new path is stored in state.gsPCFPath.
TEST_F(Intake, JobMovesIntoThePrivateFolderAsPdfAndPcf) {
    std::string claimed = home.spool + "report.ppf final " + kStamp + ".ppf";
    TempHome::write(claimed, 4096);
    TempHome::write(qv::startup::ReplaceExtension(claimed, ".ppf", ".pcf"), 10);
    std::string target = in::MoveJobToPrivateFolder(claimed, state);
    EXPECT_EQ(target, home.privateFolder() + "report.ppf final " + kStamp + ".pdf");
    EXPECT_EQ(state.gsPCFPath, home.privateFolder() + "report.ppf final " + kStamp + ".pcf");
    EXPECT_EQ(TempHome::read(target).size(), 4096u);
    EXPECT_TRUE(TempHome::exists(state.gsPCFPath));
    EXPECT_FALSE(TempHome::exists(claimed));
}

// A directory link stands where the private folder is looked for. The move is refused: the job
// stays, gsPCFPath keeps its value, and nothing is written through the link.
TEST_F(Intake, JobStaysInTheSpoolFolderWhenThePrivateFolderIsUnsafe) {
    std::filesystem::create_directories(home.root + "/elsewhere");
    std::filesystem::create_directory_symlink(home.root + "/elsewhere", home.temp + "058111");
    std::string claimed = home.spool + "doc " + kStamp + ".ppf";
    TempHome::write(claimed, 4096);
    state.gsPCFPath = "unchanged";
    EXPECT_EQ(in::MoveJobToPrivateFolder(claimed, state), "");
    EXPECT_TRUE(TempHome::exists(claimed));
    EXPECT_EQ(state.gsPCFPath, "unchanged");
    EXPECT_TRUE(std::filesystem::is_empty(home.root + "/elsewhere"));
}

TEST_F(Intake, SpoolAccessTestReportsAnUnusableFolder) {
    TempHome::write(home.root + "/plain", 1);
    std::string withPipe = home.root + "/pipe/";
    std::filesystem::create_directories(withPipe);
    // A FIFO takes the probe file's name, so the probe finds something other than a regular file
    // there.
    ASSERT_EQ(::mkfifo((withPipe + "QuorvexFileTest.txt").c_str(), 0600), 0);
    // No file may grow while the test writes: the write step fails (as on a full disk).
    auto noRoomToWrite = [](const std::function<bool()>& test) {
        // The soft RLIMIT_FSIZE is set to 0, so any write that would grow a file fails. SIGXFSZ is
        // ignored so that write returns an error instead of ending the process; both are restored
        // after the call.
        struct rlimit saved;
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit none = saved;
        none.rlim_cur = 0;
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &none);
        bool ok = test();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        return ok;
    };
    const std::string cannotAccess =
        "Unable to access local spool location as defined in the Default Spool Path field. "
        "No print job will be received.";
    const std::string cannotWrite =
        "Unable to write file in local spool location. No print job will be received.";
    struct Case {
        std::string what;
        std::string folder;
        bool fullDisk;
        std::string message;  // empty: the folder is usable
    } cases[] = {
        {"usable folder", home.spool, false, ""},
        {"missing folder", home.root + "/missing/", false, cannotAccess},
        {"folder below a file", home.root + "/plain/", false, cannotAccess},
        {"a pipe in place of the test file", withPipe, false, cannotAccess},
        {"no room to write", home.spool, true, cannotWrite},
    };
    for (const Case& c : cases) {
        ShownMessages messages;
        auto test = [&] { return in::ValidSpoolPathAccess(c.folder, messages); };
        // The probe returns true only for a usable folder; each failure shows exactly one message.
        EXPECT_EQ(c.fullDisk ? noRoomToWrite(test) : test(), c.message.empty()) << c.what;
        EXPECT_EQ(messages.shown,
                  c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
            << c.what;
        // The probe file is gone afterwards in every case, failure included.
        EXPECT_FALSE(TempHome::exists(c.folder + "QuorvexFileTest.txt")) << c.what;
    }
    EXPECT_TRUE(logged("BEGIN - Handler.ValidSpoolPathAccess"));
    EXPECT_TRUE(logged("ERROR - Unable to access local spool location"));
    EXPECT_TRUE(logged("END - Handler.ValidSpoolPathAccess"));
}

TEST_F(Intake, SpoolPathResolution) {
    ShownMessages messages;
    // With no Path set, the default folder under the home's data folder is used and made if it is
    // missing.
    in::ResolveSpoolPath(settings, state, messages);  // no "Path": the platform's folder, made on demand
    EXPECT_EQ(state.gsSpoolPath, home.root + "/data/quorvex/spool/");
    EXPECT_TRUE(std::filesystem::is_directory(state.gsSpoolPath));
    EXPECT_TRUE(messages.shown.empty());

    // Saved without a trailing separator; the resolved path always ends in "/".
    settings.SaveSetting("QVD", "Settings", "Path", home.root + "/later");
    in::ResolveSpoolPath(settings, state, messages);
    EXPECT_EQ(state.gsSpoolPath, home.root + "/later/");
    // The folder does not exist and is not made, so the user is told once.
    EXPECT_EQ(messages.shown.size(), 1u);  // a folder the user chose is not made
    EXPECT_TRUE(logged("Header.FindCitrixClient -- Print path from module.ini : " + home.root + "/later/"));

    // A Path that names no folder by itself (a Windows drive path, a relative one, a
    // reference left unexpanded) never makes the working folder or the root the spool
    // folder: the platform's folder stands in, as it does for the driver.
    for (const char* unusable : {"C:\\Spool\\", "spool", "%NOT_SET_ANYWHERE%/x"}) {
        // Each unusable value falls back to the default folder, as an empty Path does.
        settings.SaveSetting("QVD", "Settings", "Path", unusable);
        in::ResolveSpoolPath(settings, state, messages);
        EXPECT_EQ(state.gsSpoolPath, home.root + "/data/quorvex/spool/") << unusable;
    }
    EXPECT_TRUE(logged("names no folder; the default spool folder is used"));
    // Puts back the folder that does not exist yet, for the watcher below.
    settings.SaveSetting("QVD", "Settings", "Path", home.root + "/later");
    in::ResolveSpoolPath(settings, state, messages);

    // The watcher keeps going and picks the folder up once it exists.
    qv::intake::IntakeOnlyDispatch dispatch(state);
    auto watcher = makeWatcher();
    watcher.setDispatch(&dispatch);
    // A tick over a missing spool folder takes nothing and leaves the watcher able to run the next
    // tick.
    watcher.LookForPPF_Timer();
    std::filesystem::create_directories(home.root + "/later");
    TempHome::write(home.root + "/later/doc.ppf", 4096);
    TempHome::write(home.root + "/later/doc.pcf", 10);
    watcher.LookForPPF_Timer();
    // The job is claimed with the stamp and moved, so the private folder holds it as a .pdf.
    EXPECT_EQ(taken(), (std::vector<std::string>{"doc " + kStamp + ".pdf"}));
}

