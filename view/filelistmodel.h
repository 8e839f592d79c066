// The file list's rows as a Qt model: one row per FileRow, seven columns of texts, and the
// row's mark as the check state of its first column, so the painted check box, the keyboard
// and assistive technology all see the same mark.
#pragma once

#include <vector>

#include <QAbstractTableModel>

#include "core/filerow.h"

namespace qar {

class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit FileListModel(QObject* parent = nullptr);

    // Replaces every row; all marks and the selection go with the old rows.
    void SetRows(std::vector<FileRow> rows);
    // The rows in list order (the scan's order until the user sorts).
    const std::vector<FileRow>& Rows() const { return m_rows; }

    // A row's mark, kMarkUnmarked or kMarkMarked; kMarkUnmarked for a row that does not exist.
    int Mark(int row) const;
    // Sets one row's mark; a row that does not exist is left alone.
    void SetMark(int row, int mark);
    // Sets every row's mark.
    void SetAllMarks(int mark);

    // Puts the rows in the order of a header click on column (see SortRows); the selection
    // and the current row follow their rows. False when the column sorts nothing.
    bool Sort(int column, bool ascending);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The columns' headers, initial widths and alignment.
    static const char* Header(int column);
    static int InitialWidth(int column);
    static Qt::Alignment ColumnAlignment(int column);

private:
    std::vector<FileRow> m_rows;
};

}  // namespace qar
