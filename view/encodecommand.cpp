// The view's Encode command and the end of a run; the Options command, which waits while a
// run goes on.
#include <QString>

#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "settings/optiondlg.h"
#include "view/coretexts.h"
#include "view/filelistmodel.h"
#include "view/formatcheck.h"
#include "view/qarview.h"
#include "view/viewhost.h"

namespace qar {

void CQarView::OnEncode() {
    if (IsEncodeWorkerRunning()) {
        Warn(CoreText(kAlreadyStartedMessage));
        return;
    }
    ClearEncodeQueue();
    SetEncodeOptions(m_options.bitrate, m_options.quickmode, m_options.stereo, m_options.vbr,
                     m_options.mmx, m_options.bitcut);
    // The rows as they stand now, in the order shown; a message box below lets other events
    // through, so the walk does not read the model while it may change.
    const std::vector<FileRow> rows = m_model->Rows();
    int jobs = 0;
    for (const FileRow& row : rows) {
        if (row.mark != kMarkMarked || row.name.empty())
            continue;
        const std::string wav = GetWavPath(row.name);
        const WavCheck check = CheckWavFile(wav);
        if (check != WavCheck::Ok) {
            // One box per bad row, the rate test first; an unreadable header says nothing.
            if (const char* message = WavCheckMessage(check))
                Warn(CoreText(message));
            continue;
        }
        const std::string mp3 = GetMp3Path(row.name);
        if (jobs == 0)
            OpenEncodeStatusDlg(this);
        AddEncodeJob(wav.c_str(), mp3.c_str());
        ++jobs;
    }
    if (jobs == 0) {
        Warn(CoreText(kNothingMarkedMessage));
        return;
    }
    StartEncodeWorker(m_host ? m_host->MakeEncodeNotify() : EncodeNotify());
    if (m_host)
        m_host->CommandStateChanged();
}

void CQarView::OnEncodeFinished() {
    CloseEncodeStatusDlg();
    // The new MP3 files show up, and every row starts unmarked again.
    RefreshList();
    viewport()->repaint();
    if (m_host)
        m_host->CommandStateChanged();
}

void CQarView::OnOptions() {
    // The menu item and the button wait while a run goes on; a command that comes some
    // other way is refused the same.
    if (IsEncodeWorkerRunning())
        return;
    RunOptionsDialog(window(), m_store, m_options);
}

}  // namespace qar
