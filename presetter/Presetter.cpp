/*
 * Carries out the per-user start of Presetter.EXE. Run creates the registry access and Settings,
 * opens the progress log when "Debug" is on, and imports the installation's defaults file. It then
 * settles the spool folder, writes it into the client's module.ini and imports the RDP file. Each
 * step after CreateObjects catches and logs its own exceptions, so later steps still run; only a
 * failed CreateObjects skips them all. The steps share settings_, and spoolPath_ passes from
 * SetSpoolPathInRegistry to SetModuleINI, so order matters: the defaults import finishes before
 * "UserTemp" and "Path" are read.
 */
#include "presetter/Presetter.h"

#include <sys/stat.h>

#include <stdexcept>

#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/hostreg/Citrix.h"
#include "Client/hostreg/ClientSearch.h"
#include "Client/hostreg/ModuleIniLocation.h"
#include "Client/resources/StringTable.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Environment.h"
#include "platform/system/EventLog.h"
#include "platform/system/Process.h"
#include "platform/text/AsciiCase.h"

namespace qv::presetter {
namespace {

constexpr int kResUnableToFind = 157;
constexpr int kResUnableToRead = 159;
constexpr int kResUnableToStart = 196;
constexpr int kResNoInstance = 204;
constexpr const char* kInstallKey = "Software\\Quorvex\\Client";

// stat follows symbolic links, and only a regular file counts, so a folder of that name is treated
// as missing.
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Replaces only the first occurrence: replaceFirst("a % b %", "%", "x") gives "a x b %"; text
// without it comes back unchanged.
std::string replaceFirst(std::string text, std::string_view what, std::string_view with) {
    const size_t at = text.find(what);
    if (at != std::string::npos) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

// Upper-cases ASCII letters and appends each argument plus a space, then searches for "/DOIT" as a
// substring. {"-x", "/DoIt"} gives "-X /DOIT " and matches; {"/DO", "IT"} gives "/DO IT " and does
// not; "/DOITNOW" would also match.
bool HasDoit(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        for (char c : arg) {
            line += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        line += ' ';
    }
    return line.find("/DOIT") != std::string::npos;
}

Presetter::Presetter(Dependencies deps, bool doit) : deps_(std::move(deps)), doit_(doit) {}

Presetter::~Presetter() = default;

// Silent until LookToOpenDebugFile has opened the log, so the lines of CreateObjects, and every
// line when "Debug" is off, are dropped; delta is +1 on each BEGIN and -1 on each END.
void Presetter::log(std::string_view text, int delta) {
    if (logging_ && log_) {
        log_->LogLine(text, delta);
    }
}

void Presetter::logError(std::string_view text) {
    log(text);
}

// Returns 0 whatever happens; this catch only writes an event with the loaded text and the
// exception's message.
int Presetter::Run() {
    try {
        if (CreateObjects()) {
            LookToOpenDebugFile();
            CreateQuorvexUserProfile();
            SetSpoolPathInRegistry();
            SetModuleINI();
            SetUserRDPRegKey();
        }
    } catch (const std::exception& e) {
        sys::writeEvent("Presetter.EXE", res::loadString(kResUnableToStart) + " : " + e.what(),
                        sys::EventType::Error);
    }
    // Unloading the program: the log closes, then the registry access object goes.
    if (log_ && logging_) {
        log_->CloseProgressLog();
    }
    ResetObjects();
    return 0;
}

// A null result from a supplied makeRegistry counts as failure, and false makes Run skip every
// other step. settings_ is built over *registry_, so it is created after it.
bool Presetter::CreateObjects() {
    log("BEGIN - CreateObjects", 1);
    try {
        registry_ = deps_.makeRegistry ? deps_.makeRegistry() : std::make_unique<reg::HiveRegistry>();
        if (!registry_) {
            throw std::runtime_error(res::loadString(kResNoInstance) + " m_oTreg = New TRegistry.Access");
        }
        settings_ = std::make_unique<Settings>(*registry_);
    } catch (const std::exception& e) {
        logError(std::string("ERROR - CreateObjects : ") + e.what());
        log("END - CreateObjects", -1);
        return false;
    }
    log("END - CreateObjects", -1);
    return true;
}

void Presetter::LookToOpenDebugFile() {
    try {
        // Needs settings_, hence runs after CreateObjects; logging_ becomes true only if the log
        // file actually opens.
        const std::string debug = settings_->GetSetting(kApp, kSectionSettings, "Debug", "");
        logging_ = false;
        if (!debug.empty() && flagIsOn(debug)) {
            ProgressLog::Dependencies ld;
            ld.clock = deps_.clock;
            ld.settings = settings_.get();
            ld.messages = deps_.messages;
            ld.programName = "Presetter.EXE";
            log_ = std::make_unique<ProgressLog>(ld);
            logging_ = log_->OpenProgressLog(kLogFileName);
        }
        log("BEGIN - LookToOpenDebugFile", 1);
        log("END - LookToOpenDebugFile", -1);
    } catch (const std::exception& e) {
        logError(std::string("ERROR - LookToOpenDebugFile - ") + e.what());
    }
}

// Imports only when both the tool and the file are regular files in the installation folder, and
// waits for the tool. A non-zero status, -1 included, is logged, not thrown. Otherwise the "%" of
// the loaded message names what is missing, and names the tool when both are.
void Presetter::importFile(const std::string& installPath, const char* file, const std::string& prefix) {
    const std::string folder = sys::withTrailingSlash(installPath);
    const std::string regFile = folder + file;
    const std::string tool = folder + kImportTool;
    const bool haveFile = isFile(regFile);
    const bool haveTool = isFile(tool);
    if (haveFile && haveTool) {
        log(prefix + regFile);
        // The import finishes before anything reads what it brings (the spool path, "RDP").
        const std::vector<std::string> args{"/REGFILE=" + regFile};
        const int status = deps_.runAndWait ? deps_.runAndWait(tool, args) : sys::spawnAndWait(tool, args);
        if (status != 0) {
            logError("ERROR - " + prefix + tool + " /REGFILE=" + regFile + " ended with status " +
                     std::to_string(status));
        }
        return;
    }
    log(replaceFirst(res::loadString(kResUnableToFind), "%", haveTool ? file : kImportTool));
}

void Presetter::CreateQuorvexUserProfile() {
    log("BEGIN - CreateQuorvexUserProfile", 1);
    try {
        const std::string path = settings_->GetSetting(kApp, kSectionSettings, "Path", "");
        // The defaults are imported only on a first run, with no "Path" saved yet, or with /DOIT.
        if (path.empty() || doit_) {
            std::string installPath;
            settings_->ReadRegistryValue(reg::Root::LocalMachine, kInstallKey, "InstallPath", installPath);
            if (installPath.empty()) {
                log("Presetter vsPath = ");
                log(res::loadString(kResUnableToRead) + "\r\nHKEY_LOCAL_MACHINE\\Software\\Quorvex\\Client\\InstallPath");
                // Thrown so that the catch below logs it and the import is skipped; the next steps
                // still run.
                throw std::runtime_error("Unable to read Software\\Quorvex\\Client\\InstallPath");
            }
            log("Path = " + path);
            log("Presetter vsPath = " + installPath);
            importFile(installPath, kDefaultsFile, "Presetter vsPath = ");
        }
    } catch (const std::exception& e) {
        logError(std::string("ERROR - Presetter : ") + e.what());
    }
    log("END - CreateQuorvexUserProfile", -1);
}

void Presetter::SetSpoolPathInRegistry() {
    log("BEGIN - SetSpoolPathInRegistry", 1);
    try {
        const std::string fallback = sys::defaultSpoolFolder();
        std::string path = settings_->GetSetting(kApp, kSectionSettings, "Path", fallback);
        // UserTemp on overrides any saved Path: the path becomes the user's "temp" variable with a
        // trailing slash, or sys::tempFolder when that is unset or empty. When UserTemp is off, an
        // empty result falls back to the default.
        if (flagIsOn(settings_->GetSetting(kApp, kSectionSettings, "UserTemp", "0"))) {
            // The variable "temp" of the user, else the platform's temporary folder.
            const std::string temp = sys::getEnv("temp").value_or("");
            path = temp.empty() ? sys::tempFolder() : sys::withTrailingSlash(temp);
        } else if (path.empty()) {
            path = fallback;
        }
        spoolPath_ = path;
        settings_->SaveSetting(kApp, kSectionSettings, "Path", spoolPath_);
        // The platform's spool folder is made here, so the first job of the session
        // finds it; a folder the user chose is not.
        if (sys::withTrailingSlash(spoolPath_) == sys::withTrailingSlash(fallback) && !sys::makeFolders(spoolPath_)) {
            logError("ERROR - SetSpoolPathInRegistry : cannot create " + spoolPath_);
        }
    } catch (const std::exception& e) {
        logError(std::string("ERROR - SetSpoolPathInRegistry : ") + e.what());
    }
    log("END - SetSpoolPathInRegistry", -1);
}

void Presetter::SetModuleINI() {
    log("BEGIN - SetModuleINI", 1);
    try {
        hostreg::Citrix::Dependencies d;
        d.settings = settings_.get();
        d.messages = deps_.messages;
        d.log = [this](std::string_view text, int delta) { log(text, delta); };
        d.programFolder = deps_.programFolder;
        d.home = deps_.home;
        d.systemClient = deps_.systemClient;
        d.forceLogOff = doit_;
        const hostreg::Citrix::Found found = hostreg::Citrix(d).FindCitrixClient();
        clientFolder_ = found.folder;
        // Without a client there is no module.ini to write to: nothing is written
        // anywhere else (an empty folder would name a file in the root folder).
        if (clientFolder_.empty()) {
            log("SetModuleINI -- no client folder, module.ini Path not written");
        } else {
            // Each refusal (no file, MayReplace denies this user, the write fails) is logged, not
            // thrown. The value written is the spoolPath_ that the previous step set.
            const std::string file = hostreg::ModuleIniOf(sys::withTrailingSlash(clientFolder_));
            if (!hostreg::FileExists(file)) {
                log("SetModuleINI -- no module.ini in the client folder : " + file);
            } else if (!hostreg::MayReplace(file)) {
                log("SetModuleINI -- module.ini may not be written by this user, left alone : " + file);
            } else if (!ini::writeString(file, kModuleIniSection, "Path", spoolPath_)) {
                log("SetModuleINI -- module.ini Path not written : " + file);
            }
        }
    } catch (const std::exception& e) {
        logError(std::string("ERROR - SetSpoolPathInRegistry : ") + e.what());
    }
    log("END - SetModuleINI", -1);
}

// Runs on every start, with or without /DOIT; a missing InstallPath is only logged here.
void Presetter::SetUserRDPRegKey() {
    log("BEGIN - SetUserRDPRegKey", 1);
    try {
        std::string installPath;
        settings_->ReadRegistryValue(reg::Root::LocalMachine, kInstallKey, "InstallPath", installPath);
        if (installPath.empty()) {
            log("SetUserRDPRegKey vsPath = ");
            log(res::loadString(kResUnableToRead) + "\r\nHKEY_LOCAL_MACHINE\\Software\\Quorvex\\Client\\InstallPath");
        } else {
            log("SetUserRDPRegKey vsPath = " + installPath);
            importFile(installPath, kRdpFile, "SetUserRDPRegKey vsPath = ");
        }
    } catch (const std::exception& e) {
        logError(std::string("ERROR - SetUserRDPRegKey : ") + e.what());
    }
    log("END - SetUserRDPRegKey", -1);
}

void Presetter::ResetObjects() {
    try {
        // settings_ goes before registry_, which it was built over; logging_ then turns false, so
        // later log calls are dropped.
        settings_.reset();
        registry_.reset();
        log_.reset();
        logging_ = false;
    } catch (const std::exception& e) {
        logError(std::string("ERROR - ResetObjects : ") + e.what());
    }
}

}  // namespace qv::presetter
