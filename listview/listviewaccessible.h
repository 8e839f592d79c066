// What assistive technology sees of a CListViewEx: a table of cells under a row of column
// headers. The first column's cell carries the row's mark as a check box would (checkable,
// checked) and ticks it as a click does. The cells' interfaces are made once, kept while their
// items stay (a sort moves them with their rows, so a screen reader's cell never goes stale),
// and freed when the rows are rebuilt, so a list rebuilt again and again under a screen
// reader does not pile up interfaces for rows long gone.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace qar {

class CListViewEx;

class CListViewAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CListViewAccessible(CListViewEx* view);
    // Frees every cell interface made for the list.
    ~CListViewAccessible() override;
    CListViewAccessible(const CListViewAccessible&) = delete;
    CListViewAccessible& operator=(const CListViewAccessible&) = delete;

    // The factory for QAccessible::installFactory: this interface for every CListViewEx.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    CListViewEx* View() const;

    // Children, in the numbering the view uses in its own focus and selection events: the
    // column headers first, then the cells row by row.
    QAccessible::Role role() const override { return QAccessible::Table; }
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    int columnCount() const override;
    int rowCount() const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    // Whole rows are selected, never columns.
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The header cell of column.
    QAccessibleInterface* HeaderCell(int column) const;
    // Forgets (and frees) the cells' interfaces, the headers' too when headersToo: the rows
    // (or columns) they stood for are gone or elsewhere.
    void DropCells(bool headersToo);
    // Files every cell under the place its item has now, and frees those whose item is gone.
    void FollowRows();
    // Tells assistive technology that the marks of rows first to last may have changed.
    void MarksChanged(int first, int last) const;

private:
    QAccessibleInterface* Cached(int index) const;

    // Child index to the id of the interface made for it.
    mutable QHash<int, QAccessible::Id> m_cells;
    // Watches the model for rebuilt and moved rows, whether or not a bridge is listening.
    QObject* m_watcher = nullptr;
};

}  // namespace qar
