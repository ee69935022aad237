#pragma once
// The program's icons, addressed by their resource ids: the tray icon, the
// previewer's toolbar and menu icons and the program icon "AAA". Each is a flat
// SVG drawn on a 16 px grid (the tray icon on 24 px, "AAA" on 48 px) and renders
// sharp at any size.
#include <QIcon>
#include <QString>
#include <vector>

namespace qv::res {

enum IconId : int {
    IconZoomOut = 122,
    IconDelete = 123,
    IconExit = 124,
    IconHelp = 125,
    IconAbout = 126,
    IconEmail = 127,
    IconPrint = 132,
    IconSave = 135,
    IconZoomIn = 141,
    IconTray = 142,         // tray icon of current desktops
    IconTraySmall = 143,    // tray icon of older desktops, drawn for 16 px
    IconAlwaysOnTop = 144,  // ids from here on are our own additions
    IconFeedback = 145,
    IconDocument = 146,  // a row of the previewer's document list
    IconFolder = 147,    // beside the spool path in the options dialog
};

// The icon of the id; a null icon (and a diagnostic line) for an id the set does not hold.
QIcon loadIcon(int id);

// The resource path of the id's SVG (":/qvicons/132.svg"); empty for an unknown id.
QString iconPath(int id);

// The program icon "AAA", for windows and the About box.
QIcon programIcon();
QString programIconPath();

// Every id the set holds, ascending ("AAA" not included).
std::vector<int> iconIds();

}  // namespace qv::res
