// The registration of the driver in the client's module.ini, on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "Client/core/AppState.h"
#include "Client/hostreg/ClientSearch.h"
#include "Client/hostreg/ModuleIniLocation.h"
#include "Client/hostreg/tests/HostRegFixture.h"
#include "Client/hostreg/tests/LinuxModuleIni.h"
#include "Client/resources/StringTable.h"
#include "platform/ini/IniDocument.h"

namespace qv::hostreg {
namespace {

using test::readFile;
using test::writeFile;

using qv::test::kLinuxModuleIni;

// deps() gives the Dependencies that each test passes to Citrix, changing single fields where a
// case needs it.
class CitrixTest : public ::testing::Test, public test::HostRegFixture {};

// One search completes both module.ini files under the root. The list gets ",Quorvex" appended
// with no space, keeping the existing "Thinwire3.0, ClientDrive" spelling, and an empty list
// becomes ",Quorvex". A second search over the finished files must leave them byte for byte the
// same.
TEST_F(CitrixTest, FindsTheClientCompletesEveryModuleIniBelowItsRootAndChangesNothingTheSecondTime) {
    const std::string client = makeClient(dir / "Citrix", kLinuxModuleIni);
    writeFile(client + "/version.dat", "  13.10.0.20\r\n");
    // A second client sub-folder below the same root, with module.ini beside its drivers.
    std::filesystem::create_directories(dir / "Citrix/Other");
    writeFile(dir / "Citrix/Other/module.ini", "[ICA 3.0]\r\nVirtualDriver=\r\n");
    test::ScopedEnv icaroot("ICAROOT", client);
    // The saved spool folder "/srv/spool" comes back in the driver section with a "/" added.
    settings.SaveSetting(kApp, kSectionSettings, "Path", "/srv/spool");

    Citrix citrix(deps());
    const Citrix::Found found = citrix.FindCitrixClient();
    EXPECT_EQ(found.folder, client + "/");
    EXPECT_FALSE(found.endProgram);
    EXPECT_EQ(settings.GetSetting(kApp, kSectionSettings, "CitrixPath", ""), client + "/");
    EXPECT_TRUE(logged("Citrix.FindCitrixClient -- Citrix client installation path : " + client + "/"));

    const std::string ini = client + "/config/module.ini";
    EXPECT_EQ(entry(ini, "ICA 3.0", "VirtualDriver"), "Thinwire3.0, ClientDrive,Quorvex");
    EXPECT_EQ(entry(ini, "VirtualDriver", "Quorvex"), "");
    EXPECT_EQ(entry(ini, "Quorvex", "DriverName"), "vdQuorvex6.dll");
    EXPECT_EQ(entry(ini, "Quorvex", "DriverNameWin16"), "Unsupported");
    // No wfica32.exe is beside the file, so the Windows name falls back to the version-4 library.
    EXPECT_EQ(entry(ini, "Quorvex", "DriverNameWin32"), "vdquorvex4.dll");  // no wfica32.exe
    EXPECT_EQ(entry(ini, "Quorvex", "Path"), "/srv/spool/");
    // The raw text pins the form of the written line, "Path= " with a space, which the parsed
    // value alone does not show.
    EXPECT_NE(readFile(ini).find("Path= /srv/spool/\n"), std::string::npos);
    EXPECT_EQ(entry(ini, "Quorvex", "Log"), "0");
    EXPECT_EQ(entry(ini, "Quorvex", "Version"), "6.0.1");
    EXPECT_EQ(entry(ini, "Quorvex", "CitrixClient"), "13.10.0.20");
    // The Linux client loads drivers from its own folder, above config/.
    EXPECT_EQ(readFile(client + "/vdQuorvex6.dll"), "driver library bytes\n");
    EXPECT_FALSE(test::fileExists(client + "/config/vdQuorvex6.dll"));

    const std::string other = dir / "Citrix/Other/module.ini";
    EXPECT_EQ(entry(other, "ICA 3.0", "VirtualDriver"), ",Quorvex");
    EXPECT_EQ(entry(other, "Quorvex", "DriverName"), "vdQuorvex6.dll");
    EXPECT_TRUE(test::fileExists(dir / "Citrix/Other/vdQuorvex6.dll"));
    EXPECT_TRUE(logged("BEGIN - Citrix.CheckModuleINI(" + ini + ")"));
    EXPECT_TRUE(logged("END - Citrix.CheckModuleINI(" + other + ")"));

    const std::string first = readFile(ini);
    const std::string firstOther = readFile(other);
    Citrix(deps()).FindCitrixClient();
    EXPECT_EQ(readFile(ini), first);
    EXPECT_EQ(readFile(other), firstOther);
}

// The cases run in order, and each arrange adds a place that ranks higher without removing the
// earlier ones. Each expectation therefore shows the new place beating all the earlier places. The
// open command is read before MsiInstallDir, and both name the same client here.
TEST_F(CitrixTest, ThePlacesAreSearchedInOrderAndTheFirstOneWins) {
    const std::string viaRegistry = makeClient(dir / "viaRegistry", kLinuxModuleIni);
    const std::string viaEnv = makeClient(dir / "viaEnv", kLinuxModuleIni);
    const std::string perUser = dir / "home/ICAClient/linuxx64";
    std::filesystem::create_directories(perUser + "/config");
    writeFile(perUser + "/config/module.ini", kLinuxModuleIni);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string expected;
    } cases[] = {
        {"per-user install", [] {}, perUser + "/"},
        {"ICAROOT before it", [&] { ::setenv("ICAROOT", viaEnv.c_str(), 1); }, viaEnv + "/"},
        {"MsiInstallDir before that",
         [&] {
             registry.setValue(reg::Root::LocalMachine, kClientKey, reg::Value::text("MsiInstallDir", viaRegistry),
                               true);
         },
         viaRegistry + "/"},
        {"the open command first, cut after its last slash, quotes removed",
         [&] {
             // This text is not a folder, so it is cut after the "/" before wfica and its quotes
             // are removed, giving viaRegistry + "/".
             registry.setValue(reg::Root::LocalMachine, kOpenCommandKey,
                               reg::Value::text("", "\"" + viaRegistry + "/wfica\" \"%1\""), true);
         },
         viaRegistry + "/"},
    };
    // ICAROOT is set here with setenv rather than scoped, so unsetenv after the loop keeps it out
    // of later tests.
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(Citrix(deps()).FindCitrixClient().folder, c.expected) << c.what;
    }
    ::unsetenv("ICAROOT");
}

// With no client, message 184 is shown once and the caller is told to end. With RDP set to "1",
// the same search logs an empty path, shows no second message and does not end.
TEST_F(CitrixTest, NoClientEndsTheProgramWithMessage184UnlessTheRdpComponentsAreThere) {
    const Citrix::Found none = Citrix(deps()).FindCitrixClient();
    EXPECT_TRUE(none.endProgram);
    EXPECT_EQ(none.folder, "");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], res::loadString(184, 1033));
    EXPECT_TRUE(logged("Citrix.FindCitrixClient -- Could not find the installed Citrix client"));

    settings.SaveSetting(kApp, kSectionSettings, "RDP", "1");
    const Citrix::Found rdp = Citrix(deps()).FindCitrixClient();
    EXPECT_FALSE(rdp.endProgram);
    EXPECT_EQ(rdp.folder, "");
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(logged("Citrix.FindCitrixClient -- Citrix client installation path : "));

    // The machine's registration never shows a box and never ends anything.
    messages.shown.clear();
    // RDP is set back to "0", so only machineWide keeps the last run from ending.
    settings.SaveSetting(kApp, kSectionSettings, "RDP", "0");
    auto machine = deps();
    machine.machineWide = true;
    EXPECT_FALSE(Citrix(machine).FindCitrixClient().endProgram);
    EXPECT_TRUE(messages.shown.empty());
}

// Files as administrators and other tools leave them: each is completed without
// losing a byte of what was there.
TEST_F(CitrixTest, ModuleIniFilesOfEveryShapeAreCompletedWithoutLosingAnything) {
    // Eighty ", DriverN" entries plus "Thinwire3.0" add up to 10×9 + 70×10 + 11 = 801 characters,
    // well over 500.
    const std::string hugeList = [] {
        std::string list = "Thinwire3.0";
        for (int i = 0; i < 80; ++i) {
            list += ", Driver" + std::to_string(i);
        }
        return list;
    }();
    // After each case the file must have its list extended and the driver section written, with
    // the kept texts and opening bytes (a byte order mark included) still there. No line may be
    // malformed, and no ".module.ini" temporary may be left. In the placeholder case,
    // DriverName=Unsupported is replaced while DriverNameWin32 and Log stay.
    struct Case {
        const char* what;
        std::string before;
        std::string list;              // the list afterwards
        std::vector<std::string> kept;  // texts that must still be in the file
        std::string startsWith;
    } cases[] = {
        {"LF line ends", kLinuxModuleIni, "Thinwire3.0, ClientDrive,Quorvex", {"DriverName = VDCDM.DLL\n"}, "[ICA"},
        {"CRLF line ends",
         "[ICA 3.0]\r\nVirtualDriver=Thinwire3.0,ClientDrive\r\n",
         "Thinwire3.0,ClientDrive,Quorvex",
         {"[Quorvex]\r\nDriverName=vdQuorvex6.dll\r\n"},
         "[ICA"},
        {"no line end at the end", "[ICA 3.0]\nVirtualDriver=A,B", "A,B,Quorvex", {"VirtualDriver=A,B,Quorvex\n"}, "["},
        {"byte order mark", "\xEF\xBB\xBF[ICA 3.0]\nVirtualDriver=A\n", "A,Quorvex", {}, "\xEF\xBB\xBF[ICA 3.0]\n"},
        {"duplicate sections: the first is read and completed, the second kept",
         "[ICA 3.0]\nVirtualDriver=A\n[ICA 3.0]\nVirtualDriver=Second\n",
         "A,Quorvex",
         {"[ICA 3.0]\nVirtualDriver=Second\n"},
         "["},
        {"a list longer than 500 characters", "[ICA 3.0]\nVirtualDriver=" + hugeList + "\n", hugeList + ",Quorvex",
         {}, "["},
        {"already registered: left as it is", "[ICA 3.0]\nVirtualDriver=A,Quorvex,B\n", "A,Quorvex,B", {}, "["},
        {"no list at all", "[Other]\nx=1\n", ",Quorvex", {"[Other]\nx=1\n"}, "[Other]"},
        {"a Windows-only placeholder and a driver of the Windows client",
         "[ICA 3.0]\nVirtualDriver=Quorvex\n[Quorvex]\nDriverName=Unsupported\nDriverNameWin32=vdquorvex6.dll\nLog=1\n",
         "Quorvex",
         {"DriverNameWin32=vdquorvex6.dll\n", "Log=1\n"},
         "["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir / "client";
        // Each case starts from an empty folder, so no file from an earlier case takes part.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const std::string ini = folder + "/module.ini";
        writeFile(ini, c.before);
        Citrix(deps()).CheckModuleINI(folder);
        const std::string after = readFile(ini);
        EXPECT_EQ(entry(ini, "ICA 3.0", "VirtualDriver"), c.list);
        EXPECT_EQ(entry(ini, "Quorvex", "DriverName"), "vdQuorvex6.dll");
        EXPECT_EQ(entry(ini, "Quorvex", "DriverNameWin16"), "Unsupported");
        for (const std::string& text : c.kept) {
            EXPECT_NE(after.find(text), std::string::npos) << text;
        }
        EXPECT_TRUE(after.starts_with(c.startsWith));
        EXPECT_TRUE(ini::IniDocument::parse(after).malformedLines().empty());
        // No temporary file is left beside it.
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            EXPECT_FALSE(e.path().filename().string().starts_with(".module.ini")) << e.path();
        }
        // A second run over the completed file must find nothing to add.
        Citrix(deps()).CheckModuleINI(folder);
        EXPECT_EQ(readFile(ini), after) << "a second run changed the file";
    }
}

TEST_F(CitrixTest, TheWindowsDriverNameFollowsTheVersionOfWfica32) {
    // Builds a minimal program whose fixed version record holds the given product major. After the
    // signature come 8 bytes of file version, then a product minor of 0 and the major as two
    // little-endian bytes. For pe(6), the bytes at signature+16 are 00 00 06 00; le32 reads them
    // as 0x00060000, and the shift by 16 gives 6.
    const auto pe = [](uint16_t major) {
        std::string bytes = "MZ" + std::string(200, '\0');
        bytes += std::string("\xBD\x04\xEF\xFE\x00\x00\x01\x00", 8);
        bytes += std::string("\x00\x00\x0A\x00\x00\x00\x00\x00", 8);  // file version
        bytes += std::string(1, '\0') + std::string(1, '\0');         // product minor
        bytes += static_cast<char>(major & 0xFF);
        bytes += static_cast<char>(major >> 8);
        bytes += std::string(40, '\0');
        return bytes;
    };
    // Major 6 gives "vdquorvex6.dll". Major 4, a program without the record, and no program at all
    // each give "vdquorvex4.dll".
    struct Case {
        const char* what;
        std::optional<std::string> program;
        const char* expected;
    } cases[] = {
        {"version 4.x", pe(4), "vdquorvex4.dll"},
        {"version 6.x", pe(6), "vdquorvex6.dll"},
        {"no version information", std::string("MZ plain bytes"), "vdquorvex4.dll"},
        {"no wfica32.exe", std::nullopt, "vdquorvex4.dll"},
    };
    for (const Case& c : cases) {
        const std::string folder = dir / "win";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        writeFile(folder + "/module.ini", "[ICA 3.0]\r\nVirtualDriver=\r\n");
        if (c.program) {
            writeFile(folder + "/wfica32.exe", *c.program);
        }
        Citrix(deps()).CheckModuleINI(folder);
        EXPECT_EQ(entry(folder + "/module.ini", "Quorvex", "DriverNameWin32"), c.expected) << c.what;
    }
    // A present value is never replaced, whatever the client's version.
    writeFile(dir / "win/wfica32.exe", pe(6));
    ini::writeString(dir / "win/module.ini", "Quorvex", "DriverNameWin32", "vdquorvex4.dll");
    Citrix(deps()).CheckModuleINI(dir / "win");
    EXPECT_EQ(entry(dir / "win/module.ini", "Quorvex", "DriverNameWin32"), "vdquorvex4.dll");
}

// A normal run keeps an administrator's own library and an existing Log=1. The run with
// forceLogOff must set Log to "0" over that value.
TEST_F(CitrixTest, APresentDriverLibraryIsNeverReplacedAndTheDoitRunTurnsTheLogOff) {
    const std::string client = makeClient(dir.path(), "[Quorvex]\nLog=1\n");
    writeFile(client + "/vdQuorvex6.dll", "an administrator's own copy");
    // The call is given the config folder, but the library belongs one level up, beside the
    // client.
    Citrix(deps()).CheckModuleINI(client + "/config");
    EXPECT_EQ(readFile(client + "/vdQuorvex6.dll"), "an administrator's own copy");
    EXPECT_EQ(entry(client + "/config/module.ini", "Quorvex", "Log"), "1");

    auto doit = deps();
    doit.forceLogOff = true;
    Citrix(doit).CheckModuleINI(client + "/config");
    EXPECT_EQ(entry(client + "/config/module.ini", "Quorvex", "Log"), "0");
}

// The search root is dir/Citrix/. ICAClient/config/module.ini links to a file outside that root,
// so it is logged and left alone. Second/module.ini links to Shared/real.ini inside the root, so
// the target is written while the link stays a link. Shared/real.ini itself is not named
// module.ini and is reached only through that link.
TEST_F(CitrixTest, LinksAreFollowedOnlyInsideTheClientTree) {
    std::filesystem::create_directories(dir / "outside");
    writeFile(dir / "outside/module.ini", kLinuxModuleIni);
    const std::string client = dir / "Citrix/ICAClient";
    std::filesystem::create_directories(client + "/config");
    std::filesystem::create_symlink(dir / "outside/module.ini", client + "/config/module.ini");
    // A link inside the tree is completed through its target, and stays a link.
    std::filesystem::create_directories(dir / "Citrix/Shared");
    writeFile(dir / "Citrix/Shared/real.ini", kLinuxModuleIni);
    std::filesystem::create_directories(dir / "Citrix/Second");
    std::filesystem::create_symlink(dir / "Citrix/Shared/real.ini", dir / "Citrix/Second/module.ini");
    // A linked folder is not entered.
    std::filesystem::create_directory_symlink(dir / "outside", dir / "Citrix/linked");
    test::ScopedEnv icaroot("ICAROOT", client);

    Citrix(deps()).FindCitrixClient();
    EXPECT_EQ(readFile(dir / "outside/module.ini"), kLinuxModuleIni);
    EXPECT_TRUE(logged("module.ini leads out of the client folder, left alone : " + client + "/config/module.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(client + "/config/module.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Citrix/Second/module.ini"));
    EXPECT_EQ(entry(dir / "Citrix/Shared/real.ini", "Quorvex", "DriverName"), "vdQuorvex6.dll");
    // No driver copy reaches the outside folder, neither through the file link nor through the
    // folder link.
    EXPECT_FALSE(test::fileExists(dir / "outside/vdQuorvex6.dll"));
}

// As root the test runs the registration as another user; as anyone else the file
// and its folder are made read-only.
TEST_F(CitrixTest, AModuleIniTheUserMayNotWriteIsLeftAloneWithOneLogLine) {
    // The client's files and folders become read-only, and the test folder is opened to others so
    // that a child running as another user can reach the client.
    const std::string client = makeClient(dir.path(), kLinuxModuleIni);
    ::chmod((client + "/config/module.ini").c_str(), 0444);
    ::chmod((client + "/config").c_str(), 0555);
    ::chmod(client.c_str(), 0555);
    ::chmod(dir.path().c_str(), 0755);
    // The child writes its log lines into a pipe, so the parent can check them after the child
    // exits.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // Root takes group 65534 first and then user 65534, since after setuid it could no longer
        // change its group. It exits with 2 if either fails, and _exit skips the test framework's
        // teardown in the forked copy.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        auto d = deps();
        d.settings = nullptr;  // the hives belong to root here
        d.log = [fd = pipeFds[1]](std::string_view text, int) {
            const std::string line = std::string(text) + "\n";
            (void)!::write(fd, line.data(), line.size());
        };
        Citrix(d).CheckModuleINI(client + "/config");
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    // The parent closed its write end first, so this loop sees end of file once the child exits
    // instead of waiting forever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // After the child ends, write access is given back to the folders so they can be removed; exit
    // status 0 shows the child ran to the end.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(client.c_str(), 0755);
    ::chmod((client + "/config").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(readFile(client + "/config/module.ini"), kLinuxModuleIni);
    EXPECT_NE(output.find("module.ini may not be written by this user, left alone : " + client +
                          "/config/module.ini"),
              std::string::npos)
        << output;
    // A module.ini that may not be written also gets no driver library beside the client.
    EXPECT_FALSE(test::fileExists(client + "/vdQuorvex6.dll"));
}

// A machine-wide run as root changes a file owned by user 65534 with mode 0640. Afterwards the
// file must keep that owner and mode, and the driver copy gets the same owner. No per-user spool
// Path is written, which entry reports as "<missing>".
TEST_F(CitrixTest, RootKeepsTheOwnerAndModeOfAUsersModuleIni) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    const std::string client = makeClient(dir.path(), kLinuxModuleIni);
    const std::string ini = client + "/config/module.ini";
    ASSERT_EQ(::chown(client.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
    ::chmod(ini.c_str(), 0640);
    auto machine = deps();
    machine.machineWide = true;
    Citrix(machine).CheckModuleINI(client + "/config");
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entry(ini, "Quorvex", "DriverName"), "vdQuorvex6.dll");
    EXPECT_EQ(entry(ini, "Quorvex", "Path"), "<missing>");  // no user's spool folder for the machine
    ASSERT_EQ(::stat((client + "/vdQuorvex6.dll").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

// Removal gives back the original list "Thinwire3.0, ClientDrive" and drops the "VirtualDriver"
// key and the [Quorvex] section. It keeps the other sections, deletes the matching library copy
// and leaves no ".lock" file. After the library is changed by hand, it no longer matches the
// program folder's copy and is kept, yet the call still returns true.
TEST_F(CitrixTest, RemovingTheRegistrationTakesOutOnlyWhatItAdded) {
    const std::string client = makeClient(dir.path(), kLinuxModuleIni);
    const std::string ini = client + "/config/module.ini";
    Citrix citrix(deps());
    citrix.CheckModuleINI(client + "/config");
    ASSERT_TRUE(test::fileExists(client + "/vdQuorvex6.dll"));

    EXPECT_TRUE(citrix.RemoveRegistration(ini));
    const std::string after = readFile(ini);
    EXPECT_EQ(entry(ini, "ICA 3.0", "VirtualDriver"), "Thinwire3.0, ClientDrive");
    EXPECT_EQ(entry(ini, "VirtualDriver", "Quorvex"), "<missing>");
    EXPECT_EQ(after.find("[Quorvex]"), std::string::npos);
    EXPECT_NE(after.find("[ClientDrive]\nDriverName = VDCDM.DLL\n"), std::string::npos);
    EXPECT_FALSE(test::fileExists(client + "/vdQuorvex6.dll"));
    EXPECT_FALSE(test::fileExists(ini + ".lock"));

    // A library that is not ours stays.
    citrix.CheckModuleINI(client + "/config");
    writeFile(client + "/vdQuorvex6.dll", "changed by hand");
    EXPECT_TRUE(citrix.RemoveRegistration(ini));
    EXPECT_TRUE(test::fileExists(client + "/vdQuorvex6.dll"));
}

// A trailing "//" still gives "/opt/Citrix/", and a client right below "/" is its own root.
// WithoutListEntry compares whole trimmed entries, so "QuorvexPlus" stays and ",Quorvex" becomes
// empty.
TEST(ClientSearchTest, FolderRootVersionAndListRules) {
    EXPECT_EQ(SearchRootOf("/opt/Citrix/ICAClient/"), "/opt/Citrix/");
    EXPECT_EQ(SearchRootOf("/opt/Citrix/ICAClient//"), "/opt/Citrix/");
    EXPECT_EQ(SearchRootOf("/ICAClient/"), "/ICAClient/");  // never the whole machine
    EXPECT_EQ(ClientFolderFromText("\"/nowhere/bin/wfcmgr\""), "/nowhere/bin/");
    EXPECT_EQ(ClientFolderFromText("wfcmgr"), "");
    EXPECT_EQ(DriverHomeOf("/opt/c/ICAClient/config/"), "/opt/c/ICAClient/");
    EXPECT_EQ(DriverHomeOf("/opt/c/Other/"), "/opt/c/Other/");
    EXPECT_EQ(WithoutListEntry("A, Quorvex, B"), "A, B");
    EXPECT_EQ(WithoutListEntry(",Quorvex"), "");
    EXPECT_EQ(WithoutListEntry("A,QuorvexPlus"), "A,QuorvexPlus");

    test::TempDir dir;
    // "1\0" "4.2\n" loses its NUL and reads "14.2". "12.1\nsecond line\n" keeps only its first
    // line, and an empty or missing file gives "".
    struct Case {
        std::string bytes;
        std::string text;
    } versions[] = {
        {"  13.10.0.20\r\n", "13.10.0.20"},
        {std::string("1\0" "4.2\n", 5), "14.2"},
        {"7\r\n", "7"},
        {"12.1\nsecond line\n", "12.1"},
        {"", ""},
    };
    for (const auto& v : versions) {
        writeFile(dir / "version.dat", v.bytes);
        EXPECT_EQ(ReadVersionFile(dir / "version.dat"), v.text);
    }
    EXPECT_EQ(ReadVersionFile(dir / "missing.dat"), "");
}

}  // namespace
}  // namespace qv::hostreg

namespace qv::hostreg {
namespace {

// The options dialog writes the driver's log switch into the file this lookup names:
// the found client's folder first, then "CitrixPath", the Linux config/ place included.
TEST_F(CitrixTest, TheFoundClientsModuleIniFollowsStartUpsFindings) {
    // One ModuleIni is made and asked again after each change. With nothing known, its path is
    // empty and writing fails. A saved CitrixPath then makes it the Linux config/ file, and a
    // folder later put in the state wins over it, so only the found client's file gets Log=1.
    AppState state;
    const ModuleIni ini = FoundClientModuleIni(settings, state);
    EXPECT_EQ(ini.path(), "");
    EXPECT_FALSE(ini.write("Log", "1"));

    const std::string saved = makeClient(dir / "saved", "[ICA 3.0]\n");
    settings.SaveSetting(kApp, kSectionSettings, "CitrixPath", saved);
    EXPECT_EQ(ini.path(), saved + "/config/module.ini");

    const std::string found = makeClient(dir / "found", "[ICA 3.0]\n");
    state.gsCitrixPath = found + "/";
    ASSERT_TRUE(ini.write("Log", "1"));
    EXPECT_EQ(entry(found + "/config/module.ini", kModuleIniSection, "Log"), "1");
    EXPECT_EQ(entry(saved + "/config/module.ini", kModuleIniSection, "Log"), "<missing>");
}

}  // namespace
}  // namespace qv::hostreg
