#pragma once
// A display engine of the previewer's view pane. The built-in engine is Qt PDF; a
// second engine can stand beside it behind the same calls.
#include <QString>

class QWidget;

namespace qv::preview {

class DocumentDisplay {
  public:
    virtual ~DocumentDisplay() = default;
    // The widget that fills the view pane.
    virtual QWidget* widget() = 0;
    // Opens and shows the document at the zoom (percent). On failure the pane shows
    // a message instead, error holds it, and the result is false.
    virtual bool open(const QString& path, int zoomPercent, QString& error) = 0;
    // Shows nothing.
    virtual void clear() = 0;
    virtual void setZoom(int percent) = 0;
    virtual int pageCount() const = 0;
    // The message shown in place of a document ("" while a document is shown).
    virtual QString message() const = 0;
};

}  // namespace qv::preview
