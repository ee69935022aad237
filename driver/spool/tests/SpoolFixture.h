/*
 * Each test gets a fresh folder from mkdtemp holding spool, install and hives, a HiveRegistry over
 * that folder's hive files, and XDG_DATA_HOME pointed at dir/data; TearDown restores the variable
 * and removes the folder. SetUp stores the user's spool Path, with a trailing slash, and the
 * machine's InstallPath, so settings built over the registry point into this folder.
 * RecordingNotifier and RecordingUpdates keep what a writer or link hands them, and RecordingLog
 * gathers the trace lines for the tests to check.
 */
#pragma once
// A temporary folder with its own registry hives, spool and installation folders,
// and recorders for the writer's messages and trace.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/protocol/TraceLog.h"
#include "driver/protocol/tests/RecordingLog.h"
#include "driver/spool/Notifier.h"
#include "platform/registry/Registry.h"

// The arguments of one post call; the defaulted == lets tests compare whole records.
struct Posted {
    qv::bus::Message m;
    uint32_t w;
    int32_t l;
    bool operator==(const Posted&) const = default;
};

class RecordingNotifier final : public qv::drv::Notifier {
  public:
    void post(qv::bus::Message m, uint32_t w, int32_t l) override { posted.push_back({m, w, l}); }
    std::vector<Posted> posted;
};

class RecordingUpdates final : public qv::drv::UpdateRunner {
  public:
    // started counts calls, so it matches received.size().
    void updateReceived(const std::string& name, const std::string& staged, const std::string& target) override {
        received.push_back({name, staged, target});
        ++started;
    }
    struct Received {
        std::string name, staged, target;
    };
    std::vector<Received> received;
    int started = 0;
};

class SpoolFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the string's own buffer; a null return ends the test.
        std::string tmpl = (std::filesystem::temp_directory_path() / "qvspool-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        spool = dir + "/spool";
        install = dir + "/install";
        std::filesystem::create_directories(spool);
        std::filesystem::create_directories(install);
        std::filesystem::create_directories(dir + "/hives");
        registry = std::make_unique<qv::reg::HiveRegistry>(locations("hives"));
        // The old value, or its absence, is kept so TearDown leaves the environment as later tests
        // expect it.
        const char* old = ::getenv("XDG_DATA_HOME");
        hadDataHome = old != nullptr;
        if (old)
            oldDataHome = old;
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        set(qv::reg::Root::CurrentUser, "Software\\VB and VBA Program Settings\\QVD\\Settings",
            qv::reg::Value::text("Path", spool + "/"));
        set(qv::reg::Root::LocalMachine, "SOFTWARE\\Quorvex\\Client",
            qv::reg::Value::text("InstallPath", install));
    }
    void TearDown() override {
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir, ec);
    }
    // The three paths are the user, machine and config hives in the given subfolder; the files
    // need not exist yet.
    qv::reg::HiveLocations locations(const std::string& sub) const {
        return {dir + "/" + sub + "/user.reg", dir + "/" + sub + "/machine.reg",
                dir + "/" + sub + "/config.reg"};
    }
    void set(qv::reg::Root root, const char* key, const qv::reg::Value& v) {
        // On failure ASSERT_EQ returns only from this helper; the test is marked failed but goes
        // on.
        ASSERT_EQ(registry->setValue(root, key, v, true), qv::reg::kSuccess);
    }
    // Every entry of a folder (hidden ones included), by name.
    static std::vector<std::string> listing(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        // Sorted, so tests can compare against fixed vectors whatever order the folder yields.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir, spool, install;
    bool hadDataHome = false;
    std::string oldDataHome;
    std::unique_ptr<qv::reg::HiveRegistry> registry;  // hives in the fixture's folder
    RecordingLog log;
};
