#pragma once
// The previewer's email command (EmailTo): the ticked documents go as attachments
// of one new message composed in the user's own mail client. Window-free: the mail
// client and the window are interfaces.
#include <string>
#include <vector>

#include "Client/core/AppState.h"
#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/previewer/core/PrintJobs.h"

namespace qv::preview {

struct MailAttachment {
    std::string path;  // the document's full path
    std::string name;  // the name the message shows
};

// The user's mail client.
class MailClient {
  public:
    virtual ~MailClient() = default;
    // Hands one new message with the files attached to the mail client, which shows
    // it for the user to finish and send. True when the hand-over succeeded; false
    // with a reason when no mail client took it.
    virtual bool Compose(const std::vector<MailAttachment>& files, std::string& error) = 0;
};

// The attachment name of a list entry: the text after its last "'''" when it has
// one, otherwise the file name (the text after the last "/").
std::string AttachmentName(const std::string& entry);

// The documents to send: job 1 without multiple documents, else every ticked job
// in row order.
std::vector<std::string> GetAttachments(const PrintJobs* jobs, bool multiPrint);

// Hands the non-empty entries to the mail client as one message. True when handed over.
bool SendMail(MailClient& client, const std::vector<std::string>& attachments);

// What the command does to the previewer window.
class EmailWindow {
  public:
    virtual ~EmailWindow() = default;
    virtual void SetBusyCursor(bool on) = 0;
    // Takes the window out of the topmost layer so the mail client's window can come in front.
    virtual void LeaveTopLayer() = 0;
    // Puts the window back (topmost when alwaysOnTop). mailWindowUp: the mail client
    // now shows the message, which the window must not cover.
    virtual void PutBack(bool alwaysOnTop, bool mailWindowUp) = 0;
    // Switches the email button and menu entry together.
    virtual void SetEmailToolsEnabled(bool on) = 0;
};

class MailCommand {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        AppState* state = nullptr;
        UserMessages* messages = nullptr;
        MailClient* client = nullptr;
        EmailWindow* window = nullptr;
    };
    explicit MailCommand(Dependencies deps) : deps_(deps) {}
    void EmailTo(const PrintJobs* jobs);

  private:
    Dependencies deps_;
};

}  // namespace qv::preview
