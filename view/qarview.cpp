#include "view/qarview.h"

#include <algorithm>
#include <utility>

#include <QHeaderView>
#include <QMessageBox>
#include <QMetaObject>

#include "core/folderscan.h"
#include "core/pathrules.h"
#include "core/programfolder.h"
#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "res/ids.h"
#include "res/resources.h"
#include "settings/optionsettings.h"
#include "settings/settingsstore.h"
#include "view/coretexts.h"
#include "view/filelistmodel.h"
#include "view/foldertexts.h"
#include "view/viewhost.h"

namespace qar {

int g_currentRow = -1;

CQarView::CQarView(SettingsStore& store, ViewHost* host, QWidget* parent)
    : CListViewEx(parent), m_store(store), m_host(host), m_model(new FileListModel(this)) {
    m_wavFileDir = CurrentDirectory();
    m_mp3FileDir = m_wavFileDir;
    m_listedFolder = m_wavFileDir;
    // The walk's result comes back to this thread as a queued call; one that arrives after
    // the view is gone is dropped with it.
    m_scanWorker = std::make_unique<ScanWorker>([this](std::uint64_t id, ScanResult result) {
        auto shared = std::make_shared<ScanResult>(std::move(result));
        QMetaObject::invokeMethod(
            this, [this, id, shared] { ApplyScan(id, std::move(*shared)); }, Qt::QueuedConnection);
    });
    const ViewSettings settings = LoadViewSettings(m_store);
    m_options = settings.options;
    // No worker exists yet, so this only stores the index for the first run.
    SetEncodePriority(m_options.prior);
    m_subdir = settings.subdir;
    m_samedir = settings.samedir;
    m_cdbase = settings.cdbase;

    setModel(m_model);
    // What a screen reader calls the list when the focus comes to it.
    setAccessibleName(tr("WAVファイル一覧"));
    SetShowSelectionAlways(true);
    InitQarResources();
    SetStateImages(QPixmap(QString::fromUtf8(kUnmarkedImageResource)),
                   QPixmap(QString::fromUtf8(kMarkedImageResource)));
    for (int c = 0; c < kColumnCount; ++c)
        setColumnWidth(c, FileListModel::InitialWidth(c));
    // The last column is never fitted to its texts; give it room for a whole date in
    // whatever font the desktop uses.
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("00-00-00 00:00")) +
                          CellDelegate::kCellMargin;
    setColumnWidth(kColMp3Date, std::max(FileListModel::InitialWidth(kColMp3Date), dateWidth));
    // Files dropped from the file manager pick the folder and mark themselves.
    setAcceptDrops(true);
}

CQarView::~CQarView() {
    // The walk under way stops before the view it reports to goes.
    m_scanWorker.reset();
    // The priority may have been changed in the status dialog since start; the engine has
    // the current value.
    SaveViewSettings(m_store, m_subdir, m_samedir, m_cdbase, GetEncodePriority());
}

const std::vector<FileRow>& CQarView::Rows() const {
    return m_model->Rows();
}

void CQarView::OnInitialUpdate() {
    if (m_host)
        m_host->ShowFolderSwitches(m_subdir != 0, m_samedir != 0);
    RefreshList();
}

void CQarView::RefreshList() {
    if (m_host) {
        m_wavFileDir = m_host->WavFileDir();
        m_mp3FileDir = m_host->Mp3FileDir();
    }
    if (m_inRowLimitBox) {
        m_refreshAfterBox = true;
        return;
    }
    ++m_refreshCount;
    m_scanId = m_scanWorker->Start(m_wavFileDir, m_listedFolder, m_subdir != 0, MaxFileRows,
                                   m_options.input == kInputAny);
    m_scanning = true;
    // The old rows go at once: a command given before the walk ends finds no rows rather
    // than rows of a folder that is no longer the one shown, and no marks a refresh clears.
    m_model->SetRows({});
    if (m_host)
        m_host->ShowListStatus(ScanningText(m_wavFileDir));
}

void CQarView::SetScanGate(ScanWorker::Gate gate) {
    m_scanWorker->SetGate(std::move(gate));
}

void CQarView::ApplyScan(std::uint64_t id, ScanResult result) {
    // A walk that a newer refresh overtook after it ended brings nothing.
    if (!m_scanning || id != m_scanId)
        return;
    m_scanning = false;
    m_wavFileDir = result.source;
    m_listedFolder = result.source;
    if (m_host) {
        m_host->FolderListed(result.source);
        if (result.sourceError != 0 && !result.source.empty())
            m_host->SourceReplacedBy(result.source);
        m_host->ShowListStatus(ScanProblemText(result));
    }
    m_model->SetRows(std::move(result.rows));
    FitColumns();
    if (result.tooMany) {
        m_inRowLimitBox = true;
        QMessageBox::warning(this, QStringLiteral("qar"), CoreText(kTooManyWaveFilesText));
        m_inRowLimitBox = false;
    }
    emit listRefreshed();
    if (m_refreshAfterBox) {
        m_refreshAfterBox = false;
        RefreshList();
        return;
    }
    ScheduleDropMarks();
}

void CQarView::FitColumns() {
    // With rows, every column but the last fits its widest text; without, all stay as they are.
    if (m_model->rowCount() == 0)
        return;
    for (int c = 0; c < kColumnCount - 1; ++c)
        setColumnWidth(c, FittingColumnWidth(c));
}

int CQarView::CurrentRow() {
    // The current row is the one last drawn highlighted. A key that moved the selection
    // a moment ago may not have been drawn yet (keys can come faster than paints); drawing
    // now makes the next key act on the row the user sees.
    viewport()->repaint();
    // With no row selected none is drawn highlighted, yet the list shows its focus frame on
    // its current row and a screen reader announces that row: it is the one the user means.
    const QModelIndex current = currentIndex();
    if (current.isValid() && !selectionModel()->hasSelection())
        return current.row();
    return g_currentRow >= 0 && g_currentRow < m_model->rowCount() ? g_currentRow : -1;
}

void CQarView::OnRowHighlighted(int row) const {
    g_currentRow = row;
}

void CQarView::OnColumnClick(int column) {
    m_model->Sort(column, SortAscending());
}

std::string CQarView::GetWavPath(const std::string& relativeName) const {
    const PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0,
                              m_options.input == kInputAny};
    return qar::GetWavPath(context, relativeName);
}

std::string CQarView::GetMp3Path(const std::string& relativeName) {
    const PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0,
                              m_options.input == kInputAny};
    KeepSameDirOutput(true);
    return qar::GetMp3Path(context, relativeName);
}

void CQarView::KeepSameDirOutput(bool pathsMade) {
    if (pathsMade && m_samedir != 0)
        m_mp3FileDir = m_wavFileDir;
}

void CQarView::Warn(const QString& text) {
    QMessageBox::warning(window(), QStringLiteral("qar"), text);
}

bool CQarView::OnCommand(int id) {
    using Handler = void (CQarView::*)();
    static const struct {
        int id;
        Handler handler;
    } kHandlers[] = {
        {ID_EDIT_SELECT_ALL, &CQarView::OnSelectAll},
        {ID_EDIT_CLEAR, &CQarView::OnClear},
        {ID_AUTO_MARK, &CQarView::OnMark},
        {ID_VIEW_REFRESH, &CQarView::OnRefresh},
        {ID_SORT_NAME, &CQarView::OnSortByName},
        {ID_SORT_SIZE, &CQarView::OnSortBySize},
        {ID_ENCODE, &CQarView::OnEncode},
        {ID_ENCODE_FINISHED, &CQarView::OnEncodeFinished},
        {ID_OPTIONS, &CQarView::OnOptions},
        {ID_PLAY_WAV, &CQarView::OnPlayWav},
        {ID_PLAY_MP3, &CQarView::OnPlayMp3},
        {ID_PLAYLIST, &CQarView::OnPlaylist},
        {ID_PLAYLIST_WITH_WAV, &CQarView::OnPlaylistWithWav},
        {ID_WAV_DIR_EDIT, &CQarView::OnSourceDirEdited},
        {ID_MP3_DIR_EDIT, &CQarView::OnOutputDirEdited},
        {ID_WAV_DIR, &CQarView::OnSelectWaveDir},
        {ID_MP3_DIR, &CQarView::OnSelectMp3Dir},
        {IDC_SAMEDIR, &CQarView::OnSameDir},
        {IDC_SUBDIR, &CQarView::OnSubDir},
    };
    for (const auto& h : kHandlers) {
        if (h.id == id) {
            (this->*h.handler)();
            return true;
        }
    }
    return false;
}

bool CQarView::OnUpdateCommand(int id, bool& enabled) const {
    if (id != ID_ENCODE && id != ID_OPTIONS)
        return false;
    enabled = !IsEncodeWorkerRunning();
    return true;
}

}  // namespace qar
