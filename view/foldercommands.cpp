// The view's folder commands: folders typed into the directory bar or chosen in a browser,
// the same-folder and subfolder switches, and files or folders dropped on the list.
#include <algorithm>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include "view/filelistmodel.h"
#include "view/qarview.h"
#include "view/viewhost.h"

namespace qar {

namespace {

constexpr const char* kBrowseTitle = QT_TRANSLATE_NOOP("qar::CQarView", "フォルダの選択");
constexpr const char* kSameFolderText =
    QT_TRANSLATE_NOOP("qar::CQarView", "WAVディレクトリと同じディレクトリになります");
// The most dropped file names one drop marks.
constexpr std::size_t kMaxDroppedNames = 300;
// The marks of a drop are made this long after its folder was listed.
constexpr int kDropMarkDelayMs = 1000;

// The folder the user picks, opened on start; "" when the browser was cancelled.
std::string BrowseForFolder(QWidget* parent, const std::string& start) {
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, CQarView::tr(kBrowseTitle), QFile::decodeName(QByteArray::fromStdString(start)),
        QFileDialog::ShowDirsOnly);
    return QFile::encodeName(chosen).toStdString();
}

}  // namespace

void CQarView::OnSourceDirEdited() {
    if (m_host)
        m_wavFileDir = m_host->WavFileDir();
    RefreshList();
    viewport()->repaint();
}

void CQarView::OnOutputDirEdited() {
    if (m_host)
        m_mp3FileDir = m_host->Mp3FileDir();
    RefreshList();
    viewport()->repaint();
}

void CQarView::OnSelectWaveDir() {
    const std::string chosen = BrowseForFolder(this, m_wavFileDir);
    if (chosen.empty())
        return;
    m_wavFileDir = chosen;
    if (m_host)
        m_host->SetWavFileDir(chosen);
    RefreshList();
    viewport()->repaint();
}

void CQarView::OnSelectMp3Dir() {
    if (m_samedir) {
        Warn(tr(kSameFolderText));
        return;
    }
    const std::string chosen = BrowseForFolder(this, m_mp3FileDir);
    if (chosen.empty())
        return;
    m_mp3FileDir = chosen;
    if (m_host)
        m_host->SetMp3FileDir(chosen);
    RefreshList();
    viewport()->repaint();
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
    viewport()->repaint();
}

void CQarView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CQarView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CQarView::dropEvent(QDropEvent* event) {
    // A folder still being typed is taken first, so it cannot replace the drop's a moment
    // later.
    if (m_host)
        m_host->TakeTypedFolders();
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // The path's own bytes: toLocalFile() would turn those that are not UTF-8 into
        // U+FFFD, and the name would no longer match its file.
        if (url.isLocalFile())
            paths.push_back(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1())
                                .toStdString());
    }
    if (paths.empty())
        return;
    event->acceptProposedAction();
    DropFiles(paths);
}

void CQarView::DropFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    bool folderSet = false;
    for (std::string path : paths) {
        struct stat st {};
        // Items that are gone are ignored, and so is the root, which is no folder to list.
        if (path == "/" || ::stat(path.c_str(), &st) != 0)
            continue;
        const std::size_t slash = path.rfind('/');
        if (!S_ISDIR(st.st_mode) && slash != std::string::npos) {
            if (names.size() < kMaxDroppedNames)
                names.push_back(path.substr(slash + 1));
            // The containing folder, with its separator: as the folder edit's text it names
            // nothing that exists, so writing it there rescans nothing and the marks stay.
            path.resize(slash + 1);
        }
        if (!folderSet) {
            folderSet = true;
            m_wavFileDir = path;
            if (m_host)
                m_host->SetWavFileDir(path);
            RefreshList();
            viewport()->repaint();
        }
    }
    if (names.empty() || !folderSet)
        return;
    m_dropNames = std::move(names);
    m_dropRefresh = m_refreshCount;
    if (!IsScanning())
        ScheduleDropMarks();
}

void CQarView::ScheduleDropMarks() {
    // The marks belong to the list the drop asked for: a refresh in between (another drop, a
    // folder typed) leaves them undone.
    if (m_dropNames.empty())
        return;
    std::vector<std::string> names = std::move(m_dropNames);
    m_dropNames.clear();
    const unsigned refresh = m_dropRefresh;
    if (refresh != m_refreshCount)
        return;
    // A second after the list is in, without holding the window up meanwhile.
    QTimer::singleShot(kDropMarkDelayMs, this, [this, names, refresh] {
        if (refresh != m_refreshCount)
            return;
        MarkDroppedNames(names);
        emit dropMarked();
    });
}

void CQarView::MarkDroppedNames(const std::vector<std::string>& names) {
    const std::vector<FileRow>& rows = m_model->Rows();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        // Subfolder rows keep their path, so a bare dropped name never matches them; a file
        // of the folder itself called "..take1.wav" is matched by its whole name, never as
        // "take1.wav".
        const std::string& name = rows[static_cast<std::size_t>(r)].name;
        if (std::find(names.begin(), names.end(), name) != names.end())
            m_model->SetMark(r, kMarkMarked);
    }
}

}  // namespace qar
