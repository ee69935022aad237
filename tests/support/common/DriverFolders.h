#pragma once
// A temporary folder laid out for a driver library loaded into the test's own process:
// its hives (XDG_CONFIG_HOME, QUORVEX_SYSCONFDIR), data home, log folder (LOGSCRIPT),
// an installation folder (HKLM "InstallPath") and a spool folder (the user's "Path").
// Everything comes back as it was when the object goes.
#include <stdlib.h>

#include <filesystem>
#include <list>
#include <stdexcept>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/common/ScopedEnv.h"

namespace qv::test {

class DriverFolders {
  public:
    explicit DriverFolders(const std::string& prefix) {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a temporary folder");
        dir = tmpl;
        for (const char* sub : {"config", "etc", "install", "spool", "logs"})
            std::filesystem::create_directories(dir + "/" + sub);
        env_.emplace_back("XDG_CONFIG_HOME", dir + "/config");
        env_.emplace_back("QUORVEX_SYSCONFDIR", dir + "/etc");
        env_.emplace_back("XDG_DATA_HOME", dir + "/data");
        env_.emplace_back("LOGSCRIPT", dir + "/logs");
        qv::reg::HiveRegistry reg;
        reg.setValue(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
                     qv::reg::Value::text("InstallPath", dir + "/install"), true);
        reg.setValue(qv::reg::Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Settings",
                     qv::reg::Value::text("Path", dir + "/spool"), true);
    }
    ~DriverFolders() {
        env_.clear();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    DriverFolders(const DriverFolders&) = delete;
    DriverFolders& operator=(const DriverFolders&) = delete;

    std::string dir;

  private:
    std::list<ScopedEnv> env_;
};

}  // namespace qv::test
