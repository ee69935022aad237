// Handing a request to a program: its failure within the watch is a failed
// hand-over, a program still running took it, one that cannot start is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/desktop/HandOver.h"
#include "tests/support/desktop/PrivateDesktop.h"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

// Each case writes a script named prog and hands it over with an 800 ms watch.
TEST(HandOver, OutcomesByHowTheProgramEnds) {
    qv::test::PrivateDesktop desk;
    struct Case {
        const char* what;
        std::string body;
        bool started, ended, succeeded;
        int exitCode;
    };
    // kill -9 $$ makes the shell kill itself, so the code is 128 + 9 = 137; sleep 5 outlasts the
    // watch, so ended stays false and it still succeeds.
    const Case cases[] = {
        {"ends at once with 0", "exit 0", true, true, true, 0},
        {"ends at once with a failure", "exit 3", true, true, false, 3},
        {"killed by a signal", "kill -9 $$", true, true, false, 128 + 9},
        {"keeps running", "sleep 5", true, false, true, -1},
    };
    for (const Case& c : cases) {
        const std::string program = desk.script("prog", c.body);
        const auto begun = std::chrono::steady_clock::now();
        const HandOverResult r = handOver("prog", {}, 800ms);
        EXPECT_EQ(r.started, c.started) << c.what;
        EXPECT_EQ(r.ended, c.ended) << c.what;
        EXPECT_EQ(r.succeeded(), c.succeeded) << c.what;
        // The exit code is checked only for ended cases; a running program leaves -1.
        if (c.ended) {
            EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
        }
        // The caller is never held beyond the watch by a program that keeps running.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 4s) << c.what;
    }
}

TEST(HandOver, ArgumentsArriveAsTheyAre) {
    qv::test::PrivateDesktop desk;
    const std::string out = desk.path("args");
    desk.script("echoargs", "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + out + "'; done");
    // Spaces, quotes, a non-ASCII letter, a dollar sign and an empty string each arrive as one
    // unchanged argument, since no shell sits between caller and script.
    const HandOverResult r = handOver("echoargs", {"a b", "it's", "\"q\"", "é", "$HOME", ""}, 5s);
    ASSERT_TRUE(r.succeeded());
    // The script ends at once, well within the 5 s watch.
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(desk.file("unused", ""), desk.path("unused"));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[a b][it's][\"q\"][é][$HOME][]");
}

TEST(HandOver, ProgramsThatCannotStart) {
    qv::test::PrivateDesktop desk;
    const std::string notExecutable = desk.file("plain.sh", "#!/bin/sh\nexit 0\n");
    const std::string badInterpreter = desk.script("broken", "");
    { std::ofstream(badInterpreter) << "#!/nonexistent/interpreter\n"; }
    // A name not in PATH, a non-executable file, a bad interpreter, a directory and an empty name
    // must each give started false and an error.
    for (const std::string& program : {std::string("qv-no-such-program"), notExecutable, badInterpreter,
                                       desk.path("bin"), std::string()}) {
        const HandOverResult r = handOver(program, {}, 2s);
        EXPECT_FALSE(r.started) << program;
        EXPECT_FALSE(r.succeeded()) << program;
        EXPECT_FALSE(r.error.empty()) << program;
    }
}

}  // namespace
}  // namespace qv::desktop
