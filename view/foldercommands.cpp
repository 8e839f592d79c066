// The view's folder commands: the folders typed into the directory bar and its two switches.
#include "view/qarview.h"
#include "view/viewhost.h"

namespace qar {

void CQarView::OnSourceDirEdited() {
    if (m_host)
        m_wavFileDir = m_host->WavFileDir();
    RefreshList();
}

void CQarView::OnOutputDirEdited() {
    if (m_host)
        m_mp3FileDir = m_host->Mp3FileDir();
    RefreshList();
}

void CQarView::OnSameDir() {
    // The window has already put the source folder into the output edit, whose change makes
    // the list rescan; here only the switch and the view's own copy follow.
    m_samedir = m_samedir ? 0 : 1;
    m_mp3FileDir = m_wavFileDir;
}

void CQarView::OnSubDir() {
    m_subdir = m_subdir ? 0 : 1;
    RefreshList();
}

}  // namespace qar
