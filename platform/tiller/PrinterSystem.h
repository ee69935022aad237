#pragma once
// The printers of this machine as the program sees them: the list, the user's
// default, what a printer supports, and submitting a PDF document as one job.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/tiller/DevMode.h"

namespace qv::tiller {

enum class JobState { Unknown, Pending, Held, Processing, Stopped, Canceled, Aborted, Completed };

struct JobStatus {
    JobState state = JobState::Unknown;
    std::string reasons;  // job-state-reasons, comma separated
    std::string message;  // job-state-message or the server's error text
    bool failed() const { return state == JobState::Canceled || state == JobState::Aborted; }
    // The job cannot go on by itself: it stopped (processing-stopped), or it waits on a
    // printer that stopped (a filter failed, the printer refused the document).
    bool stopped() const {
        return state == JobState::Stopped ||
               ((state == JobState::Pending || state == JobState::Processing) &&
                reasons.find("printer-stopped") != std::string::npos);
    }
    bool finished() const { return state >= JobState::Canceled; }
};

struct SubmitResult {
    int jobId = 0;      // 0: the server refused the job
    std::string error;  // why, when refused
};

// The choices a printer offers, for the print dialog.
struct PrinterChoices {
    std::vector<std::string> media, mediaSources, sides, colorModes;
    std::vector<PaperSource> sources;  // mediaSources with what the printer calls them
    // What the user is shown for a media or media-source keyword, in their language
    // where the printer's description has it; a keyword without an entry is shown as it is.
    std::map<std::string, std::string> mediaLabels, sourceLabels;
    int maxCopies = 9999;
    std::string defaultMedia, defaultMediaSource, defaultSides, defaultColorMode;
    int defaultCopies = 1;
    std::string defaultOrientation;  // "3" or "4" ("" when the printer states none)
};

class PrinterSystem {
  public:
    virtual ~PrinterSystem() = default;
    // The printer names; false with error when the print server cannot be reached.
    virtual bool printerNames(std::vector<std::string>& names, std::string& error) = 0;
    // True when the printer exists; error says why not (unknown printer, server unreachable).
    virtual bool printerExists(const std::string& name, std::string& error) = 0;
    // The user's default printer ("" when none is set).
    virtual std::string defaultPrinter() = 0;
    // The default printer the user set for themselves ("" when they rely on the server's).
    virtual std::string ownDefaultPrinter() = 0;
    // Makes the printer the user's default ("": the user has no default of their own).
    virtual bool setDefaultPrinter(const std::string& name, std::string& error) = 0;
    // What the printer supports; null with error when it cannot be asked.
    virtual std::unique_ptr<Capabilities> capabilities(const std::string& name, std::string& error) = 0;
    virtual PrinterChoices choices(const std::string& name) = 0;
    virtual SubmitResult submitFile(const std::string& printer, const std::string& path,
                                    const std::string& title, const JobOptions& options) = 0;
    virtual JobStatus jobStatus(int jobId) = 0;
    // Cancels a job; false with error when the server did not.
    virtual bool cancelJob(int jobId, std::string& error) = 0;
};

// The printers of the CUPS server named by the environment (CUPS_SERVER, client.conf).
class CupsPrinterSystem final : public PrinterSystem {
  public:
    bool printerNames(std::vector<std::string>& names, std::string& error) override;
    bool printerExists(const std::string& name, std::string& error) override;
    std::string defaultPrinter() override;
    std::string ownDefaultPrinter() override;
    bool setDefaultPrinter(const std::string& name, std::string& error) override;
    std::unique_ptr<Capabilities> capabilities(const std::string& name, std::string& error) override;
    PrinterChoices choices(const std::string& name) override;
    SubmitResult submitFile(const std::string& printer, const std::string& path, const std::string& title,
                            const JobOptions& options) override;
    JobStatus jobStatus(int jobId) override;
    bool cancelJob(int jobId, std::string& error) override;
};

// The process's printer system (CUPS unless replaced).
PrinterSystem& printers();
void setPrinters(PrinterSystem* system);  // null restores CUPS

}  // namespace qv::tiller
