#pragma once
// Real windows of the private X server as a user sees them, through xdotool: which
// windows show, where they are, and clicks on the screen. Header-only, shared by the
// end-to-end tests that drive the real programs.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace qv::test {

// Standard output of a command run to its end, without the trailing blanks.
inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The first visible window whose name matches the pattern (xdotool's regular
// expression), or "".
inline std::string visibleWindowMatching(const std::string& pattern) {
    const std::string ids = run("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
    return ids.substr(0, ids.find('\n'));
}

// The first visible window with that exact name, or "".
inline std::string windowNamed(const std::string& name) {
    return visibleWindowMatching("^" + name + "$");
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

inline Geometry geometryOf(const std::string& id) {
    Geometry g;
    std::istringstream in(run("xdotool getwindowgeometry --shell " + id));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq);
        const int v = std::atoi(line.c_str() + eq + 1);
        if (k == "X") g.x = v;
        if (k == "Y") g.y = v;
        if (k == "WIDTH") g.w = v;
        if (k == "HEIGHT") g.h = v;
    }
    return g;
}

inline void click(int x, int y, int times = 1) {
    run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
        std::to_string(times) + " --delay 60 1");
}

}  // namespace qv::test
