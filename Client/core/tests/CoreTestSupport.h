#pragma once
// Small helpers of the client-core tests: a private folder, files, environment
// variables restored on exit, and a user-message sink that keeps what it was shown.
#include <optional>
#include <string>
#include <vector>

#include "Client/core/UserMessages.h"
#include "platform/registry/Registry.h"
#include "tests/support/common/ScopedEnv.h"

namespace qv::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);
bool fileExists(const std::string& path);
// The text split at CR LF (a lone LF stays inside its line).
std::vector<std::string> crlfLines(const std::string& text);

// Hives in a folder of their own: user.reg, machine.reg, config.reg.
reg::HiveLocations hivesIn(const std::string& folder);


class RecordingMessages final : public UserMessages {
  public:
    void show(const std::string& text, MessageIcon icon = MessageIcon::Exclamation) override {
        shown.push_back(text);
        icons.push_back(icon);
    }
    std::vector<std::string> shown;
    std::vector<MessageIcon> icons;
};

}  // namespace qv::test
