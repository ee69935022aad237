// The "Print" dialog under a real window manager (openbox on a private X server): while
// it waits for the user, another program's window put over it again and again never
// stays in front of it. The stacking is read from the window manager itself
// (_NET_CLIENT_LIST_STACKING, bottom to top).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/tiller/qt/PrintPropertiesDialog.h"
#include "tests/support/x11/Windows.h"
#include "tests/support/x11/XvfbMain.h"

namespace qv::tiller {
namespace {

using qv::test::run;

bool have(const char* program) {
    return !run(std::string("command -v ") + program).empty();
}

// Starts a program of ours in the background; its process id.
pid_t start(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::freopen("/dev/null", "w", stdout);
        ::freopen("/dev/null", "w", stderr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// Lets the event loop run for a while.
void runEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Waits (running events) until the check holds; false on time-out.
bool waitFor(const std::function<bool()>& check, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!check()) {
        if (t.elapsed() > ms)
            return false;
        runEvents(50);
    }
    return true;
}

// The client windows bottom to top, as the window manager stacks them.
std::vector<unsigned long> stacking() {
    std::vector<unsigned long> ids;
    std::string text = run("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    const auto hash = text.find('#');
    if (hash == std::string::npos)
        return ids;
    std::istringstream in(text.substr(hash + 1));
    for (std::string item; std::getline(in, item, ',');)
        ids.push_back(std::stoul(item, nullptr, 16));
    return ids;
}

long position(const std::vector<unsigned long>& ids, unsigned long id) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id)
            return static_cast<long>(i);
    }
    return -1;
}

TEST(PrintDialogUnderWindowManager, StaysInFrontOfAWindowPutOverItAgainAndAgain) {
    for (const char* program : {"openbox", "xdotool", "xprop", "xmessage"}) {
        if (!have(program))
            GTEST_SKIP() << program << " is not installed (Debian packages openbox, xdotool, x11-utils)";
    }
    const pid_t wm = start({"openbox", "--sm-disable"});
    ASSERT_TRUE(waitFor([] { return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                                    std::string::npos; }))
        << "openbox did not start";

    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Quorvex owner"));
    owner.resize(500, 400);
    owner.show();
    // Another program's window, as big as the screen, so it covers the dialog whenever
    // it is in front.
    const pid_t other = start({"xmessage", "-title", "QvIntruder", "-geometry", "1000x740+0+0", "covering"});
    unsigned long intruder = 0;
    ASSERT_TRUE(waitFor([&] {
        const std::string id = qv::test::windowNamed("QvIntruder");
        intruder = id.empty() ? 0 : std::stoul(id);
        return intruder != 0;
    })) << "the other window did not appear";

    DialogRequest request;
    request.ownerWindow = &owner;
    request.printers = {"none"};
    request.printer = "none";
    std::vector<std::string> rounds;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<PrintPropertiesDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        const unsigned long id = dialog->winId();
        ASSERT_TRUE(waitFor([&] { return position(stacking(), id) >= 0; })) << "the dialog is not managed";
        const std::string state = run("xprop -id " + std::to_string(id) + " _NET_WM_STATE WM_TRANSIENT_FOR 2>/dev/null");
        EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
        EXPECT_NE(state.find("window id"), std::string::npos) << state;  // a transient of its owner
        for (int round = 1; round <= 4; ++round) {
            // The other window is activated and raised, as a click into it does.
            run("xdotool windowactivate " + std::to_string(intruder) + " windowraise " + std::to_string(intruder) +
                " 2>/dev/null");
            runEvents(700);
            const auto ids = stacking();
            std::ostringstream line;
            line << "round " << round << ": dialog at " << position(ids, id) << ", other window at "
                 << position(ids, intruder) << " of " << ids.size();
            rounds.push_back(line.str());
            EXPECT_GT(position(ids, id), position(ids, intruder)) << line.str();
        }
        dialog->reject();
    });
    const DialogOutcome outcome = runPrintDialog(request);
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(rounds.size(), 4u);
    stop(other);
    stop(wm);
}

}  // namespace
}  // namespace qv::tiller

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // No print server: the dialog lists no printer's choices, quickly.
    ::setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    return qv::test::runTestsOnPrivateX<QApplication>(argc, argv);
}
