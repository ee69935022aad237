/*
 * Describes every previewer tool in one static table and answers questions from it: what the menu
 * bar shows, which command a button runs, where a click goes and what labels a tool carries. A
 * click first passes RouteToolClick, which handles the print, about and always-on-top ids itself
 * and turns a routed menu entry into its button id. Only a button id then means anything to
 * CommandFor. Labels come from the string table through a caller-supplied loader and are shaped by
 * each tool's treatment.
 */
#include "Client/previewer/core/Commands.h"

#include <algorithm>

namespace qv::preview {

namespace {
using K = ToolKind;
using T = LabelTreatment;
}  // namespace

const std::vector<ToolDef>& ToolTable() {
    // Built once, on the first call; FindTool, RouteToolClick and the string_views they return
    // point into it, so they stay valid for the whole run.
    static const std::vector<ToolDef> table = {
        // Buttons, in the dispatcher's order.
        {"ID_BtnPrint", K::Button, "", 135, T::AsIs, 132, "", false},
        {"ID_BtnSendEmail", K::Button, "", 136, T::AsIs, 127, "", false},
        {"ID_BtnSave", K::Button, "", 137, T::AsIs, 135, "", false},
        {"ID_BtnZoomIn", K::Button, "", 138, T::AsIs, 141, "", false},
        {"ID_BtnZoomOut", K::Button, "", 139, T::AsIs, 122, "", false},
        {"ID_BtnHelp", K::Button, "", 180, T::AsIs, 125, "", false},
        {"ID_BtnDelete", K::Button, "", 193, T::AsIs, 123, "", false},
        {"ID_BtnFeedback", K::Button, "", 228, T::AsIs, 145, "", false},
        {"ID_BtnExit", K::Button, "", 141, T::AsIs, 124, "", false},
        // The menu band.
        {"ID_File", K::MenuHeader, "", 121, T::AsIs, 0, "", false},
        {"ID_SendMail", K::MenuEntry, "ID_File", 181, T::AmpersandInFront, 127, "ID_BtnSendEmail", false},
        {"ID_Print", K::MenuEntry, "ID_File", 109, T::AsIs, 132, "", false},
        {"ID_Save", K::MenuEntry, "ID_File", 122, T::AsIs, 135, "ID_BtnSave", false},
        {"ID_Exit", K::MenuEntry, "ID_File", 123, T::AsIs, 124, "ID_BtnExit", false},
        {"ID_DeleteCurrentDocument", K::MenuEntry, "ID_File", 193, T::PeriodsRemoved, 123, "ID_BtnDelete",
         false},
        {"ID_Document", K::MenuHeader, "", 0, T::AsIs, 0, "", false},
        {"ID_Delete", K::MenuHeader, "", 0, T::AsIs, 0, "", false},
        {"ID_View", K::MenuHeader, "", 110, T::AmpersandInFront, 0, "", false},
        {"ID_ZoomIn", K::MenuEntry, "ID_View", 133, T::AsIs, 141, "ID_BtnZoomIn", false},
        {"ID_ZoomOut", K::MenuEntry, "ID_View", 134, T::AsIs, 122, "ID_BtnZoomOut", false},
        // No icon: a checkable entry with an icon shows its state as a framed icon,
        // not as the check mark the user looks for.
        {"ID_AlwaysOnTop", K::MenuEntry, "ID_View", 194, T::AsIs, 0, "", true},
        {"ID_Help", K::MenuHeader, "", 126, T::AsIs, 0, "", false},
        {"ID_AboutQuorvex", K::MenuEntry, "ID_Help", 128, T::AsIs, 126, "", false},
        {"ID_ProvideFeedback", K::MenuEntry, "ID_Help", 226, T::AsIs, 145, "ID_BtnFeedback", false},
        {"ID_QuorvexClientHelp", K::MenuEntry, "ID_Help", 180, T::AsIs, 125, "ID_BtnHelp", false},
    };
    return table;
}

const ToolDef* FindTool(std::string_view id) {
    // Linear search: the first row with the id wins, and an unknown id gives nullptr.
    for (const auto& t : ToolTable()) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

std::vector<std::string_view> MenuHeaders() {
    // "ID_Document" and "ID_Delete" are headers that hold nothing and do nothing: they
    // stay in the table but are not shown as empty menus.
    return {"ID_File", "ID_View", "ID_Help"};
}

// Keeps table order and skips headers, so "ID_View" gives ID_ZoomIn, ID_ZoomOut and
// ID_AlwaysOnTop; an unknown header gives an empty list.
std::vector<std::string_view> MenuEntries(std::string_view header) {
    std::vector<std::string_view> out;
    for (const auto& t : ToolTable()) {
        if (t.kind == ToolKind::MenuEntry && t.header == header) {
            out.push_back(t.id);
        }
    }
    return out;
}

Command CommandFor(std::string_view id) {
    // A list of its own, apart from ToolTable, so a new button needs an entry here as well. Menu
    // ids such as "ID_Save" give None; they mean something only after RouteToolClick swaps in
    // their routesTo.
    static const std::pair<std::string_view, Command> order[] = {
        {"ID_BtnPrint", Command::Print},     {"ID_BtnSendEmail", Command::SendEmail},
        {"ID_BtnSave", Command::Save},       {"ID_BtnZoomIn", Command::ZoomIn},
        {"ID_BtnZoomOut", Command::ZoomOut}, {"ID_BtnHelp", Command::Help},
        {"ID_BtnDelete", Command::Delete},   {"ID_BtnFeedback", Command::Feedback},
        {"ID_BtnExit", Command::Exit},
    };
    for (const auto& [name, cmd] : order) {
        if (name == id) {
            return cmd;
        }
    }
    return Command::None;
}

ToolRoute RouteToolClick(std::string_view id) {
    ToolRoute r;
    // These ids are tested before the table lookup: "ID_BtnPrint" is a button and would otherwise
    // become TakeAction, and "ID_Print" has no routesTo.
    if (id == "ID_BtnPrint") {
        r.kind = ToolRoute::PrintProc;
        r.dialogMode = 0;
        return r;
    }
    if (id == "ID_Print") {
        r.kind = ToolRoute::PrintProc;
        r.dialogMode = 1;
        return r;
    }
    if (id == "ID_AboutQuorvex") {
        r.kind = ToolRoute::About;
        return r;
    }
    if (id == "ID_AlwaysOnTop") {
        r.kind = ToolRoute::AlwaysOnTop;
        return r;
    }
    const ToolDef* tool = FindTool(id);
    if (tool == nullptr) {
        return r;
    }
    // Headers and entries without routesTo fall through with kind Nothing; "ID_Save", for example,
    // becomes TakeAction with button "ID_BtnSave".
    if (tool->kind == ToolKind::Button) {
        r.kind = ToolRoute::TakeAction;
        r.button = tool->id;
    } else if (tool->kind == ToolKind::MenuEntry && !tool->routesTo.empty()) {
        r.kind = ToolRoute::TakeAction;
        r.button = tool->routesTo;
    }
    return r;
}

std::string ApplyTreatment(const std::string& text, LabelTreatment treatment) {
    switch (treatment) {
        case LabelTreatment::AsIs:
            return text;
        // Puts the mnemonic marker in front, so the first letter becomes the shortcut: "View"
        // turns into "&View".
        case LabelTreatment::AmpersandInFront:
            return "&" + text;
        case LabelTreatment::PeriodsRemoved: {
            std::string out = text;
            // Every period goes, not only the trailing ones: "Delete..." gives "Delete".
            out.erase(std::remove(out.begin(), out.end(), '.'), out.end());
            return out;
        }
    }
    // Reached only for a value outside the enumerators.
    return text;
}

std::string StatusText(std::string_view description) {
    std::string out(description);
    // Every "&" is removed, a doubled one included: "&Save" shows as "Save".
    out.erase(std::remove(out.begin(), out.end(), '&'), out.end());
    return out;
}

ToolLabels LabelsFor(const ToolDef& tool, const StringLoader& load) {
    ToolLabels labels;
    // Tools with label id 0, such as the "ID_Document" and "ID_Delete" headers, get empty labels,
    // and the loader is never called.
    if (tool.labelId == 0) {
        return labels;
    }
    const std::string text = load(tool.labelId);
    // Buttons take the text untreated as their tooltip and leave the caption empty; headers and
    // entries get only the treated caption.
    if (tool.kind == ToolKind::Button) {
        labels.tooltip = text;
    } else {
        labels.caption = ApplyTreatment(text, tool.treatment);
    }
    return labels;
}

}  // namespace qv::preview
