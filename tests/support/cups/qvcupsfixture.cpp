// The private CUPS server for scripts (scripts/demo):
//   qvcupsfixture --folder DIR [--printer NAME]
//       starts the server, writes DIR/env.sh (the environment that points a program at
//       it), prints "ready <socket>" and runs until standard input closes or SIGTERM.
//       Each job's output stays in DIR/out/out-<n>.prn.
//   qvcupsfixture --make-pdf FILE PAGES
//       writes a PDF document of that many pages.
//   qvcupsfixture --report DIR [--wait SECONDS]
//       (with env.sh sourced) waits for the first job's output and prints
//       "printed <output> pages=<n> copies=<n> sides=<keyword>".
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/cups/CupsServer.h"

using qv::testsupport::CupsServer;

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

int usage() {
    std::fprintf(stderr,
                 "usage: qvcupsfixture --folder DIR [--printer NAME]\n"
                 "       qvcupsfixture --make-pdf FILE PAGES\n"
                 "       qvcupsfixture --report DIR [--wait SECONDS]\n");
    return 2;
}

std::string firstOutput(const std::string& folder) {
    std::string out = folder + "/out/out-1.prn";
    return ::access(out.c_str(), R_OK) == 0 ? out : std::string();
}

int report(const std::string& folder, int waitSeconds) {
    std::string output;
    for (int i = 0; i < waitSeconds * 10 && output.empty(); ++i) {
        output = firstOutput(folder);
        if (output.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (output.empty()) {
        std::fprintf(stderr, "qvcupsfixture: no output arrived at the printer within %d s\n", waitSeconds);
        return 1;
    }
    auto ids = CupsServer::jobIds();
    if (ids.empty()) {
        std::fprintf(stderr, "qvcupsfixture: the server knows no job\n");
        return 1;
    }
    CupsServer::waitForJobEnd(ids.front());
    // The listener writes the file once the printer connection closes; wait until it is whole.
    std::string data;
    for (int i = 0; i < 100; ++i) {
        data = qv::testsupport::readWholeFile(output);
        if (data.find("%%EOF") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto attrs = CupsServer::jobAttributes(ids.front());
    auto get = [&](const char* name, const char* absent) { return attrs.count(name) ? attrs[name] : absent; };
    for (const auto& line : CupsServer::pjlLines(data))
        std::printf("  %s\n", line.c_str());
    std::printf("printed %s pages=%d copies=%s sides=%s\n", output.c_str(),
                CupsServer::countPages(CupsServer::pdfOf(data)), get("copies", "1").c_str(),
                get("sides", "one-sided").c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--make-pdf") {
        return qv::testsupport::writeTestPdf(argv[2], std::max(1, std::atoi(argv[3]))) ? 0 : 1;
    }
    if (argc >= 3 && std::string(argv[1]) == "--report") {
        int wait = argc >= 5 && std::string(argv[3]) == "--wait" ? std::atoi(argv[4]) : 120;
        return report(argv[2], wait);
    }
    CupsServer::Options options;
    options.keepFolder = true;
    options.printers = {"QuorvexDemo"};
    options.defaultPrinter = "QuorvexDemo";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--folder") {
            options.folder = argv[i + 1];
        } else if (a == "--printer") {
            options.printers = {argv[i + 1]};
            options.defaultPrinter = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (options.folder.empty())
        return usage();
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    CupsServer server(options);
    if (!server.ok()) {
        std::fprintf(stderr, "qvcupsfixture: %s\n", server.error().c_str());
        return 1;
    }
    {
        std::ofstream env(options.folder + "/env.sh");
        for (const auto& e : server.environment()) {
            auto eq = e.find('=');
            env << "export " << e.substr(0, eq) << "='" << e.substr(eq + 1) << "'\n";
        }
        env << "unset PRINTER LPDEST\n";
    }
    std::printf("ready %s\n", server.socketPath().c_str());
    std::fflush(stdout);
    char buf[256];
    while (!gStop) {
        pollfd p{0, POLLIN, 0};
        int r = ::poll(&p, 1, 200);
        if (r > 0 && ::read(0, buf, sizeof buf) <= 0)
            break;
        if (r < 0 && errno != EINTR)
            break;
    }
    server.stop();
    return 0;
}
