#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <future>
#include <string>
#include <vector>

#include "platform/bus/Bus.h"
#include "platform/bus/DriverSenders.h"
#include "platform/diag/Diag.h"
#include "tests/support/bus/PrivateBus.h"

using namespace std::chrono_literals;
using qv::bus::Message;

namespace {

struct Received {
    Message m;
    uint32_t w;
    int32_t l;
};

class BusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(bus.start(&err)) << err;
    }
    qv::test::PrivateSessionBus bus;
};

// Reads signals until n messages arrived or the bus stays quiet for a while.
std::vector<Received> collect(qv::bus::MessageListener& listener, std::vector<Received>& got, size_t n) {
    for (int i = 0; i < 100 && got.size() < n; ++i)
        listener.waitAndDispatch(50ms);
    return got;
}

TEST_F(BusTest, EachMessageArrivesWithItsMemberAndParameters) {
    std::vector<Received> got;
    qv::bus::MessageListener listener([&](Message m, uint32_t w, int32_t l) { got.push_back({m, w, l}); });
    std::string err;
    ASSERT_TRUE(listener.open(&err)) << err;
    ASSERT_GE(listener.fd(), 0);

    qv::bus::MessageEmitter emitter;
    const std::vector<Received> sent = {{Message::FileBegin, 4294967295u, 0},
                                        {Message::FileFlow, 52429, 0},
                                        {Message::FileEnd, 0, -7},
                                        {Message::VcClose, 0, 0}};
    for (const auto& s : sent)
        EXPECT_TRUE(emitter.emit(s.m, s.w, s.l));
    collect(listener, got, sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].m, sent[i].m);
        EXPECT_EQ(got[i].w, sent[i].w);
        EXPECT_EQ(got[i].l, sent[i].l);
    }
}

TEST_F(BusTest, MemberNamesAreTheMessageNames) {
    EXPECT_STREQ(qv::bus::memberName(Message::FileBegin), "WM_QUORVEX_FILEBEGIN");
    EXPECT_STREQ(qv::bus::memberName(Message::FileFlow), "WM_QUORVEX_FILEFLOW");
    EXPECT_STREQ(qv::bus::memberName(Message::FileEnd), "WM_QUORVEX_FILEEND");
    EXPECT_STREQ(qv::bus::memberName(Message::VcClose), "WM_QUORVEX_VCCLOSE");
    EXPECT_FALSE(qv::bus::messageFromMember("CanICloseQuorvexEXE").has_value());
}

TEST_F(BusTest, ListenerIgnoresSignalsWithAnotherBody) {
    std::vector<Received> got;
    qv::bus::MessageListener listener([&](Message m, uint32_t w, int32_t l) { got.push_back({m, w, l}); });
    ASSERT_TRUE(listener.open());
    qv::bus::Connection raw;
    ASSERT_TRUE(raw.open());
    ASSERT_GE(sd_bus_emit_signal(raw.raw(), qv::bus::kObjectPath, qv::bus::kInterface, "WM_QUORVEX_FILEBEGIN",
                                 "s", "not numbers"),
              0);
    sd_bus_flush(raw.raw());
    qv::bus::MessageEmitter emitter;
    ASSERT_TRUE(emitter.emit(Message::FileEnd, 0, 3));
    collect(listener, got, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].m, Message::FileEnd);
}

TEST_F(BusTest, CloseQuestionWithoutLiveWatcherTimesOut) {
    EXPECT_EQ(qv::bus::askCanIClose(300ms), qv::bus::CloseAnswer::NoAnswer);
}

TEST_F(BusTest, LiveWatcherAnswersAndStoppedWatcherDoesNot) {
    qv::bus::CloseWatcher watcher;
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.running());
    EXPECT_EQ(qv::bus::askCanIClose(2000ms), qv::bus::CloseAnswer::Answered);
    EXPECT_TRUE(watcher.stop(5000ms));
    EXPECT_FALSE(watcher.running());
    EXPECT_EQ(qv::bus::askCanIClose(300ms), qv::bus::CloseAnswer::NoAnswer);
}

TEST_F(BusTest, TwoClosingInstancesDoNotAnswerEachOther) {
    // Both ask at the same time; each sees the other's question and neither may
    // take it, or an answer to it, for an answer to its own.
    auto a = std::async(std::launch::async, [] { return qv::bus::askCanIClose(500ms); });
    auto b = std::async(std::launch::async, [] { return qv::bus::askCanIClose(500ms); });
    EXPECT_EQ(a.get(), qv::bus::CloseAnswer::NoAnswer);
    EXPECT_EQ(b.get(), qv::bus::CloseAnswer::NoAnswer);
}

TEST_F(BusTest, AnswerCarryingAnotherTokenIsNotAnAnswer) {
    auto asked = std::async(std::launch::async, [] { return qv::bus::askCanIClose(800ms); });
    qv::bus::Connection raw;
    ASSERT_TRUE(raw.open());
    for (int i = 0; i < 5; ++i) {
        sd_bus_emit_signal(raw.raw(), qv::bus::kObjectPath, qv::bus::kInterface, qv::bus::kYouCanNotClose,
                           "s", "someone-else");
        sd_bus_flush(raw.raw());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(asked.get(), qv::bus::CloseAnswer::NoAnswer);
}

TEST(NoBusTest, EverySideReportsTheMissingBusAndGoesOn) {
    qv::test::NoSessionBus none;
    std::vector<std::string> problems;
    qv::bus::MessageEmitter emitter([&](std::string_view p) { problems.emplace_back(p); });
    EXPECT_FALSE(emitter.emit(Message::FileBegin, 1, 0));
    EXPECT_FALSE(emitter.emit(Message::FileEnd, 0, 0));
    EXPECT_EQ(problems.size(), 1u) << "the missing bus is reported once, not per message";

    qv::bus::MessageListener listener([](Message, uint32_t, int32_t) {});
    std::string err;
    EXPECT_FALSE(listener.open(&err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(listener.fd(), -1);
    listener.dispatch();

    qv::bus::CloseWatcher watcher;
    EXPECT_FALSE(watcher.start());
    EXPECT_EQ(qv::bus::askCanIClose(100ms), qv::bus::CloseAnswer::NoBus);
}

// A second process that stays on the bus and sends the driver's close message.
// With stale set, it first leaves a registration for its own connection name in the
// folder of another bus (as one left from an earlier bus would be). Returns its pid.
pid_t startForger(bool stale) {
    int sent[2];
    if (::pipe(sent) != 0)
        return -1;
    const pid_t forger = ::fork();
    if (forger == 0) {
        sd_bus* bus = nullptr;
        const char* unique = nullptr;
        if (sd_bus_open_user(&bus) < 0 || sd_bus_get_unique_name(bus, &unique) < 0)
            ::_exit(1);
        if (stale && !qv::bus::registerDriverConnection("0123456789abcdef0123456789abcdef", unique))
            ::_exit(2);
        if (sd_bus_emit_signal(bus, qv::bus::kObjectPath, qv::bus::kInterface, qv::bus::kVcClose, "ui", 0u,
                               0) < 0 ||
            sd_bus_flush(bus) < 0)
            ::_exit(3);
        char one = 1;
        (void)!::write(sent[1], &one, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(sent[1]);
    char one = 0;
    const bool ok = ::read(sent[0], &one, 1) == 1;
    ::close(sent[0]);
    return ok ? forger : -1;
}

// Any program of the user can put a driver's signal on the bus: real second
// processes send "WM_QUORVEX_VCCLOSE" (one plainly, one with a registration left
// for its name from another bus) and the client never sees it, while the driver's
// own messages arrive, its last one even after it left the bus.
TEST_F(BusTest, ForgedMessagesFromAnotherProcessAreDropped) {
    std::vector<Received> got;
    qv::bus::MessageListener listener([&](Message m, uint32_t w, int32_t l) { got.push_back({m, w, l}); });
    ASSERT_TRUE(listener.open());
    std::vector<std::string> reports;
    qv::diag::setSink([&](std::string_view line) { reports.emplace_back(line); });
    auto driver = std::make_unique<qv::bus::MessageEmitter>();
    ASSERT_TRUE(driver->emit(Message::FileBegin, 1, 0));
    std::vector<pid_t> forgers;
    for (bool stale : {false, true}) {
        const pid_t forger = startForger(stale);
        ASSERT_GT(forger, 0);
        forgers.push_back(forger);
        for (int i = 0; i < 10; ++i)
            listener.waitAndDispatch(20ms);
    }
    ASSERT_TRUE(driver->emit(Message::VcClose, 0, 0));
    driver.reset();  // gone from the bus before the client reads its last message
    collect(listener, got, 2);
    for (pid_t forger : forgers) {
        ::kill(forger, SIGKILL);
        ::waitpid(forger, nullptr, 0);
    }
    qv::diag::setSink({});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].m, Message::FileBegin);
    EXPECT_EQ(got[1].m, Message::VcClose);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports) {
        EXPECT_NE(r.find("WM_QUORVEX_VCCLOSE"), std::string::npos) << r;
        EXPECT_NE(r.find("refused: not a driver of this session"), std::string::npos) << r;
    }
}

// A bus that accepts the connection and then never answers (a hung daemon) must not
// hold up the sender: every emit returns at once and the emitter ends within its
// drain time. The sender runs in a child under an alarm, so a wait fails the test.
TEST(SlowBusTest, EmitterNeverWaitsOnABusThatDoesNotAnswer) {
    char folder[] = "/tmp/qvslowbus-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/bus";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 16), 0);  // never accepted, never answered
    const pid_t sender = ::fork();
    if (sender == 0) {
        ::alarm(20);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        {
            qv::bus::MessageEmitter emitter;
            for (int i = 0; i < 200; ++i)
                emitter.emit(Message::FileFlow, static_cast<uint32_t>(i), 0);
            emitter.emit(Message::VcClose, 0, 0);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(sender, &status, 0), sender);
    ::close(listening);
    ::unlink(path.c_str());
    ::rmdir(folder);
    EXPECT_TRUE(WIFEXITED(status)) << "the sender waited on the bus until its alarm";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
