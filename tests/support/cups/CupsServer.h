#pragma once
// A private CUPS server for tests and the demo: cupsd on a socket in a temporary
// folder (run as the lp user when we are root), with queues that use the
// "Generic PDF Printer" PPD and send their output to a loopback listener of this
// process, which keeps each job's output as out-<n>.prn in the folder.
#include <sys/types.h>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::testsupport {

class CupsServer {
  public:
    struct Options {
        std::vector<std::string> printers{"qvtest"};  // queues to create
        std::string defaultPrinter = "qvtest";        // the user's default ("" for none)
        std::string folder;                           // empty: a new folder under /tmp
        bool keepFolder = false;                      // also when QV_KEEP_CUPS is set
    };
    CupsServer();
    explicit CupsServer(Options options);
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // False with error() when the server could not be started.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& folder() const { return folder_; }
    const std::string& socketPath() const { return socket_; }

    // Points this process (and its children) at the server: CUPS_SERVER, CUPS_SERVERROOT and
    // HOME (so the user's default printer lives in the folder); PRINTER and LPDEST are removed.
    // Done by the constructor; call again after a test changed them.
    void exportEnvironment() const;
    // The environment entries as "NAME=value" (for scripts).
    std::vector<std::string> environment() const;

    // Creates one more queue whose output the listener keeps.
    bool addPrinter(const std::string& name);
    // The same with paper trays: InputSlot Upper, Lower, Tray3 and Photo (which the
    // printer offers as media-source top, bottom and two names of its own); the chosen
    // tray shows in the output as "@PJL SET MEDIASOURCE=<InputSlot>".
    bool addPrinterWithTrays(const std::string& name);
    // A queue with a real printer driver of this machine, by its model name as the
    // server lists it ("drv:///hpcups.drv/...", "postscript-hp:0/ppd/..."); its output
    // is kept as with every queue.
    bool addPrinterWithDriver(const std::string& name, const std::string& model);
    // A queue that accepts jobs but whose device cannot be written: each job stops there.
    bool addBrokenPrinter(const std::string& name);
    // Stops a queue (jobs then wait) or deletes it.
    bool deletePrinter(const std::string& name);

    // The kept outputs, in order of arrival.
    std::vector<std::string> outputs() const;
    // Waits (really: the server works in another process) until at least n outputs arrived.
    bool waitForOutputs(std::size_t n, int timeoutMs = 30000) const;
    // These three ask the server the environment names (CUPS_SERVER).
    // Every attribute of a job as text (Get-Job-Attributes, requested-attributes all).
    static std::map<std::string, std::string> jobAttributes(int jobId);
    // The ids of all jobs the server knows (completed ones included), oldest first.
    static std::vector<int> jobIds();
    // Waits until the job is completed, cancelled or aborted; its job-state as a number (0 on time-out).
    static int waitForJobEnd(int jobId, int timeoutMs = 30000);

    // The PDF part of an output file (after the PJL header) and its PJL lines.
    static std::string pdfOf(const std::string& output);
    static std::vector<std::string> pjlLines(const std::string& output);
    // Pages of a PDF held in memory, as its page tree says (read by qpdf); the
    // "/Type /Page" objects in it when qpdf cannot read it. The filters' output can hold
    // page objects that are not in the tree, so the objects alone may count too many.
    static int countPages(const std::string& pdf);

    // Stops cupsd and the listener; the destructor does this too.
    void stop();

  private:
    bool start();
    bool runTool(const std::vector<std::string>& argv, std::string* output = nullptr) const;
    bool addQueue(const std::string& name, const std::string& ppd, const std::string& uri = "",
                  const std::vector<std::string>& extra = {});
    void listen();

    Options options_;
    bool ok_ = false;
    std::string error_;
    std::string folder_;
    std::string socket_;
    // The client side's HOME and CUPS_SERVERROOT: one path for the whole process.
    // libcups reads both variables once, at its first call, and keeps them, so a
    // second server in the same test program must use the same folders.
    std::string clientFolder_;
    pid_t cupsd_ = -1;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread listener_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> outputs_;
};

// Writes a small valid PDF with the given number of pages, each saying "Page <n>".
bool writeTestPdf(const std::string& path, int pages);

// Reads a whole file ("" when it cannot be read).
std::string readWholeFile(const std::string& path);

}  // namespace qv::testsupport
