// The view's Encode command and the end of a run; the Options command, which waits while a
// run goes on.
#include <cerrno>
#include <cstring>

#include <QFile>
#include <QString>
#include <QStringList>

#include "core/encodeplan.h"
#include "core/formatcheck.h"
#include "core/pathrules.h"
#include "core/statusformat.h"
#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "settings/optiondlg.h"
#include "view/coretexts.h"
#include "view/filelistmodel.h"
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
constexpr const char* kNotesText =
    QT_TRANSLATE_NOOP("qar::CQarView", "エンコードしたファイルについてのお知らせ:\n%1");
constexpr const char* kReplacedText = QT_TRANSLATE_NOOP(
    "qar::CQarView", "%1: 数値でないサンプル (NaN・無限大) %2 個を無音にしてエンコードしました");
constexpr const char* kLoweredText = QT_TRANSLATE_NOOP(
    "qar::CQarView",
    "%1: このサンプリングレートのMP3では %2 kbps にできないため、%3 kbps でエンコードしました");
constexpr std::size_t kMaxFailuresShown = 10;
constexpr const char* kNotStartedText =
    QT_TRANSLATE_NOOP("qar::CQarView",
                      "エンコードを開始できませんでした。MP3ファイルは書き込まれず、どのファイルも"
                      "変わっていません。");

// Why a file gave no MP3, by the kind of failure the encoder reports, in the window's words.
constexpr const char* kInputFailedText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: WAVファイルを読めません (%2)");
constexpr const char* kFormatFailedText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: エンコードできる形式のWAVファイルではありません");
// A ticked file left out before the run, with the reader's reason (a folder, an empty file, a
// broken FLAC, a WAV header that cannot be read).
constexpr const char* kUnreadableText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: 録音として読めません (%2)");
constexpr const char* kFolderFailedText = QT_TRANSLATE_NOOP(
    "qar::CQarView", "%1: 出力ディレクトリ %2 を作成できないか、書き込めません (%3)");
constexpr const char* kOutputFailedText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: MP3ファイル %2 を書き込めません (%3)");
// The WAV file was replaced, written to or removed while it was encoded: its MP3 would be of a
// recording that is no longer there, so none was written.
constexpr const char* kChangedText = QT_TRANSLATE_NOOP(
    "qar::CQarView",
    "%1: エンコード中にWAVファイルが変更されたため、MP3ファイルを書き込みませんでした");
constexpr const char* kRemovedText = QT_TRANSLATE_NOOP(
    "qar::CQarView",
    "%1: エンコード中にWAVファイルが削除されたため、MP3ファイルを書き込みませんでした");
constexpr const char* kEndedEarlyText =
    QT_TRANSLATE_NOOP("qar::CQarView", "読んでいる間にファイルが短くなりました");

// The system's reasons a user meets when a file cannot be read or written; any other is the
// system's own text.
const struct {
    int error;
    const char* text;
} kSystemErrorTexts[] = {
    {ENOENT, QT_TRANSLATE_NOOP("qar::CQarView", "ファイルまたはディレクトリがありません")},
    {EACCES, QT_TRANSLATE_NOOP("qar::CQarView", "アクセスが許可されていません")},
    {EPERM, QT_TRANSLATE_NOOP("qar::CQarView", "アクセスが許可されていません")},
    {ENOTDIR,
     QT_TRANSLATE_NOOP("qar::CQarView", "パスの途中にディレクトリでないファイルがあります")},
    {EISDIR, QT_TRANSLATE_NOOP("qar::CQarView", "同じ名前のディレクトリがあります")},
    {EEXIST, QT_TRANSLATE_NOOP("qar::CQarView", "同じ名前のファイルがあります")},
    {ENOSPC, QT_TRANSLATE_NOOP("qar::CQarView", "ディスクの空きがありません")},
    {EDQUOT, QT_TRANSLATE_NOOP("qar::CQarView", "ディスクの使用量の上限に達しました")},
    {EFBIG, QT_TRANSLATE_NOOP("qar::CQarView", "ファイルが大きすぎます")},
    {EROFS, QT_TRANSLATE_NOOP("qar::CQarView", "読み取り専用のファイルシステムです")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("qar::CQarView", "パスが長すぎます")},
    {EIO, QT_TRANSLATE_NOOP("qar::CQarView", "入出力エラーです")},
};

QString Shown(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

QString SystemErrorText(int error) {
    for (const auto& e : kSystemErrorTexts) {
        if (e.error == error)
            return CQarView::tr(e.text);
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

// One line of the end-of-run message for a file that gave no MP3: the window's own words
// where the kind of failure is known, else the encoder's.
QString FailureText(const EncodeFailure& f) {
    const QString source = Shown(f.source);
    const QString why = SystemErrorText(f.sysError);
    switch (f.failure) {
        case VADAV_FAILURE_INPUT:
            return CQarView::tr(kInputFailedText)
                .arg(source, f.sysError != 0 ? why : CQarView::tr(kEndedEarlyText));
        case VADAV_FAILURE_FORMAT:
            return CQarView::tr(kFormatFailedText).arg(source);
        case VADAV_FAILURE_CHANGED:
            return CQarView::tr(kChangedText).arg(source);
        case VADAV_FAILURE_REMOVED:
            return CQarView::tr(kRemovedText).arg(source);
        case VADAV_FAILURE_OUTPUT_DIR:
            if (f.sysError != 0) {
                const std::size_t slash = f.destination.rfind('/');
                const std::string folder =
                    slash == std::string::npos ? "." : f.destination.substr(0, slash);
                return CQarView::tr(kFolderFailedText).arg(source, Shown(folder), why);
            }
            break;
        case VADAV_FAILURE_OUTPUT:
            if (f.sysError != 0)
                return CQarView::tr(kOutputFailedText).arg(source, Shown(f.destination), why);
            break;
        default:
            break;
    }
    QString reason = QString::fromUtf8(f.reason);
    if (reason.isEmpty())
        return source;
    return reason.contains(source) ? reason : source + QStringLiteral(": ") + reason;
}

// At most kMaxFailuresShown lines, then how many more there are.
QString Listed(QStringList all) {
    const qsizetype more = all.size() - qsizetype(kMaxFailuresShown);
    if (more > 0) {
        all = all.mid(0, qsizetype(kMaxFailuresShown));
        all << CQarView::tr(kMoreFailuresText).arg(more);
    }
    return all.join(QLatin1Char('\n'));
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
    SetEncodeInput(m_options.input);
    // The rows as they stand now, in the order shown; a message box below lets other events
    // through, so the walk does not read the model while it may change.
    const std::vector<FileRow> rows = m_model->Rows();
    std::vector<PlanRow> planRows;
    planRows.reserve(rows.size());
    bool anyTicked = false;
    for (const FileRow& row : rows) {
        const bool ticked = row.mark == kMarkMarked && !row.name.empty();
        anyTicked = anyTicked || ticked;
        // The scan's index is the list's name order, whatever column the list is sorted by.
        planRows.push_back({row.name, ticked, row.row});
    }
    if (!anyTicked) {
        Warn(CoreText(kNothingMarkedMessage));
        return;
    }
    const PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0,
                              m_options.input == kInputAny};
    // Each output folder is listed once for the whole plan, not once a row.
    CaseInsensitiveNames mp3Names;
    FolderCaseProbe caseProbe;
    const EncodePlan plan = PlanEncodeJobs(planRows, context, mp3Names, caseProbe);
    KeepSameDirOutput(true);
    m_notEncoded.clear();
    m_workerNotStarted = false;
    // In list order: the status dialog opens with the first job, and a box for a file the
    // encoder cannot take comes at its place among them.
    auto job = plan.jobs.begin();
    auto refused = plan.refused.begin();
    while (job != plan.jobs.end() || refused != plan.refused.end()) {
        if (refused == plan.refused.end() ||
            (job != plan.jobs.end() && job->index < refused->index)) {
            if (job == plan.jobs.begin())
                OpenEncodeStatusDlg(this);
            AddEncodeJob(job->wav.c_str(), job->mp3.c_str());
            ++job;
            continue;
        }
        const RefusedRow& r = *refused++;
        switch (r.why) {
            case PlanRefusal::BadRate:
            case PlanRefusal::BadBits:
                // One box per file, the rate test first, the file on a line of its own.
                Warn(CoreText(RefusalMessage(r.why)) + QLatin1Char('\n') + Shown(r.wav));
                break;
            case PlanRefusal::Unreadable:
                // Gone since it was listed, no permission, or no recording at all.
                m_notEncoded
                    << (r.sysError != 0
                            ? tr(kInputFailedText).arg(Shown(r.wav), SystemErrorText(r.sysError))
                            : tr(kUnreadableText)
                                  .arg(Shown(r.wav), QString::fromStdString(UnreadableReason(
                                                         r.wav, context.anyInput))));
                break;
            case PlanRefusal::SameMp3:
                // Never two jobs into one file: the later would replace the earlier's MP3
                // while the run counted both.
                m_notEncoded << tr(kClashText).arg(Shown(r.wav), Shown(r.owner), Shown(r.mp3));
                break;
        }
    }
    if (plan.jobs.empty()) {
        // Every ticked file was left out: each is named now, as the end of a run would.
        if (!m_notEncoded.isEmpty())
            Warn(tr(kFailuresText).arg(Listed(m_notEncoded)));
        m_notEncoded.clear();
        return;
    }
    // Without a worker the end notice comes at once and nothing was encoded: its end says so.
    m_workerNotStarted =
        StartEncodeWorker(m_host ? m_host->MakeEncodeNotify() : EncodeNotify()) < 0;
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
    for (const EncodeFailure& f : GetEncodeFailures())
        lines << FailureText(f);
    lines << m_notEncoded;
    m_notEncoded.clear();
    QStringList cut;
    for (const EncodeShortInput& s : GetEncodeShortInputs()) {
        cut << tr(kShortInputText)
                   .arg(Shown(s.source),
                        QString::fromStdString(FormatSoundLength(s.promisedFrames, s.sampleRate)),
                        QString::fromStdString(FormatSoundLength(s.encodedFrames, s.sampleRate)));
    }
    // What a finished file's MP3 holds that the user would not assume: silence where the
    // recording had samples that were not numbers, a bitrate lower than the one chosen.
    QStringList noted;
    for (const EncodeNote& n : GetEncodeNotes()) {
        if (n.replacedSamples > 0)
            noted << tr(kReplacedText).arg(Shown(n.source)).arg(n.replacedSamples);
        if (n.usedKbps != n.askedKbps)
            noted << tr(kLoweredText).arg(Shown(n.source)).arg(n.askedKbps).arg(n.usedKbps);
    }
    QStringList parts;
    if (m_workerNotStarted)
        parts << tr(kNotStartedText);
    m_workerNotStarted = false;
    if (!lines.isEmpty())
        parts << tr(kFailuresText).arg(Listed(lines));
    if (!cut.isEmpty())
        parts << tr(kShortInputsText).arg(Listed(cut));
    if (!noted.isEmpty())
        parts << tr(kNotesText).arg(Listed(noted));
    if (!parts.isEmpty())
        Warn(parts.join(QStringLiteral("\n\n")));
}

void CQarView::OnOptions() {
    // The menu item and the button wait while a run goes on; a command that comes some
    // other way is refused the same.
    if (IsEncodeWorkerRunning())
        return;
    const int input = m_options.input;
    // Another input setting lists other files: the list follows at once.
    if (RunOptionsDialog(window(), m_store, m_options) && m_options.input != input)
        RefreshList();
}

}  // namespace qar
