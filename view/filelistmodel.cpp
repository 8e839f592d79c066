/*
 * Serves the file list's rows to Qt views from a vector of FileRow kept in list order, with each
 * column's header, width and alignment read from one static table. Marks live in the rows and are
 * shown as the name column's check state. They change through SetMark, which setData also calls,
 * or through SetAllMarks, and each change emits dataChanged for that role alone. SetRows resets
 * the whole model, while Sort reorders the rows in place and carries the persistent indexes along.
 */
#include "view/filelistmodel.h"

#include <QFile>

#include "core/rowsort.h"

namespace qar {

namespace {

struct ColumnDef {
    const char* header;
    int width;
    Qt::Alignment alignment;
};

// One entry per column, in column order; the static accessors index it directly, so their column
// must lie in 0..kColumnCount-1.
const ColumnDef kColumns[kColumnCount] = {
    {QT_TRANSLATE_NOOP("qar::FileListModel", "Wave File Name"), 180, Qt::AlignLeft},
    {QT_TRANSLATE_NOOP("qar::FileListModel", "Info"), 100, Qt::AlignLeft},
    {QT_TRANSLATE_NOOP("qar::FileListModel", "Size"), 50, Qt::AlignRight},
    {QT_TRANSLATE_NOOP("qar::FileListModel", "Date"), 95, Qt::AlignLeft},
    {QT_TRANSLATE_NOOP("qar::FileListModel", "MP3 File Name"), 150, Qt::AlignLeft},
    {QT_TRANSLATE_NOOP("qar::FileListModel", "Size"), 50, Qt::AlignRight},
    {QT_TRANSLATE_NOOP("qar::FileListModel", "Date"), 95, Qt::AlignLeft},
};

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

const char* FileListModel::Header(int column) {
    return kColumns[column].header;
}

int FileListModel::InitialWidth(int column) {
    return kColumns[column].width;
}

Qt::Alignment FileListModel::ColumnAlignment(int column) {
    return kColumns[column].alignment;
}

void FileListModel::SetRows(std::vector<FileRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int FileListModel::Mark(int row) const {
    if (row < 0 || row >= rowCount())
        return kMarkUnmarked;
    return m_rows[static_cast<std::size_t>(row)].mark;
}

void FileListModel::SetMark(int row, int mark) {
    if (row < 0 || row >= rowCount())
        return;
    FileRow& r = m_rows[static_cast<std::size_t>(row)];
    // An unchanged mark emits nothing, so views do not repaint for it.
    if (r.mark == mark)
        return;
    r.mark = mark;
    const QModelIndex cell = index(row, kColName);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

void FileListModel::SetAllMarks(int mark) {
    for (FileRow& r : m_rows)
        r.mark = mark;
    // On an empty list index(rowCount() - 1, ...) would name row -1, so no signal is sent.
    if (!m_rows.empty())
        emit dataChanged(index(0, kColName), index(rowCount() - 1, kColName), {Qt::CheckStateRole});
}

bool FileListModel::Sort(int column, bool ascending) {
    // Sort positions, so the persistent indexes (selection, current row) can follow.
    std::vector<FileRow> sorted = m_rows;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        sorted[i].row = static_cast<int>(i);  // the old position, for the mapping below
    // When the column sorts nothing the model is left as it was and no layout signals are emitted.
    if (!SortRows(sorted, column, ascending))
        return false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newPosition(sorted.size());
    // newPosition maps old position to new; e.g. A,B,C sorted to C,A,B gives newPosition {1,2,0},
    // so a selection on old row 0 (A) moves to row 1.
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        newPosition[static_cast<std::size_t>(sorted[i].row)] = static_cast<int>(i);
        // Each row then gets back the scan index it held before, so row keeps the scan's name
        // order whatever the display order is.
        sorted[i].row = m_rows[static_cast<std::size_t>(sorted[i].row)].row;
    }
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newPosition[static_cast<std::size_t>(i.row())], i.column()));
    m_rows = std::move(sorted);
    // Persistent indexes are moved between layoutAboutToBeChanged and layoutChanged, as Qt
    // requires for selection and the current row to follow.
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    // Negative rows fail isValid(); the size test covers an index left over from before a reset.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // Names keep the file system's bytes; only what is shown is decoded.
            return QFile::decodeName(QByteArray::fromStdString(row.Text(index.column())));
        case Qt::CheckStateRole:
            if (index.column() == kColName)
                return row.mark == kMarkMarked ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::TextAlignmentRole:
            return QVariant(kColumns[index.column()].alignment | Qt::AlignVCenter);
        default:
            return {};
    }
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != kColName)
        return false;
    // Any state but Checked, including partially checked, unmarks the row.
    SetMark(index.row(),
            value.value<Qt::CheckState>() == Qt::Checked ? kMarkMarked : kMarkUnmarked);
    return true;
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only the name column is checkable, matching the column test in setData.
    if (index.column() == kColName)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return tr(kColumns[section].header);
    if (role == Qt::TextAlignmentRole)
        return QVariant(kColumns[section].alignment | Qt::AlignVCenter);
    return {};
}

}  // namespace qar
