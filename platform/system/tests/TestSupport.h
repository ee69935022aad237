/*
 * Test helpers for the system layer. ScratchFolder creates a fresh folder under /tmp and deletes
 * it with everything in it on destruction. EnvironmentGuard snapshots the whole environment when
 * built and rebuilds exactly that snapshot when destroyed, so variables a test set are dropped and
 * variables it removed come back. readFile and writeFile move whole files as raw bytes.
 */
#pragma once
// Shared by the system layer's tests: a private scratch folder and an environment
// that is put back as it was when the test ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX requires programs to declare environ themselves.
extern char** environ;

namespace qv::test {

class ScratchFolder {
  public:
    ScratchFolder() {
        char pattern[] = "/tmp/qv-sys-XXXXXX";
        // mkdtemp replaces the X's and creates the folder with mode 0700. On failure path_ stays
        // empty.
        if (mkdtemp(pattern)) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    // Plain string joining with no normalisation, so the results can be passed straight to C
    // calls.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

class EnvironmentGuard {
  public:
    EnvironmentGuard() {
        for (char** e = environ; e && *e; ++e) {
            saved_.emplace_back(*e);
        }
    }
    ~EnvironmentGuard() {
        // The environment is cleared first so that variables added during the test disappear.
        clearenv();
        for (const std::string& entry : saved_) {
            const size_t eq = entry.find('=');
            // Splitting at the first '=' keeps values that contain '=' whole.
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
    }
    // Removes every variable whose name equals one of these without regard to case.
    static void removeAnyCase(const std::vector<std::string>& names) {
        // Keys are collected first and removed afterwards, because unsetenv rearranges environ
        // while it is being walked.
        std::vector<std::string> doomed;
        for (char** e = environ; e && *e; ++e) {
            const std::string entry(*e);
            const std::string key = entry.substr(0, entry.find('='));
            for (const std::string& name : names) {
                if (strcasecmp(key.c_str(), name.c_str()) == 0) {
                    doomed.push_back(key);
                }
            }
        }
        for (const std::string& key : doomed) {
            unsetenv(key.c_str());
        }
    }

  private:
    std::vector<std::string> saved_;
};

inline std::string readFile(const std::string& path) {
    // A missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream truncates the file and is flushed and closed at the end of this
    // statement, so the file is complete when writeFile returns.
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace qv::test
