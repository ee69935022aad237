/*
 * Shows the HTML user's guide in a single help window, held in a guarded pointer so that every
 * Open reuses it until it is closed and deleted. Open points the browser at a page and makes that
 * page the home button's target. It then clears the history and places the window on top. The
 * constructor builds a toolbar with home, back and forward buttons and a search field. The back
 * and forward buttons enable themselves from the browser's history signals. Search looks in the
 * shown page, then from that page's top, then in the other .html files beside the contents page,
 * and opens the first one that holds the text.
 */
#include "Client/about/ui/HelpWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Client/resources/Icons.h"
#include "Client/resources/StringTable.h"

namespace qv::about {

namespace {

// Becomes null when the window, deleted on close, is destroyed, so the next Open builds a new one.
QPointer<HelpWindow> gHelp;

QString text(int id) {
    return QString::fromStdString(qv::res::loadString(id));
}

// The words of a page without its markup.
QString pageText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(f.readAll()));
    return doc.toPlainText();
}

}  // namespace

HelpWindow* HelpWindow::Open(const QString& page, const HelpPlacement& placement) {
    HelpWindow* w = gHelp;
    if (w == nullptr) {
        w = new HelpWindow();
        gHelp = w;
    }
    // The last page opened becomes the contents page, for both the home button and Search's list
    // of pages.
    w->index_ = page;
    // Pictures and relative links of the page are resolved from the page's own folder.
    w->browser_->setSearchPaths({QFileInfo(page).absolutePath()});
    w->browser_->setSource(QUrl::fromLocalFile(page));
    // Back cannot return to a page from an earlier Open, and backwardAvailable then disables the
    // back button.
    w->browser_->clearHistory();
    // Topmost, at the screen's top-left corner, in the help window's size.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->resize(placement.width, placement.height);
    w->move(placement.x, placement.y);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

HelpWindow* HelpWindow::Loaded() {
    return gHelp.data();
}

HelpWindow::HelpWindow() {
    setObjectName(QStringLiteral("QuorvexClientUsersGuide"));
    // Closing frees the window, and gHelp becomes null.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(kHelpWindowTitle));
    setWindowIcon(qv::res::programIcon());

    auto makeButton = [this](const char* name, int textId, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text(textId));
        // The tooltip drops any '&' mnemonic marker from the button text.
        b->setToolTip(text(textId).remove(QLatin1Char('&')));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        return b;
    };
    home_ = makeButton("cmdContents", 400, QStyle::SP_DirHomeIcon);
    back_ = makeButton("cmdBack", 401, QStyle::SP_ArrowBack);
    forward_ = makeButton("cmdForward", 402, QStyle::SP_ArrowForward);
    // These two buttons show only their icons, so their text is seen only as the tooltip.
    back_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    forward_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("txtSearch"));
    search_->setPlaceholderText(text(403));
    search_->setClearButtonEnabled(true);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("guide"));
    browser_->setOpenExternalLinks(true);  // web addresses go to the user's browser
    browser_->setOpenLinks(true);

    // Home goes through setSource, so the contents page is added to the history rather than
    // clearing it.
    connect(home_, &QToolButton::clicked, this, [this] { browser_->setSource(QUrl::fromLocalFile(index_)); });
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    connect(search_, &QLineEdit::returnPressed, this, [this] { Search(search_->text()); });
    // The buttons stay off until the browser's history signals turn them on.
    back_->setEnabled(false);
    forward_->setEnabled(false);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    bar->addWidget(home_);
    bar->addWidget(back_);
    bar->addWidget(forward_);
    bar->addWidget(search_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(browser_, 1);
}

bool HelpWindow::Search(const QString& what) {
    // Text that is empty or only spaces finds nothing and leaves the cursor where it is.
    const QString needle = what.trimmed();
    if (needle.isEmpty()) {
        return false;
    }
    // find searches forward from the current cursor and selects the match, so pressing Return
    // again moves to the next occurrence.
    if (browser_->find(needle)) {
        return true;
    }
    // From the top of the page shown.
    QTextCursor top = browser_->textCursor();
    top.movePosition(QTextCursor::Start);
    browser_->setTextCursor(top);
    if (browser_->find(needle)) {
        return true;
    }
    // The guide's other pages, in name order with the contents first.
    const QDir folder = QFileInfo(index_).absoluteDir();
    QStringList pages = folder.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    // Removing the contents page before prepending it means the contents page is searched first
    // and only once.
    pages.removeAll(QFileInfo(index_).fileName());
    pages.prepend(QFileInfo(index_).fileName());
    const QString shown = browser_->source().toLocalFile();
    for (const QString& name : pages) {
        const QString file = folder.absoluteFilePath(name);
        // The shown page has already been searched twice above, so it is skipped.
        if (QFileInfo(file) == QFileInfo(shown)) {
            continue;
        }
        // The match here is case-insensitive, like browser_->find without flags, so a page picked
        // here should also give a selection.
        if (pageText(file).contains(needle, Qt::CaseInsensitive)) {
            browser_->setSource(QUrl::fromLocalFile(file));
            // After setSource the cursor is at the page's start, so the first occurrence is the
            // one selected.
            return browser_->find(needle);
        }
    }
    return false;
}

}  // namespace qv::about
