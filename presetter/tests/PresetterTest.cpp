// Presetter.EXE run as a user's logon or the client's restore-defaults runs it: the
// built program, the built SetQVRegkey in an installation folder, hives of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "Client/core/Settings.h"
#include "Client/core/tests/CoreTestSupport.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"

namespace qv::presetter {
namespace {

using test::readFile;
using test::writeFile;

// A client configuration with one virtual driver. Both the machine registration and the per-user
// run write keys into a [Quorvex] section, which moduleIni reads.
constexpr const char* kModuleIni =
    "[ICA 3.0]\n"
    "VirtualDriver = Thinwire3.0\n"
    "\n"
    "[VirtualDriver]\n"
    "Thinwire3.0 = On\n";

// Wraps body in a .reg header and one key, with CRLF line ends; the tests read its values back
// through setting().
std::string regFile(const std::string& body) {
    return "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Settings]\r\n" +
           body + "\r\n";
}

class PresetterTest : public ::testing::Test {
  protected:
    // dir is declared before the ScopedEnv members, so it exists when they are built. The
    // variables point the child program at this temporary tree, and registry opens hive files in
    // the same tree, so the test can read what the child wrote.
    PresetterTest()
        : home_("HOME", dir / "home"),
          icaroot_("ICAROOT", dir / "Citrix/ICAClient"),
          config_("XDG_CONFIG_HOME", dir / "config"),
          data_("XDG_DATA_HOME", dir / "data"),
          sys_("QUORVEX_SYSCONFDIR", dir / "etc"),
          temp_("TEMP", dir / "usertemp"),
          logs_("LOGSCRIPT", dir / "logs"),
          registry(reg::HiveLocations{dir / "config/quorvex/user.reg", dir / "etc/machine.reg",
                                      dir / "etc/config.reg"}),
          settings(registry) {
        for (const char* folder : {"home", "etc", "usertemp", "logs", "install", "Citrix/ICAClient/config"}) {
            std::filesystem::create_directories(dir / folder);
        }
        // ICAROOT points at Citrix/ICAClient, so the run finds this module.ini as the client's.
        writeFile(dir / "Citrix/ICAClient/config/module.ini", kModuleIni);
        std::filesystem::copy_file(SETQVREGKEY_EXE, dir / "install/SetQVRegkey");
        // UserTemp=1 in the defaults is what later sends the spool path to TEMP.
        writeFile(dir / "install/Quorvex.reg", regFile("\"UserTemp\"=\"1\"\r\n\"RDPPath\"=\"/opt/quorvex/\""));
        writeFile(dir / "install/SetUserRDP.reg", regFile("\"RDP\"=\"1\""));
        registry.setValue(reg::Root::LocalMachine, kMachineKey, reg::Value::text("InstallPath", dir / "install"),
                          true);
        // Debug=1 makes the child open its progress log under LOGSCRIPT, which log() reads.
        settings.SaveSetting(kApp, kSectionSettings, "Debug", "1");
    }

    // Runs Presetter.EXE with the arguments; returns its exit status, output in output.
    int run(const std::string& args) {
        // The child inherits the variables set above; 2>&1 puts its error output into output as
        // well.
        const std::string command = std::string(PRESETTER_EXE) + " " + args + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        output.clear();
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        // pclose gives a wait status; a child ended by a signal reports -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string setting(const char* name) const { return settings.GetSetting(kApp, kSectionSettings, name, "<none>"); }
    std::string moduleIni(const char* key) const {
        return ini::readString(dir / "Citrix/ICAClient/config/module.ini", "Quorvex", key, "<none>");
    }
    std::string log() const { return readFile(dir / "logs/QVClientSetDFLT.log"); }

    test::TempDir dir;

  private:
    test::ScopedEnv home_, icaroot_, config_, data_, sys_, temp_, logs_;

  protected:
    reg::HiveRegistry registry;
    Settings settings;
    std::string output;
};

// No Path is saved, so this counts as a first run and the defaults are imported without /DOIT.
TEST_F(PresetterTest, AFirstRunImportsTheDefaultsBeforeItSettlesTheSpoolPath) {
    ASSERT_EQ(run(""), 0) << output;
    // "UserTemp" comes from Quorvex.reg: the spool path follows it only because the
    // import had finished when the path was read.
    EXPECT_EQ(setting("UserTemp"), "1");
    // UserTemp=1 turns TEMP plus a slash into the spool path, and SetModuleINI copies it into
    // module.ini.
    EXPECT_EQ(setting("Path"), dir / "usertemp/");
    EXPECT_EQ(setting("RDP"), "1");
    EXPECT_EQ(moduleIni("Path"), dir / "usertemp/");
    EXPECT_EQ(moduleIni("DriverName"), "vdQuorvex6.dll");
    EXPECT_EQ(setting("CitrixPath"), dir / "Citrix/ICAClient/");

    const std::string text = log();
    for (const std::string& line : std::initializer_list<std::string>{"BEGIN - CreateQuorvexUserProfile", "Path = ", "Presetter vsPath = " + dir / "install",
          "Presetter vsPath = " + dir / "install/Quorvex.reg", "END - CreateQuorvexUserProfile",
          "BEGIN - SetSpoolPathInRegistry", "BEGIN - SetModuleINI",
          "BEGIN - Citrix.CheckModuleINI(" + dir / "Citrix/ICAClient/config/module.ini)",
          "SetUserRDPRegKey vsPath = " + dir / "install/SetUserRDP.reg", "END - SetUserRDPRegKey"}) {
        // Each line only has to appear somewhere in the log; their order is not checked.
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(PresetterTest, TheDoitSwitchDecidesWhetherTheDefaultsComeBack) {
    // The two switch cases show that letter case does not matter and that the switch may follow
    // other arguments.
    struct Case {
        const char* args;
        bool imported;
    } cases[] = {{"", false}, {"/doit", true}, {"-x /DoIt", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A saved Path means the run is not a first run, so only /DOIT brings the defaults back;
        // each case starts from the same values.
        settings.SaveSetting(kApp, kSectionSettings, "Path", dir / "mine");
        settings.SaveSetting(kApp, kSectionSettings, "UserTemp", "0");
        settings.SaveSetting(kApp, kSectionSettings, "RDP", "0");
        ini::writeString(dir / "Citrix/ICAClient/config/module.ini", "Quorvex", "Log", "1");
        ASSERT_EQ(run(c.args), 0) << output;
        EXPECT_EQ(setting("UserTemp"), c.imported ? "1" : "0");
        EXPECT_EQ(setting("Path"), c.imported ? dir / "usertemp/" : dir / "mine");
        EXPECT_EQ(setting("RDP"), "1");  // the RDP settings are imported on every run
        // /DOIT is passed on to the client search as forceLogOff, and the expected Log value
        // follows it.
        EXPECT_EQ(moduleIni("Log"), c.imported ? "0" : "1");
    }
}

TEST_F(PresetterTest, MissingOrBrokenInstallationFilesAreLoggedAndTheRestStillRuns) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string logLine;
    } cases[] = {
        {"no import tool", [&] { std::filesystem::remove(dir / "install/SetQVRegkey"); },
         "Unable to find the SetQVRegkey file"},
        {"no defaults file", [&] { std::filesystem::remove(dir / "install/Quorvex.reg"); },
         "Unable to find the Quorvex.reg file"},
        {"a defaults file that does not parse",
         [&] { writeFile(dir / "install/Quorvex.reg", "this is not a registry file\n\"UserTemp\"=\"1\"\n"); },
         "ERROR - Presetter vsPath = " + dir / "install/SetQVRegkey /REGFILE=" + dir / "install/Quorvex.reg ended"},
        {"no installation folder",
         [&] { registry.deleteValue(reg::Root::LocalMachine, kMachineKey, "InstallPath"); },
         "ERROR - Presetter : Unable to read Software\\Quorvex\\Client\\InstallPath"},
    };
    // Each case restores the tool and the defaults file and clears UserTemp and Path before
    // breaking one thing. The deleted InstallPath is never restored, so that case has to stay
    // last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::copy_file(SETQVREGKEY_EXE, dir / "install/SetQVRegkey",
                                   std::filesystem::copy_options::overwrite_existing);
        writeFile(dir / "install/Quorvex.reg", regFile("\"UserTemp\"=\"1\""));
        registry.deleteValue(reg::Root::CurrentUser, kUserSettingsKey, "UserTemp");
        registry.deleteValue(reg::Root::CurrentUser, kUserSettingsKey, "Path");
        c.arrange();
        std::filesystem::remove(dir / "logs/QVClientSetDFLT.log");
        settings.SaveSetting(kApp, kSectionSettings, "RDP", "1");
        ASSERT_EQ(run("/DOIT"), 0) << output;
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
        EXPECT_EQ(setting("UserTemp"), "<none>");  // nothing half-imported
        // With no UserTemp imported and no Path saved, the spool path falls back to the default
        // under XDG_DATA_HOME, the one folder the run creates.
        EXPECT_EQ(setting("Path"), dir / "data/quorvex/spool/");
        EXPECT_TRUE(std::filesystem::is_directory(dir / "data/quorvex/spool"));  // made for the first job
        EXPECT_EQ(moduleIni("DriverName"), "vdQuorvex6.dll");
        // The RDP step still finishes after the defaults step failed.
        EXPECT_NE(log().find("END - SetUserRDPRegKey"), std::string::npos);
    }
}

TEST_F(PresetterTest, ADefaultsFileWithAnUnreadableLineComesInWithoutItAndIsLogged) {
    // Only the hex:zz line is unreadable. The tool imports the rest yet ends with a non-zero
    // status, and that status is logged.
    writeFile(dir / "install/Quorvex.reg", regFile("\"UserTemp\"=\"1\"\r\n\"Broken\"=hex:zz\r\n\"Feed\"=\"on\""));
    ASSERT_EQ(run("/DOIT"), 0) << output;
    EXPECT_EQ(setting("UserTemp"), "1");
    EXPECT_EQ(setting("Feed"), "on");
    EXPECT_EQ(setting("Broken"), "<none>");
    EXPECT_EQ(setting("Path"), dir / "usertemp/");
    EXPECT_NE(log().find("ERROR - Presetter vsPath = " + dir / "install/SetQVRegkey /REGFILE=" + dir /
                         "install/Quorvex.reg ended with status 5"),
              std::string::npos)
        << log();
}

TEST_F(PresetterTest, WithoutAClientNothingIsWrittenOutsideAClientFolder) {
    std::filesystem::remove_all(dir / "Citrix");
    writeFile(dir / "install/SetUserRDP.reg", regFile("\"RDP\"=\"0\""));
    // Compared with the state before the run rather than asserted absent, since the root folder
    // lies outside the test's tree.
    const auto before = std::filesystem::exists("/Module.ini");
    ASSERT_EQ(run(""), 0);
    // The client search's message goes to the console and is captured through 2>&1.
    EXPECT_NE(output.find("Unable to detect ICA Client installed on the machine"), std::string::npos) << output;
    EXPECT_EQ(std::filesystem::exists("/Module.ini"), before);
    EXPECT_NE(log().find("SetModuleINI -- no client folder"), std::string::npos) << log();
    EXPECT_EQ(setting("Path"), dir / "usertemp/");  // the user's settings are still prepared
}

TEST_F(PresetterTest, TheMachineRegistrationIsTakenOutAgainOnRemoval) {
    const std::string state = dir / "state/registered";
    const std::string ini = dir / "Citrix/ICAClient/config/module.ini";
    // /STATE keeps the state file inside the test tree.
    ASSERT_EQ(run("/REGISTER /STATE=" + state), 0) << output;
    EXPECT_EQ(ini::readString(ini, "ICA 3.0", "VirtualDriver", ""), "Thinwire3.0,Quorvex");
    EXPECT_EQ(moduleIni("DriverName"), "vdQuorvex6.dll");
    // The machine registration leaves the per-user Path alone.
    EXPECT_EQ(moduleIni("Path"), "<none>");
    EXPECT_TRUE(std::filesystem::exists(dir / "Citrix/ICAClient/vdQuorvex6.dll"));
    // The state file lists each changed module.ini, one per line.
    EXPECT_EQ(readFile(state), ini + "\n");
    const std::string registered = readFile(ini);
    ASSERT_EQ(run("/REGISTER /STATE=" + state), 0) << output;
    // A second registration leaves the file byte for byte the same, so the driver is not added
    // twice.
    EXPECT_EQ(readFile(ini), registered);

    // The removal finds the file through the state file even when ICAROOT is gone.
    ::unsetenv("ICAROOT");
    ASSERT_EQ(run("/UNREGISTER /STATE=" + state), 0) << output;
    EXPECT_EQ(ini::readString(ini, "ICA 3.0", "VirtualDriver", ""), "Thinwire3.0");
    EXPECT_EQ(readFile(ini).find("Quorvex"), std::string::npos) << readFile(ini);
    EXPECT_FALSE(std::filesystem::exists(dir / "Citrix/ICAClient/vdQuorvex6.dll"));
    EXPECT_FALSE(std::filesystem::exists(state));
    // The removal also takes away the state file's folder, which held only that file.
    EXPECT_FALSE(std::filesystem::exists(dir / "state"));
}

}  // namespace
}  // namespace qv::presetter
