// The view's Encode command and the end of a run; the Options command, which waits while a
// run goes on.
#include <QFile>
#include <QString>
#include <QStringList>

#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "engine/statusformat.h"
#include "settings/optiondlg.h"
#include "view/coretexts.h"
#include "view/filelistmodel.h"
#include "view/formatcheck.h"
#include "view/mp3claims.h"
#include "view/pathrules.h"
#include "view/qarview.h"
#include "view/viewhost.h"

namespace qar {

namespace {

constexpr const char* kFailuresText =
    QT_TRANSLATE_NOOP("qar::CQarView", "エンコードできなかったファイルがあります:\n%1");
constexpr const char* kMoreFailuresText = QT_TRANSLATE_NOOP("qar::CQarView", "ほか %1 件");
constexpr const char* kClashText = QT_TRANSLATE_NOOP(
    "qar::CQarView", "%1: %2 と同じMP3ファイル %3 になるため、エンコードしませんでした");
constexpr const char* kShortInputsText = QT_TRANSLATE_NOOP(
    "qar::CQarView", "途中で切れていたWAVファイルは、残っていた分だけエンコードしました:\n%1");
constexpr const char* kShortInputText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: ヘッダーでは %2、エンコードしたのは %3");
constexpr std::size_t kMaxFailuresShown = 10;

QString Shown(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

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
    Mp3Claims claims;
    m_notEncoded.clear();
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
        // Never two jobs into one file: the later would replace the earlier's MP3 while the
        // run counted both. Told at the end of the run, with what went wrong there.
        if (const std::string* first = claims.Claim(mp3, wav)) {
            m_notEncoded << tr(kClashText).arg(Shown(wav), Shown(*first), Shown(mp3));
            continue;
        }
        if (jobs == 0)
            OpenEncodeStatusDlg(this);
        AddEncodeJob(wav.c_str(), mp3.c_str());
        ++jobs;
    }
    if (jobs == 0) {
        m_notEncoded.clear();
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
    // A run that lost files says which and why, rather than ending as if all went well; and
    // a file made from a WAV file cut short is no whole file either.
    QStringList lines;
    for (const EncodeFailure& f : GetEncodeFailures()) {
        const QString source = Shown(f.source);
        QString reason = QString::fromUtf8(f.reason);
        if (reason.isEmpty())
            reason = source;
        else if (!reason.contains(source))
            reason = source + QStringLiteral(": ") + reason;
        lines << reason;
    }
    lines << m_notEncoded;
    m_notEncoded.clear();
    QStringList cut;
    for (const EncodeShortInput& s : GetEncodeShortInputs()) {
        cut << tr(kShortInputText)
                   .arg(Shown(s.source),
                        QString::fromStdString(FormatSoundLength(s.promisedFrames, s.sampleRate)),
                        QString::fromStdString(FormatSoundLength(s.encodedFrames, s.sampleRate)));
    }
    const auto listed = [this](QStringList all) {
        const qsizetype more = all.size() - qsizetype(kMaxFailuresShown);
        if (more > 0) {
            all = all.mid(0, qsizetype(kMaxFailuresShown));
            all << tr(kMoreFailuresText).arg(more);
        }
        return all.join(QLatin1Char('\n'));
    };
    QStringList parts;
    if (!lines.isEmpty())
        parts << tr(kFailuresText).arg(listed(lines));
    if (!cut.isEmpty())
        parts << tr(kShortInputsText).arg(listed(cut));
    if (!parts.isEmpty())
        Warn(parts.join(QStringLiteral("\n\n")));
}

void CQarView::OnOptions() {
    // The menu item and the button wait while a run goes on; a command that comes some
    // other way is refused the same.
    if (IsEncodeWorkerRunning())
        return;
    RunOptionsDialog(window(), m_store, m_options);
}

}  // namespace qar
