/*
 * Carries out the email command. EmailTo checks that some job is ticked and picks the attachment
 * paths with GetAttachments. It hands them to SendMail, which turns each entry into a path and a
 * display name for MailClient::Compose. The outcome is stored in gbEmailOpt; a failure or a caught
 * exception switches the email tools off and tells the user. The window is put back afterwards in
 * every case.
 */
#include "Client/previewer/core/Email.h"

#include "Client/core/ProgressLog.h"
#include "Client/previewer/core/PreviewError.h"
#include "Client/previewer/core/PreviewLog.h"
#include "Client/resources/StringTable.h"

namespace qv::preview {

namespace {

std::string trimSpaces(const std::string& s) {
    // Trims only space characters, not tabs: "  /a/b.pdf " gives "/a/b.pdf", and an all-space
    // entry gives "".
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

void mailTrace(const std::string& text) {
    Trace("frmMail.SendMail -- " + text);
}

}  // namespace

std::string AttachmentName(const std::string& entry) {
    // A "'''" marker carries an explicit name: "x.pdf'''Report" is attached as "Report"; otherwise
    // "/tmp/a.pdf" gives "a.pdf".
    const size_t quotes = entry.rfind("'''");
    if (quotes != std::string::npos) {
        return entry.substr(quotes + 3);
    }
    const size_t slash = entry.rfind('/');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

std::vector<std::string> GetAttachments(const PrintJobs* jobs, bool multiPrint) {
    LogBegin("GetAttachments");
    LogTrace("GetAttachments", std::string("gbMultiPrint : ") + BoolText(multiPrint));
    if (jobs == nullptr) {
        throw InvalidArgument();
    }
    std::vector<std::string> list;
    if (!multiPrint) {
        // Without multiple documents, job 1 goes whether or not it is ticked.
        list.push_back(jobs->Item(1)->Path);
    } else {
        for (const auto& job : *jobs) {
            if (job->IsChecked) {
                list.push_back(job->Path);
            }
        }
    }
    LogTrace("GetAttachments", "Number of attachment files() : " + std::to_string(list.size()));
    LogEnd("GetAttachments");
    return list;
}

bool SendMail(MailClient& client, const std::vector<std::string>& attachments) {
    Trace("BEGIN - frmMail.SendMail()", +1);
    mailTrace("BEFORE Setting MapiSession properties");
    mailTrace("AFTER  Setting MapiSession properties");
    std::vector<MailAttachment> files;
    for (const std::string& entry : attachments) {
        // Empty entries are skipped, so they never reach Compose as nameless attachments.
        if (!entry.empty()) {
            files.push_back({trimSpaces(entry), AttachmentName(entry)});
        }
    }
    mailTrace("BEFORE Sending email message");
    std::string error;
    const bool ok = client.Compose(files, error);
    // The failure path writes its own END trace, so BEGIN and END stay paired on both return
    // paths.
    if (!ok) {
        Trace("ERROR - frmMail.SendMail(...) - 32002 : " + error);
        Trace("END - frmMail.SendMail()", -1);
        return false;
    }
    mailTrace("AFTER  Sending email message");
    mailTrace("BEFORE MapiSession.SignOff");
    mailTrace("AFTER  MapiSession.SignOff");
    Trace("END - frmMail.SendMail()", -1);
    return true;
}

void MailCommand::EmailTo(const PrintJobs* jobs) {
    LogBegin("EmailTo", "...");
    AppState& state = *deps_.state;
    bool mailWindowUp = false;
    bool busy = false;
    try {
        // When nothing is ticked, the command only shows message 187: there is no busy cursor, and
        // gbEmailOpt is left as it was.
        if (jobs == nullptr || !jobs->AnyChecked()) {
            deps_.messages->show(qv::res::loadString(187), MessageIcon::Exclamation);
        } else {
            deps_.window->SetBusyCursor(true);
            busy = true;
            // The window leaves the top layer only when the Viewer "View" flag is false; the flag
            // defaults to true.
            if (!deps_.settings->GetFlag(kSectionViewer, "View", true)) {
                deps_.window->LeaveTopLayer();
            }
            const std::vector<std::string> attachments = GetAttachments(jobs, state.gbMultiPrint);
            const bool ok = SendMail(*deps_.client, attachments);
            state.gbEmailOpt = ok;
            mailWindowUp = ok;
            if (!ok) {
                // The command stays off until the flag is set anew.
                deps_.window->SetEmailToolsEnabled(false);
                deps_.messages->show(qv::res::loadString(186) + "\n" + qv::res::loadString(185),
                                     MessageIcon::Exclamation);
            }
        }
    } catch (const std::exception& e) {
        state.gbEmailOpt = false;
        deps_.window->SetEmailToolsEnabled(false);
        LogError("EmailTo", e);
        deps_.messages->show(std::to_string(errorNumber(e)) + "\n" + e.what(), MessageIcon::Exclamation);
    }
    LogRaw("frmPreview.EmailTo(...) BEFORE frmMail unload");
    LogRaw("frmPreview.EmailTo(...) AFTER  frmMail unload");
    // Runs after success, failure and caught exceptions alike; mailWindowUp is true only when
    // Compose succeeded.
    deps_.window->PutBack(state.gbAlwaysOnTop, mailWindowUp);
    // busy pairs the cursor reset with the earlier set, which the nothing-ticked path skips.
    if (busy) {
        deps_.window->SetBusyCursor(false);
    }
    LogEnd("EmailTo");
}

}  // namespace qv::preview
