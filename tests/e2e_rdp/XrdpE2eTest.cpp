// The driver inside xfreerdp against the RDP server people run: xrdp with a test user's
// session, whose window-manager script runs the sender (rdpsim --xrdp) inside the session
// as that user. xrdp's channel is a byte stream both ways and opens on the server's side
// only once the session runs, after the client's announcement went out: the sender asks
// for it again. Files of a smaller set of sizes in versions 1 and 3 arrive byte for byte.
// The test user, its session, the servers and every file are removed afterwards.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <random>
#include <thread>

#include "Client/core/Settings.h"
#include "platform/registry/Registry.h"
#include "tests/e2e_rdp/RdpRig.h"
#include "tests/support/common/ScopedEnv.h"

namespace {

using namespace qv::test;

std::string xrdpUnavailable() {
    if (auto why = RdpRig::unavailable(); !why.empty())
        return why;
    for (const char* p : {"xrdp", "xrdp-sesman", "useradd", "userdel", "chpasswd"})
        if (!onPath(p) && !std::filesystem::exists(std::string("/usr/sbin/") + p))
            return std::string(p) + " is not installed";
    if (!std::filesystem::exists("/usr/lib/xorg/modules/drivers/xrdpdev_drv.so"))
        return "xorgxrdp is not installed";
    return "";
}

int runQuiet(const std::vector<std::string>& args, const std::string& log) {
    pid_t p = spawnLogged(args, log);
    return p < 0 ? -1 : waitForExit(p, std::chrono::seconds(60));
}

// Every process of a user, ended (the session xrdp started for the test user).
void endProcessesOf(uid_t uid) {
    for (int round = 0; round < 20; ++round) {
        bool any = false;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            const std::string name = e.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            struct stat st {};
            if (::stat(e.path().c_str(), &st) == 0 && st.st_uid == uid) {
                ::kill(std::stoi(name), round < 10 ? SIGTERM : SIGKILL);
                any = true;
            }
        }
        if (!any)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Every process whose command line names the given file: xrdp's per-connection
// children, which outlive the listener they forked from.
void endProcessesNaming(const std::string& file) {
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline = readAll(e.path().string() + "/cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(" " + file + " ") != std::string::npos || cmdline.ends_with(" " + file))
            ::kill(std::stoi(name), SIGKILL);
    }
}

class XrdpE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = xrdpUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        std::string tmpl = "/tmp/qvxrdp-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        ::chmod(dir.c_str(), 0755);  // the session's user reads the files and the script
        for (const char* sub :
             {"/files", "/spool", "/home/config/quorvex", "/home/etc", "/home/data", "/rig", "/out"})
            std::filesystem::create_directories(dir + sub);
        ::chmod((dir + "/out").c_str(), 0777);
        std::random_device random;
        user = "qvx" + std::to_string(random() % 100000);
        password = "Qv-" + std::to_string(random()) + "-x";
        ASSERT_EQ(runQuiet({"useradd", "-m", "-s", "/bin/sh", user}, dir + "/useradd.out"), 0)
            << readAll(dir + "/useradd.out");
        userMade = true;
        {
            std::ofstream(dir + "/passwd.txt") << user << ":" << password << "\n";
            pid_t p = spawnLogged({"sh", "-c", "chpasswd < " + dir + "/passwd.txt"}, dir + "/chpasswd.out");
            ASSERT_EQ(waitForExit(p, std::chrono::seconds(30)), 0) << readAll(dir + "/chpasswd.out");
            std::filesystem::remove(dir + "/passwd.txt");
        }
        if (struct passwd* pw = ::getpwnam(user.c_str()))
            uid = pw->pw_uid;
        for (auto [k, v] : {std::pair{"XDG_CONFIG_HOME", "/home/config"},
                            {"XDG_DATA_HOME", "/home/data"},
                            {"QUORVEX_SYSCONFDIR", "/home/etc"},
                            {"LOGSCRIPT", "/out/"}}) {
            env.emplace_back(k, dir + v);
        }
        qv::reg::HiveRegistry registry;
        registry.setValue(qv::reg::Root::LocalMachine, qv::kMachineKey,
                          qv::reg::Value::text("InstallPath", dir + "/files"), true);
        qv::Settings(registry).SaveSetting(qv::kApp, qv::kSectionSettings, "Path", dir + "/spool/");
    }
    void TearDown() override {
        for (pid_t* p : {&xrdpPid, &sesmanPid}) {
            if (*p > 0) {
                ::kill(*p, SIGTERM);
                waitForExit(*p, std::chrono::seconds(10));
            }
        }
        if (!dir.empty()) {
            endProcessesNaming(dir + "/xrdp.ini");
            endProcessesNaming(dir + "/sesman.ini");
        }
        if (userMade) {
            if (uid)
                endProcessesOf(uid);
            runQuiet({"userdel", "-r", "-f", user}, dir + "/userdel.out");
        }
        env.clear();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    // Private copies of xrdp's configuration: our port, the channel allowed, the session
    // type chosen at once, and the sender as the session's window manager. Each key is
    // changed where it first appears (the [Globals] section), never in the sessions' own.
    void configure(uint16_t port, const std::string& script) {
        auto rewrite = [](const std::string& from, const std::string& to,
                          std::vector<std::pair<std::string, std::string>> lines) {
            std::ifstream in(from);
            std::ofstream out(to);
            for (std::string line; std::getline(in, line);) {
                for (auto it = lines.begin(); it != lines.end(); ++it) {
                    if (line.rfind(it->first, 0) == 0) {
                        line = it->second;
                        lines.erase(it);
                        break;
                    }
                }
                out << line << "\n";
            }
        };
        rewrite("/etc/xrdp/xrdp.ini", dir + "/xrdp.ini",
                {{"port=", "port=tcp://.:" + std::to_string(port)},
                 {"autorun=", "autorun=Xorg"},
                 {"fork=", "fork=true"},
                 {"LogFile=", "LogFile=" + dir + "/xrdp.log"},
                 {"EnableSyslog=", "EnableSyslog=false"},
                 {"[Channels]", "[Channels]\nCTXQVRX=true"}});
        rewrite("/etc/xrdp/sesman.ini", dir + "/sesman.ini",
                {{"DefaultWindowManager=", "DefaultWindowManager=" + script},
                 {"UserWindowManager=", "UserWindowManager=" + script},
                 {"EnableUserWindowManager=", "EnableUserWindowManager=false"},
                 {"LogFile=", "LogFile=" + dir + "/sesman.log"},
                 {"EnableSyslog=", "EnableSyslog=false"}});
    }

    // Runs one RDP session: the script body runs inside it as the test user, and the
    // session (and xfreerdp with our add-in) ends when it does. Returns xfreerdp's status.
    int runSession(const std::string& body) {
        // Placed first: its machine-wide lock also keeps other runs off sesman's fixed port.
        InstalledAddIn addIn(QV_ADDIN_PATH, QV_ADDIN_DIR);
        EXPECT_TRUE(addIn.ok());
        if (!addIn.ok())
            return -1;
        const std::string script = dir + "/startwm.sh";
        std::ofstream(script) << "#!/bin/sh\nexport ASAN_OPTIONS=detect_leaks=0\n" << body;
        ::chmod(script.c_str(), 0755);
        const uint16_t port = freePort();
        configure(port, script);
        EXPECT_EQ(runQuiet({"sh", "/usr/share/xrdp/socksetup"}, dir + "/socksetup.out"), 0);
        sesmanPid = spawnLogged({"xrdp-sesman", "-n", "-c", dir + "/sesman.ini"}, dir + "/sesman.out");
        xrdpPid = spawnLogged({"xrdp", "-n", "-c", dir + "/xrdp.ini"}, dir + "/xrdp.out");
        EXPECT_GT(sesmanPid, 0);
        EXPECT_GT(xrdpPid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        Xvfb x;
        EXPECT_TRUE(x.start());
        std::map<std::string, std::string> clientEnv = {{"DISPLAY", x.display()},
                                                        {"ASAN_OPTIONS", "detect_leaks=0"}};
        if (std::string(QV_SANITIZER_RUNTIME).size())
            clientEnv["LD_PRELOAD"] = QV_SANITIZER_RUNTIME;
        pid_t client = spawnLogged({"xfreerdp", "/v:127.0.0.1:" + std::to_string(port), "/cert:ignore",
                                    "/u:" + user, "/p:" + password, "-clipboard", "/audio-mode:2",
                                    std::string("/vc:ctxqvrx,driver:") + QV_BIN_DIR + "/vdQuorvex6.dll"},
                                   dir + "/xfreerdp.out", clientEnv);
        EXPECT_GT(client, 0);
        return client > 0 ? waitForExit(client, std::chrono::seconds(60)) : -1;
    }
    // The command line that runs rdpsim inside the session and keeps its output and status
    // under out/NAME.out and out/NAME.rc.
    std::string sender(const std::string& name, const std::string& args) const {
        return std::string(QV_BIN_DIR) + "/rdpsim --xrdp --wait 60 " + args + " > " + dir + "/out/" + name +
               ".out 2>&1\necho $? > " + dir + "/out/" + name + ".rc\n";
    }
    std::string serverLogs() const {
        return readAll(dir + "/sesman.log") + readAll(dir + "/xrdp.log") + readAll(dir + "/sesman.out") +
               readAll(dir + "/xrdp.out");
    }
    std::string makeFile(const std::string& name, size_t size) const {
        const std::string path = dir + "/files/" + name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>((i * 7919) >> 5));
        out.close();
        ::chmod(path.c_str(), 0644);
        return path;
    }

    std::string dir, user, password;
    uid_t uid = 0;
    bool userMade = false;
    pid_t xrdpPid = -1, sesmanPid = -1;
    std::list<ScopedEnv> env;
};

TEST_F(XrdpE2e, FilesFromTheSessionArriveByteForByteInVersionsOneAndThree) {
    std::vector<std::string> files;
    for (auto [name, size] : {std::pair{"empty.bin", 0}, {"odd.bin", 2047}, {"mib.bin", 1 << 20}})
        files.push_back(makeFile(name, static_cast<size_t>(size)));
    const std::string v1File = makeFile("v1.bin", 1 << 20);

    // The session runs the sender twice (version 3, then version 1 on the same channel),
    // then ends, which ends the RDP session.
    const int status = runSession(sender("sender3", "--protocol 3 " + files[0] + " " + files[1] + " " + files[2]) +
                                  sender("sender1", "--protocol 1 " + v1File));
    EXPECT_TRUE(status >= 0 && status < kSignalled) << status;
    const std::string out3 = readAll(dir + "/out/sender3.out"), out1 = readAll(dir + "/out/sender1.out");
    EXPECT_EQ(readAll(dir + "/out/sender3.rc"), "0\n") << out3 << serverLogs();
    EXPECT_EQ(readAll(dir + "/out/sender1.rc"), "0\n") << out1;
    for (const auto& f : {files[0], files[1], files[2], v1File}) {
        const std::string name = std::filesystem::path(f).filename();
        EXPECT_TRUE(std::filesystem::exists(dir + "/spool/" + name)) << name;
        EXPECT_TRUE(readAll(dir + "/spool/" + name) == readAll(f)) << name;
    }
}

// A faulty sender inside the session, on the same stream one after another: bytes that
// start no record, a message longer than any record and a record with an unknown
// signature before each of two good files; then a file whose sender stops after 20000
// bytes and leaves (the session, and so the connection, ends mid-file). The good files
// arrive whole, the cut one never becomes a job, nothing lands beside the spool folder,
// and xfreerdp ends by itself.
TEST_F(XrdpE2e, BadBytesFromTheSessionNeverMakeAJob) {
    struct Case {
        const char* sender;
        std::string args;
        std::vector<std::pair<std::string, size_t>> files;
        bool arrive;
    } cases[] = {
        {"bad", "--protocol 3 --garbage 300 --oversize --badsig", {{"first.pdf", 3000}, {"second.pdf", 100000}}, true},
        {"cut", "--protocol 3 --cut-after 20000", {{"cut.pdf", 100000}}, false},
    };
    std::string body;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        std::string args = c.args;
        for (const auto& [name, size] : c.files) {
            args += " " + makeFile(name, size);
            if (c.arrive)
                expected.push_back(name);
        }
        body += sender(c.sender, args);
    }
    std::sort(expected.begin(), expected.end());
    // Every file and folder under the test's home folders (settings, data, machine hive),
    // but xfreerdp's own (it keeps the servers it has seen in config/freerdp).
    auto tree = [&] {
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir + "/home"))
            if (e.path().string().rfind(dir + "/home/config/freerdp", 0) != 0)
                all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto homeBefore = tree();

    const int status = runSession(body);
    EXPECT_TRUE(status >= 0 && status < kSignalled) << "xfreerdp crashed or hung: " << status
                                                    << readAll(dir + "/xfreerdp.out");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        const std::string out = readAll(dir + "/out/" + c.sender + ".out");
        EXPECT_EQ(readAll(dir + "/out/" + c.sender + ".rc"), c.arrive ? "0\n" : "1\n") << out << serverLogs();
        for (const auto& [name, size] : c.files) {
            if (c.arrive) {
                EXPECT_TRUE(readAll(dir + "/spool/" + name) == readAll(dir + "/files/" + name)) << name;
            }
        }
    }
    EXPECT_EQ(visibleNames(dir + "/spool"), expected);
    EXPECT_EQ(tree(), homeBefore) << "written beside the spool folder";
}

}  // namespace
