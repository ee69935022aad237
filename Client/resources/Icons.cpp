/*
 * Maps a fixed list of resource ids to SVG files in the Qt resource tree and builds icons drawn by
 * SvgIconEngine. loadIcon rejects ids outside the list through iconPath, then iconFromPath
 * registers the resources once and reports a missing file to diagnostics; both failures give a
 * null icon.
 */
#include "Client/resources/Icons.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <mutex>
#include <string>

#include "Client/resources/SvgIconEngine.h"
#include "platform/diag/Diag.h"

// The icons live in this static library's resources, which are registered only
// when something calls their init function; it must be named at global scope.
static void initIconResources() {
    Q_INIT_RESOURCE(qvicons);
}

namespace qv::res {

namespace {

constexpr std::array kIconIds = {IconZoomOut,   IconDelete,      IconExit,     IconHelp,     IconAbout,
                                 IconEmail,     IconPrint,       IconSave,     IconZoomIn,   IconTray,
                                 IconTraySmall, IconAlwaysOnTop, IconFeedback, IconDocument, IconFolder};

void ensureResources() {
    static std::once_flag once;
    // call_once registers the resources exactly once, even if the first calls race.
    std::call_once(once, [] { initIconResources(); });
}

QIcon iconFromPath(const QString& path) {
    ensureResources();
    if (!QFile::exists(path)) {
        qv::diag::report("Icons: resource " + path.toStdString() + " is missing");
        return {};
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new SvgIconEngine(path));
}

}  // namespace

QString iconPath(int id) {
    if (std::find(kIconIds.begin(), kIconIds.end(), id) == kIconIds.end()) {
        return {};
    }
    // Id 132 gives ":/qvicons/132.svg".
    return QStringLiteral(":/qvicons/%1.svg").arg(id);
}

QIcon loadIcon(int id) {
    const QString path = iconPath(id);
    if (path.isEmpty()) {
        qv::diag::report("Icons: no icon with resource id " + std::to_string(id));
        return {};
    }
    return iconFromPath(path);
}

QString programIconPath() {
    return QStringLiteral(":/qvicons/AAA.svg");
}

QIcon programIcon() {
    return iconFromPath(programIconPath());
}

std::vector<int> iconIds() {
    // Copies the list in its declared order, which is ascending.
    return {kIconIds.begin(), kIconIds.end()};
}

}  // namespace qv::res
