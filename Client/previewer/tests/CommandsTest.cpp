// The command table: routing of every tool, grouping, labels in the three languages.
#include <gtest/gtest.h>

#include "Client/previewer/core/Commands.h"
#include "Client/resources/StringTable.h"

namespace qv::preview {
namespace {

// Each case names a tool id and the route it must take. A print route also names its dialog mode,
// and an action route names the button id it hands on. Menu entries route to the same button ids
// as their toolbar twins.
TEST(Commands, RoutingOfEveryTool) {
    struct Case {
        const char* tool;
        ToolRoute::Kind kind;
        int mode;
        const char* button;
    };
    const Case cases[] = {
        {"ID_BtnPrint", ToolRoute::PrintProc, 0, ""},
        {"ID_Print", ToolRoute::PrintProc, 1, ""},
        {"ID_BtnSendEmail", ToolRoute::TakeAction, 0, "ID_BtnSendEmail"},
        {"ID_BtnSave", ToolRoute::TakeAction, 0, "ID_BtnSave"},
        {"ID_BtnZoomIn", ToolRoute::TakeAction, 0, "ID_BtnZoomIn"},
        {"ID_BtnZoomOut", ToolRoute::TakeAction, 0, "ID_BtnZoomOut"},
        {"ID_BtnHelp", ToolRoute::TakeAction, 0, "ID_BtnHelp"},
        {"ID_BtnDelete", ToolRoute::TakeAction, 0, "ID_BtnDelete"},
        {"ID_BtnFeedback", ToolRoute::TakeAction, 0, "ID_BtnFeedback"},
        {"ID_BtnExit", ToolRoute::TakeAction, 0, "ID_BtnExit"},
        {"ID_SendMail", ToolRoute::TakeAction, 0, "ID_BtnSendEmail"},
        {"ID_Save", ToolRoute::TakeAction, 0, "ID_BtnSave"},
        {"ID_Exit", ToolRoute::TakeAction, 0, "ID_BtnExit"},
        {"ID_DeleteCurrentDocument", ToolRoute::TakeAction, 0, "ID_BtnDelete"},
        {"ID_ZoomIn", ToolRoute::TakeAction, 0, "ID_BtnZoomIn"},
        {"ID_ZoomOut", ToolRoute::TakeAction, 0, "ID_BtnZoomOut"},
        {"ID_ProvideFeedback", ToolRoute::TakeAction, 0, "ID_BtnFeedback"},
        {"ID_QuorvexClientHelp", ToolRoute::TakeAction, 0, "ID_BtnHelp"},
        {"ID_AboutQuorvex", ToolRoute::About, 0, ""},
        {"ID_AlwaysOnTop", ToolRoute::AlwaysOnTop, 0, ""},
        {"ID_File", ToolRoute::Nothing, 0, ""},
        {"ID_Document", ToolRoute::Nothing, 0, ""},
        {"ID_Delete", ToolRoute::Nothing, 0, ""},
        {"ID_View", ToolRoute::Nothing, 0, ""},
        {"ID_Help", ToolRoute::Nothing, 0, ""},
        {"ID_Unknown", ToolRoute::Nothing, 0, ""},
        {"", ToolRoute::Nothing, 0, ""},
    };
    // The dialog mode is compared only for print routes and the button only for action routes, so
    // the unused fields of the other cases are never checked.
    for (const auto& c : cases) {
        const ToolRoute r = RouteToolClick(c.tool);
        EXPECT_EQ(r.kind, c.kind) << c.tool;
        if (c.kind == ToolRoute::PrintProc) {
            EXPECT_EQ(r.dialogMode, c.mode) << c.tool;
        }
        if (c.kind == ToolRoute::TakeAction) {
            EXPECT_EQ(r.button, c.button) << c.tool;
        }
    }
    // Every tool of the table is routed somewhere deliberate: only headers do nothing.
    for (const auto& t : ToolTable()) {
        // A tool routes to nothing exactly when it is a menu header, so a tool added to the table
        // without a route fails here.
        EXPECT_EQ(RouteToolClick(t.id).kind == ToolRoute::Nothing, t.kind == ToolKind::MenuHeader) << t.id;
    }
}

TEST(Commands, TakeActionComparesButtonsOnly) {
    // CommandFor accepts button ids only and matches them exactly: a menu id and a lowercase
    // button id both give None.
    EXPECT_EQ(CommandFor("ID_BtnPrint"), Command::Print);
    EXPECT_EQ(CommandFor("ID_BtnExit"), Command::Exit);
    EXPECT_EQ(CommandFor("ID_BtnDelete"), Command::Delete);
    EXPECT_EQ(CommandFor("ID_Exit"), Command::None);  // a menu id is not a button
    EXPECT_EQ(CommandFor("id_btnexit"), Command::None);
}

TEST(Commands, MenuGrouping) {
    // Compared as ordered lists, so any added, missing or reordered entry fails the check.
    EXPECT_EQ(MenuEntries("ID_File"), (std::vector<std::string_view>{"ID_SendMail", "ID_Print", "ID_Save",
                                                                     "ID_Exit", "ID_DeleteCurrentDocument"}));
    EXPECT_EQ(MenuEntries("ID_View"),
              (std::vector<std::string_view>{"ID_ZoomIn", "ID_ZoomOut", "ID_AlwaysOnTop"}));
    EXPECT_EQ(MenuEntries("ID_Help"), (std::vector<std::string_view>{"ID_AboutQuorvex", "ID_ProvideFeedback",
                                                                     "ID_QuorvexClientHelp"}));
    // The always-on-top entry is the one shown with a check mark.
    EXPECT_TRUE(FindTool("ID_AlwaysOnTop")->checkable);
}

TEST(Commands, IconsShareTheirResourceIds) {
    // A menu entry and its toolbar button share one icon resource id; 0 means no icon, as for the
    // check-mark entry and the File header.
    const std::pair<const char*, int> icons[] = {
        {"ID_BtnPrint", 132},     {"ID_Print", 132},     {"ID_BtnSendEmail", 127},
        {"ID_SendMail", 127},     {"ID_BtnSave", 135},   {"ID_Save", 135},
        {"ID_BtnZoomIn", 141},    {"ID_ZoomIn", 141},    {"ID_BtnZoomOut", 122},
        {"ID_ZoomOut", 122},      {"ID_BtnHelp", 125},   {"ID_QuorvexClientHelp", 125},
        {"ID_AboutQuorvex", 126}, {"ID_BtnDelete", 123}, {"ID_DeleteCurrentDocument", 123},
        {"ID_BtnExit", 124},      {"ID_AlwaysOnTop", 0},  // a plain check mark
        {"ID_File", 0},
    };
    for (const auto& [id, icon] : icons) {
        EXPECT_EQ(FindTool(id)->iconId, icon) << id;
    }
}

TEST(Commands, TreatmentsAndStatusText) {
    // AmpersandInFront puts a mnemonic before the text, PeriodsRemoved drops the period, and AsIs
    // leaves the text alone.
    EXPECT_EQ(ApplyTreatment("Email", LabelTreatment::AmpersandInFront), "&Email");
    EXPECT_EQ(ApplyTreatment("Su&pprimer le document affiché.", LabelTreatment::PeriodsRemoved),
              "Su&pprimer le document affiché");
    EXPECT_EQ(ApplyTreatment("E&xit", LabelTreatment::AsIs), "E&xit");
    // StatusText strips every ampersand, so a doubled one leaves nothing behind and the spaces
    // around it stay.
    EXPECT_EQ(StatusText("&Delete currently viewed document"), "Delete currently viewed document");
    EXPECT_EQ(StatusText("a && b"), "a  b");
}

// The labels as each language's table gives them.
TEST(Commands, LabelsInTheThreeLanguages) {
    // Language numbers are the usual locale ids: 1033 English, 1036 French and 3084 French
    // Canadian. Menu entries carry captions and buttons carry tooltips, so the other field is
    // expected to be empty.
    struct Case {
        int language;
        const char* tool;
        const char* caption;
        const char* tooltip;
    };
    const Case cases[] = {
        {1036, "ID_File", "&Fichier", ""},
        {3084, "ID_Save", "&Sauvegarde", ""},
        {1033, "ID_File", "&File", ""},
        {1033, "ID_SendMail", "&Email", ""},
        {1033, "ID_View", "&View", ""},
        {1033, "ID_DeleteCurrentDocument", "&Delete currently viewed document", ""},
        {3084, "ID_DeleteCurrentDocument", "Su&pprimer le document affiché", ""},
        {3084, "ID_BtnDelete", "", "Su&pprimer le document affiché."},
        {1033, "ID_BtnExit", "", "Close Quorvex Previewer without printing"},
        {1033, "ID_BtnPrint", "", "Print checked document(s)"},
    };
    // The same table text gives the menu caption without its period and the button tooltip with
    // it, as the two 3084 delete cases show.
    for (const auto& c : cases) {
        const auto labels =
            LabelsFor(*FindTool(c.tool), [&](int id) { return qv::res::loadString(id, c.language); });
        EXPECT_EQ(labels.caption, c.caption) << c.tool << " in " << c.language;
        EXPECT_EQ(labels.tooltip, c.tooltip) << c.tool << " in " << c.language;
    }
}

}  // namespace
}  // namespace qv::preview
