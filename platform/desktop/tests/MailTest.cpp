// The user's mail client through a real xdg-email run: a recording handler is the
// private desktop's x-scheme-handler/mailto default and records the address it is
// given; without a portal on the session bus, composeEmail takes that road.
#include <gtest/gtest.h>

#include "platform/desktop/Mail.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

TEST(Mail, OneMessageWithEveryFileAttached) {
    qv::test::PrivateDesktop desk;
    qv::test::PrivateSessionBus bus;  // a session bus without a portal
    ASSERT_TRUE(bus.start());
    desk.installRecordingMailHandler();
    // Names as they come from the server: spaces, quotes, non-ASCII, a percent sign.
    const std::vector<std::string> files = {
        desk.file("jobs/Invoice 42 231212101010.pdf", "%PDF-1.4 a"),
        desk.file("jobs/l'été \"final\" & 100% ü.pdf", "%PDF-1.4 b"),
        desk.file("jobs/plain.pdf", "%PDF-1.4 c"),
    };
    const MailResult r = composeEmail(files);
    EXPECT_TRUE(r.handedOver) << r.error;
    EXPECT_EQ(r.via, "xdg-email");
    const std::vector<std::string> lines = desk.recorded();
    ASSERT_EQ(lines.size(), 1U);  // one message: the handler started once, with one address
    EXPECT_EQ(lines[0].rfind("mailto:", 0), 0U) << lines[0];
    EXPECT_EQ(qv::test::mailtoAttachments(lines[0]), files);
}

// The mail client that reads one attachment from a mailto address gets every file on
// its own command line; any other client gets them through xdg-email.
TEST(Mail, ClawsMailGetsEveryFileOnItsOwnCommandLine) {
    qv::test::PrivateDesktop desk;
    qv::test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    desk.installRecordingMailHandler(0, 0, "claws-mail");
    const std::vector<std::string> files = {
        desk.file("jobs/Invoice 42 231212101010.pdf", "%PDF-1.4 a"),
        desk.file("jobs/l'été \"final\" & 100% ü.pdf", "%PDF-1.4 b"),
    };
    ASSERT_EQ(mailClientWithOwnAttach(), desk.path("bin/claws-mail"));
    const MailResult r = composeEmail(files);
    EXPECT_TRUE(r.handedOver) << r.error;
    EXPECT_EQ(r.via, "claws-mail");
    std::vector<std::string> expected = {"--compose", "--attach"};
    expected.insert(expected.end(), files.begin(), files.end());
    EXPECT_EQ(desk.recorded(), expected);

    // A client that fails at once is a failed hand-over.
    qv::test::PrivateDesktop other;
    other.installRecordingMailHandler(3, 0, "claws-mail");
    const MailResult failed = composeEmail({other.file("a.pdf", "%PDF")});
    EXPECT_FALSE(failed.handedOver);
    EXPECT_NE(failed.error.find("ended with code 3"), std::string::npos) << failed.error;
}

TEST(Mail, FailedHandOversAreReported) {
    struct Case {
        const char* what;
        int handler;  // -1: no handler registered
        bool removeFile;
        bool noXdgEmail;
        const char* errorPart;
    };
    const Case cases[] = {
        {"no mail client set up", -1, false, false, "code"},
        {"the mail client fails at once", 1, false, false, "code"},
        {"an attachment removed behind the caller's back", 0, true, false, "missing"},
        {"xdg-email not installed", 0, false, true, "cannot be started"},
    };
    for (const Case& c : cases) {
        qv::test::PrivateDesktop desk;
        qv::test::PrivateSessionBus bus;
        ASSERT_TRUE(bus.start());
        if (c.handler >= 0) {
            desk.installRecordingMailHandler(c.handler);
        }
        std::string file = desk.file("a.pdf", "%PDF");
        if (c.removeFile) {
            std::remove(file.c_str());
        }
        qv::test::ScopedEnv path("PATH",
                                 c.noXdgEmail ? desk.path("bin") : desk.path("bin") + ":/usr/bin:/bin");
        const MailResult r = composeWithXdgEmail({file}, 5s);
        EXPECT_FALSE(r.handedOver) << c.what;
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << c.what << ": " << r.error;
    }
}

TEST(Mail, AMailClientStillComposingIsAHandOver) {
    qv::test::PrivateDesktop desk;
    qv::test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.start());
    desk.installRecordingMailHandler(/*exitCode=*/1, /*linger=*/3);  // fails, but only after a while
    const MailResult r = composeWithXdgEmail({desk.file("a.pdf", "%PDF")}, 1s);
    EXPECT_TRUE(r.handedOver) << r.error;
    EXPECT_EQ(desk.recorded().size(), 1U);
}

}  // namespace
}  // namespace qv::desktop
