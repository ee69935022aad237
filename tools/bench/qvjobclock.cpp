// qvjobclock --jobs N [--ends-per-job K] [--timeout SECONDS]
//
// The benchmark's stopwatch for "end of transfer to printer": listens on the session
// bus for the driver's WM_QUORVEX_FILEEND and asks the CUPS server (CUPS_SERVER) for
// new jobs every 2 ms. Every K-th end message (default 2: a document and its settings
// file) completes a job; the next job that CUPS creates after it is that job's. One
// JSON line per job: {"job":i,"ms":<end message to job created>}, then a summary
// line {"jobs":n,"p50_ms":..,"max_ms":..}. Exit status 1 when a job did not come.
#include <cups/cups.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/bus/Bus.h"

namespace {

using Clock = std::chrono::steady_clock;

std::set<int> currentJobs() {
    std::set<int> ids;
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = 0; i < n; ++i)
        ids.insert(jobs[i].id);
    cupsFreeJobs(n, jobs);
    return ids;
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = 20, endsPerJob = 2, timeout = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        int v = std::atoi(argv[i + 1]);
        if (k == "--jobs")
            jobs = v;
        else if (k == "--ends-per-job")
            endsPerJob = v;
        else if (k == "--timeout")
            timeout = v;
    }
    if (jobs < 1 || endsPerJob < 1) {
        std::fprintf(stderr, "usage: qvjobclock --jobs N [--ends-per-job K] [--timeout SECONDS]\n");
        return 2;
    }
    int ends = 0;
    std::deque<Clock::time_point> waiting;  // jobs complete on the channel, not yet at CUPS
    qv::bus::MessageListener listener([&](qv::bus::Message m, uint32_t, int32_t) {
        if (m == qv::bus::Message::FileEnd && ++ends % endsPerJob == 0)
            waiting.push_back(Clock::now());
    });
    std::string error;
    if (!listener.open(&error)) {
        std::fprintf(stderr, "qvjobclock: no session bus: %s\n", error.c_str());
        return 2;
    }
    std::set<int> known = currentJobs();
    std::printf("{\"ready\":true}\n");
    std::fflush(stdout);
    std::vector<double> ms;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout);
    while (static_cast<int>(ms.size()) < jobs && Clock::now() < deadline) {
        pollfd p{listener.fd(), POLLIN, 0};
        ::poll(&p, 1, 2);
        listener.dispatch();
        std::set<int> now = currentJobs();
        const auto seen = Clock::now();
        for (int id : now) {
            if (known.count(id) != 0)
                continue;
            known.insert(id);
            if (waiting.empty())
                continue;  // a job that did not come through the channel
            double d = std::chrono::duration<double, std::milli>(seen - waiting.front()).count();
            waiting.pop_front();
            ms.push_back(d);
            std::printf("{\"job\":%zu,\"ms\":%.1f}\n", ms.size(), d);
            std::fflush(stdout);
        }
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double p50 = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    double mx = sorted.empty() ? 0 : sorted.back();
    std::printf("{\"jobs\":%zu,\"p50_ms\":%.1f,\"max_ms\":%.1f}\n", ms.size(), p50, mx);
    return static_cast<int>(ms.size()) == jobs ? 0 : 1;
}
