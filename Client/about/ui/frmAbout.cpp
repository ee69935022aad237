/*
 * Builds the About box once per load. Show brings an existing box held in a guarded pointer to the
 * front; otherwise it creates one, calls FormLoad to build the labels and buttons, and shows it.
 * The constructor fills a missing message or starter service with one the box owns, so the click
 * handlers can dereference services_ directly; settings must come from the caller. OK closes the
 * box, which deletes it. The system-information button passes settings, messages and starter to
 * StartSysInfo. The web-site link opens the address with the desktop's URL handler.
 */
#include "Client/about/ui/frmAbout.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "Client/about/core/Product.h"
#include "Client/about/core/SysInfo.h"
#include "Client/core/ProgressLog.h"
#include "Client/core/Settings.h"
#include "Client/resources/Icons.h"
#include "Client/resources/StringTable.h"
#include "platform/qt/MessageBoxMessages.h"

namespace qv::about {

namespace {

// Becomes null once the box, deleted on close, is destroyed.
QPointer<frmAbout> gLoaded;

QString text(int id) {
    return QString::fromStdString(qv::res::loadString(id));
}

// The object name is what label() looks up later, so each caption can be found by name.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
}

}  // namespace

frmAbout* frmAbout::Show(const Services& services) {
    // A box that is already loaded is only raised: the services passed to this call are ignored
    // and the box is not rebuilt.
    if (gLoaded) {
        gLoaded->show();
        gLoaded->raise();
        gLoaded->activateWindow();
        return gLoaded;
    }
    // gLoaded is set before FormLoad, so Loaded() already returns the box while it is being built.
    auto* w = new frmAbout(services);
    gLoaded = w;
    w->FormLoad();
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

frmAbout* frmAbout::Loaded() {
    return gLoaded.data();
}

frmAbout::frmAbout(const Services& services) : services_(services) {
    setObjectName(QStringLiteral("frmAbout"));
    // Closing through OK or the title bar destroys the box, which frees the owned services with
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    // The owned defaults live in unique_ptrs as long as the box does, so the raw pointers stored
    // in services_ stay valid for every handler.
    if (services_.messages == nullptr) {
        ownMessages_ = std::make_unique<qv::qt::MessageBoxMessages>();
        services_.messages = ownMessages_.get();
    }
    if (services_.starter == nullptr) {
        ownStarter_ = std::make_unique<DetachedStarter>();
        services_.starter = ownStarter_.get();
    }
}

frmAbout::~frmAbout() = default;

void frmAbout::FormLoad() {
    const QString product = QString::fromLatin1(kProductName);
    // The title is string 103 followed by the product name.
    setWindowTitle(text(103) + product);
    setWindowIcon(qv::res::programIcon());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgLogo"));
    icon->setPixmap(qv::res::programIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);

    QLabel* title = makeLabel(this, "lblTitle", product);
    QFont big = title->font();
    // The title font is 1.6 times the default, so 9 pt becomes 14.4 pt, and it is bold.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    QLabel* forSystem = makeLabel(this, "Label1", text(115));
    QLabel* version = makeLabel(this, "lblVersion", text(104) + QString::fromLatin1(kSoftVersion));
    QLabel* legal = makeLabel(this, "lblLegal", QString::fromUtf8(kLegalNotice));

    QLabel* support = makeLabel(this, "lblSupport", text(152));
    QLabel* email = makeLabel(this, "lblEmail", text(149));
    QLabel* web = makeLabel(this, "lblWeb", text(150));
    web->setWordWrap(false);
    QLabel* site = makeLabel(this, "lblWebSite", QString());
    site->setWordWrap(false);
    // The address is shown as a link; a click opens it in the user's browser.
    site->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromLatin1(kWebSite)));
    site->setTextFormat(Qt::RichText);
    site->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open the link itself; the click goes through linkActivated to
    // lblWebSite_Click, which can trace a failure.
    site->setOpenExternalLinks(false);
    connect(site, &QLabel::linkActivated, this, [this] { lblWebSite_Click(); });
    QLabel* disclaimer = makeLabel(this, "lblDisclaimer", text(151));
    QFont small = disclaimer->font();
    // The disclaimer is at 0.85 of the default size, so 10 pt becomes 8.5 pt.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    disclaimer->setFont(small);

    cmdOK_ = new QPushButton(QStringLiteral("OK"), this);
    cmdOK_->setObjectName(QStringLiteral("cmdOK"));
    // As the default button, OK is triggered by Enter.
    cmdOK_->setDefault(true);
    cmdSysInfo_ = new QPushButton(text(153), this);
    cmdSysInfo_->setObjectName(QStringLiteral("cmdSysInfo"));
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdSysInfo_, &QPushButton::clicked, this, [this] { cmdSysInfo_Click(); });

    auto* head = new QVBoxLayout;
    for (QLabel* l : {title, forSystem, version, legal}) {
        head->addWidget(l);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(head, 1);

    auto* webRow = new QHBoxLayout;
    webRow->addWidget(web);
    webRow->addWidget(site);
    webRow->addStretch(1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(cmdOK_);
    buttons->addWidget(cmdSysInfo_);
    buttons->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(disclaimer, 1);
    bottom->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(support);
    layout->addWidget(email);
    layout->addLayout(webRow);
    layout->addWidget(line);
    layout->addLayout(bottom);
    // Only the width is fixed; the height follows the layout, including wrapped labels.
    setFixedWidth(460);

    // Topmost.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Turns off the title bar's "?" button that dialogs can get on some platforms.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QLabel* frmAbout::label(const char* name) const {
    // Found by the object name given in makeLabel, such as "lblVersion"; null when no label has
    // that name.
    return findChild<QLabel*>(QString::fromLatin1(name));
}

void frmAbout::cmdOK_Click() {
    close();
}

void frmAbout::cmdSysInfo_Click() {
    // settings is dereferenced without a check, so the caller must always supply it.
    StartSysInfo(*services_.settings, *services_.messages, *services_.starter);
}

void frmAbout::lblWebSite_Click() {
    const QUrl url(QString::fromLatin1(kWebSite));
    // A failure to open the address is only traced; the user sees no message.
    if (!QDesktopServices::openUrl(url)) {
        Trace("frmAbout.lblWebSite_Click -- cannot open " + url.toString().toStdString());
    }
}

}  // namespace qv::about
