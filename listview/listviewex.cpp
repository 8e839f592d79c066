/*
 * CListViewEx is a QTreeView set up as a flat, row-selecting, read-only list that paints each row
 * itself in drawRow. A row is painted as a highlight band, then the state image chosen by the
 * first column's check state, then every visible column through the item delegate, then a focus
 * frame. CellRect is the shared geometry, and it narrows column 0 by the state-image width.
 * Because painting, DisplayedCell and FittingColumnWidth all use that geometry, shortened texts
 * and fitted widths match what is drawn. Header clicks flip the sort direction before calling the
 * virtual OnColumnClick, and ToggleMark flips the first column's check state.
 */
#include "listview/listviewex.h"

#include <algorithm>

#include <QAccessible>
#include <QHeaderView>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "listview/headerstyle.h"
#include "listview/listviewaccessible.h"

namespace qar {

CListViewEx::CListViewEx(QWidget* parent) : QTreeView(parent), m_delegate(new CellDelegate(this)) {
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own sorting stays off; sorting is left to OnColumnClick overrides, which read
    // SortAscending.
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    auto* headerStyle = new HeaderStyle;
    // setStyle does not take ownership, so parenting the style to the header deletes it together
    // with the header.
    headerStyle->setParent(header());
    header()->setStyle(headerStyle);
    connect(header(), &QHeaderView::sectionClicked, this, &CListViewEx::ClickHeader);
    // Screen readers get a table of cells that carry the rows' check states, not Qt's own
    // view of the list (whose toggle selects a row instead of ticking it, and which never
    // frees a cell it made).
    static const bool installed = [] {
        // The function-local static is initialized once per process, so the factory is installed
        // once however many lists are built.
        QAccessible::installFactory(&CListViewAccessible::Factory);
        return true;
    }();
    (void)installed;
}

void CListViewEx::ClickHeader(int column) {
    // The direction flips before OnColumnClick runs, so an override reads the new value. Since it
    // starts false, the first click leaves it true (ascending).
    m_sortAscending = !m_sortAscending;
    OnColumnClick(column);
}

void CListViewEx::ToggleMark(int row) {
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const QModelIndex first = m->index(row, 0, rootIndex());
    const QVariant check = first.data(Qt::CheckStateRole);
    // An invalid row or a row with no check state (a row without a check box) is left alone.
    if (!first.isValid() || !check.isValid())
        return;
    // Only Qt::Checked becomes Unchecked, so PartiallyChecked becomes Checked, just as Unchecked
    // does.
    m->setData(first, check.value<Qt::CheckState>() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
               Qt::CheckStateRole);
}

void CListViewEx::SetStateImages(const QPixmap& unchecked, const QPixmap& checked) {
    m_unchecked = unchecked;
    m_checked = checked;
    viewport()->update();
}

int CListViewEx::StateImageWidth() const {
    // A null pixmap has width 0, so without images this returns 0. With 16 px and 0 px images it
    // returns 16.
    return std::max(m_unchecked.width(), m_checked.width());
}

void CListViewEx::keyboardSearch(const QString& search) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != 0)
        selectionModel()->setCurrentIndex(current.siblingAtColumn(0),
                                          QItemSelectionModel::NoUpdate);
    QTreeView::keyboardSearch(search);
}

void CListViewEx::OnRowHighlighted(int) const {}

void CListViewEx::OnColumnClick(int) {}

bool CListViewEx::IsRowHighlighted(int row) const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->isRowSelected(row, rootIndex()))
        return false;
    // A selected row is drawn highlighted only while the list has focus, unless
    // show-selection-always is on. With no selection model, no row is highlighted.
    return m_showSelectionAlways || hasFocus();
}

QRect CListViewEx::CellRect(int top, int height, int column) const {
    // Viewport positions already include horizontal scrolling, so the rect can lie partly or
    // wholly outside the viewport.
    QRect rect(header()->sectionViewportPosition(column), top, header()->sectionSize(column),
               height);
    // The first column's text starts right of the state image, which stays outside the band.
    if (column == 0)
        rect.setLeft(rect.left() + StateImageWidth());
    return rect;
}

CellDelegate::Shown CListViewEx::DisplayedCell(const QModelIndex& index) const {
    // Only the width matters here, so top and height are 0. For column 0 that width already
    // excludes the state image, which matches the text drawRow shortens.
    const QRect cell = CellRect(0, 0, index.column());
    return CellDelegate::ShownText(fontMetrics(), index, cell.width());
}

int CListViewEx::FittingColumnWidth(int column) const {
    const QAbstractItemModel* m = model();
    if (!m)
        return 0;
    const QFontMetrics metrics = fontMetrics();
    const int margin = column == 0 ? CellDelegate::kLabelMargin : CellDelegate::kCellMargin;
    int widest = 0;
    // Measuring a text is what costs here (it is shaped), and the cells of most columns
    // repeat a few texts (formats, sizes, dates): each is measured once.
    QSet<QString> measured;
    for (int r = 0, rows = m->rowCount(rootIndex()); r < rows; ++r) {
        const QString text = m->index(r, column, rootIndex()).data(Qt::DisplayRole).toString();
        if (text.isEmpty() || measured.contains(text))
            continue;
        measured.insert(text);
        widest = std::max(widest, metrics.horizontalAdvance(text) + margin);
    }
    // Empty cells add nothing, so a column of empty texts fits at 0, or at just the image width
    // for column 0. For example, a widest text of 80 px plus the margin, plus 16 px of images, is
    // what column 0 gets.
    return widest + (column == 0 ? StateImageWidth() : 0);
}

void CListViewEx::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const int row = index.row();
    const int top = option.rect.top();
    const int height = option.rect.height();
    const bool highlighted = IsRowHighlighted(row);
    // This runs on every repaint of a highlighted row, not once per selection change.
    if (highlighted)
        OnRowHighlighted(row);

    // The band starts at the first column's label and runs to the last column, or on to the
    // window's right edge when the columns end before it.
    const int columns = header()->count();
    // lastEnd is the right edge of the last section, or 0 when there are no columns.
    const int lastEnd = columns > 0 ? header()->sectionViewportPosition(columns - 1) +
                                          header()->sectionSize(columns - 1)
                                    : 0;
    QRect band = CellRect(top, height, 0);
    // QRect's right edge is inclusive, hence the -1. With lastEnd 300 and a 500 px viewport, the
    // band ends at 499 when it runs to the edge, and at 299 otherwise.
    band.setRight(std::max(lastEnd, m_highlightToEdge ? viewport()->width() : lastEnd) - 1);
    // Without focus the Inactive colors are used, so a selection kept by show-selection-always
    // looks different from the focused one.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    painter->fillRect(band,
                      palette().color(group, highlighted ? QPalette::Highlight : QPalette::Base));

    const QModelIndex first = index.siblingAtColumn(0);
    const QVariant check = first.data(Qt::CheckStateRole);
    if (check.isValid()) {
        const QPixmap& image =
            check.value<Qt::CheckState>() == Qt::Unchecked ? m_unchecked : m_checked;
        if (!image.isNull()) {
            const int x = header()->sectionViewportPosition(0);
            // The image is centered vertically: a 20 px row and a 16 px image put it 2 px below
            // the row's top.
            painter->drawPixmap(x, top + (height - image.height()) / 2, image);
        }
    }

    QStyleOptionViewItem cellOption = option;
    // The delegate's selected state follows IsRowHighlighted rather than the raw selection, so the
    // cell text agrees with the band behind it.
    cellOption.state.setFlag(QStyle::State_Selected, highlighted);
    cellOption.state.setFlag(QStyle::State_Active, hasFocus());
    for (int column = 0; column < columns; ++column) {
        if (header()->isSectionHidden(column))
            continue;
        cellOption.rect = CellRect(top, height, column);
        // Cells wholly outside the viewport are skipped to save delegate calls.
        if (cellOption.rect.right() < 0 || cellOption.rect.left() > viewport()->width())
            continue;
        itemDelegate()->paint(painter, cellOption, index.siblingAtColumn(column));
    }

    // The focus frame wraps the whole band, and only on the current row while the list has focus.
    if (hasFocus() && currentIndex().row() == row) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = band;
        focus.backgroundColor =
            palette().color(group, highlighted ? QPalette::Highlight : QPalette::Base);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
    }
}

}  // namespace qar
