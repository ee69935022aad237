#pragma once
// The viewer bridge's work: each command text of the conversation carried out on the
// user's PDF application. FileOpenEx starts the application with the document (as an
// argument of its own, never through a shell); FilePrintToEx prints the document on the
// named printer; AppExit closes what the bridge opened and ends it; "[]" only answers.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Client/acrobat/AcrobatSources.h"
#include "platform/bus/ViewerBus.h"

namespace qv::acroview {

// True when the path names a regular file (through symbolic links).
bool isRegularFile(const std::string& path);

// The programs the bridge starts.
class ViewerProcesses {
  public:
    virtual ~ViewerProcesses() = default;
    // Starts the command; its process id, or -1 and why.
    virtual int start(const std::vector<std::string>& argv, std::string& why) = 0;
    // Its exit code when it ended within ms (128 + signal for a signal), else nullopt.
    virtual std::optional<int> waitEnded(int pid, uint32_t ms) = 0;
    // Asks it to end, ends it when it does not within a short while, and reaps it.
    virtual void end(int pid) = 0;
    // True while it runs (an ended one is reaped).
    virtual bool running(int pid) = 0;
};

// Printing a document on a printer with the options the client sent (empty: the job
// settings file beside the document decides): "" when the print server took it, else why not.
using PrintDocument = std::function<std::string(const std::string& printer, const std::string& document,
                                                const bus::PrintOptions& options)>;

class Bridge {
  public:
    struct Dependencies {
        // The PDF application: the registry's, else the desktop's; nullopt when none.
        std::function<std::optional<acrobat::PdfApplication>()> findApplication;
        ViewerProcesses* processes = nullptr;
        PrintDocument print;
        std::function<void(const std::string&)> log;
        // How long a started application is watched for ending at once.
        uint32_t watchMs = 700;
    };
    explicit Bridge(Dependencies deps);

    // Carries out a command text; "" when done, else why not (the commands after a
    // failed one are not carried out).
    std::string Execute(const std::string& text, const bus::PrintOptions& options = {});
    // Forgets (and reaps) the applications that ended by themselves.
    void Reap();
    // Closes every application the bridge started that still runs.
    void CloseAll();
    // Set by AppExit: the bridge ends.
    bool exitRequested() const { return exit_; }
    // The applications started and still tracked.
    const std::vector<int>& opened() const { return opened_; }

  private:
    std::string open(const std::string& document);
    std::string print(const std::string& document, const std::string& printer, const bus::PrintOptions& options);
    void log(const std::string& line) const;

    Dependencies deps_;
    std::vector<int> opened_;
    bool exit_ = false;
};

}  // namespace qv::acroview
