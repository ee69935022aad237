/*
 * Shows a scrolling list of document rows, each made of a check box, a document icon and a name
 * label, laid out on an inner widget that the vertical scroll bar moves up in whole rows. setRows
 * reuses, adds or deletes rows to match the data, then updates the scroll bar and refits the names
 * with an ellipsis into the width left over. Because the scroll bar takes width, showing or hiding
 * it triggers another refit. One row can be highlighted by a panel behind its label that is
 * coloured by focus, and an event filter on each row's widgets turns clicks and double clicks into
 * focus, activation and toggling.
 */
#include "Client/previewer/ui/DocListWidget.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>

#include "Client/previewer/core/Layout.h"
#include "Client/previewer/core/TextFit.h"
#include "Client/resources/Icons.h"

namespace qv::preview {

namespace {
// Horizontal offsets within a row for the check box, the icon and the name.
constexpr int kCheckLeft = 2;
constexpr int kIconLeft = 20;
constexpr int kNameLeft = 40;
}  // namespace

DocListWidget::DocListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Pic1"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    picList_ = new QWidget(this);
    picList_->setObjectName(QStringLiteral("picList"));
    selection_ = new QWidget(picList_);
    selection_->setObjectName(QStringLiteral("selection"));
    selection_->setAutoFillBackground(true);
    selection_->setBackgroundRole(QPalette::Window);  // not the pane's own (Base)
    selection_->hide();
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setObjectName(QStringLiteral("vscrDocList"));
    scroll_->setSingleStep(1);
    scroll_->hide();
    // The value counts rows: a value of v moves the inner list up by v row heights, and one single
    // step is one row.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) { picList_->move(0, -kRowHeight * v); });
}

void DocListWidget::setRows(const std::vector<RowData>& rows) {
    // Rows beyond the new count go; the others are reused.
    while (rows_.size() > rows.size()) {
        Row& r = rows_.back();
        delete r.chk;
        delete r.img;
        delete r.lbl;
        rows_.pop_back();
    }
    const QIcon docIcon = qv::res::loadIcon(qv::res::IconDocument);
    while (rows_.size() < rows.size()) {
        const int i = static_cast<int>(rows_.size());
        Row r;
        r.chk = new QCheckBox(picList_);
        r.chk->setObjectName(QStringLiteral("chkFile%1").arg(i));
        r.chk->setGeometry(kCheckLeft, i * kRowHeight, 16, kRowHeight);
        r.chk->installEventFilter(this);
        // The row index is captured when the row is created and stays correct because rows are
        // never reordered.
        connect(r.chk, &QCheckBox::toggled, this, [this, i](bool on) { emit tickChanged(i, on); });
        r.img = new QLabel(picList_);
        r.img->setObjectName(QStringLiteral("imgFile%1").arg(i));
        r.img->setPixmap(docIcon.pixmap(16, 16));
        r.img->setGeometry(kIconLeft, i * kRowHeight + 1, 16, 16);
        r.img->installEventFilter(this);
        r.lbl = new QLabel(picList_);
        r.lbl->setObjectName(QStringLiteral("lblFile%1").arg(i));
        r.lbl->setForegroundRole(QPalette::WindowText);
        r.lbl->installEventFilter(this);
        rows_.push_back(r);
    }
    // The inner list is exactly rows times kRowHeight tall and as wide as the pane.
    picList_->resize(width(), static_cast<int>(rows.size()) * kRowHeight);
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows_[i];
        // tag keeps the full name; the label may show only a shortened form of it.
        r.tag = QString::fromStdString(rows[i].name);
        r.chk->setChecked(rows[i].checked);
        const int h = r.lbl->sizeHint().height();
        // The label is centred vertically in its row using its own size hint.
        r.lbl->move(kNameLeft, static_cast<int>(i) * kRowHeight + (kRowHeight - h) / 2);
        r.chk->show();
        r.img->show();
        r.lbl->show();
    }
    // The scroll bar is updated first, because whether it is visible changes the room
    // FitFileLabels has.
    UpdateDocListScrollBar();
    FitFileLabels();
}

void DocListWidget::FitFileLabels() {
    // The room for a name is the width minus 4, minus the scroll bar when it is shown, minus the
    // 40 pixels before the name; for example a width of 200 with the bar hidden leaves 156.
    int avail = width() - 4 - (scroll_->isVisible() ? scroll_->width() : 0) - kNameLeft;
    for (auto& r : rows_) {
        const QFontMetrics fm(r.lbl->font());
        const std::string fitted = FitWithEllipsis(r.tag.toStdString(), avail, [&](const std::string& s) {
            return fm.horizontalAdvance(QString::fromStdString(s));
        });
        const QString caption = QString::fromStdString(fitted);
        r.lbl->setText(caption);
        // The tooltip holds the full name only when the caption was shortened, and is cleared
        // otherwise.
        r.lbl->setToolTip(caption != r.tag ? r.tag : QString());
        // The label is sized to its text's advance plus one pixel, so the selection panel can wrap
        // it tightly.
        r.lbl->resize(fm.horizontalAdvance(caption) + 1, r.lbl->sizeHint().height());
    }
    // Refitting changes label widths, so the selection panel is resized to match.
    placeSelection();
}

void DocListWidget::highlightRow(int row) {
    // A row out of range, including -1, clears the highlight; every label's colour is reset on
    // each call.
    highlighted_ = (row >= 0 && row < rowCount()) ? row : -1;
    for (int j = 0; j < rowCount(); ++j) {
        QLabel* lbl = rows_[static_cast<size_t>(j)].lbl;
        QPalette p = lbl->palette();
        p.setColor(QPalette::WindowText,
                   palette().color(j == highlighted_ ? QPalette::HighlightedText : QPalette::WindowText));
        lbl->setPalette(p);
    }
    if (highlighted_ < 0) {
        selection_->hide();
        return;
    }
    paintSelection(true);
    placeSelection();
    selection_->show();
    // Lowering the panel puts it behind the row's widgets, so the label is drawn on top of it.
    selection_->lower();
    // Keep the current row in view.
    const int visible = height();
    const int top = highlighted_ * kRowHeight;
    // Scroll values count rows. A row above the top becomes the first visible row; a row whose
    // bottom lies below the view scrolls by the fewest whole rows that show it. With rows 20 high
    // and a view 100 high, row 6 ends at 140, giving (140 - 100 + 19) / 20 = 2.
    if (top < scroll_->value() * kRowHeight) {
        scroll_->setValue(highlighted_);
    } else if (top + kRowHeight > scroll_->value() * kRowHeight + visible) {
        scroll_->setValue((top + kRowHeight - visible + kRowHeight - 1) / kRowHeight);
    }
}

void DocListWidget::placeSelection() {
    if (highlighted_ < 0 || highlighted_ >= rowCount()) {
        return;
    }
    const QLabel* lbl = rows_[static_cast<size_t>(highlighted_)].lbl;
    // The panel reaches 2 pixels past each side of the label and fills the full row height.
    selection_->setGeometry(lbl->x() - 2, highlighted_ * kRowHeight, lbl->width() + 4, kRowHeight);
}

void DocListWidget::paintSelection(bool focused) {
    QPalette p = selection_->palette();
    // Focus gives highlight colours; without focus the button colours are used, so the selection
    // greys out but stays visible.
    p.setColor(QPalette::Window, palette().color(focused ? QPalette::Highlight : QPalette::Button));
    selection_->setPalette(p);
    if (highlighted_ >= 0) {
        QLabel* lbl = rows_[static_cast<size_t>(highlighted_)].lbl;
        QPalette lp = lbl->palette();
        lp.setColor(QPalette::WindowText,
                    palette().color(focused ? QPalette::HighlightedText : QPalette::ButtonText));
        lbl->setPalette(lp);
    }
}

void DocListWidget::UpdateDocListScrollBar() {
    const int visible = height();
    const int listHeight = rowCount() * kRowHeight;
    scroll_->setGeometry(width() - scroll_->sizeHint().width(), 0, scroll_->sizeHint().width(), visible);
    if (visible < listHeight) {
        // The page step is the number of hidden rows rounded to the nearest whole row, and never
        // less than 1.
        scroll_->setPageStep(std::max(1, (listHeight - visible + kRowHeight / 2) / kRowHeight));
        scroll_->setMaximum(ScrollMaximum(rowCount(), visible));
        scroll_->show();
        scroll_->raise();
        // listScrolls_ remembers whether the bar was shown, so labels are refit only when that
        // changes.
        if (!listScrolls_) {
            listScrolls_ = true;
            FitFileLabels();
        }
    } else {
        // Setting the value to 0 first moves the inner list back to its top through valueChanged.
        scroll_->setValue(0);
        scroll_->setMaximum(0);
        scroll_->hide();
        if (listScrolls_) {
            listScrolls_ = false;
            FitFileLabels();
        }
    }
}

void DocListWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The inner list keeps the pane's width so that rows span the whole pane after a resize.
    picList_->resize(width(), rowCount() * kRowHeight);
    UpdateDocListScrollBar();
    FitFileLabels();
}

QCheckBox* DocListWidget::checkBox(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].chk : nullptr;
}

QLabel* DocListWidget::nameLabel(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].lbl : nullptr;
}

QString DocListWidget::fullName(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].tag : QString();
}

bool DocListWidget::ownsCheckBox(const QWidget* w) const {
    // The inherits check stops a row's icon and label from counting as its check box.
    return w != nullptr && rowOf(w) >= 0 && w->inherits("QCheckBox");
}

// Linear search over every row's three widgets; -1 for any object that belongs to no row.
int DocListWidget::rowOf(const QObject* o) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (o == r.chk || o == r.img || o == r.lbl) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool DocListWidget::eventFilter(QObject* watched, QEvent* event) {
    const int row = rowOf(watched);
    if (row < 0) {
        // Events for objects outside the rows go straight to the base class.
        return QWidget::eventFilter(watched, event);
    }
    QCheckBox* chk = rows_[static_cast<size_t>(row)].chk;
    switch (event->type()) {
        case QEvent::FocusIn:
            if (watched == chk) {
                if (row == highlighted_) {
                    paintSelection(true);
                }
                // Focus arriving on a check box activates its row; if that row is highlighted, its
                // colours switch to focused first.
                emit rowActivated(row);
            }
            break;
        case QEvent::FocusOut:
            if (watched == chk && row == highlighted_) {
                paintSelection(false);  // the selection stays visible, greyed
            }
            break;
        case QEvent::MouseButtonPress:
            // A press on the icon or label moves focus to the row's check box, emits rowActivated
            // and is consumed, so the label itself never handles it.
            if (watched != chk) {
                chk->setFocus(Qt::MouseFocusReason);
                emit rowActivated(row);
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick:
            if (watched != chk) {
                // A double click on the icon or label toggles the check box, which in turn emits
                // tickChanged through its toggled signal.
                chk->toggle();
                return true;
            }
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qv::preview
