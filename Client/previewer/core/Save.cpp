/*
 * Copies the document shown in the previewer to a path the user picks, and remembers the folder of
 * a successful copy. DoSave checks the row, warns when two or more jobs are ticked and confirms
 * the source file still exists. It then asks the dialog, opening in InitialFolder, appends .pdf,
 * and asks again before replacing a file the dialog did not see. Copy failures become numbered
 * messages through SaveErrorFor, and any exception inside DoSave ends in the same fail path, which
 * logs the error and shows it.
 */
#include "Client/previewer/core/Save.h"

#include <sys/stat.h>

#include <cerrno>

#include "Client/previewer/core/PreviewError.h"
#include "Client/previewer/core/PreviewLog.h"
#include "Client/resources/StringTable.h"
#include "platform/files/SafeCopy.h"
#include "platform/system/Environment.h"
#include "platform/text/AsciiCase.h"

namespace qv::preview {

namespace {

// Follows symbolic links, so a link to a folder counts as a folder; an empty path is refused
// before stat is called.
bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string fileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string WithPdfExtension(const std::string& name) {
    // Example: "report.PDF" is returned unchanged, "report" becomes "report.pdf", and "a.pd" also
    // gets ".pdf" appended.
    if (name.size() >= 4 && qv::text::equalsNoCase(std::string_view(name).substr(name.size() - 4), ".pdf")) {
        return name;
    }
    return name + ".pdf";
}

std::string FolderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return "";
    }
    // Example: "/home/u/a.pdf" gives "/home/u".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Maps the errno of a failed copy onto the numbered errors shown to the user; ENOSPC, for one,
// gives 61 "Disk full", and any errno not listed gives 75.
SaveError SaveErrorFor(int error) {
    switch (error) {
        case ENOENT:
            return {53, "File not found"};
        case ENOSPC:
        case EDQUOT:
            return {61, "Disk full"};
        case EACCES:
        case EPERM:
        case EROFS:
            return {70, "Permission denied"};
        case ENOTDIR:
            return {76, "Path not found"};
        default:
            return {75, "Path/File access error"};
    }
}

std::string SaveCommand::InitialFolder() const {
    // Without a documentsFolder callback, or when it names no existing folder, the temporary
    // folder becomes the fallback.
    std::string fallback = deps_.documentsFolder ? deps_.documentsFolder() : std::string();
    if (!isFolder(fallback)) {
        fallback = qv::sys::tempFolder();
    }
    const std::string saveTo = deps_.settings->GetSetting(kApp, kSectionViewer, "SaveTo", fallback);
    // A remembered folder that has gone (a removed stick, a deleted folder) is not offered.
    return isFolder(saveTo) ? saveTo : fallback;
}

void SaveCommand::fail(long number, const std::string& text) {
    LogError("DoSave", number, text);
    deps_.messages->show(std::to_string(number) + "\n" + text, MessageIcon::Exclamation);
}

void SaveCommand::DoSave(const PrintJobs* jobs, int currentRow) {
    LogBegin("DoSave");
    try {
        // currentRow is 0-based and must name an existing job; otherwise nothing is saved, and the
        // BEGIN line still gets its END.
        if (jobs == nullptr || currentRow < 0 || currentRow >= jobs->Count()) {
            LogTrace("DoSave", "no document is shown");
            LogEnd("DoSave");
            return;
        }
        // Counting stops at two, so no more of the list is read than this check needs; the message
        // is shown, but the save goes on with the current row only.
        if (jobs->CountChecked(2) >= 2) {
            deps_.messages->show(qv::res::loadString(201), MessageIcon::None);
        }
        // The list is 1-based, so row 0 is position 1.
        const std::string source = jobs->Item(currentRow + 1)->Path;
        // A document removed behind the previewer's back is reported before the user
        // picks a place for it.
        if (!exists(source)) {
            fail(53, "File not found: " + source);
            LogEnd("DoSave");
            return;
        }
        SaveRequest request;
        request.title = "Save As";
        request.filter = "PDF (*.pdf)";
        request.defaultName = fileNamePart(source);
        request.initialFolder = InitialFolder();
        std::string name = deps_.dialog->Choose(request);
        // An empty name means the dialog was cancelled: nothing is copied and SaveTo stays as it
        // was.
        if (!name.empty()) {
            const std::string chosen = name;
            name = WithPdfExtension(name);
            // The dialog asked about the name typed; a name that only now ends in ".pdf"
            // may be another, existing file.
            if (name != chosen && exists(name) && !deps_.dialog->ConfirmReplace(name)) {
                LogTrace("DoSave", "not replacing " + name);
                LogEnd("DoSave");
                return;
            }
            LogTrace("DoSave", "New File Name : " + name);
            const qv::files::CopyResult copied = qv::files::copyFileSafely(source, name);
            if (copied.ok()) {
                // Only a successful copy updates SaveTo; a name without a slash gives an empty
                // folder and leaves the setting alone.
                const std::string folder = FolderPart(name);
                if (!folder.empty()) {
                    deps_.settings->SaveSetting(kApp, kSectionViewer, "SaveTo", folder);
                }
            } else {
                const SaveError e = SaveErrorFor(copied.error);
                fail(e.number, e.text + ": " + copied.description);
            }
        }
    } catch (const std::exception& e) {
        // Any exception, such as InvalidArgument from Item, is logged and shown with the number
        // errorNumber gives, and the END line below is still written.
        fail(errorNumber(e), e.what());
    }
    LogEnd("DoSave");
}

}  // namespace qv::preview
