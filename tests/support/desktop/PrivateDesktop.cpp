/*
 * Builds a throwaway desktop for one test under a fresh /tmp folder. The constructor creates the
 * data, config, runtime, bin and home folders and points the environment at them through ScopedEnv
 * guards; the destructor drops those guards before it deletes the tree. script writes executables
 * into bin, and setDefault adds a desktop entry and rewrites mimeapps.list.
 * installRecordingMailHandler combines the two so that the mailto handler writes its arguments to
 * a file, which recorded() polls for. mailtoAttachments is a separate helper that pulls the attach
 * parameters out of a mailto address.
 */
#include "tests/support/desktop/PrivateDesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qv::test {

namespace fs = std::filesystem;

PrivateDesktop::PrivateDesktop() {
    // mkdtemp fills in the six X's in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qv-desktop-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* d : {"data/applications", "config", "runtime", "bin", "home"}) {
        fs::create_directories(path(d));
    }
    ::chmod(path("runtime").c_str(), 0700);

    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", path("data")));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", path("config")));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", path("runtime")));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", path("home")));
    // Only this folder's programs and the system's own.
    env_.push_back(std::make_unique<ScopedEnv>("PATH", path("bin") + ":/usr/local/bin:/usr/bin:/bin"));
    for (const char* name :
         {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
          "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "MAILER", "BROWSER", "DISPLAY"}) {
        // Each of these is given std::nullopt, so no desktop environment, mail program, browser or
        // X display from the caller's session reaches the programs the test starts.
        env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    // xdg-open hands addresses to desktop programs only when there is a display; the
    // programs of these tests draw nothing, so a name that no server answers will do.
    env_.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", "qv-test-no-display"));
}

PrivateDesktop::~PrivateDesktop() {
    // The environment guards go first, while the tree still exists; the error_code overload keeps
    // a failed removal from throwing out of the destructor.
    env_.clear();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string PrivateDesktop::script(const std::string& name, const std::string& body) {
    const std::string p = path("bin/" + name);
    // The temporary stream is flushed and closed at the end of this statement, so chmod marks a
    // complete file as executable.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
}

std::string PrivateDesktop::file(const std::string& name, const std::string& content) {
    const std::string p = path(name);
    // Missing parent folders are created, so a name such as "docs/a.pdf" works.
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

void PrivateDesktop::setDefault(const std::string& mimeType, const std::string& desktopId,
                                const std::string& exec) {
    std::ofstream(path("data/applications/" + desktopId))
        << "[Desktop Entry]\nType=Application\nName=" << desktopId << "\nExec=" << exec
        << "\nMimeType=" << mimeType << ";\n";
    // Each call appends to defaults_ and rewrites mimeapps.list from all of it, so earlier
    // defaults survive; registering a type twice writes two lines for it.
    defaults_.emplace_back(mimeType, desktopId);
    std::ofstream list(path("config/mimeapps.list"));
    list << "[Default Applications]\n";
    for (const auto& [type, id] : defaults_) {
        list << type << "=" << id << "\n";
    }
}

void PrivateDesktop::installRecordingMailHandler(int exitCode, int linger, const std::string& name) {
    // Arguments are appended to recorded.tmp and then renamed to recorded in one step, so
    // recorded() never reads a half-written list.
    std::string body = "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + path("recorded.tmp") + "'; done\n" +
                       "mv '" + path("recorded.tmp") + "' '" + path("recorded") + "'\n";
    if (linger > 0) {
        body += "sleep " + std::to_string(linger) + "\n";
    }
    body += "exit " + std::to_string(exitCode);
    const std::string handler = script(name, body);
    setDefault("x-scheme-handler/mailto", name + ".desktop", handler + " %u");
}

std::vector<std::string> PrivateDesktop::recorded() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s; after the deadline it reads whatever is there, which is an
    // empty vector if the file never appeared.
    while (!fs::exists(path("recorded")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> lines;
    std::ifstream in(path("recorded"));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> mailtoAttachments(const std::string& mailto) {
    std::vector<std::string> out;
    const size_t q = mailto.find('?');
    if (q == std::string::npos) {
        return out;
    }
    std::stringstream params(mailto.substr(q + 1));
    for (std::string param; std::getline(params, param, '&');) {
        // rfind with position 0 works as a prefix test.
        if (param.rfind("attach=", 0) != 0) {
            continue;
        }
        std::string value;
        for (size_t i = 7; i < param.size(); ++i) {
            // A percent sign followed by two characters decodes them as hex, so "a%20b" becomes "a
            // b"; a percent sign too close to the end, as in "x%4", is copied as it is.
            if (param[i] == '%' && i + 2 < param.size()) {
                value += static_cast<char>(std::stoi(param.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += param[i];
            }
        }
        out.push_back(value);
    }
    return out;
}

}  // namespace qv::test
