/*
 * Shows one list cell to assistive technology through a persistent model index and a guarded
 * pointer to the view. Each query goes through Index(), which gives an invalid index once the view
 * is gone, its model was replaced or the item was removed. The methods then report an empty text,
 * an empty rectangle or an invalid state. A cell with the user-checkable flag and a check state
 * offers two toggle action names, and both call the view's ToggleMark.
 */
#include "listview/listcellaccessible.h"

#include <QHeaderView>

#include "listview/listviewaccessible.h"
#include "listview/listviewex.h"

namespace qar {

// Resolved once against the view's root. From then on the persistent index follows the item
// through sorts, inserts and removals.
ListCellAccessible::ListCellAccessible(CListViewEx* view, int row, int column)
    : m_view(view),
      m_index(view && view->model() ? view->model()->index(row, column, view->rootIndex())
                                    : QModelIndex()) {}

QModelIndex ListCellAccessible::Index() const {
    // The model comparison catches a view whose model was replaced after this cell was made, since
    // the old persistent index could still look valid.
    if (!m_view || !m_view->model() || m_index.model() != m_view->model())
        return {};
    return m_index;
}

bool ListCellAccessible::isValid() const {
    return Index().isValid();
}

QWindow* ListCellAccessible::window() const {
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ListCellAccessible::parent() const {
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString ListCellAccessible::text(QAccessible::Text t) const {
    const QModelIndex index = Index();
    if (!index.isValid())
        return {};
    switch (t) {
        case QAccessible::Name: {
            const QString own = index.data(Qt::AccessibleTextRole).toString();
            // A cell's own accessible text wins, and its display text is the fallback.
            return own.isEmpty() ? index.data(Qt::DisplayRole).toString() : own;
        }
        case QAccessible::Description:
            return index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
    }
}

QRect ListCellAccessible::rect() const {
    const QModelIndex index = Index();
    if (!index.isValid())
        return {};
    const QRect inViewport = m_view->visualRect(index);
    // visualRect is in viewport coordinates. Only the top-left corner is mapped to global
    // coordinates, and the size is kept.
    return QRect(m_view->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

bool ListCellAccessible::IsCheckable() const {
    const QModelIndex index = Index();
    // Both the flag and a check-state value are needed, so a cell flagged checkable but with no
    // state reads as a plain cell.
    return index.isValid() && index.flags().testFlag(Qt::ItemIsUserCheckable) &&
           index.data(Qt::CheckStateRole).isValid();
}

QAccessible::State ListCellAccessible::state() const {
    QAccessible::State st;
    const QModelIndex index = Index();
    if (!index.isValid()) {
        st.invalid = true;
        return st;
    }
    const Qt::ItemFlags flags = index.flags();
    st.disabled = !flags.testFlag(Qt::ItemIsEnabled);
    st.selectable = flags.testFlag(Qt::ItemIsSelectable);
    st.multiSelectable =
        st.selectable && m_view->selectionMode() != QAbstractItemView::SingleSelection;
    st.extSelectable =
        st.selectable && m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
    st.selected = isSelected();
    st.focusable = true;
    st.focused = m_view->hasFocus() && m_view->currentIndex() == index;
    // A cell scrolled fully out of the viewport counts as invisible; a cell partly shown does not.
    if (!m_view->viewport()->rect().intersects(m_view->visualRect(index)))
        st.invisible = true;
    if (IsCheckable()) {
        st.checkable = true;
        st.checked = index.data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    }
    return st;
}

void* ListCellAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    return LeafAccessible::interface_cast(type);
}

bool ListCellAccessible::isSelected() const {
    const QModelIndex index = Index();
    return index.isValid() && m_view->selectionModel() &&
           m_view->selectionModel()->isSelected(index);
}

QList<QAccessibleInterface*> ListCellAccessible::columnHeaderCells() const {
    // The cast depends on the view's accessible interface being a CListViewAccessible, as its
    // Factory makes for CListViewEx.
    auto* list = static_cast<CListViewAccessible*>(parent());
    if (!list)
        return {};
    QAccessibleInterface* header = list->HeaderCell(m_index.column());
    return header ? QList<QAccessibleInterface*>{header} : QList<QAccessibleInterface*>{};
}

namespace {

// The name under which screen readers on the Linux desktop (Orca) look for a cell's toggle
// before they read the cell as a check box ("check box, not checked"); Qt's own name for it,
// "Toggle", is what other platforms' bridges look for. Qt's bridge passes neither the role
// nor the "checkable" state on, so this name is what tells an unticked row from a plain one.
const QString kDesktopToggle = QStringLiteral("toggle");

}  // namespace

QStringList ListCellAccessible::actionNames() const {
    return IsCheckable() ? QStringList{toggleAction(), kDesktopToggle} : QStringList{};
}

// The row is taken from the persistent index when the action runs, so after a sort the toggle
// reaches the row where the item now is.
void ListCellAccessible::doAction(const QString& actionName) {
    if ((actionName == toggleAction() || actionName == kDesktopToggle) && IsCheckable() &&
        m_view->isEnabled())
        m_view->ToggleMark(m_index.row());
}

}  // namespace qar
