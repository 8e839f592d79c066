#include "listview/listviewaccessible.h"

#include <algorithm>

#include <QHeaderView>
#include <QItemSelectionModel>

#include "listview/listcellaccessible.h"
#include "listview/listheaderaccessible.h"
#include "listview/listviewex.h"

namespace qar {

CListViewAccessible::CListViewAccessible(CListViewEx* view)
    : QAccessibleWidget(view, QAccessible::Table), m_watcher(new QObject) {
    // Rows rebuilt, sorted, added or taken away leave the cells' interfaces standing for rows
    // that are gone or elsewhere. The view reports these to a bridge only while one listens;
    // the model reports them always.
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    // The headers stay while the columns do; a cell follows its item (a sort moves it to
    // another row) and goes with it.
    auto followRows = [this] { FollowRows(); };
    auto dropAll = [this] { DropCells(true); };
    QObject::connect(model, &QAbstractItemModel::modelReset, m_watcher, dropAll);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, m_watcher, followRows);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, m_watcher, followRows);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, m_watcher, followRows);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, m_watcher, followRows);
    QObject::connect(model, &QAbstractItemModel::columnsInserted, m_watcher, dropAll);
    QObject::connect(model, &QAbstractItemModel::columnsRemoved, m_watcher, dropAll);
    QObject::connect(model, &QAbstractItemModel::columnsMoved, m_watcher, dropAll);
    QObject::connect(model, &QAbstractItemModel::dataChanged, m_watcher,
                     [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QList<int>& roles) {
                         if (roles.isEmpty() || roles.contains(Qt::CheckStateRole))
                             MarksChanged(topLeft.row(), bottomRight.row());
                     });
}

CListViewAccessible::~CListViewAccessible() {
    delete m_watcher;
    DropCells(true);
}

QAccessibleInterface* CListViewAccessible::Factory(const QString& className, QObject* object) {
    auto* view = qobject_cast<CListViewEx*>(object);
    // Asked once for each class of the object's, most derived first: the first asking is the
    // one to answer, so a list derived from CListViewEx gets this interface too.
    if (!view || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new CListViewAccessible(view);
}

CListViewEx* CListViewAccessible::View() const {
    return static_cast<CListViewEx*>(widget());
}

QAccessible::State CListViewAccessible::state() const {
    QAccessible::State st = QAccessibleWidget::state();
    const QAbstractItemView::SelectionMode mode = View()->selectionMode();
    st.multiSelectable =
        mode != QAbstractItemView::SingleSelection && mode != QAbstractItemView::NoSelection;
    st.extSelectable = mode == QAbstractItemView::ExtendedSelection;
    return st;
}

int CListViewAccessible::columnCount() const {
    const QAbstractItemModel* model = View()->model();
    return model ? model->columnCount(View()->rootIndex()) : 0;
}

int CListViewAccessible::rowCount() const {
    const QAbstractItemModel* model = View()->model();
    return model ? model->rowCount(View()->rootIndex()) : 0;
}

int CListViewAccessible::childCount() const {
    const int columns = columnCount();
    return columns > 0 ? (rowCount() + 1) * columns : 0;
}

QAccessibleInterface* CListViewAccessible::Cached(int index) const {
    const auto found = m_cells.constFind(index);
    if (found != m_cells.constEnd())
        return QAccessible::accessibleInterface(*found);
    const int columns = columnCount();
    QAccessibleInterface* made = nullptr;
    if (index < columns)
        made = new ListHeaderAccessible(View(), index);
    else
        made = new ListCellAccessible(View(), index / columns - 1, index % columns);
    m_cells.insert(index, QAccessible::registerAccessibleInterface(made));
    return made;
}

QAccessibleInterface* CListViewAccessible::child(int index) const {
    if (index < 0 || index >= childCount())
        return nullptr;
    return Cached(index);
}

int CListViewAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Worked out from the cell, not looked up: screen readers ask this of every cell they
    // read, and the cache may hold thousands.
    if (const auto* cell = dynamic_cast<const ListCellAccessible*>(child)) {
        if (cell->table() != this || !cell->isValid())
            return -1;
        return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
    }
    if (const auto* header = dynamic_cast<const ListHeaderAccessible*>(child))
        return header->parent() == this && header->isValid() ? header->Column() : -1;
    return -1;
}

QAccessibleInterface* CListViewAccessible::HeaderCell(int column) const {
    return column >= 0 && column < columnCount() ? Cached(column) : nullptr;
}

QAccessibleInterface* CListViewAccessible::cellAt(int row, int column) const {
    const int columns = columnCount();
    if (row < 0 || row >= rowCount() || column < 0 || column >= columns)
        return nullptr;
    return Cached((row + 1) * columns + column);
}

QAccessibleInterface* CListViewAccessible::childAt(int x, int y) const {
    const CListViewEx* view = View();
    const QHeaderView* header = view->header();
    const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
    if (!header->isHidden() && header->viewport()->rect().contains(inHeader))
        return HeaderCell(header->logicalIndexAt(inHeader));
    const QModelIndex index = view->indexAt(view->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

void* CListViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int CListViewAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

int CListViewAccessible::selectedCellCount() const {
    return selectedRowCount() * columnCount();
}

QString CListViewAccessible::columnDescription(int column) const {
    const QAbstractItemModel* model = View()->model();
    return model ? model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                 : QString();
}

QList<int> CListViewAccessible::selectedRows() const {
    QList<int> rows;
    if (const QItemSelectionModel* selection = View()->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<QAccessibleInterface*> CListViewAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    const int columns = columnCount();
    for (int row : selectedRows()) {
        for (int column = 0; column < columns; ++column)
            cells.append(cellAt(row, column));
    }
    return cells;
}

bool CListViewAccessible::isRowSelected(int row) const {
    const QItemSelectionModel* selection = View()->selectionModel();
    return selection && selection->isRowSelected(row, View()->rootIndex());
}

bool CListViewAccessible::selectRow(int row) {
    CListViewEx* view = View();
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection || row < 0 || row >= rowCount() ||
        view->selectionMode() == QAbstractItemView::NoSelection)
        return false;
    QItemSelectionModel::SelectionFlags how =
        QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (view->selectionMode() == QAbstractItemView::SingleSelection)
        how |= QItemSelectionModel::Clear;
    selection->select(view->model()->index(row, 0, view->rootIndex()), how);
    return true;
}

bool CListViewAccessible::unselectRow(int row) {
    CListViewEx* view = View();
    QItemSelectionModel* selection = view->selectionModel();
    if (!selection || row < 0 || row >= rowCount())
        return false;
    selection->select(view->model()->index(row, 0, view->rootIndex()),
                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void CListViewAccessible::modelChange(QAccessibleTableModelChangeEvent* event) {
    // The view calls a sort a reset too: the cells, which know their items, tell what
    // became of them. Only a change of columns moves the headers.
    switch (event->modelChangeType()) {
        case QAccessibleTableModelChangeEvent::DataChanged:
            break;
        case QAccessibleTableModelChangeEvent::ColumnsInserted:
        case QAccessibleTableModelChangeEvent::ColumnsRemoved:
            DropCells(true);
            break;
        default:
            FollowRows();
            break;
    }
}

void CListViewAccessible::FollowRows() {
    // Each cell is filed again under its item's place now; the cells of items that are gone
    // are freed. The headers come first in the numbering and stay where they are.
    const int columns = columnCount();
    QHash<int, QAccessible::Id> kept;
    QList<QAccessible::Id> dropped;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        if (it.key() < columns) {
            kept.insert(it.key(), it.value());
            continue;
        }
        const auto* cell =
            dynamic_cast<const ListCellAccessible*>(QAccessible::accessibleInterface(it.value()));
        if (cell && cell->isValid())
            kept.insert((cell->rowIndex() + 1) * columns + cell->columnIndex(), it.value());
        else
            dropped.append(it.value());
    }
    m_cells = std::move(kept);
    for (const QAccessible::Id id : dropped)
        QAccessible::deleteAccessibleInterface(id);
}

void CListViewAccessible::DropCells(bool headersToo) {
    // The cell interfaces are keyed by their child index, in which the headers come first.
    const int headers = headersToo ? 0 : columnCount();
    QList<QAccessible::Id> dropped;
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        if (it.key() >= headers) {
            dropped.append(it.value());
            it = m_cells.erase(it);
        } else {
            ++it;
        }
    }
    for (const QAccessible::Id id : dropped)
        QAccessible::deleteAccessibleInterface(id);
}

void CListViewAccessible::MarksChanged(int first, int last) const {
    // Only cells a listener has been given can have been heard; the others are read afresh.
    // Listeners may ask for more cells while they hear of these: gather first, then tell.
    const int columns = columnCount();
    QList<QAccessible::Id> changed;
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const int row = it.key() / columns - 1;
        if (row >= first && row <= last)
            changed.append(it.value());
    }
    QAccessible::State checked;
    checked.checked = true;
    for (const QAccessible::Id id : changed) {
        QAccessibleInterface* cell = QAccessible::accessibleInterface(id);
        if (cell && cell->state().checkable) {
            QAccessibleStateChangeEvent event(cell, checked);
            QAccessible::updateAccessibility(&event);
        }
    }
}

}  // namespace qar
