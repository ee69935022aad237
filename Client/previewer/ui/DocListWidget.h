#pragma once
// The left pane (Pic1): one 18-pixel row per document with a tick box, a document
// icon and the name fitted to the pane with a trailing "...". The rows sit on a
// surface (picList) that the scroll bar moves up in steps of one row.
#include <QWidget>
#include <vector>

#include "Client/previewer/core/DocumentList.h"

class QCheckBox;
class QLabel;
class QScrollBar;

namespace qv::preview {

class DocListWidget final : public QWidget {
    Q_OBJECT
  public:
    explicit DocListWidget(QWidget* parent);

    // Recreates the rows (row widgets are reused where they exist).
    void setRows(const std::vector<RowData>& rows);
    // Highlights a row (-1: none) and scrolls it into view.
    void highlightRow(int row);
    // Fits every name into the visible width.
    void FitFileLabels();

    int rowCount() const { return static_cast<int>(rows_.size()); }
    QCheckBox* checkBox(int row) const;
    QLabel* nameLabel(int row) const;
    QString fullName(int row) const;
    int highlightedRow() const { return highlighted_; }
    bool ownsCheckBox(const QWidget* w) const;
    QScrollBar* scrollBar() const { return scroll_; }
    QWidget* surface() const { return picList_; }

  signals:
    // A row was clicked or its tick box got the focus: it is to become current.
    void rowActivated(int row);
    void tickChanged(int row, bool ticked);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Row {
        QCheckBox* chk = nullptr;
        QLabel* img = nullptr;
        QLabel* lbl = nullptr;
        QString tag;  // the full name
    };
    void UpdateDocListScrollBar();
    void placeSelection();
    void paintSelection(bool focused);
    int rowOf(const QObject* o) const;

    QWidget* picList_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QWidget* selection_ = nullptr;
    std::vector<Row> rows_;
    int highlighted_ = -1;
    bool listScrolls_ = false;
};

}  // namespace qv::preview
