// The package installed for real: the Debian package packed from this build is
// installed with dpkg beside a client tree in the Linux client's layout, a user who
// is not root logs in (the autostart entry's command, with a session bus of its own)
// and a job sent through vchost, which loads the driver that module.ini names, comes
// out of a private CUPS printer. Removal and purge leave nothing of the package.
// Needs root (dpkg, a throw-away user); CI runs as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Client/hostreg/tests/LinuxModuleIni.h"
#include "platform/ini/IniFile.h"
#include "tests/support/cups/CupsServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qv::testsupport::CupsServer;
using qv::testsupport::readWholeFile;

using qv::test::kLinuxModuleIni;

// Runs a command (argv) with extra environment entries and waits; output in *out.
int run(const std::vector<std::string>& args, std::string* out = nullptr,
        const std::vector<std::string>& env = {}, int timeoutS = 120) {
    char name[] = "/tmp/qv-install-run-XXXXXX";
    const int fd = ::mkstemp(name);
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        envText.emplace_back(*e);
    }
    envText.insert(envText.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutS);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ::close(fd);
    if (out != nullptr) {
        *out = readWholeFile(name);
    }
    ::unlink(name);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool installed() {
    std::string out;
    return run({"dpkg-query", "-W", "-f=${Status}", "quorvex"}, &out) == 0 &&
           out.find("install ok installed") != std::string::npos;
}

// Every path below the folders the package touches (what dpkg itself keeps aside).
std::set<std::string> systemFiles() {
    std::set<std::string> files;
    for (const char* root : {"/opt", "/etc/quorvex", "/etc/xdg/autostart", "/usr/share/applications",
                             "/usr/share/icons/hicolor/scalable/apps", "/usr/share/doc/quorvex",
                             "/usr/share/lintian/overrides", "/var/lib/quorvex"}) {
        std::error_code ec;
        if (!fs::exists(root, ec)) {
            continue;
        }
        files.insert(root);
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            files.insert(it->path().string());
        }
    }
    return files;
}

std::string difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string text;
    for (const auto& f : a) {
        if (b.count(f) == 0) {
            text += "+ " + f + "\n";
        }
    }
    for (const auto& f : b) {
        if (a.count(f) == 0) {
            text += "- " + f + "\n";
        }
    }
    return text;
}

// The throw-away user: made for the test, its processes and itself removed after it.
struct TestUser {
    std::string name = "qvinst" + std::to_string(::getpid() % 100000);
    std::string home;
    uid_t uid = 0;
    bool made = false;

    bool make(const std::string& folder) {
        home = folder;
        if (run({"useradd", "--no-create-home", "--home-dir", home, "--shell", "/bin/sh", name}) != 0) {
            return false;
        }
        made = true;
        const passwd* pw = ::getpwnam(name.c_str());
        if (pw == nullptr) {
            return false;
        }
        uid = pw->pw_uid;
        fs::create_directories(home + "/run");
        ::chmod((home + "/run").c_str(), 0700);
        return ::chown(home.c_str(), uid, pw->pw_gid) == 0 && ::chown((home + "/run").c_str(), uid, pw->pw_gid) == 0;
    }
    void endProcesses() const {
        for (const auto& e : fs::directory_iterator("/proc")) {
            struct stat st {};
            const std::string pid = e.path().filename();
            if (pid.find_first_not_of("0123456789") == std::string::npos && ::stat(e.path().c_str(), &st) == 0 &&
                st.st_uid == uid) {
                ::kill(std::stoi(pid), SIGKILL);
            }
        }
    }
    ~TestUser() {
        if (made) {
            endProcesses();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            run({"userdel", name});
        }
    }
};

struct PackageGuard {
    ~PackageGuard() {
        if (installed()) {
            run({"dpkg", "--purge", "quorvex"});
        }
    }
};

std::string entry(const std::string& file, const char* section, const char* key) {
    return qv::ini::readString(file, section, key, "<none>");
}

TEST(InstallPackage, InstallLogonPrintRemoveAndPurge) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "installing a package needs root";
    }
    if (run({"dpkg", "--version"}) != 0 || run({"cpack", "--version"}) != 0) {
        GTEST_SKIP() << "dpkg or cpack is missing";
    }
    ASSERT_FALSE(installed()) << "a quorvex package is installed on this machine already";
    CupsServer::Options cupsOptions;
    cupsOptions.defaultPrinter = "";
    CupsServer cups(cupsOptions);
    ASSERT_TRUE(cups.ok()) << cups.error();
    const std::string dir = cups.folder() + "/install";
    fs::create_directories(dir);
    // The test user reaches the server's socket and the job's files.
    ::chmod(cups.folder().c_str(), 0755);
    ::chmod(dir.c_str(), 0755);

    // The package, packed from the binaries of this build.
    std::string out;
    ASSERT_EQ(run({"cpack", "-G", "DEB", "--config", std::string(QUORVEX_BUILD_DIR) + "/CPackConfig.cmake", "-B",
                   dir + "/pkg"},
                  &out, {}, 300),
              0)
        << out;
    std::string deb;
    for (const auto& e : fs::directory_iterator(dir + "/pkg")) {
        if (e.path().extension() == ".deb") {
            deb = e.path();
        }
    }
    ASSERT_FALSE(deb.empty()) << out;

    // A client in the Linux layout: $ICAROOT with config/module.ini.
    const std::string icaroot = dir + "/Citrix/ICAClient";
    fs::create_directories(icaroot + "/config");
    std::ofstream(icaroot + "/config/module.ini") << kLinuxModuleIni;
    const std::string ini = icaroot + "/config/module.ini";
    const std::set<std::string> before = systemFiles();

    PackageGuard packageGuard;
    ASSERT_EQ(run({"dpkg", "-i", deb}, &out, {"ICAROOT=" + icaroot}), 0) << out;
    for (const char* file : {"/opt/quorvex/Quorvex.EXE", "/opt/quorvex/Presetter.EXE", "/opt/quorvex/Acroview.EXE",
                             "/opt/quorvex/vdQuorvex6.dll",
                             "/opt/quorvex/SetQVRegkey", "/opt/quorvex/Quorvex.reg", "/etc/quorvex/SetUserRDP.reg",
                             "/etc/xdg/autostart/quorvex.desktop", "/usr/share/applications/quorvex.desktop",
                             "/usr/share/icons/hicolor/scalable/apps/quorvex.svg"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    EXPECT_NE(readWholeFile("/etc/quorvex/machine.reg").find("\"InstallPath\"=\"/opt/quorvex\""), std::string::npos);
    // The machine's registration by the package.
    EXPECT_EQ(entry(ini, "ICA 3.0", "VirtualDriver"), "Thinwire3.0, ClientDrive,Quorvex");
    EXPECT_EQ(entry(ini, "Quorvex", "DriverName"), "vdQuorvex6.dll");
    EXPECT_TRUE(fs::exists(icaroot + "/vdQuorvex6.dll"));

    // The administrator's defaults: print at once, without the dialog, with a log.
    std::ofstream("/etc/quorvex/Quorvex.reg", std::ios::trunc)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Settings]\r\n"
           "\"RDPPath\"=\"/opt/quorvex/\"\r\n\"Debug\"=\"1\"\r\n\"SetProp\"=\"1\"\r\n\r\n"
           "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\QVD\\Viewer]\r\n"
           "\"Action\"=\"0\"\r\n\"View\"=\"1\"\r\n\"PrintCopyN\"=\"0\"\r\n";

    TestUser user;
    ASSERT_TRUE(user.make(dir + "/home")) << "useradd failed";
    ASSERT_TRUE(qv::testsupport::writeTestPdf(dir + "/Report.ppf", 3));
    std::ofstream(dir + "/Report.pcf") << "[Print Info]\r\ndmFields=256\r\ndmCopies=2\r\n";
    std::string exec;
    {
        std::ifstream autostart("/etc/xdg/autostart/quorvex.desktop");
        for (std::string line; std::getline(autostart, line);) {
            if (line.rfind("Exec=", 0) == 0) {
                exec = line.substr(5);
            }
        }
    }
    ASSERT_FALSE(exec.empty());
    // The logon: the user's default printer, the autostart command, then a connection
    // of the client, which loads the driver module.ini names.
    std::ofstream(dir + "/logon.sh") << "set -u\n"
                                        "lpoptions -d qvtest >/dev/null\n"
                                     << exec << " >\"$HOME/autostart.out\" 2>&1 &\n"
                                     // The session connects once the logon has set the user up.
                                     << "for i in $(seq 300); do [ -d \"$HOME/.local/share/quorvex/spool\" ] && break; "
                                        "sleep 0.1; done\n"
                                     << QUORVEX_VCHOST << " --module-ini \"$ICAROOT/config/module.ini\" --hold 90 "
                                     << dir << "/Report.ppf " << dir << "/Report.pcf >\"$HOME/vchost.out\" 2>&1 &\n"
                                     << "echo $! >\"$HOME/vchost.pid\"\nwait\n";
    const std::string userEnv = "HOME=" + user.home + " USER=" + user.name + " LOGNAME=" + user.name +
                                " XDG_RUNTIME_DIR=" + user.home + "/run ICAROOT=" + icaroot +
                                " CUPS_SERVER=" + cups.socketPath() +
                                " QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 PATH=/usr/bin:/bin";
    std::thread logon([&] {
        std::string logonOut;
        run({"runuser", "-u", user.name, "--", "sh", "-c",
             "exec env -i " + userEnv + " dbus-run-session -- sh " + dir + "/logon.sh"},
            &logonOut, {}, 120);
    });
    const bool printed = cups.waitForOutputs(1, 60000);
    const std::string pidText = readWholeFile(user.home + "/vchost.pid");
    if (!pidText.empty()) {
        ::kill(std::stoi(pidText), SIGTERM);  // the connection ends; the tray program follows
    }
    logon.join();
    EXPECT_TRUE(printed) << readWholeFile(user.home + "/vchost.out") << readWholeFile(user.home + "/autostart.out");
    if (printed) {
        const auto ids = CupsServer::jobIds();
        ASSERT_FALSE(ids.empty());
        // Two copies of three pages.
        EXPECT_EQ(CupsServer::countPages(CupsServer::pdfOf(readWholeFile(cups.outputs()[0]))), 6);
        EXPECT_EQ(CupsServer::jobAttributes(ids[0])["copies"], "2");
    }
    // The user's first logon imported the defaults and found the client.
    const std::string userHive = readWholeFile(user.home + "/.config/quorvex/user.reg");
    EXPECT_NE(userHive.find("\"RDP\"=\"1\""), std::string::npos) << userHive;
    EXPECT_NE(userHive.find("\"CitrixPath\"=\"" + icaroot + "/\""), std::string::npos) << userHive;
    user.endProcesses();

    ASSERT_EQ(run({"dpkg", "-r", "quorvex"}, &out, {"ICAROOT=" + icaroot}), 0) << out;
    EXPECT_EQ(readWholeFile(ini), kLinuxModuleIni);
    EXPECT_FALSE(fs::exists(icaroot + "/vdQuorvex6.dll"));
    EXPECT_FALSE(fs::exists(ini + ".lock"));
    EXPECT_FALSE(fs::exists("/opt/quorvex"));
    // Only the administrator's files stay until purge.
    std::set<std::string> conffiles = before;
    for (const char* f : {"/etc/quorvex", "/etc/quorvex/machine.reg", "/etc/quorvex/Quorvex.reg",
                          "/etc/quorvex/SetUserRDP.reg", "/etc/xdg/autostart/quorvex.desktop"}) {
        conffiles.insert(f);
    }
    EXPECT_EQ(difference(systemFiles(), conffiles), "");

    ASSERT_EQ(run({"dpkg", "-P", "quorvex"}, &out), 0) << out;
    EXPECT_EQ(difference(systemFiles(), before), "");
}

}  // namespace
