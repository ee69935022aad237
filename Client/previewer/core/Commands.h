#pragma once
// The previewer's tools: toolbar buttons and the menu bar, each known by its text
// identifier. A click on a menu entry is turned into the matching button's
// identifier; buttons go to one dispatcher (TakeAction).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::preview {

enum class ToolKind { Button, MenuHeader, MenuEntry };

// How a label text from the string table is shown.
enum class LabelTreatment { AsIs, AmpersandInFront, PeriodsRemoved };

struct ToolDef {
    std::string_view id;
    ToolKind kind;
    std::string_view header;    // menu entries: the header that holds them
    int labelId;                // string-table id: caption (menus) or tooltip and description (buttons)
    LabelTreatment treatment;   // for captions
    int iconId;                 // icon resource id (144 and up are the set's own additions), 0 for none
    std::string_view routesTo;  // menu entries: the button they stand for ("" when handled apart)
    bool checkable;
};

// Every tool, buttons first in the dispatcher's order, then the menu bar.
const std::vector<ToolDef>& ToolTable();
const ToolDef* FindTool(std::string_view id);

// The menu headers in the order of the menu bar.
std::vector<std::string_view> MenuHeaders();
// The entries of one header, in menu order.
std::vector<std::string_view> MenuEntries(std::string_view header);

// What the buttons do, in the order TakeAction compares them.
enum class Command { None, Print, SendEmail, Save, ZoomIn, ZoomOut, Help, Delete, Feedback, Exit };
// TakeAction's choice: the first button identifier of the table that matches; an
// identifier outside the table does nothing.
Command CommandFor(std::string_view buttonId);

// What a click on a tool does (SSToolBars_ToolClick).
struct ToolRoute {
    enum Kind { Nothing, PrintProc, TakeAction, About, AlwaysOnTop } kind = Nothing;
    int dialogMode = 0;       // PrintProc: 0 from the button, 1 from the "Print" menu entry
    std::string_view button;  // TakeAction: the button identifier
};
ToolRoute RouteToolClick(std::string_view toolId);

// The text of a label after its treatment.
std::string ApplyTreatment(const std::string& text, LabelTreatment treatment);

// The status-bar help: the description without any "&".
std::string StatusText(std::string_view description);

// The labels of one tool, read through the string table.
struct ToolLabels {
    std::string caption;  // menus
    std::string tooltip;  // buttons (also their description)
};
using StringLoader = std::function<std::string(int id)>;
ToolLabels LabelsFor(const ToolDef& tool, const StringLoader& load);

// The window caption's string id.
inline constexpr int kCaptionStringId = 130;

}  // namespace qv::preview
