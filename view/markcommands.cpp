// The view's marking commands and keys: a press toggles the row under the mouse, space the
// current row; Select all, Clear and the automatic marking; the play letters; Refresh.
#include <QKeyEvent>
#include <QMouseEvent>

#include "core/automark.h"
#include "view/filelistmodel.h"
#include "view/qarview.h"

namespace qar {

void CQarView::ToggleMark(int row) {
    m_model->SetMark(row, m_model->Mark(row) == kMarkUnmarked ? kMarkMarked : kMarkUnmarked);
}

void CQarView::mousePressEvent(QMouseEvent* event) {
    // Any press of the left button on a row toggles it, on the check box or not. A press
    // below the last row hits no row and changes no mark.
    if (event->button() == Qt::LeftButton) {
        const QModelIndex hit = indexAt(event->position().toPoint());
        if (hit.isValid())
            ToggleMark(hit.row());
    }
    CListViewEx::mousePressEvent(event);
}

void CQarView::keyPressEvent(QKeyEvent* event) {
    // Characters, not keys: "m" and "M" differ by Shift and Caps Lock. They work while the
    // list has the focus; the menus show them as hints only.
    const QString text = event->text();
    if (text.size() == 1) {
        switch (text.at(0).unicode()) {
            case ' ':
                OnSpace();
                return;
            case 'm':
                OnPlaylist();
                return;
            case 'M':
                OnPlaylistWithWav();
                return;
            case 'p':
            case 'P':
                OnPlayMp3();
                return;
            case 'w':
            case 'W':
                OnPlayWav();
                return;
            default:
                break;
        }
    }
    // Everything else is the list's: arrows, Home/End, type-ahead on the names.
    CListViewEx::keyPressEvent(event);
}

void CQarView::OnSpace() {
    const int row = CurrentRow();
    if (row < 0)
        return;
    ToggleMark(row);
    // The selection moves down as if Down had been pressed, so the next space marks the
    // next row; the last row stays where it is.
    if (row + 1 < m_model->rowCount()) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        CListViewEx::keyPressEvent(&down);
    }
}

void CQarView::OnSelectAll() {
    // Marks every row; the selection stays as it is.
    m_model->SetAllMarks(kMarkMarked);
}

void CQarView::OnClear() {
    m_model->SetAllMarks(kMarkUnmarked);
}

void CQarView::OnMark() {
    std::vector<FileRow> rows = m_model->Rows();
    PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0, m_options.input == kInputAny};
    ApplyAutoMarks(rows, context);
    KeepSameDirOutput(!rows.empty());
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        m_model->SetMark(r, rows[static_cast<std::size_t>(r)].mark);
}

void CQarView::OnRefresh() {
    RefreshList();
    viewport()->repaint();
}

}  // namespace qar
