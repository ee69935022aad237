/*
 * Implements PrinterSystem over the CUPS client library: destination listing and lookup, the
 * default printer in the user's lpoptions, per-printer capabilities and choices, PDF job
 * submission, job state and cancellation. An empty result from CUPS is ambiguous, so the code
 * opens a test connection to tell an unreachable server from a printer that does not exist. Error
 * texts take CUPS's last error message or a fixed fallback. printers() hands out either the object
 * set with setPrinters or a single static CupsPrinterSystem.
 */
#include <cups/cups.h>
#include <cups/ppd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/tiller/PaperSource.h"
#include "platform/tiller/PpdNames.h"
#include "platform/tiller/PrinterSystem.h"

namespace qv::tiller {

namespace {

std::string lastError(const char* fallback) {
    const char* text = cupsLastErrorString();
    // The fallback covers the case where CUPS keeps no message text for the last failure.
    std::string out = (text && *text) ? text : fallback;
    return out;
}

// True when no connection to the print server can be made.
bool serverUnreachable() {
    // A separate connection with a 5000 ms timeout, used only after a lookup came back empty, so
    // that a missing server is reported as such.
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http)
        return true;
    httpClose(http);
    return false;
}

// A destination looked up by name, freed on scope exit.
struct Dest {
    cups_dest_t* dest = nullptr;
    explicit Dest(const char* name) { dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr); }
    ~Dest() {
        if (dest)
            cupsFreeDests(1, dest);
    }
    Dest(const Dest&) = delete;
    Dest& operator=(const Dest&) = delete;
};

// Integer and enum values become decimal text and string values are copied. Anything else falls
// back to ippAttributeString's text, cut to fit 256 bytes. A null attribute gives an empty list.
std::vector<std::string> keywords(ipp_attribute_t* attr) {
    std::vector<std::string> out;
    if (!attr)
        return out;
    for (int i = 0; i < ippGetCount(attr); ++i) {
        char buf[256];
        if (ippGetValueTag(attr) == IPP_TAG_INTEGER || ippGetValueTag(attr) == IPP_TAG_ENUM) {
            out.push_back(std::to_string(ippGetInteger(attr, i)));
        } else if (const char* s = ippGetString(attr, i, nullptr)) {
            out.emplace_back(s);
        } else {
            ippAttributeString(attr, buf, sizeof buf);
            out.emplace_back(buf);
        }
    }
    return out;
}

// Owns the destination and the info that capabilities() hands over, and frees both together. The
// CUPS calls made through it need both to stay alive.
class CupsCapabilities final : public Capabilities {
  public:
    CupsCapabilities(cups_dest_t* dest, cups_dinfo_t* info) : dest_(dest), info_(info) {}
    ~CupsCapabilities() override {
        cupsFreeDestInfo(info_);
        cupsFreeDests(1, dest_);
    }
    CupsCapabilities(const CupsCapabilities&) = delete;
    CupsCapabilities& operator=(const CupsCapabilities&) = delete;

    Support check(const std::string& option, const std::string& value) const override {
        // An option the printer does not list at all is Unknown, which is distinct from a value it
        // lists as unsupported.
        if (!cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, option.c_str()))
            return Support::Unknown;
        return cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, option.c_str(), value.c_str())
                   ? Support::Supported
                   : Support::Unsupported;
    }
    std::vector<std::string> values(const std::string& option) const override {
        return keywords(cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest_, info_, option.c_str()));
    }
    std::vector<PaperSource> paperSources() const override {
        // The PPD-based names turn the media-source keywords into paper sources.
        return PpdNames::forPrinter(dest_->name).sources(values("media-source"));
    }
    bool acceptsCustomSize(int width, int length) const override {
        // The driver's description says whether it takes custom pages and in which range (points).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const char* file = cupsGetPPD2(CUPS_HTTP_DEFAULT, dest_->name);
        if (!file)
            return false;
        std::string path = file;
        ppd_file_t* ppd = ppdOpenFile(path.c_str());
        ::unlink(path.c_str());
        if (!ppd)
            return false;
        // Sizes come in hundredths of a millimetre and PPD ranges are in points. For example 21000
        // gives 21000 × 72 / 2540 ≈ 595.3 pt.
        const float w = static_cast<float>(width) * 72.0f / 2540.0f;
        const float l = static_cast<float>(length) * 72.0f / 2540.0f;
        // Each bound allows half a point of rounding, and a maximum of zero or less counts as no
        // upper limit.
        const bool fits = ppd->variable_sizes && w >= ppd->custom_min[0] - 0.5f && l >= ppd->custom_min[1] - 0.5f &&
                          (ppd->custom_max[0] <= 0 || w <= ppd->custom_max[0] + 0.5f) &&
                          (ppd->custom_max[1] <= 0 || l <= ppd->custom_max[1] + 0.5f);
        ppdClose(ppd);
#pragma GCC diagnostic pop
        return fits;
    }

  private:
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
};

// Returns the first value as text, or "" when the attribute is missing or empty.
std::string firstKeyword(ipp_attribute_t* attr) {
    auto all = keywords(attr);
    return all.empty() ? std::string() : all.front();
}

// True when the printer is stopped; why: its state message.
bool printerStopped(const std::string& printerUri, std::string& why) {
    // Only the state and its message are requested. Any status up to OK_CONFLICTING counts as an
    // answer, and without one the result is false and why is left untouched.
    ipp_t* req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
    static const char* const kWanted[] = {"printer-state", "printer-state-message"};
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
    ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
    bool stopped = false;
    if (resp && ippGetStatusCode(resp) <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-state", IPP_TAG_ENUM))
            stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
        if (ipp_attribute_t* a = ippFindAttribute(resp, "printer-state-message", IPP_TAG_TEXT)) {
            if (const char* t = ippGetString(a, 0, nullptr))
                why = t;
        }
    }
    ippDelete(resp);
    return stopped;
}

}  // namespace

bool CupsPrinterSystem::printerNames(std::vector<std::string>& names, std::string& error) {
    names.clear();
    cups_dest_t* dests = nullptr;
    // cupsGetDests2 returns 0 both when there are no printers and when the request failed, so only
    // 0 triggers the reachability check.
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (n == 0 && serverUnreachable()) {
        error = "The print server cannot be reached: " + lastError("no connection");
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // Instances share a queue, so skipping them lists each queue once.
        if (!dests[i].instance)
            names.emplace_back(dests[i].name);
    }
    cupsFreeDests(n, dests);
    return true;
}

bool CupsPrinterSystem::printerExists(const std::string& name, std::string& error) {
    // An empty name is rejected before any lookup.
    if (name.empty()) {
        error = "No printer name was given";
        return false;
    }
    Dest d(name.c_str());
    if (d.dest)
        return true;
    if (serverUnreachable()) {
        error = "The print server cannot be reached: " + lastError("no connection");
    } else {
        error = "The printer \"" + name + "\" does not exist";
    }
    return false;
}

std::string CupsPrinterSystem::defaultPrinter() {
    // A null name asks CUPS for the default destination. With none, the result is "".
    Dest d(nullptr);
    return d.dest ? std::string(d.dest->name) : std::string();
}

std::string CupsPrinterSystem::ownDefaultPrinter() {
    // The user's own choice lives in their lpoptions file, where lpoptions and
    // cupsSetDests2 write it (~/.cups; without a home, root's is the client configuration
    // folder's), on a "Default" line.
    std::string path;
    // When HOME is unset and the process is not root, path stays empty, the stream fails to open
    // and the result is "".
    if (const char* home = std::getenv("HOME"); home && *home) {
        path = std::string(home) + "/.cups/lpoptions";
    } else if (::getuid() == 0) {
        const char* root = std::getenv("CUPS_SERVERROOT");
        path = std::string(root && *root ? root : "/etc/cups") + "/lpoptions";
    }
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // The length check needs at least one character after "Default ". The name ends at a
        // space, tab or '/', so "Default Office/duplex sides=two" gives "Office".
        if (line.size() > 8 && strncasecmp(line.c_str(), "Default ", 8) == 0) {
            std::string name = line.substr(8);
            name = name.substr(0, name.find_first_of(" \t/"));
            return name;
        }
    }
    return {};
}

bool CupsPrinterSystem::setDefaultPrinter(const std::string& name, std::string& error) {
    cups_dest_t* dests = nullptr;
    int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    if (n == 0 && serverUnreachable()) {
        error = "The print server cannot be reached: " + lastError("no connection");
        return false;
    }
    // An empty name leaves the user without a default printer of their own.
    bool found = name.empty();
    for (int i = 0; i < n; ++i) {
        bool match = !name.empty() && !dests[i].instance && name == dests[i].name;
        // Every destination is rewritten, so the previous default loses its flag. Instances are
        // never matched.
        dests[i].is_default = match ? 1 : 0;
        found = found || match;
    }
    if (!found) {
        cupsFreeDests(n, dests);
        error = "The printer \"" + name + "\" does not exist";
        return false;
    }
    // Writes the whole list back through CUPS, including the default flag set above.
    int rc = cupsSetDests2(CUPS_HTTP_DEFAULT, n, dests);
    cupsFreeDests(n, dests);
    if (rc != 0) {
        error = "The default printer could not be stored: " + lastError("write failed");
        return false;
    }
    return true;
}

std::unique_ptr<Capabilities> CupsPrinterSystem::capabilities(const std::string& name, std::string& error) {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) {
        // Reuses printerExists only to fill error with the right reason, server unreachable or
        // printer missing.
        printerExists(name, error);
        return nullptr;
    }
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (!info) {
        error =
            "The printer \"" + name + "\" cannot be asked for its capabilities: " + lastError("no answer");
        // Without info nothing takes ownership of dest, so it is freed here. On success both pass
        // to CupsCapabilities.
        cupsFreeDests(1, dest);
        return nullptr;
    }
    return std::make_unique<CupsCapabilities>(dest, info);
}

// When the printer or its info cannot be had, an empty PrinterChoices comes back with no error.
// Otherwise info is freed at the end and the destination by Dest.
PrinterChoices CupsPrinterSystem::choices(const std::string& name) {
    PrinterChoices c;
    Dest d(name.c_str());
    if (!d.dest)
        return c;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, d.dest);
    if (!info)
        return c;
    auto sup = [&](const char* option) {
        return cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.dest, info, option);
    };
    auto def = [&](const char* option) {
        return cupsFindDestDefault(CUPS_HTTP_DEFAULT, d.dest, info, option);
    };
    c.media = keywords(sup("media"));
    c.mediaSources = keywords(sup("media-source"));
    const PpdNames names = PpdNames::forPrinter(name);
    c.sources = names.sources(c.mediaSources);
    const std::string language = PpdNames::userLanguage();
    for (const std::string& m : c.media) {
        std::string label = names.mediaLabel(m, language);
        // A label from the printer's PPD in the user's language comes first. The PWG table is the
        // fallback, and sizes with no label from either get no map entry.
        if (label.empty()) {
            // The common name CUPS knows for a standard size ("Letter", "A4").
            pwg_media_t* pwg = pwgMediaForPWG(m.c_str());
            label = pwg && pwg->ppd ? pwg->ppd : "";
        }
        if (!label.empty())
            c.mediaLabels[m] = label;
    }
    for (const std::string& s : c.mediaSources) {
        if (std::string label = names.sourceLabel(c.mediaSources, s, language); !label.empty())
            c.sourceLabels[s] = label;
    }
    c.sides = keywords(sup("sides"));
    c.colorModes = keywords(sup("print-color-mode"));
    if (ipp_attribute_t* copies = sup("copies")) {
        int upper = 0;
        // Only the upper bound of the copies range is used, and only when positive.
        ippGetRange(copies, 0, &upper);
        if (upper > 0)
            c.maxCopies = upper;
    }
    c.defaultMedia = firstKeyword(def("media"));
    c.defaultMediaSource = firstKeyword(def("media-source"));
    c.defaultSides = firstKeyword(def("sides"));
    c.defaultColorMode = firstKeyword(def("print-color-mode"));
    c.defaultOrientation = firstKeyword(def("orientation-requested"));
    if (ipp_attribute_t* copies = def("copies"))
        c.defaultCopies = std::max(1, ippGetInteger(copies, 0));
    cupsFreeDestInfo(info);
    return c;
}

SubmitResult CupsPrinterSystem::submitFile(const std::string& printer, const std::string& path,
                                           const std::string& title, const JobOptions& options) {
    SubmitResult r;
    cups_option_t* opts = nullptr;
    int n = 0;
    // The paper source and a custom size reach the driver only inside media-col.
    for (const auto& [k, v] : withMediaCol(options))
        n = cupsAddOption(k.c_str(), v.c_str(), n, &opts);
    // The format is fixed, so the file at path must be PDF.
    n = cupsAddOption("document-format", "application/pdf", n, &opts);
    r.jobId = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), path.c_str(), title.c_str(), n, opts);
    cupsFreeOptions(n, opts);
    // Job id 0 is how cupsPrintFile2 reports failure.
    if (r.jobId == 0)
        r.error = lastError("the print server refused the job");
    return r;
}

JobStatus CupsPrinterSystem::jobStatus(int jobId) {
    JobStatus s;
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    // The job is addressed through the local server by its id.
    std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char* const kWanted[] = {"job-state", "job-state-reasons", "job-state-message",
                                          "job-printer-state-message", "job-printer-uri"};
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr, kWanted);
    ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
    // Failure leaves the state at its default and puts CUPS's message in message.
    if (!resp || ippGetStatusCode(resp) > IPP_STATUS_OK_CONFLICTING) {
        s.message = lastError("the job cannot be asked for its state");
        ippDelete(resp);
        return s;
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "job-state", IPP_TAG_ENUM)) {
        // An unknown state value leaves s.state at its default.
        switch (ippGetInteger(a, 0)) {
            case IPP_JSTATE_PENDING:
                s.state = JobState::Pending;
                break;
            case IPP_JSTATE_HELD:
                s.state = JobState::Held;
                break;
            case IPP_JSTATE_PROCESSING:
                s.state = JobState::Processing;
                break;
            case IPP_JSTATE_STOPPED:
                s.state = JobState::Stopped;
                break;
            case IPP_JSTATE_CANCELED:
                s.state = JobState::Canceled;
                break;
            case IPP_JSTATE_ABORTED:
                s.state = JobState::Aborted;
                break;
            case IPP_JSTATE_COMPLETED:
                s.state = JobState::Completed;
                break;
            default:
                break;
        }
    }
    if (ipp_attribute_t* a = ippFindAttribute(resp, "job-state-reasons", IPP_TAG_KEYWORD)) {
        char buf[512];
        ippAttributeString(a, buf, sizeof buf);
        // ippAttributeString joins multiple keywords with commas and cuts the result to fit 512
        // bytes.
        s.reasons = buf;
    }
    // The job's own message wins, and the printer's message is only a fallback.
    for (const char* name : {"job-state-message", "job-printer-state-message"}) {
        if (!s.message.empty())
            break;
        if (ipp_attribute_t* a = ippFindAttribute(resp, name, IPP_TAG_TEXT)) {
            if (const char* t = ippGetString(a, 0, nullptr))
                s.message = t;
        }
    }
    std::string printerUri;
    if (ipp_attribute_t* a = ippFindAttribute(resp, "job-printer-uri", IPP_TAG_URI)) {
        if (const char* t = ippGetString(a, 0, nullptr))
            printerUri = t;
    }
    ippDelete(resp);
    // A job waiting on a stopped printer does not always say so itself: ask its printer.
    if ((s.state == JobState::Pending || s.state == JobState::Processing) && !printerUri.empty() &&
        s.reasons.find("printer-stopped") == std::string::npos) {
        std::string why;
        if (printerStopped(printerUri, why)) {
            s.reasons += s.reasons.empty() ? "printer-stopped" : ",printer-stopped";
            if (s.message.empty())
                s.message = why;
        }
    }
    return s;
}

namespace {
// Null means the CUPS implementation is used.
PrinterSystem* gOverride = nullptr;
}

PrinterSystem& printers() {
    // Constructed on the first call even while an override is set.
    static CupsPrinterSystem cups;
    return gOverride ? *gOverride : cups;
}

void setPrinters(PrinterSystem* system) {
    // Passing nullptr goes back to CUPS.
    gOverride = system;
}

bool CupsPrinterSystem::cancelJob(int jobId, std::string& error) {
    ipp_t* req = ippNewRequest(IPP_OP_CANCEL_JOB);
    std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // The response is dropped unread. cupsDoRequest records the outcome, which cupsLastError reads
    // below.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/jobs/"));
    if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING)
        return true;
    error = lastError("the job cannot be cancelled");
    return false;
}

}  // namespace qv::tiller
