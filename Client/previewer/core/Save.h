#pragma once
// The previewer's save command (DoSave): the document shown is copied, as a PDF, to
// a name and folder the user chooses in the save dialog. Window-free: the dialog is
// an interface the Qt window fills in.
#include <functional>
#include <string>

#include "Client/core/Settings.h"
#include "Client/core/UserMessages.h"
#include "Client/previewer/core/PrintJobs.h"

namespace qv::preview {

// What the save dialog is asked to show.
struct SaveRequest {
    std::string title;          // "Save As"
    std::string filter;         // "PDF (*.pdf)"
    std::string defaultName;    // the document's own file name
    std::string initialFolder;  // where the dialog opens
};

class SaveDialog {
  public:
    virtual ~SaveDialog() = default;
    // The chosen full path (the dialog has asked before replacing it), or "" when cancelled.
    virtual std::string Choose(const SaveRequest& request) = 0;
    // Asks before replacing a file the dialog did not ask about (the name got ".pdf"
    // appended after the dialog). True: replace it.
    virtual bool ConfirmReplace(const std::string& path) = 0;
};

// The name with ".pdf" appended unless it already ends in ".pdf" in any letter case.
std::string WithPdfExtension(const std::string& name);

// The folder part of a path (without its last "/"-separated part and without the
// "/"); "" when the path has no "/". "/x.pdf" gives "/".
std::string FolderPart(const std::string& path);

// The error number and text the user is shown for a failed copy (errno).
struct SaveError {
    long number;
    std::string text;
};
SaveError SaveErrorFor(int error);

class SaveCommand {
  public:
    struct Dependencies {
        Settings* settings = nullptr;
        UserMessages* messages = nullptr;
        SaveDialog* dialog = nullptr;
        // The user's documents folder ("" when the desktop names none).
        std::function<std::string()> documentsFolder;
    };
    explicit SaveCommand(Dependencies deps) : deps_(std::move(deps)) {}

    // Saves the document of the current row (0-based) of the list.
    void DoSave(const PrintJobs* jobs, int currentRow);

    // The folder the dialog opens in: SaveTo when it names a folder, else the default
    // folder (the documents folder when it exists, else the temporary folder).
    std::string InitialFolder() const;

  private:
    void fail(long number, const std::string& text);
    Dependencies deps_;
};

}  // namespace qv::preview
