// The portal road of the mail hand-over against the real portal front end
// (xdg-desktop-portal from Debian) on a private session bus. Its Email back end is a
// small test program of ours, as a desktop's back end would be: it records what the
// front end hands it (the attachments as paths the front end resolved from our open
// descriptors) and answers as it is told.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/desktop/Mail.h"
#include "tests/support/bus/PrivateBus.h"
#include "tests/support/common/Spawn.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFrontEnd = "/usr/libexec/xdg-desktop-portal";
constexpr const char* kBackEndName = "org.freedesktop.impl.portal.desktop.qvtest";

bool nameHasOwner(const std::string& name) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        return false;
    }
    sd_bus_message* reply = nullptr;
    int owned = 0;
    const int r =
        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", nullptr, &reply, "s", name.c_str());
    if (r >= 0) {
        sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return owned != 0;
}

bool waitForName(const std::string& name) {
    for (int i = 0; i < 200; ++i) {
        if (nameHasOwner(name)) {
            return true;
        }
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

// The front end with our back end (answering `response`), or without any Email back end.
class PortalOnBus {
  public:
    PortalOnBus(qv::test::PrivateDesktop& desk, std::optional<unsigned> response) : desk_(desk) {
        const std::string portals = desk.path("portals");
        fs::create_directories(portals);
        if (response) {
            std::ofstream(portals + "/qvtest.portal") << "[portal]\nDBusName=" << kBackEndName
                                                      << "\nInterfaces=org.freedesktop.impl.portal.Email;\n"
                                                         "UseIn=qvtest\n";
            backEnd_.pid =
                qv::test::spawnLogged({QV_MAIL_PORTAL, kBackEndName, record(), std::to_string(*response)},
                                      desk.path("backend.log"));
            ready_ = waitForName(kBackEndName);
        }
        frontEnd_.pid =
            qv::test::spawnLogged({kFrontEnd, "--replace"}, desk.path("frontend.log"),
                                  {{"XDG_DESKTOP_PORTAL_DIR", portals}, {"XDG_CURRENT_DESKTOP", "qvtest"}});
        ready_ = (ready_ || !response) && waitForName("org.freedesktop.portal.Desktop");
    }
    bool ready() const { return ready_; }
    std::string record() const { return desk_.path("calls"); }
    // What the back end was handed, waiting up to 5 s for it.
    std::vector<std::string> calls() const {
        for (int i = 0; i < 200 && !fs::exists(record()); ++i) {
            std::this_thread::sleep_for(25ms);
        }
        std::vector<std::string> lines;
        std::ifstream in(record());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string frontEndLog() const {
        std::ifstream in(desk_.path("frontend.log"));
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    qv::test::PrivateDesktop& desk_;
    bool ready_ = false;
    qv::test::ChildGuard frontEnd_;  // goes first
    qv::test::ChildGuard backEnd_;
};

TEST(PortalMail, TheRealPortalHandsTheDocumentsToTheDesktopsMailBackEnd) {
    ASSERT_TRUE(fs::exists(kFrontEnd)) << "install xdg-desktop-portal (scripts/bootstrap)";
    struct Case {
        const char* what;
        std::optional<unsigned> response;  // nullopt: no Email back end
        bool portalAnswers;
        bool handedOver;
    };
    const Case cases[] = {
        {"the mail client took the message", 0U, true, true},
        {"the user dismissed it (not a failure)", 1U, true, true},
        {"nothing could take it", 2U, true, false},
        {"a portal without an Email back end: xdg-email instead", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        qv::test::PrivateDesktop desk;
        qv::test::PrivateSessionBus bus;
        ASSERT_TRUE(bus.start());
        PortalOnBus portal(desk, c.response);
        ASSERT_TRUE(portal.ready()) << c.what << "\n" << portal.frontEndLog();
        // Names as they come from the server: spaces, quotes, non-ASCII, a percent sign.
        const std::vector<std::string> files = {
            desk.file("jobs/Invoice 42 231212101010.pdf", "%PDF-1.4 a"),
            desk.file("jobs/l'été \"final\" & 100% ü.pdf", "%PDF-1.4 b"),
        };
        const std::optional<MailResult> r = composeWithPortal(files);
        ASSERT_EQ(r.has_value(), c.portalAnswers) << c.what << "\n" << portal.frontEndLog();
        if (!r) {
            continue;
        }
        EXPECT_EQ(r->via, "portal") << c.what;
        EXPECT_EQ(r->handedOver, c.handedOver) << c.what << ": " << r->error;
        EXPECT_EQ(r->error.empty(), c.handedOver) << c.what << ": " << r->error;
        // One message, the documents attached by their own paths.
        const std::vector<std::string> calls = portal.calls();
        std::vector<std::string> attached;
        for (const std::string& line : calls) {
            if (line.rfind("attachment ", 0) == 0) {
                attached.push_back(line.substr(11));
            }
        }
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "call"), 1) << c.what;
        EXPECT_EQ(attached, files) << c.what << "\n" << portal.frontEndLog();
    }
}

}  // namespace
}  // namespace qv::desktop
