#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "driver/spool/DriverSettings.h"
#include "driver/spool/SpoolWriter.h"
#include "driver/spool/tests/SpoolFixture.h"

using namespace qv::drv;
using qv::bus::Message;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

class SpoolWriterTest : public SpoolFixture {
  protected:
    void SetUp() override {
        SpoolFixture::SetUp();
        settings = std::make_unique<DriverSettings>(*registry, log);
        writer = makeWriter();
    }
    std::unique_ptr<SpoolWriter> makeWriter() {
        return std::make_unique<SpoolWriter>(*settings, Identity{"u", dir, 0}, notifier, updates, log);
    }
    // One whole version-3 transfer of the text, in records of at most chunk bytes.
    bool sendV2(SpoolWriter& w, const std::string& name, const std::string& content, size_t chunk = 4) {
        w.beginV2(name, static_cast<uint32_t>(content.size()), false);
        size_t pos = 0;
        bool ok = true;
        while (content.size() - pos > chunk) {
            ok = w.append(bytes(content) + pos, chunk, 3) && ok;
            pos += chunk;
        }
        return w.finishV2(bytes(content) + pos, content.size() - pos) && ok;
    }
    std::unique_ptr<DriverSettings> settings;
    RecordingNotifier notifier;
    RecordingUpdates updates;
    std::unique_ptr<SpoolWriter> writer;
};

TEST_F(SpoolWriterTest, NamesAreMadeUniqueAndNothingIsOverwritten) {
    writeFile(spool + "/job.ppf", "first");
    writeFile(spool + "/job1.ppf", "second");
    ASSERT_TRUE(sendV2(*writer, "job.ppf", "third!"));
    EXPECT_EQ(readFile(spool + "/job.ppf"), "first");
    EXPECT_EQ(readFile(spool + "/job1.ppf"), "second");
    EXPECT_EQ(readFile(spool + "/job2.ppf"), "third!");
    EXPECT_EQ(listing(spool), (std::vector<std::string>{"job.ppf", "job1.ppf", "job2.ppf"}));
}

TEST_F(SpoolWriterTest, FileIsHiddenUntilItsEndThenPublished) {
    writer->beginV1("job.ppf", "10");
    writer->append(bytes("01234"), 5, 1);
    EXPECT_EQ(listing(spool), std::vector<std::string>{".job.ppf.qvpart"});
    writer->append(bytes("56789"), 5, 1);
    writer->finishV1();
    EXPECT_EQ(listing(spool), std::vector<std::string>{"job.ppf"});
    EXPECT_EQ(readFile(spool + "/job.ppf"), "0123456789");
    EXPECT_EQ(notifier.posted.front(), (Posted{Message::FileBegin, 10, 0}));
    EXPECT_EQ(notifier.posted.back(), (Posted{Message::FileEnd, 0, 0}));
}

TEST_F(SpoolWriterTest, TwoConnectionsWritingOneNameGetDistinctNames) {
    auto other = makeWriter();
    writer->beginV2("job.ppf", 3, false);
    other->beginV2("job.ppf", 3, false);
    EXPECT_TRUE(other->append(bytes("BBB"), 3, 2));
    EXPECT_TRUE(writer->append(bytes("AAA"), 3, 2));
    // A third party takes the final name while both are writing.
    writeFile(spool + "/job.ppf", "foreign");
    EXPECT_TRUE(other->finishV2(nullptr, 0));
    EXPECT_TRUE(writer->finishV2(nullptr, 0));
    EXPECT_EQ(readFile(spool + "/job.ppf"), "foreign");
    EXPECT_EQ(readFile(spool + "/job1.ppf"), "BBB");
    EXPECT_EQ(readFile(spool + "/job2.ppf"), "AAA");
}

TEST_F(SpoolWriterTest, FailedOrAbandonedTransfersAreNeverPublished) {
    writer->beginV2("first.ppf", 100, false);
    writer->append(bytes("partial"), 7, 2);
    writer->beginV2("second.ppf", 3, false);  // abandons the first
    EXPECT_TRUE(log.has("Unfinished file"));
    writer->append(bytes("abc"), 3, 2);
    writer->abandon("the channel closed");
    EXPECT_TRUE(listing(spool).empty());
    EXPECT_FALSE(writer->receiving());
    // The writes of an abandoned transfer fail like those of a file never created.
    EXPECT_FALSE(writer->finishV2(bytes("x"), 1));
    EXPECT_TRUE(log.has("Couldn't Write file"));
    EXPECT_TRUE(listing(spool).empty());
}

// A write the file system refuses (here: beyond the file size limit) fails the transfer
// wherever it shows, at a record or only when the gathered bytes go out at the end; the
// file is removed and never published.
TEST_F(SpoolWriterTest, WriteErrorsFailTheTransferAndPublishNothing) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct Case {
        int version;
        size_t size;
        size_t limit;
    };
    const Case cases[] = {
        {1, 3 << 20, 1 << 20}, {2, 3 << 20, 1 << 20}, {3, 3 << 20, 1 << 20}, {3, 5000, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", " + std::to_string(c.size) + " bytes");
        log.lines.clear();
        notifier.posted.clear();
        const std::string content(c.size, 'w');
        rlimit small = saved;
        small.rlim_cur = c.limit;
        ::setrlimit(RLIMIT_FSIZE, &small);
        bool ok = true;
        if (c.version == 1) {
            writer->beginV1("big.ppf", std::to_string(c.size));
            for (size_t pos = 0; pos < c.size; pos += 2000)
                ok = writer->append(bytes(content) + pos, std::min<size_t>(2000, c.size - pos), 1) && ok;
            writer->finishV1();
        } else {
            ok = sendV2(*writer, "big.ppf", content, 65000);
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.has("Couldn't Write file"));
        EXPECT_FALSE(writer->receiving());
        EXPECT_TRUE(listing(spool).empty()) << "neither the final nor the hidden name is left";
    }
    ::sigaction(SIGXFSZ, &old, nullptr);
}

TEST_F(SpoolWriterTest, FlowBeforeAnyBeginFails) {
    EXPECT_FALSE(writer->append(bytes("abc"), 3, 2));
    EXPECT_TRUE(log.has("Couldn't Write file"));
    EXPECT_FALSE(writer->finishV2(nullptr, 0)) << "no open file: even an empty end fails";
}

TEST_F(SpoolWriterTest, RefusedNamesCreateNothingAndTheirWritesFail) {
    const std::string names[] = {"",   "../escape.ppf", "sub/job.ppf",     "a\\b.ppf",
                                 "..", "ctl\x02.ppf",   spool + "/abs.ppf"};
    for (const auto& name : names) {
        for (bool update : {false, true}) {
            notifier.posted.clear();
            writer->beginV2(name, 3, update);
            EXPECT_EQ(notifier.posted.at(0), (Posted{Message::FileBegin, 3, 0})) << name;
            EXPECT_FALSE(writer->append(bytes("abc"), 3, 3)) << name;
            EXPECT_FALSE(writer->finishV2(nullptr, 0)) << name;
            EXPECT_TRUE(log.has("File name refused")) << name;
        }
    }
    EXPECT_EQ(updates.started, 0);
    EXPECT_TRUE(listing(spool).empty());
    EXPECT_TRUE(listing(install).empty());
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"hives", "install", "spool"}));
}

TEST_F(SpoolWriterTest, ProgressMessagesComeAboutEveryFivePercent) {
    struct Case {
        std::string sizeText;  // version 1
        uint32_t size;         // versions 2 and 3
        uint32_t threshold;
    };
    const Case cases[] = {{"0", 0, 0},         {"19", 19, 0},
                          {"20", 20, 1},       {"1000", 1000, 50},
                          {"2047", 2047, 102}, {"99999999999999999999", 4294967295u, 214748364}};
    for (const auto& c : cases) {
        writer->beginV2("t.ppf", c.size, false);
        EXPECT_EQ(writer->progressThreshold(), c.threshold) << c.size;
        writer->abandon("next case");
        writer->beginV1("t.ppf", c.sizeText);
        // The version-1 size is a signed 32-bit number: larger texts stop at its maximum.
        uint32_t v1 = c.size > 2147483647u ? static_cast<uint32_t>(2147483647 * 0.05) : c.threshold;
        EXPECT_EQ(writer->progressThreshold(), v1) << c.sizeText;
        writer->abandon("next case");
    }
    // Below 20 bytes every record with a byte in it is reported.
    notifier.posted.clear();
    writer->beginV2("small.ppf", 19, false);
    for (int i = 0; i < 19; ++i)
        writer->append(bytes("x"), 1, 3);
    writer->append(bytes(""), 0, 3);
    EXPECT_EQ(std::count(notifier.posted.begin(), notifier.posted.end(), Posted{Message::FileFlow, 1, 0}),
              19);
    EXPECT_EQ(notifier.posted.size(), 20u);
}

TEST_F(SpoolWriterTest, ProgressMessagesAddUpToTheBytesCounted) {
    const std::string content(100000, 'p');
    ASSERT_TRUE(sendV2(*writer, "big.ppf", content, 1400));
    // 71 flow records of 1400 bytes (the last 600 bytes ride in the end record);
    // the threshold is 5000, so every fourth record is reported with 5600 bytes.
    uint64_t sum = 0;
    int flows = 0;
    for (const auto& p : notifier.posted) {
        if (p.m != Message::FileFlow)
            continue;
        EXPECT_EQ(p.w, 5600u);
        sum += p.w;
        ++flows;
    }
    EXPECT_EQ(flows, 17);
    EXPECT_EQ(sum, 99400u - 3 * 1400u)
        << "the bytes of the flow records less those counted since the last message";
    EXPECT_EQ(notifier.posted.back(),
              (Posted{Message::FileEnd, 0, static_cast<int32_t>(content.size() % 1400)}));
    EXPECT_EQ(readFile(spool + "/big.ppf"), content);
}

TEST_F(SpoolWriterTest, BytesArriveInOrderWhateverTheRecordSizes) {
    // Records that gather, complete the writer's 256 KiB buffer from their own bytes, or
    // span several 64 KiB blocks: every byte must land once, in its place.
    std::string content(1200000, '\0');
    uint32_t x = 2463534242u;
    for (auto& c : content) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    struct Case {
        const char* what;
        std::vector<size_t> sizes;  // repeated until the content is sent
    };
    const Case cases[] = {
        {"largest version-3 records", {65529}},
        {"version-1 records", {2000}},
        {"a block and more in one record", {65536, 131073}},
        {"a whole buffer and more in one record", {1, 262151}},
        {"alternating small and large", {1, 65529, 16383, 49153, 7, 40000}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "order" + std::to_string(n++) + ".ppf";
        writer->beginV2(name, static_cast<uint32_t>(content.size()), false);
        size_t pos = 0, i = 0;
        bool ok = true;
        while (content.size() - pos > c.sizes[i % c.sizes.size()]) {
            const size_t chunk = c.sizes[i++ % c.sizes.size()];
            ok = writer->append(bytes(content) + pos, chunk, 3) && ok;
            pos += chunk;
        }
        ok = writer->finishV2(bytes(content) + pos, content.size() - pos) && ok;
        EXPECT_TRUE(ok);
        EXPECT_TRUE(readFile(spool + "/" + name) == content) << "the file differs from what was sent";
    }
}

// Updates are the administrator's to allow: by default an update file is not even
// written, its transfer fails (status 0) and the installed file stays as it is.
TEST_F(SpoolWriterTest, UpdateFilesAreRefusedUnlessTheMachineAllowsThem) {
    writeFile(install + "/Patchling.EXE", "old updater");
    writer->beginV2("Patchling.EXE", 5, true);
    EXPECT_FALSE(writer->append(bytes("new"), 3, 3));
    EXPECT_FALSE(writer->finishV2(bytes("er"), 2));
    EXPECT_TRUE(log.has("Update file Patchling.EXE refused: updates are not allowed on this machine"));
    EXPECT_EQ(updates.started, 0);
    EXPECT_EQ(listing(install), std::vector<std::string>{"Patchling.EXE"});
    EXPECT_EQ(readFile(install + "/Patchling.EXE"), "old updater");
}

// An allowed update is kept under a hidden name beside the file it is to replace,
// private to the user, and handed on; the installed file is not touched here.
TEST_F(SpoolWriterTest, AllowedUpdateIsStagedBesideItsNamesakeAndHandedOn) {
    set(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", qv::reg::Value::dword("AllowUpdates", 1));
    writeFile(install + "/Patchling.EXE", "old updater");
    notifier.posted.clear();
    writer->beginV2("Patchling.EXE", 5, true);
    writer->append(bytes("new"), 3, 3);
    EXPECT_TRUE(writer->finishV2(bytes("er"), 2));
    EXPECT_EQ(readFile(install + "/Patchling.EXE"), "old updater");
    ASSERT_EQ(updates.received.size(), 1u);
    const auto& got = updates.received[0];
    EXPECT_EQ(got.name, "Patchling.EXE");
    EXPECT_EQ(got.target, install + "/Patchling.EXE");
    EXPECT_EQ(got.staged.rfind(install + "/.Patchling.EXE.qvupdate-", 0), 0u) << got.staged;
    EXPECT_EQ(readFile(got.staged), "newer");
    struct stat st;
    ASSERT_EQ(::stat(got.staged.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const auto& p : notifier.posted)
        EXPECT_NE(p.m, Message::FileEnd) << "no end message for update files";
    EXPECT_TRUE(listing(spool).empty());
}

TEST_F(SpoolWriterTest, FailedUpdateIsNeverHandedOn) {
    set(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client", qv::reg::Value::dword("AllowUpdates", 1));
    writer->beginV2("Patchling.EXE", 5, true);
    writer->abandon("the channel closed");
    writer->beginV2("Patchling.EXE", 5, true);
    EXPECT_TRUE(writer->append(bytes("new"), 3, 3));
    // The file goes away under the writer: its end cannot be written.
    writer->abandon("simulated failure");
    EXPECT_FALSE(writer->finishV2(bytes("er"), 2));
    EXPECT_EQ(updates.started, 0);
    EXPECT_TRUE(listing(install).empty());
}

// What the user sent is private: job files are 0600 whatever the umask, and a
// configured folder other users can write in gets nothing of ours.
TEST_F(SpoolWriterTest, JobFilesArePrivateAndSharedFoldersAreRefused) {
    const mode_t old = ::umask(0);
    const bool sent = sendV2(*writer, "job.ppf", "secret");
    ::umask(old);
    ASSERT_TRUE(sent);
    struct stat st;
    ASSERT_EQ(::stat((spool + "/job.ppf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (mode_t mode : {01777, 0777}) {
        ASSERT_EQ(::chmod(spool.c_str(), mode), 0);
        log.lines.clear();
        EXPECT_FALSE(sendV2(*writer, "other.ppf", "data")) << std::oct << mode;
        EXPECT_TRUE(log.has("Spool folder refused: " + spool + "/: other users can write in it")) << std::oct << mode;
    }
    EXPECT_EQ(listing(spool), std::vector<std::string>{"job.ppf"});
}

// Two connections send the same document name at once: each settings file takes the
// name its own document got, so no document is printed with another's settings.
TEST_F(SpoolWriterTest, ADocumentAndItsSettingsFileFromOneConnectionStayAPair) {
    auto other = makeWriter();
    writer->beginV2("doc.ppf", 3, false);
    other->beginV2("doc.ppf", 3, false);
    EXPECT_TRUE(writer->append(bytes("AAA"), 3, 2));
    EXPECT_TRUE(other->append(bytes("BBB"), 3, 2));
    EXPECT_TRUE(other->finishV2(nullptr, 0));   // B's document: doc1.ppf
    EXPECT_TRUE(writer->finishV2(nullptr, 0));  // A's document: doc.ppf
    ASSERT_TRUE(sendV2(*other, "doc.pcf", "B settings"));
    ASSERT_TRUE(sendV2(*writer, "doc.pcf", "A settings"));
    EXPECT_EQ(readFile(spool + "/doc.ppf"), "AAA");
    EXPECT_EQ(readFile(spool + "/doc.pcf"), "A settings");
    EXPECT_EQ(readFile(spool + "/doc1.ppf"), "BBB");
    EXPECT_EQ(readFile(spool + "/doc1.pcf"), "B settings");

    // A settings file left alone holds its name for its document too; the next pair
    // from one connection takes a name free for both files.
    writeFile(spool + "/next.pcf", "orphan");
    ASSERT_TRUE(sendV2(*writer, "next.ppf", "doc"));
    ASSERT_TRUE(sendV2(*writer, "next.pcf", "settings"));
    EXPECT_EQ(readFile(spool + "/next1.ppf"), "doc");
    EXPECT_EQ(readFile(spool + "/next1.pcf"), "settings");
    EXPECT_EQ(readFile(spool + "/next.pcf"), "orphan");

    // Names with dots inside are jobs like any other, and stay pairs.
    ASSERT_TRUE(sendV2(*writer, "Q1..Q2 minutes.ppf", "q"));
    ASSERT_TRUE(sendV2(*writer, "Q1..Q2 minutes.pcf", "qs"));
    ASSERT_TRUE(sendV2(*writer, "Draft...ppf", "d"));
    EXPECT_EQ(readFile(spool + "/Q1..Q2 minutes.pcf"), "qs");
    EXPECT_EQ(readFile(spool + "/Draft...ppf"), "d");
}

// A host killed in the middle of a transfer leaves its hidden part behind; the part
// no longer holds its name, so the next "big.ppf" is "big.ppf", not "big1.ppf".
TEST_F(SpoolWriterTest, PartOfAKilledHostPushesNoNameAlong) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t host = ::fork();
    if (host == 0) {
        auto killed = makeWriter();
        killed->beginV2("big.ppf", 1000, false);
        killed->append(bytes("partial"), 7, 2);
        char one = 1;
        (void)!::write(ready[1], &one, 1);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(host, 0);
    char one = 0;
    ASSERT_EQ(::read(ready[0], &one, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    // While the transfer lives, its name is held.
    ASSERT_TRUE(sendV2(*writer, "big.ppf", "other"));
    EXPECT_EQ(readFile(spool + "/big1.ppf"), "other");
    ::unlink((spool + "/big1.ppf").c_str());
    ASSERT_EQ(::kill(host, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_EQ(listing(spool), std::vector<std::string>{".big.ppf.qvpart"});
    ASSERT_TRUE(sendV2(*writer, "big.ppf", "after"));
    EXPECT_EQ(listing(spool), std::vector<std::string>{"big.ppf"});
    EXPECT_EQ(readFile(spool + "/big.ppf"), "after");
}

}  // namespace
