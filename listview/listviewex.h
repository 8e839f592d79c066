// A list in rows and columns that draws every row itself: a selected row is highlighted
// across all its columns and on to the window's right edge, each row may carry a state image
// (its check box) at its left, and texts that do not fit are shortened with "...".
#pragma once

#include <QPixmap>
#include <QTreeView>

#include "listview/celldelegate.h"

namespace qar {

class CListViewEx : public QTreeView {
    Q_OBJECT

public:
    explicit CListViewEx(QWidget* parent = nullptr);

    // The state images drawn at a row's left from the first column's check state: the first
    // for Qt::Unchecked, the second for Qt::Checked. A row without check state has none.
    void SetStateImages(const QPixmap& unchecked, const QPixmap& checked);
    // The width the state images take at the left of the first column (0 without images).
    int StateImageWidth() const;

    // Selected rows stay highlighted while the list has no keyboard focus (on by default).
    void SetShowSelectionAlways(bool on) { m_showSelectionAlways = on; }
    // The sort direction, flipped by every header click before anything is sorted (so the
    // first click sorts ascending); also by clicks on columns that sort nothing.
    bool SortAscending() const { return m_sortAscending; }

    // What a cell shows: its text as shortened for the column's current width, and the
    // alignment it is drawn with (left once shortened, else the column's own).
    CellDelegate::Shown DisplayedCell(const QModelIndex& index) const;

    // The width a column needs so that its widest text is drawn whole (headers not counted).
    int FittingColumnWidth(int column) const;

    // True when the row is drawn highlighted now.
    bool IsRowHighlighted(int row) const;

    // Type-ahead finds rows by their first column, whichever cell was clicked last.
    void keyboardSearch(const QString& search) override;

    // Ticks or unticks a row as a click on it does: by default the first column's check
    // state flips. Assistive technology's toggle of a row's check box comes here.
    virtual void ToggleMark(int row);
    // What a click on a column header does: the sort direction flips, then OnColumnClick.
    void ClickHeader(int column);

protected:
    // Called for every row drawn highlighted, with its row number.
    virtual void OnRowHighlighted(int row) const;
    // A header click, after the direction flipped; the list sorts nothing by itself.
    virtual void OnColumnClick(int column);

    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    QRect CellRect(int top, int height, int column) const;

    CellDelegate* m_delegate;
    QPixmap m_unchecked;
    QPixmap m_checked;
    bool m_showSelectionAlways = true;
    bool m_highlightToEdge = true;
    bool m_sortAscending = false;
};

}  // namespace qar
