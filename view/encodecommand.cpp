// The view's Encode command and the end of a run; the Options command, which waits while a
// run goes on.
#include <QFile>
#include <QString>
#include <QStringList>

#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "settings/optiondlg.h"
#include "view/coretexts.h"
#include "view/filelistmodel.h"
#include "view/formatcheck.h"
#include "view/pathrules.h"
#include "view/qarview.h"
#include "view/viewhost.h"

namespace qar {

namespace {

constexpr const char* kFailuresText =
    QT_TRANSLATE_NOOP("qar::CQarView", "エンコードできなかったファイルがあります:\n%1");
constexpr const char* kMoreFailuresText = QT_TRANSLATE_NOOP("qar::CQarView", "ほか %1 件");
constexpr std::size_t kMaxFailuresShown = 10;

}  // namespace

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
    // Each output folder is listed once for the whole walk, not once a row, when MP3 names
    // are matched without regard to case.
    CaseInsensitiveNames mp3Names;
    PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0};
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
        const std::string mp3 = qar::GetMp3Path(context, row.name, mp3Names);
        m_mp3FileDir = context.output;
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
    // A run that lost files says which and why, rather than ending as if all went well.
    const std::vector<EncodeFailure> failures = GetEncodeFailures();
    if (failures.empty())
        return;
    QStringList lines;
    for (std::size_t i = 0; i < failures.size() && i < kMaxFailuresShown; ++i) {
        const EncodeFailure& f = failures[i];
        const QString source = QFile::decodeName(QByteArray::fromStdString(f.source));
        QString reason = QString::fromUtf8(f.reason);
        if (reason.isEmpty())
            reason = source;
        else if (!reason.contains(source))
            reason = source + QStringLiteral(": ") + reason;
        lines << reason;
    }
    if (failures.size() > kMaxFailuresShown)
        lines << tr(kMoreFailuresText).arg(failures.size() - kMaxFailuresShown);
    Warn(tr(kFailuresText).arg(lines.join(QLatin1Char('\n'))));
}

void CQarView::OnOptions() {
    // The menu item and the button wait while a run goes on; a command that comes some
    // other way is refused the same.
    if (IsEncodeWorkerRunning())
        return;
    RunOptionsDialog(window(), m_store, m_options);
}

}  // namespace qar
