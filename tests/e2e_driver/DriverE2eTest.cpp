// vchost loads the real driver library and plays the server; a listener on the
// test's private session bus sees what the client program would see.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "driver/spool/tests/UpdateSigning.h"
#include "tests/support/bus/PrivateBus.h"

// The process environment is handed to posix_spawn, so every variable changed through setEnv
// reaches vchost, the driver it loads and the client program the driver starts.
extern char** environ;

using namespace std::chrono_literals;
using qv::bus::Message;

namespace {

// One bus message as the listener delivered it, with its two parameters; the per-transfer checks
// read these in arrival order.
struct Seen {
    Message m;
    uint32_t w;
    int32_t l;
};

// Opening at the end makes tellg return the file size, so the buffer is sized once and filled in
// one read; a missing or unreadable file yields an empty string rather than an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string data(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

// The names come back sorted, so they compare equal to a sorted expected vector whatever order the
// folder yields. Dot-files are listed too, so hidden partial files left in the spool folder make a
// comparison fail.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class DriverE2eTest : public ::testing::Test {
  protected:
    // Builds the input files once for the whole suite, one file per entry of kSizes. All tests
    // read these files and never change them.
    static void SetUpTestSuite() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qve2e-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        filesDir = tmpl;
        // Pseudo-random content, eight bytes at a time.
        uint64_t x = 0x2026121218000000ull;
        // The xorshift state carries over from file to file, so files of different sizes do not
        // share their first bytes.
        for (size_t size : kSizes) {
            // One extra word covers sizes that are not a multiple of eight. Size 2047 needs
            // 255.875 words and gets 256. Size 0 gets one word, of which nothing is written.
            std::vector<uint64_t> words(size / 8 + 1);
            for (auto& w : words) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                w = x;
            }
            // Exactly size bytes are written, so the unused tail of the last word is dropped.
            std::ofstream(filesDir + "/" + nameFor(size), std::ios::binary)
                .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(filesDir); }
    static std::string nameFor(size_t size) { return "file-" + std::to_string(size) + ".ppf"; }

    // Each test gets its own temporary folder. The three variables point configuration, machine
    // settings and data into it, and they are set before the HiveRegistry below is built, so the
    // registry writes land in this test's hives, which the child processes then read.
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qve2e-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        spool = dir + "/spool";
        install = dir + "/install";
        for (const auto& d : {spool, install, dir + "/config", dir + "/etc"})
            std::filesystem::create_directories(d);
        setEnv("XDG_CONFIG_HOME", dir + "/config");
        setEnv("QUORVEX_SYSCONFDIR", dir + "/etc");
        setEnv("XDG_DATA_HOME", dir + "/data");
        qv::reg::HiveRegistry reg;
        // The spool path ends with a separator. File names are appended to the configured value
        // directly.
        reg.setValue(qv::reg::Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Settings",
                     qv::reg::Value::text("Path", spool + "/"), true);
        reg.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                     qv::reg::Value::text("InstallPath", install), true);
        // A stand-in client program that records each start.
        const std::string client = install + "/Quorvex.EXE";
        // A shell script takes the client program's place. It appends one line per start, so the
        // tests count starts by counting lines.
        std::ofstream(client) << "#!/bin/sh\necho started >> \"" << dir << "/client-starts.txt\"\n";
        ::chmod(client.c_str(), 0755);
        std::string err;
        ASSERT_TRUE(bus.start(&err)) << err;
        // Every message the listener dispatches is appended to seen. Dispatch only happens inside
        // waitAndDispatch, which finish, drain and the waiting loops call.
        listener = std::make_unique<qv::bus::MessageListener>([this](Message m, uint32_t w, int32_t l) {
            seen.push_back({m, w, l});
        });
        ASSERT_TRUE(listener->open(&err)) << err;
    }
    // The listener goes before the bus it listens on. Variables are restored newest first, so a
    // name set twice ends with the value it had before the test.
    void TearDown() override {
        listener.reset();
        bus.stop();
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        std::filesystem::remove_all(dir);
    }
    // Records the previous value, or nullopt when the variable was unset, so that TearDown can
    // restore or unset it.
    void setEnv(const std::string& name, const std::string& value) {
        const char* old = ::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // Starts vchost with the driver; its standard output goes to a file.
    pid_t start(std::vector<std::string> args, const std::string& out) {
        // The argv pointers point into the strings of args, a by-value copy that outlives
        // posix_spawn. Without the driver option the host would have no library to load.
        args.insert(args.begin(), {QV_VCHOST_PATH, "--driver", QV_DRIVER_PATH});
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is truncated on each spawn, so a reused file name never shows an earlier
        // run's text.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        // A failed spawn leaves pid at -1 and is reported by the expectation below rather than
        // stopping the test.
        int rc = ::posix_spawn(&pid, QV_VCHOST_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0);
        return pid;
    }
    // Waits for the process, receiving the bus traffic meanwhile; returns its exit code.
    int finish(pid_t pid) {
        // Polls with WNOHANG instead of blocking, so bus messages are dispatched every 20 ms while
        // the host runs. With no listener it only sleeps.
        int status = 0;
        for (;;) {
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid)
                break;
            if (listener)
                listener->waitAndDispatch(20ms);
            else
                std::this_thread::sleep_for(20ms);
        }
        // Picks up messages sent just before the host ended. Without this, end and close messages
        // could be missing from seen when the caller counts them.
        drain();
        // A host killed by a signal maps to 128 plus the signal number, the convention the help
        // text states. The signal tests and the FIFO guard compare against this value.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int run(const std::vector<std::string>& args, std::string* output = nullptr) {
        // Each run writes to its own numbered output file. The spool-only check in the
        // faulty-server test filters these files out by their prefix.
        const std::string out = dir + "/vchost-" + std::to_string(runs++) + ".out";
        int code = finish(start(args, out));
        if (output)
            *output = readFile(out);
        return code;
    }
    // Messages still on their way after the sender ended.
    void drain() {
        // Ten rounds of up to 20 ms each give late messages about 200 ms to arrive.
        if (!listener)
            return;
        for (int i = 0; i < 10; ++i)
            listener->waitAndDispatch(20ms);
    }
    // A connection that stays open until stopHolder(), so that the closes of others are answered at once.
    pid_t startHolder() {
        // The holder sends the empty input file and then holds its connection for up to 120 s.
        const std::string out = dir + "/holder.out";
        pid_t pid = start({"--hold", "120", filesDir + "/" + nameFor(0)}, out);
        // Wait for the holder's own transfer to be over, its end message included: a
        // message still on the bus would otherwise be counted as another transfer's.
        const auto holderDone = [&] {
            // Both conditions are needed: the summary proves the host finished its transfer, and
            // the counted end message proves that transfer's last message has already been
            // dispatched into seen.
            return readFile(out).find("summary") != std::string::npos && count(Message::FileEnd) >= 1;
        };
        // Waits at most about ten seconds (1000 rounds of 10 ms).
        for (int i = 0; i < 1000 && !holderDone(); ++i)
            listener->waitAndDispatch(10ms);
        EXPECT_TRUE(holderDone());
        return pid;
    }
    // Ends the holder's hold; it then closes its connection as usual.
    int stopHolder(pid_t pid) {
        ::kill(pid, SIGTERM);
        return finish(pid);
    }
    size_t count(Message m) const {
        return std::count_if(seen.begin(), seen.end(), [m](const Seen& s) { return s.m == m; });
    }

    // The sizes cover an empty file, one byte, a file below a single version-1 record, 1 MiB, and
    // 50 MiB, which is large enough to produce many progress messages.
    static constexpr size_t kSizes[] = {0, 1, 2047, 1 << 20, 50u << 20};
    // Shared by every test of the suite and set once in SetUpTestSuite.
    static inline std::string filesDir;
    std::string dir, spool, install;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    qv::test::PrivateSessionBus bus;
    std::unique_ptr<qv::bus::MessageListener> listener;
    std::vector<Seen> seen;
    int runs = 0;
};

TEST_F(DriverE2eTest, FilesArriveByteIdenticalWithTheirMessagesInEveryVersion) {
    // With the holder's connection open, no run in this test ends the client, so no close message
    // appears among the transfer messages.
    const pid_t holder = startHolder();
    for (int protocol : {1, 2, 3}) {
        SCOPED_TRACE("protocol " + std::to_string(protocol));
        std::filesystem::remove_all(spool);
        std::filesystem::create_directories(spool);
        // Clearing per protocol makes the index walk below start at the first message of this run.
        seen.clear();
        const size_t packet = 65535;
        // Payload per record is 2000 bytes for version 1. Later versions carry the packet size
        // minus 6, here 65529.
        const size_t payload = protocol == 1 ? 2000 : packet - 6;
        std::vector<std::string> args = {"--protocol", std::to_string(protocol), "--packet",
                                         std::to_string(packet)};
        for (size_t size : kSizes)
            args.push_back(filesDir + "/" + nameFor(size));
        std::string output;
        ASSERT_EQ(run(args, &output), 0) << output;
        EXPECT_NE(output.find("\"summary\":true"), std::string::npos);
        EXPECT_EQ(output.find("\"failures\":1"), std::string::npos) << output;

        std::vector<std::string> expectedNames;
        for (size_t size : kSizes) {
            expectedNames.push_back(nameFor(size));
            EXPECT_TRUE(readFile(spool + "/" + nameFor(size)) == readFile(filesDir + "/" + nameFor(size)))
                << nameFor(size);
        }
        std::sort(expectedNames.begin(), expectedNames.end());
        EXPECT_EQ(listing(spool), expectedNames) << "nothing else, no hidden left-overs";

        // The messages of each transfer, in order: begin, progress, end.
        size_t i = 0;
        for (size_t size : kSizes) {
            SCOPED_TRACE(nameFor(size));
            ASSERT_LT(i, seen.size());
            EXPECT_EQ(seen[i].m, Message::FileBegin);
            EXPECT_EQ(seen[i].w, size);
            ++i;
            // The last record's bytes arrive with the end message, except in version 1. For 1 MiB
            // with payload 65529, 1048575 % 65529 = 111, so the end carries 112 bytes and 1048464
            // bytes are counted by progress. For 2047 bytes the whole file is in the end message
            // and the flow count is 0.
            const size_t endBytes = protocol == 1 || size == 0 ? 0 : (size - 1) % payload + 1;
            const uint64_t flowBytes = size - endBytes;
            // The threshold is five percent of the file: 2621440 bytes for 50 MiB, and 0 for the
            // empty file.
            const uint64_t threshold = static_cast<uint64_t>(size * 0.05);
            uint64_t sum = 0;
            int flows = 0;
            while (i < seen.size() && seen[i].m == Message::FileFlow) {
                sum += seen[i].w;
                ++flows;
                ++i;
            }
            // The counter never passes the threshold without a message, so what the messages
            // leave out (the bytes counted since the last of them) is at most the threshold.
            EXPECT_LE(sum, flowBytes);
            EXPECT_LE(flowBytes - sum, threshold) << "only the bytes since the last message are missing";
            // At five percent per message, the 50 MiB file yields at most 20 progress messages. At
            // least 15 is required.
            if (size == 50u << 20) {
                EXPECT_GE(flows, 15);
                EXPECT_LE(flows, 20);
            }
            ASSERT_LT(i, seen.size());
            EXPECT_EQ(seen[i].m, Message::FileEnd);
            EXPECT_EQ(seen[i].w, 0u);
            EXPECT_EQ(seen[i].l, static_cast<int32_t>(endBytes));
            ++i;
        }
        // Every message seen must belong to one of the five transfers, walked in order.
        EXPECT_EQ(i, seen.size()) << "nothing else: the holder keeps the client open";
    }
    EXPECT_EQ(stopHolder(holder), 0);
    // Four starts: the holder's connection plus one per protocol run.
    EXPECT_EQ(readFile(dir + "/client-starts.txt"), "started\nstarted\nstarted\nstarted\n")
        << "one start per open";
}

TEST_F(DriverE2eTest, ClientClosesOnlyWhenTheLastConnectionCloses) {
    const pid_t holder = startHolder();
    std::string output;
    // The run opens and closes its own connection while the holder's stays open.
    ASSERT_EQ(run({filesDir + "/" + nameFor(2047)}, &output), 0) << output;
    EXPECT_EQ(count(Message::VcClose), 0u) << "another connection still lives";
    // Two end messages: the holder's transfer, counted while waiting for it, and this run's.
    EXPECT_EQ(count(Message::FileEnd), 2u);

    EXPECT_EQ(stopHolder(holder), 0);
    EXPECT_EQ(count(Message::VcClose), 1u) << "sent after the last connection closed";
    // The close message must be the last thing the listener saw.
    EXPECT_EQ(seen.back().m, Message::VcClose);
}

TEST_F(DriverE2eTest, SeveralConnectionsWriteTheSameNameSideBySide) {
    std::string output;
    // Three connections send the same file at once.
    ASSERT_EQ(run({"--connections", "3", "--protocol", "2", filesDir + "/" + nameFor(1 << 20)}, &output), 0)
        << output;
    const std::string original = readFile(filesDir + "/" + nameFor(1 << 20));
    const auto names = listing(spool);
    // The spool keeps each file whole. The second and third copies get a digit appended to the
    // base name, so none overwrites another.
    ASSERT_EQ(names,
              (std::vector<std::string>{"file-1048576.ppf", "file-10485761.ppf", "file-10485762.ppf"}));
    for (const auto& n : names)
        EXPECT_TRUE(readFile(spool + "/" + n) == original) << n;
}

TEST_F(DriverE2eTest, SignedUpdateRunsTheUpdaterAndRestartsTheClient) {
    // The public key goes where UpdateKey points. The updater copy is signed with the matching
    // private key, and an old updater is installed so its removal can be checked.
    qv::test::SigningKey key;
    std::ofstream(dir + "/etc/update-key.pem") << key.publicPem();
    qv::reg::HiveRegistry reg;
    reg.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                 qv::reg::Value::dword("AllowUpdates", 1), true);
    reg.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                 qv::reg::Value::text("UpdateKey", dir + "/etc/update-key.pem"), true);
    const std::string updater = dir + "/Patchling.EXE";
    std::filesystem::copy_file(QV_TEST_UPDATER, updater);
    key.signFile(updater);
    std::ofstream(install + "/Patchling.EXE") << "an old updater";
    // The test updater records its start and arguments in the named file.
    setEnv("QV_UPDATER_RECORD", dir + "/updater-ran.txt");
    std::string output;
    // The signature is sent before the file it signs.
    ASSERT_EQ(run({"--update", "--packet", "8192", updater + ".sig", updater}, &output), 0) << output;
    EXPECT_EQ(readFile(dir + "/updater-ran.txt"), "started in " + install + " with 0 arguments\n");
    EXPECT_FALSE(std::filesystem::exists(install + "/Patchling.EXE")) << "deleted after its run";
    // Two starts: one at open and one after the update has run.
    EXPECT_EQ(readFile(dir + "/client-starts.txt"), "started\nstarted\n") << "at open and after the update";
    EXPECT_EQ(count(Message::FileBegin), 2u);
    EXPECT_EQ(count(Message::FileEnd), 0u) << "no end message for update files";
    // Two close messages: one before the updater runs and one when the last connection closes.
    EXPECT_EQ(count(Message::VcClose), 2u) << "before the update, and at the close of the last connection";
    EXPECT_TRUE(listing(spool).empty());
    // The spool holds nothing and the installation folder holds only the client script: the update
    // files are consumed and the old updater is removed.
    EXPECT_EQ(listing(install), std::vector<std::string>{"Quorvex.EXE"});
}

// A program in the remote session that opens the channel cannot run code here:
// without the administrator's consent, or without a signature by the machine's
// key, the installed file stays and nothing runs.
TEST_F(DriverE2eTest, UpdatesThatAreNotAllowedOrNotSignedRunNothing) {
    // The updater is signed by a key other than the machine's, so even with consent the signature
    // check must fail.
    qv::test::SigningKey machineKey, otherKey;
    std::ofstream(dir + "/etc/update-key.pem") << machineKey.publicPem();
    const std::string updater = dir + "/Patchling.EXE";
    std::filesystem::copy_file(QV_TEST_UPDATER, updater);
    otherKey.signFile(updater);
    std::ofstream(install + "/Patchling.EXE") << "an old updater";
    setEnv("QV_UPDATER_RECORD", dir + "/updater-ran.txt");
    // The first round runs without the AllowUpdates consent. The second has consent but the
    // foreign signature. The exit code is not checked in either round; only the absence of effects
    // is.
    for (bool allowed : {false, true}) {
        if (allowed) {
            qv::reg::HiveRegistry reg;
            reg.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                         qv::reg::Value::dword("AllowUpdates", 1), true);
            reg.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                         qv::reg::Value::text("UpdateKey", dir + "/etc/update-key.pem"), true);
        }
        std::string output;
        run({"--update", "--packet", "8192", updater + ".sig", updater}, &output);
        EXPECT_FALSE(std::filesystem::exists(dir + "/updater-ran.txt")) << allowed << output;
        EXPECT_EQ(readFile(install + "/Patchling.EXE"), "an old updater") << allowed;
        EXPECT_EQ(listing(install), (std::vector<std::string>{"Patchling.EXE", "Quorvex.EXE"})) << allowed;
    }
}

// With no installation folder configured, the client is started from the folder the
// driver library was loaded from, never from the host's working folder.
TEST_F(DriverE2eTest, WithoutAnInstallPathTheClientComesFromTheLibrarysFolder) {
    qv::reg::HiveRegistry reg;
    // Removes the installation folder value that SetUp wrote.
    reg.deleteValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", "InstallPath");
    const std::string libDir = dir + "/lib";
    const std::string hostDir = dir + "/host-cwd";
    std::filesystem::create_directories(libDir);
    std::filesystem::create_directories(hostDir);
    std::filesystem::copy_file(QV_DRIVER_PATH, libDir + "/vdQuorvex6.dll");
    // Two scripts that differ only in the mark they record: one beside the copied library and one
    // in the host's working folder.
    for (const auto& [folder, mark] : {std::pair{libDir, "library"}, {hostDir, "planted"}}) {
        const std::string client = folder + "/Quorvex.EXE";
        std::ofstream(client) << "#!/bin/sh\necho " << mark << " >> \"" << dir << "/which-client.txt\"\n";
        ::chmod(client.c_str(), 0755);
    }
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The host inherits this working folder, so the planted script is reachable relative to it.
    ASSERT_EQ(::chdir(hostDir.c_str()), 0);
    std::string output;
    const int code = run({"--driver", libDir + "/vdQuorvex6.dll", filesDir + "/" + nameFor(1)}, &output);
    // The working folder is restored before any further check, so later tests do not run from the
    // host's folder.
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(code, 0) << output;
    // The client is started in the background, so its record may appear after the host ends. The
    // loop waits up to about two seconds.
    for (int i = 0; i < 200 && readFile(dir + "/which-client.txt").empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(readFile(dir + "/which-client.txt"), "library\n");
}

// A FIFO in place of the user's hive (or the machine's) never hangs DriverOpen:
// the host goes through its transfer, with the hive read as empty.
TEST_F(DriverE2eTest, AFifoInPlaceOfAHiveDoesNotHangTheHost) {
    // Replaces the user hive that SetUp's registry writes created with a FIFO. Opening a FIFO for
    // reading blocks until a writer appears.
    std::filesystem::remove(dir + "/config/quorvex/user.reg");
    ASSERT_EQ(::mkfifo((dir + "/config/quorvex/user.reg").c_str(), 0600), 0);
    std::string output;
    const pid_t host = start({filesDir + "/" + nameFor(1)}, dir + "/fifo.out");
    // A host stuck in open is stopped after 20 s and fails the test.
    std::thread guard([host] {
        for (int i = 0; i < 2000; ++i) {
            if (::kill(host, 0) != 0)
                return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(host, SIGKILL);
    });
    const int code = finish(host);
    guard.join();
    output = readFile(dir + "/fifo.out");
    EXPECT_NE(code, 128 + SIGKILL) << "the host hung on the FIFO";
    EXPECT_NE(output.find("summary"), std::string::npos) << output;
}

TEST_F(DriverE2eTest, FaultyServersGetRefusalsAndNothingLeavesTheSpoolFolder) {
    // The counts text is matched as a substring of vchost's summary output.
    struct Case {
        const char* fault;
        int protocol;
        int exitCode;
        const char* counts;  // refused / ignored as vchost reports them
        bool fileArrives;
    };
    // A path-name fault never delivers the file. Under version 1 the run still exits 0, while
    // versions 2 and 3 exit 1.
    const Case cases[] = {
        {"badsig", 1, 0, "\"refused\":0,\"ignored\":1", true},
        {"badsig", 3, 0, "\"refused\":0,\"ignored\":1", true},
        {"short", 1, 0, "\"refused\":2,\"ignored\":0", true},
        {"short", 2, 0, "\"refused\":2,\"ignored\":0", true},
        {"short", 3, 0, "\"refused\":1,\"ignored\":1", true},
        {"long", 1, 0, "\"refused\":2,\"ignored\":0", true},
        {"long", 2, 0, "\"refused\":1,\"ignored\":0", true},
        {"long", 3, 0, "\"refused\":1,\"ignored\":0", true},
        {"early", 2, 0, "\"refused\":0,\"ignored\":0", true},
        {"pathname", 1, 0, "\"refused\":0,\"ignored\":0", false},
        {"pathname", 2, 1, "\"refused\":0,\"ignored\":0", false},
        {"pathname", 3, 1, "\"refused\":0,\"ignored\":0", false},
    };
    const pid_t holder = startHolder();
    // Taken after the holder started, so its output file and the starts record are already part of
    // this listing.
    const auto outside = listing(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " protocol " + std::to_string(c.protocol));
        std::filesystem::remove_all(spool);
        std::filesystem::create_directories(spool);
        std::string output;
        EXPECT_EQ(run({"--fault", c.fault, "--protocol", std::to_string(c.protocol), "--packet", "4000",
                       filesDir + "/" + nameFor(1 << 20)},
                      &output),
                  c.exitCode)
            << output;
        EXPECT_NE(output.find(c.counts), std::string::npos) << output;
        if (c.fileArrives)
            EXPECT_TRUE(readFile(spool + "/" + nameFor(1 << 20)) ==
                        readFile(filesDir + "/" + nameFor(1 << 20)));
        else
            EXPECT_TRUE(listing(spool).empty());
    }
    stopHolder(holder);
    auto after = listing(dir);
    // Only the numbered run outputs are new by design. Any other new name means something was
    // written outside the spool folder.
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& n) { return n.rfind("vchost-", 0) == 0; }),
                after.end());
    EXPECT_EQ(after, outside) << "nothing was written beside the spool folder";
}

// SIGTERM or SIGINT ends a hold early, or stops the transfers after the record being
// sent; either way the channel is closed in order, so the client hears "WM_QUORVEX_VCCLOSE"
// from the last connection, and an interrupted file is never published.
TEST_F(DriverE2eTest, StopSignalsCloseTheChannelInOrder) {
    // Records 5 ms apart, so that a transfer of 1 MiB is still running when the signal comes.
    qv::reg::HiveRegistry reg;
    // The frequency is stored as a 32-bit value in the user's settings.
    reg.setValue(qv::reg::Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Settings",
                 qv::reg::Value::dword("Frequency", 5), true);
    const std::string small = filesDir + "/" + nameFor(2047);
    const std::string large = filesDir + "/" + nameFor(1 << 20);
    struct Case {
        const char* what;
        int signal;
        bool inHold;  // else during the transfers
        std::vector<std::string> args;
        int connections;
        int exitCode;
        std::vector<std::string> published;
    };
    // Signals in a hold come after the file was published, so those files stay in the spool.
    // Signals during a transfer publish nothing and exit with 128 plus the signal number.
    const Case cases[] = {
        {"SIGTERM in the hold", SIGTERM, true, {"--hold", "120", small}, 1, 0, {nameFor(2047)}},
        {"SIGINT in the hold after a failed transfer",
         SIGINT,
         true,
         {"--hold", "120", "--fault", "pathname", small},
         1,
         1,
         {}},
        {"SIGTERM in the hold of two connections",
         SIGTERM,
         true,
         {"--connections", "2", "--hold", "120", small},
         2,
         0,
         {nameFor(2047), "file-20471.ppf"}},
        {"SIGTERM during a version-2 transfer",
         SIGTERM,
         false,
         {"--protocol", "2", "--packet", "1000", large, small},
         1,
         128 + SIGTERM,
         {}},
        {"SIGINT during a version-1 transfer",
         SIGINT,
         false,
         {"--protocol", "1", large},
         1,
         128 + SIGINT,
         {}},
        {"SIGTERM during a version-3 transfer",
         SIGTERM,
         false,
         {"--protocol", "3", "--packet", "1000", large},
         1,
         128 + SIGTERM,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(spool);
        std::filesystem::create_directories(spool);
        seen.clear();
        const std::string out = dir + "/signal-" + std::to_string(runs++) + ".out";
        const pid_t pid = start(c.args, out);
        // A transfer counts as running once a progress message arrives. A hold counts as begun
        // once every connection has printed its summary.
        auto ready = [&] {
            if (!c.inHold)
                return count(Message::FileFlow) > 0;
            const std::string text = readFile(out);
            size_t summaries = 0;
            for (size_t at = text.find("summary"); at != std::string::npos; at = text.find("summary", at + 1))
                ++summaries;
            return summaries == static_cast<size_t>(c.connections);
        };
        // Waits at most about 30 s (3000 rounds of 10 ms) before sending the signal.
        for (int i = 0; i < 3000 && !ready(); ++i)
            listener->waitAndDispatch(10ms);
        ASSERT_TRUE(ready()) << readFile(out);
        ::kill(pid, c.signal);
        EXPECT_EQ(finish(pid), c.exitCode) << readFile(out);

        const std::string output = readFile(out);
        // The interrupted flag must appear exactly when the signal came during transfers.
        EXPECT_EQ(output.find("\"interrupted\":true") != std::string::npos, !c.inHold) << output;
        if (!c.inHold) {
            EXPECT_EQ(count(Message::FileEnd), 0u) << "the transfer was not finished";
            // The small file comes after the large one, so its name missing from the output shows
            // that no transfer began after the signal.
            EXPECT_EQ(output.find(nameFor(2047)), std::string::npos) << "no transfer after the signal";
        }
        auto expected = c.published;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing(spool), expected) << "only finished files, no hidden left-overs";
        EXPECT_GE(count(Message::VcClose), 1u);
        ASSERT_FALSE(seen.empty());
        // The close must be the last message, even after an interrupted transfer.
        EXPECT_EQ(seen.back().m, Message::VcClose) << "the last connection closed in order";
    }
}

TEST_F(DriverE2eTest, HelpTellsWhatTheStopSignalsDo) {
    std::string output;
    ASSERT_EQ(run({"--help"}, &output), 0);
    EXPECT_NE(output.find("usage: vchost --driver PATH"), std::string::npos) << output;
    EXPECT_NE(output.find("SIGTERM or SIGINT during --hold"), std::string::npos) << output;
    EXPECT_NE(output.find("128 + the signal number"), std::string::npos) << output;
}

TEST_F(DriverE2eTest, WithoutASessionBusTransfersStillWork) {
    // The listener is dropped before the bus stops, in the same order as TearDown. The bus address
    // then points at a socket path that does not exist.
    listener.reset();
    bus.stop();
    setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir + "/no-bus");
    std::string output;
    ASSERT_EQ(run({"--protocol", "3", filesDir + "/" + nameFor(2047)}, &output), 0) << output;
    // The file still arrives byte for byte, although no message can be delivered.
    EXPECT_TRUE(readFile(spool + "/" + nameFor(2047)) == readFile(filesDir + "/" + nameFor(2047)));
}

}  // namespace
