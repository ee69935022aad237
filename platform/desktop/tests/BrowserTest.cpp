// The default browser from the private desktop's text/html default (a real
// xdg-mime run), its Exec line turned into a command, web addresses told from
// others, and the network state off-line when nothing answers.
#include <gtest/gtest.h>

#include "platform/desktop/Browser.h"
#include "platform/desktop/HandOver.h"
#include "platform/desktop/Network.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

TEST(Browser, TheDesktopsDefaultStartsWithTheAddress) {
    qv::test::PrivateDesktop desk;
    // The script writes its arguments to a temporary file and renames it, so recorded only ever
    // appears complete.
    const std::string browser =
        desk.script("qv-browser", "printf '%s\\n' \"$@\" > '" + desk.path("recorded.tmp") + "'; mv '" +
                                      desk.path("recorded.tmp") + "' '" + desk.path("recorded") + "'");
    // %u is where the address goes; the quotes keep the script path one argument.
    desk.setDefault("text/html", "qv-browser.desktop", "\"" + browser + "\" --new-window %u");
    const std::optional<DesktopCommand> found = defaultBrowser();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->desktopId, "qv-browser.desktop");
    const std::vector<std::string> argv = commandFor(*found, "https://www.quorvex.com/help/client/");
    EXPECT_EQ(argv,
              (std::vector<std::string>{browser, "--new-window", "https://www.quorvex.com/help/client/"}));
    // The script ends at once with 0, so the hand-over succeeds within 2 s.
    const HandOverResult r = handOver(argv[0], {argv.begin() + 1, argv.end()}, 2s);
    EXPECT_TRUE(r.succeeded());
    EXPECT_EQ(desk.recorded(),
              (std::vector<std::string>{"--new-window", "https://www.quorvex.com/help/client/"}));
}

TEST(Browser, NoDefaultNoBrowser) {
    qv::test::PrivateDesktop desk;
    // XDG_DATA_DIRS names a path that does not exist, so no system desktop entry supplies a
    // default.
    qv::test::ScopedEnv dirs("XDG_DATA_DIRS", desk.path("none"));  // not even the system's entries
    EXPECT_FALSE(defaultBrowser());
}

TEST(Browser, ExecLinesAndFieldCodes) {
    struct Case {
        std::string exec;
        std::vector<std::string> command;  // for "http://h/"
    };
    const Case cases[] = {
        {"firefox-esr %u", {"firefox-esr", "http://h/"}},
        {"chromium %U", {"chromium", "http://h/"}},
        {"\"/opt/My Browser/run\" --flag %f", {"/opt/My Browser/run", "--flag", "http://h/"}},
        {"browser", {"browser", "http://h/"}},
        {"browser %i %c %k --x=%u", {"browser", "--x=http://h/"}},
        {"esc \"a \\\"q\\\" b\" 100%% %u", {"esc", "a \"q\" b", "100%", "http://h/"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commandFor({"x.desktop", splitExec(c.exec)}, "http://h/"), c.command) << c.exec;
    }
}

TEST(Browser, OnlyWebAddressesWithAHost) {
    // Only http and https with a host pass, the scheme in any case. Other schemes, an empty host,
    // a space in the host and a bare host name fail.
    const std::pair<const char*, bool> cases[] = {
        {"https://www.quorvex.com/help/client/", true},
        {"HTTP://example.org", true},
        {"http://h:8080/x?y#z", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/", false},
        {"https:///nohost", false},
        {"https://a b/", false},
        {"www.quorvex.com", false},
        {"", false},
    };
    for (const auto& [address, ok] : cases) {
        EXPECT_EQ(isWebAddress(address), ok) << address;
    }
}

TEST(Network, OffLineWhenNothingAnswers) {
    qv::test::PrivateDesktop desk;
    // The bus address names a socket that does not exist, so opening fails and the machine counts
    // as off-line.
    qv::test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + desk.path("no-such-bus"));
    EXPECT_FALSE(machineIsOnline());
}

}  // namespace
}  // namespace qv::desktop
