/*
 * Gives each test a throw-away tree under /tmp, with folders for temporary files, spool,
 * configuration and runtime. The constructor points the environment variables the client reads at
 * that tree. The destructor removes the tree but restores no variables. The next TempHome
 * overwrites them, so a test builds one before calling the code under test.
 */
#pragma once
// A throw-away home for one test: a folder with its own hives, temporary folder
// and spool folder; the environment points at it while the object lives.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/Registry.h"

namespace qv::test {

class TempHome {
  public:
    TempHome() {
        char pattern[] = "/tmp/qv-cli-XXXXXX";
        // mkdtemp rewrites the X characters of the array in place and creates the folder with mode
        // 0700.
        root = ::mkdtemp(pattern);
        temp = root + "/tmp/";
        spool = root + "/spool/";
        std::filesystem::create_directories(temp);
        std::filesystem::create_directories(spool);
        std::filesystem::create_directories(root + "/etc");
        std::filesystem::create_directories(root + "/run");
        ::chmod((root + "/run").c_str(), 0700);
        ::setenv("TEMP", temp.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        ::setenv("QUORVEX_SYSCONFDIR", (root + "/etc").c_str(), 1);
        ::setenv("LOGSCRIPT", root.c_str(), 1);
    }
    ~TempHome() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(root, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // User, machine and config hives lie under the folders that XDG_CONFIG_HOME and
    // QUORVEX_SYSCONFDIR name above.
    qv::reg::HiveLocations hives() const {
        return {root + "/config/quorvex/user.reg", root + "/etc/machine.reg", root + "/etc/config.reg"};
    }
    // It ends in "/", the same form that CreatPrivateTemp returns.
    std::string privateFolder() const { return temp + "058111/"; }

    // Writes a file of the size; age_s > 0 dates it that many seconds back.
    static void write(const std::string& path, size_t size, int age_s = 0) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its times are changed.
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        if (age_s > 0) {
            struct timeval tv[2];
            ::gettimeofday(&tv[0], nullptr);
            // Access and modification time are both set age_s seconds back; 3600 makes the file
            // one hour old.
            tv[0].tv_sec -= age_s;
            tv[1] = tv[0];
            ::utimes(path.c_str(), tv);
        }
    }
    static bool exists(const std::string& path) {
        struct stat st;
        // lstat, so a symbolic link counts as existing, even a dangling one.
        return ::lstat(path.c_str(), &st) == 0;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives empty text.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root;
    std::string temp;
    std::string spool;
};

}  // namespace qv::test
