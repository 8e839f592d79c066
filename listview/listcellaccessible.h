// One cell of a CListViewEx as assistive technology sees it: its whole text, its place in the
// table, and for a cell with a check state (the row's mark), "checkable" and "checked" and a
// toggle action that ticks the row as a click does. A cell stands for its item wherever a
// sort moves it, so the cell a screen reader holds stays the one it was reading.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>

#include "listview/leafaccessible.h"

namespace qar {

class CListViewEx;

class ListCellAccessible : public LeafAccessible, public QAccessibleTableCellInterface {
public:
    ListCellAccessible(CListViewEx* view, int row, int column);

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    // The name is the cell's whole text, however it is shortened on screen.
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_index.column(); }
    int rowIndex() const override { return m_index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QModelIndex Index() const;
    bool IsCheckable() const;

    QPointer<CListViewEx> m_view;
    QPersistentModelIndex m_index;
};

}  // namespace qar
