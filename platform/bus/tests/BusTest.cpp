#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <future>
#include <string>
#include <vector>

#include "platform/bus/Bus.h"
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

}  // namespace
