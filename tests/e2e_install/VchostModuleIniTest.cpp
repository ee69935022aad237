// vchost finds the driver the way the remote-display client does: through module.ini.
// A module.ini that does not name the driver gets a clear refusal, never a load.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>


namespace {

TEST(VchostModuleIni, ADriverTheFileDoesNotNameIsNotLoaded) {
    char pattern[] = "/tmp/qv-vchost-ini-XXXXXX";
    // mkdtemp fills in the XXXXXX suffix in place, giving a fresh folder that holds the
    // ICAClient/config layout.
    const std::string dir = ::mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/ICAClient/config");
    std::ofstream(dir + "/job.ppf") << "%PDF-1.4\n";
    // Each case pairs a module.ini text with a substring the refusal must contain; the third uses
    // CRLF endings and spaces around '=' so the refusal comes from the missing file, not from
    // parsing.
    struct Case {
        const char* what;
        const char* content;
        const char* message;
    } cases[] = {
        {"not in the list", "[ICA 3.0]\nVirtualDriver=Thinwire3.0\n[Quorvex]\nDriverName=vdQuorvex6.dll\n",
         "does not list Quorvex in [ICA 3.0] VirtualDriver"},
        {"listed, no file name", "[ICA 3.0]\nVirtualDriver=Thinwire3.0, Quorvex\n[Quorvex]\nLog=0\n",
         "has no DriverName in [Quorvex]"},
        {"a name the client folder does not hold",
         "[ICA 3.0]\r\nVirtualDriver = Quorvex\r\n[Quorvex]\r\nDriverName = vdMissing.dll\r\n",
         "ICAClient/vdMissing.dll"},
    };
    for (const Case& c : cases) {
        // Truncation makes each case's module.ini stand alone, with nothing left from the case
        // before.
        std::ofstream(dir + "/ICAClient/config/module.ini", std::ios::trunc) << c.content;
        // Unsetting ICAROOT leaves --module-ini as the only way to the client; 2>&1 captures the
        // refusal text.
        const std::string command = "env -u ICAROOT " + std::string(QUORVEX_VCHOST) + " --module-ini " + dir +
                                    "/ICAClient/config/module.ini " + dir + "/job.ppf 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        const int status = ::pclose(pipe);
        // Every case expects exit code 3.
        EXPECT_EQ(WEXITSTATUS(status), 3) << c.what << "\n" << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.what << "\n" << output;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
