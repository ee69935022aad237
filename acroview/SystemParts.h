#pragma once
// The viewer bridge's parts on this system: its children, printing through CUPS with
// the job's settings held by the printer-property library, and the PDF application
// named by the registry or the desktop.
#include "acroview/Bridge.h"

namespace qv {
class Settings;
}

namespace qv::acroview {

class ChildProcesses final : public ViewerProcesses {
  public:
    int start(const std::vector<std::string>& argv, std::string& why) override;
    std::optional<int> waitEnded(int pid, uint32_t ms) override;
    void end(int pid) override;
    bool running(int pid) override;
};

// Prints the document on the CUPS printer with the options given; without options, the
// job settings file beside it (the document's name with ".pcf") gives them through the
// printer-property library. "" or why not.
std::string printThroughCups(const std::string& printer, const std::string& document,
                             const bus::PrintOptions& options);

// The registry's PDF application (its program, even when missing, so the user hears
// which one), else the desktop's.
std::optional<acrobat::PdfApplication> findApplication(const Settings& settings);

}  // namespace qv::acroview
