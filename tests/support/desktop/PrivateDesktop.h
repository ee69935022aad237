#pragma once
// A private desktop for one test: its own XDG folders (data, config, runtime), no
// desktop environment named, and programs written as small shell scripts into a
// folder of its own. A recording mail handler registered as the
// x-scheme-handler/mailto default records the address it is started with.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/common/ScopedEnv.h"

namespace qv::test {

class PrivateDesktop {
  public:
    PrivateDesktop();
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& name) const { return root_ + "/" + name; }
    // Writes an executable shell script; returns its path.
    std::string script(const std::string& name, const std::string& body);
    // Registers a desktop entry running `exec` as the default for the MIME type.
    void setDefault(const std::string& mimeType, const std::string& desktopId, const std::string& exec);
    // A mail handler that records its arguments (one per line) into recorded() and
    // then ends with exitCode (or keeps running for `linger` seconds first). `name` is
    // the program's file name in the private bin folder.
    void installRecordingMailHandler(int exitCode = 0, int linger = 0,
                                     const std::string& name = "qv-mail-recorder");
    // Every line the recording handler wrote, waiting up to 10 s for the first.
    std::vector<std::string> recorded() const;
    std::string file(const std::string& name, const std::string& content);

  private:
    std::string root_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::vector<std::pair<std::string, std::string>> defaults_;
};

// The values of every "attach" parameter of a mailto: address, percent-decoded.
std::vector<std::string> mailtoAttachments(const std::string& mailto);

}  // namespace qv::test
