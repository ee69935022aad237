// The window: placement and splitter in twips, zoom kept across sessions, closing
// refused while busy, labels in the three languages and the status-bar help.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPdfView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "Client/previewer/core/Commands.h"
#include "Client/previewer/ui/DocListWidget.h"
#include "Client/previewer/ui/DocumentDisplay.h"
#include "Client/previewer/ui/QtPdfDisplay.h"
#include "Client/previewer/ui/SplitBar.h"
#include "Client/previewer/ui/ToolBars.h"
#include "Client/previewer/ui/frmPreview.h"
#include "Client/resources/Icons.h"
#include "PreviewFixture.h"

namespace qv::preview {
namespace {

using test::PreviewEnv;
using test::ScopedEnv;

// On a first start with no saved settings the window opens at the origin, 6450 by 5670 twips, with
// the splitter at 3750 twips. The size check converts twips to pixels by dividing by twipsPerPixel
// and truncating, while XSplit is in pixels, so multiplying it back by the same factor must give
// 3750.
TEST(Window, FirstStartPlacementAndSplitter) {
    PreviewEnv env;
    frmPreview* w = env.load();
    ASSERT_NE(w, nullptr);
    const double tpp = w->twipsPerPixel();
    EXPECT_EQ(w->pos(), QPoint(0, 0));
    EXPECT_EQ(w->size(), QSize(static_cast<int>(6450 / tpp), static_cast<int>(5670 / tpp)));
    EXPECT_FLOAT_EQ(w->XSplit() * static_cast<float>(tpp), 3750.0F);
    // The splitter position is already in the settings right after load, before any unload.
    EXPECT_EQ(env.viewer("SSPnASize"), "3750");
    EXPECT_TRUE(env.state().previewerShown);
    // Loading the window disables the tray's settings entry once, so the recorded states hold a
    // single false.
    EXPECT_EQ(env.settingsMenu, std::vector<bool>{false});
    EXPECT_EQ(env.countInLog("BEGIN - frmPreview.Form_Load(...)"), 1);
    EXPECT_EQ(env.countInLog("frmPreview.Form_Load mbUseAcPDf : False"), 1);

    // After unloading, no window is registered as loaded and the placement goes back to the
    // settings in twips, together with Zoom 100 and AlwaysOnTop 1, which were never set
    // beforehand.
    ASSERT_TRUE(w->Unload(true));
    EXPECT_EQ(frmPreview::Loaded(), nullptr);
    EXPECT_FALSE(env.state().previewerShown);
    for (const auto& [name, value] : {std::pair{"Top", "0"},
                                      {"Left", "0"},
                                      {"Height", "5670"},
                                      {"Width", "6450"},
                                      {"Zoom", "100"},
                                      {"AlwaysOnTop", "1"}}) {
        EXPECT_EQ(env.viewer(name), value) << name;
    }
    EXPECT_EQ(env.settingsMenu.back(), true);  // the tray's settings entry is back
}

// Saved twips are turned into pixels on load: the position is (Left, Top) and the size is (Width,
// Height), each divided by twipsPerPixel and truncated.
TEST(Window, SavedPlacementIsRestored) {
    PreviewEnv env;
    env.setViewer("Top", "1500");
    env.setViewer("Left", "3000");
    env.setViewer("Height", "6000");
    env.setViewer("Width", "9000");
    env.setViewer("SSPnASize", "4500");
    frmPreview* w = env.load();
    const double tpp = w->twipsPerPixel();
    EXPECT_EQ(w->pos(), QPoint(static_cast<int>(3000 / tpp), static_cast<int>(1500 / tpp)));
    EXPECT_EQ(w->size(), QSize(static_cast<int>(9000 / tpp), static_cast<int>(6000 / tpp)));
    EXPECT_FLOAT_EQ(w->XSplit(), static_cast<float>(4500 / tpp));
    // The panes sit on either side of the splitter.
    const int x = static_cast<int>(w->XSplit());
    // The list pane's last pixel column is right() and right()+1 is the first column past it, so
    // the list ends 4 pixels left of the split and the view pane starts 3 pixels right of it,
    // leaving the gap where the bar sits.
    EXPECT_EQ(w->docList()->geometry().right() + 1, x - 4);
    EXPECT_EQ(w->viewPane()->x(), x + 3);

    w->move(w->pos() + QPoint(10, 20));
    ASSERT_TRUE(w->Unload(false));
    // The moved position is stored as pixels times twipsPerPixel, truncated; the expectation
    // repeats the load's conversion plus the 10 and 20 pixel move, so both round trips must
    // truncate the same way.
    EXPECT_EQ(env.viewer("Left"), std::to_string(static_cast<int>((3000 / tpp + 10) * tpp)));
    EXPECT_EQ(env.viewer("Top"), std::to_string(static_cast<int>((1500 / tpp + 20) * tpp)));
}

// The long name makes the row's label start out cut with "...", so after the drags the test can
// check that a wider list shows more of it.
TEST(Window, SplitterDragStopsThirtyPixelsFromEitherEdge) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    const std::string longName = "Quarterly statement of accounts for the northern region, final version";
    w->AddDoc(env.pdf("a.pdf"), longName);
    DocListWidget* list = w->docList();
    QLabel* label = list->nameLabel(0);
    ASSERT_TRUE(label->text().endsWith("...")) << label->text().toStdString();
    // The tooltip carries the full name because FitFileLabels sets it whenever the shown caption
    // differs from the stored name.
    EXPECT_EQ(label->toolTip().toStdString(), longName);
    const int narrowLength = static_cast<int>(label->text().size());

    SplitBar* bar = w->splitBar();
    const int width = w->centralWidget()->width();
    const double tpp = w->twipsPerPixel();
    struct Drag {
        int toCanvasX;
        float expected;
    };
    // Far left and just inside the left edge both clamp to 30; beyond the right edge and within 30
    // of it both clamp to width - 30; 200 lies inside the allowed range and is kept as it is.
    const Drag drags[] = {{-500, 30.0F},
                          {10, 30.0F},
                          {width + 400, static_cast<float>(width - 30)},
                          {width - 5, static_cast<float>(width - 30)},
                          {200, 200.0F}};
    for (const auto& d : drags) {
        // QTest positions are relative to the bar, so the press lands 3 pixels into the bar and
        // the target canvas x has the bar's own x subtracted. The ghost is shown only between
        // press and release.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(3, 10));
        QTest::mouseMove(bar, QPoint(d.toCanvasX - bar->x(), 10));
        EXPECT_TRUE(w->splitGhost()->isVisible());
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(d.toCanvasX - bar->x(), 10));
        EXPECT_FALSE(w->splitGhost()->isVisible());
        EXPECT_FLOAT_EQ(w->XSplit(), d.expected) << d.toCanvasX;
        // Each drop stores the split in twips, computed as pixels times twipsPerPixel and
        // truncated.
        EXPECT_EQ(env.viewer("SSPnASize"), std::to_string(static_cast<int>(d.expected * tpp))) << d.toCanvasX;
        // The view pane follows the splitter and the document fills it.
        EXPECT_EQ(w->viewPane()->x(), static_cast<int>(d.expected) + 3) << d.toCanvasX;
        // The display widget fills the whole view pane, whose origin moved with the splitter.
        EXPECT_EQ(w->display()->widget()->geometry(), w->viewPane()->rect()) << d.toCanvasX;
    }
    // Wider pane after the last drag to the right: more of the name shows.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(3, 10));
    // This release maps to canvas x width - 30, the largest split the clamp allows, so the label
    // ends up holding more characters than at the initial split where narrowLength was taken.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(width - 30 - bar->x(), 10));
    EXPECT_GT(label->text().size(), narrowLength);
}

// The stored zoom of 30 lies between rungs: zooming in from 30 leaves it at 30, zooming out gives
// 25, and two steps in then give 33 and 50. The view's zoomFactor is always the percentage divided
// by 100.
TEST(Window, ZoomIsKeptForTheNextSession) {
    PreviewEnv env;
    env.setViewer("Zoom", "30");
    frmPreview* w = env.load();
    w->AddDoc(env.pdf("a.pdf"), "a");
    auto* display = dynamic_cast<QtPdfDisplay*>(w->display());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(w->zoom(), 30);
    EXPECT_DOUBLE_EQ(display->view()->zoomFactor(), 0.30);
    // ID_BtnZoomIn and ID_ZoomIn each log one Zoom(True) entry, which is why three zoom-in clicks
    // give a count of 3.
    w->SSToolBars_ToolClick("ID_BtnZoomIn");  // 30 stays 30
    EXPECT_EQ(w->zoom(), 30);
    w->SSToolBars_ToolClick("ID_ZoomOut");
    EXPECT_EQ(w->zoom(), 25);
    w->SSToolBars_ToolClick("ID_BtnZoomIn");
    w->SSToolBars_ToolClick("ID_ZoomIn");
    EXPECT_EQ(w->zoom(), 50);
    EXPECT_DOUBLE_EQ(display->view()->zoomFactor(), 0.50);
    EXPECT_EQ(env.viewer("Zoom"), "30");  // saved only when the window unloads
    EXPECT_EQ(env.countInLog("BEGIN - frmPreview.Zoom(True)"), 3);
    ASSERT_TRUE(w->Unload(true));
    PreviewEnv::settle();
    EXPECT_EQ(env.viewer("Zoom"), "50");

    // The next load starts from the stored 50, and a document added then opens at factor 0.50.
    frmPreview* again = env.load();
    EXPECT_EQ(again->zoom(), 50);
    again->AddDoc(env.pdf("a.pdf"), "a");
    EXPECT_DOUBLE_EQ(dynamic_cast<QtPdfDisplay*>(again->display())->view()->zoomFactor(), 0.50);
}

// While previewerBusy is set, every way out is refused: the close button, the Exit command, the
// Exit tool and Unload. The window stays loaded and visible and keeps its single job.
TEST(Window, CloseIsRefusedWhileBusy) {
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    w->AddDoc(env.pdf("a.pdf"), "a");
    env.state().previewerBusy = true;
    EXPECT_FALSE(w->close());     // the close button
    w->TakeAction("ID_BtnExit");  // the Exit command gives up at once
    w->SSToolBars_ToolClick("ID_Exit");
    EXPECT_FALSE(w->Unload(true));
    PreviewEnv::settle();
    ASSERT_EQ(frmPreview::Loaded(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Jobs()->Count(), 1);

    // Once the busy flag clears, close succeeds and resets both the shown and the visible flags.
    env.state().previewerBusy = false;
    EXPECT_TRUE(w->close());
    EXPECT_EQ(frmPreview::Loaded(), nullptr);
    EXPECT_FALSE(env.state().previewerShown);
    EXPECT_FALSE(env.state().previewerVisible);
    PreviewEnv::settle();
    // The next window starts with an empty list.
    frmPreview* next = env.load();
    // The fresh window's Jobs() is nullptr rather than a list holding zero entries.
    EXPECT_EQ(next->Jobs(), nullptr);
}

// Menus are looked up by their object name, which is the header id such as "ID_File"; findChild
// gives nullptr when no such menu exists.
QMenu* menuOf(frmPreview* w, const char* header) {
    return w->menuBar()->findChild<QMenu*>(QString::fromLatin1(header));
}

// Moves the pointer onto a toolbar button and returns the status-bar text.
std::string hover(frmPreview* w, const char* id) {
    // A tool without a toolbar widget returns a marker text, so the comparison fails instead of
    // dereferencing null.
    QWidget* button = w->toolBars()->toolBar()->widgetForAction(w->toolBars()->tool(id));
    if (button == nullptr) {
        return "<no button>";
    }
    // The enter event is sent straight to the button instead of moving the pointer, so the status
    // text comes from the hover handling alone.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(button, &enter);
    return w->statusLabel()->text().toStdString();
}

// Each case sets LC_ALL for its own scope before the environment and window are built, so the
// window loads its texts in that locale; de_DE gets the English texts.
TEST(Window, LabelsInTheThreeLanguages) {
    // The menus show the string table's texts with their treatments; the delete
    // button's tooltip and status help keep the text's period and drop its "&".
    struct Case {
        const char* locale;
        const char* file;
        const char* save;
        const char* deleteEntry;
        const char* deleteTip;
        const char* caption;
    };
    const Case cases[] = {
        {"fr_FR.UTF-8", "&Fichier", "En&registrer", "&Supprimer le document affiché",
         "Supprimer le document affiché", "Aperçu Quorvex"},
        {"fr_CA.UTF-8", "&Fichier", "&Sauvegarde", "Su&pprimer le document affiché",
         "Supprimer le document affiché.", "Aperçu Quorvex"},
        {"de_DE.UTF-8", "&File", "&Save", "&Delete currently viewed document",
         "Delete currently viewed document", "Quorvex Preview"},
    };
    for (const auto& c : cases) {
        ScopedEnv lang("LC_ALL", std::string(c.locale));
        PreviewEnv env;
        frmPreview* w = env.load();
        w->show();
        ToolBars* tools = w->toolBars();
        EXPECT_EQ(menuOf(w, "ID_File")->title().toStdString(), c.file) << c.locale;
        EXPECT_EQ(tools->tool("ID_Save")->text().toStdString(), c.save) << c.locale;
        EXPECT_EQ(tools->tool("ID_DeleteCurrentDocument")->text().toStdString(), c.deleteEntry) << c.locale;
        EXPECT_EQ(tools->tool("ID_BtnDelete")->toolTip().toStdString(), c.deleteTip) << c.locale;
        // The status text shown after hovering the delete button must equal that same tooltip
        // text.
        EXPECT_EQ(hover(w, "ID_BtnDelete"), c.deleteTip) << c.locale;
        EXPECT_EQ(w->windowTitle().toStdString(), c.caption) << c.locale;
    }
}

// Only the File, View and Help headers are visible, in that order, though MenuHeaders may list
// more.
TEST(Window, MenusHoldTheirGroupsWithExitLastAndACheckMarkForAlwaysOnTop) {
    PreviewEnv env;
    frmPreview* w = env.load();
    std::vector<std::string> shownHeaders;
    for (QAction* a : w->menuBar()->actions()) {
        if (a->isVisible()) {
            shownHeaders.push_back(a->objectName().toStdString());
        }
    }
    EXPECT_EQ(shownHeaders, (std::vector<std::string>{"ID_File", "ID_View", "ID_Help"}));
    for (const auto& header : MenuHeaders()) {
        QMenu* menu = menuOf(w, std::string(header).c_str());
        ASSERT_NE(menu, nullptr) << header;
        std::vector<std::string> entries;
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                entries.push_back(a->objectName().toStdString());
            }
        }
        // Both lists are sorted before comparing, so order within a menu is not checked here,
        // except for Exit, which must be the last entry of File.
        const auto groupIds = MenuEntries(header);
        std::vector<std::string> group(groupIds.begin(), groupIds.end());
        std::sort(entries.begin(), entries.end());
        std::sort(group.begin(), group.end());
        EXPECT_EQ(entries, group) << header;
    }
    EXPECT_EQ(menuOf(w, "ID_File")->actions().back()->objectName(), "ID_Exit");
    // A checkable entry with an icon would show its state as a framed icon instead.
    QAction* onTop = w->toolBars()->tool("ID_AlwaysOnTop");
    // AlwaysOnTop is checkable and has no icon, so its state shows as a check mark.
    EXPECT_TRUE(onTop->isCheckable());
    EXPECT_TRUE(onTop->icon().isNull());
}

// For every entry in ToolTable an iconId of 0 means the tool has no icon; any other id must give
// the same 16 by 16 image as the resource loaded by that id.
TEST(Window, ToolsShowTheIconsOfTheirResourceIds) {
    PreviewEnv env;
    frmPreview* w = env.load();
    const auto picture = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
    std::map<int, QImage> byId;
    for (const auto& def : ToolTable()) {
        const QString id = QString::fromUtf8(def.id.data(), static_cast<int>(def.id.size()));
        const QIcon icon = w->toolBars()->tool(id)->icon();
        if (def.iconId == 0) {
            EXPECT_TRUE(icon.isNull()) << def.id;
            continue;
        }
        ASSERT_FALSE(icon.isNull()) << def.id;
        EXPECT_EQ(picture(icon), picture(qv::res::loadIcon(def.iconId))) << def.id;
        // byId is keyed by resource id, so tools sharing an id are stored once; the pairwise loop
        // below then requires distinct ids to give distinct images.
        byId[def.iconId] = picture(icon);
    }
    // Each resource id has a picture of its own.
    for (auto a = byId.begin(); a != byId.end(); ++a) {
        for (auto b = std::next(a); b != byId.end(); ++b) {
            EXPECT_NE(a->second, b->second) << a->first << " and " << b->first;
        }
    }
    // The window icon must match the program icon when both are drawn at 32 by 32.
    EXPECT_EQ(w->windowIcon().pixmap(32, 32).toImage(), qv::res::programIcon().pixmap(32, 32).toImage());
}

// Under en_US the status label is empty at first, shows the delete button's description on enter
// and clears again on leave.
TEST(Window, HoveringAToolShowsItsDescriptionWithoutAmpersand) {
    ScopedEnv lang("LC_ALL", std::string("en_US.UTF-8"));
    PreviewEnv env;
    frmPreview* w = env.load();
    w->show();
    EXPECT_EQ(w->statusLabel()->text(), "");
    QWidget* button = w->toolBars()->toolBar()->widgetForAction(w->toolBars()->tool("ID_BtnDelete"));
    ASSERT_NE(button, nullptr);
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(w->statusLabel()->text().toStdString(), "Delete currently viewed document");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(w->statusLabel()->text(), "");

    // The pointer moving over the toolbar: a tool waiting for its command still says
    // what it does; leaving the tools clears the text.
    const std::pair<const char*, const char*> moves[] = {
        {"ID_BtnZoomIn", "Zoom in the document"},
        {"ID_BtnSendEmail", "Email checked document(s)"},
        {"ID_BtnExit", "Close Quorvex Previewer without printing"},
        {nullptr, ""},
    };
    // These are real pointer moves over the buttons; the null id moves onto the document list,
    // which must clear the text.
    for (const auto& [id, text] : moves) {
        if (id == nullptr) {
            QTest::mouseMove(w->docList(), QPoint(20, 60));
        } else {
            QWidget* b = w->toolBars()->toolBar()->widgetForAction(w->toolBars()->tool(id));
            QTest::mouseMove(b, b->rect().center());
        }
        EXPECT_EQ(w->statusLabel()->text().toStdString(), text) << (id != nullptr ? id : "list");
    }
}

}  // namespace
}  // namespace qv::preview
