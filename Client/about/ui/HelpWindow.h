#pragma once
// The program's own help window "QuorvexClientUsersGuide": the HTML user's guide
// with its pictures, links, back and forward, contents and a search over the
// guide's pages. Topmost, one at a time.
#include <QWidget>

#include "Client/about/core/Help.h"

class QLineEdit;
class QTextBrowser;
class QToolButton;

namespace qv::about {

class HelpWindow final : public QWidget {
    Q_OBJECT
  public:
    // Shows the page in the help window (loaded when none is), placed as given.
    static HelpWindow* Open(const QString& page, const HelpPlacement& placement);
    static HelpWindow* Loaded();

    QTextBrowser* browser() const { return browser_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* backButton() const { return back_; }
    // Finds the next place of the text: in the page shown, else in the guide's other
    // pages (the first that holds it is opened). False when no page holds it.
    bool Search(const QString& text);

  private:
    HelpWindow();
    QTextBrowser* browser_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* forward_ = nullptr;
    QToolButton* home_ = nullptr;
    QString index_;
};

}  // namespace qv::about
