/*
 * Shows one column header of a CListViewEx, known only by its column number. It therefore stands
 * for a position rather than for an item. Validity is checked again against the model's current
 * column count on each call. A press is offered only while the header's sections are clickable,
 * and it goes to the view's ClickHeader.
 */
#include "listview/listheaderaccessible.h"

#include <QHeaderView>

#include "listview/listviewex.h"

namespace qar {

ListHeaderAccessible::ListHeaderAccessible(CListViewEx* view, int column)
    : m_view(view), m_column(column) {}

bool ListHeaderAccessible::isValid() const {
    return m_view && m_view->model() && m_column >= 0 &&
           m_column < m_view->model()->columnCount(m_view->rootIndex());
}

QWindow* ListHeaderAccessible::window() const {
    return m_view ? m_view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ListHeaderAccessible::parent() const {
    return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
}

QString ListHeaderAccessible::text(QAccessible::Text t) const {
    if (t != QAccessible::Name || !isValid())
        return {};
    return m_view->model()->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QRect ListHeaderAccessible::rect() const {
    if (!isValid())
        return {};
    const QHeaderView* header = m_view->header();
    // sectionViewportPosition gives the logical column's place within the header viewport after
    // scrolling. The rectangle spans the header's full height.
    const QRect section(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                        header->height());
    return QRect(header->viewport()->mapToGlobal(section.topLeft()), section.size());
}

QAccessible::State ListHeaderAccessible::state() const {
    QAccessible::State st;
    if (!isValid()) {
        st.invalid = true;
        return st;
    }
    st.invisible = m_view->header()->isHidden() || m_view->header()->isSectionHidden(m_column);
    return st;
}

QStringList ListHeaderAccessible::actionNames() const {
    return isValid() && m_view->header()->sectionsClickable() ? QStringList{pressAction()}
                                                              : QStringList{};
}

void ListHeaderAccessible::doAction(const QString& actionName) {
    // Checked again when the press arrives, because a screen reader may call an action it listed
    // earlier after the column was removed or the view was disabled.
    if (actionName == pressAction() && isValid() && m_view->isEnabled())
        m_view->ClickHeader(m_column);
}

}  // namespace qar
