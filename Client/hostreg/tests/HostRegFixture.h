#pragma once
// A machine of its own for the registration tests: hives in a temporary folder, a
// home without a client, a program folder holding a driver library, and a helper
// that lays out a client tree the way the Linux client installs itself.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Client/core/Settings.h"
#include "Client/core/tests/CoreTestSupport.h"
#include "Client/hostreg/Citrix.h"
#include "platform/ini/IniFile.h"
#include "platform/registry/Registry.h"

namespace qv::test {

class HostRegFixture {
  public:
    HostRegFixture()
        : home_("HOME", dir / "home"),
          icaroot_("ICAROOT", std::nullopt),
          registry(hivesIn(dir / "hives")),
          settings(registry) {
        std::filesystem::create_directories(dir / "home");
        std::filesystem::create_directories(dir / "hives");
        std::filesystem::create_directories(dir / "program");
        writeFile(dir / "program/vdQuorvex6.dll", "driver library bytes\n", 0755);
    }

    // <base>/ICAClient with config/module.ini holding the text; returns the client folder.
    std::string makeClient(const std::string& base, const std::string& moduleIni) {
        const std::string client = base + "/ICAClient";
        std::filesystem::create_directories(client + "/config");
        writeFile(client + "/config/module.ini", moduleIni);
        return client;
    }

    hostreg::Citrix::Dependencies deps() {
        hostreg::Citrix::Dependencies d;
        d.settings = &settings;
        d.messages = &messages;
        d.log = [this](std::string_view text, int) { lines.emplace_back(text); };
        d.programFolder = dir / "program/";
        d.programVersion = "6.0.1";
        d.home = dir / "home";
        d.systemClient = dir / "no-system-client";
        return d;
    }

    bool logged(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string entry(const std::string& file, const char* section, const char* key) const {
        return ini::readString(file, section, key, "<missing>");
    }

    TempDir dir;

  private:
    ScopedEnv home_;
    ScopedEnv icaroot_;

  public:
    reg::HiveRegistry registry;
    Settings settings;
    RecordingMessages messages;
    std::vector<std::string> lines;
};

}  // namespace qv::test
