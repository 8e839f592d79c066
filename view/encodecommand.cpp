// The view's Encode command and the end of a run; the Options command, which waits while a
// run goes on.
#include <cerrno>
#include <cstring>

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
constexpr const char* kNotesText =
    QT_TRANSLATE_NOOP("qar::CQarView", "エンコードしたファイルについてのお知らせ:\n%1");
constexpr const char* kReplacedText = QT_TRANSLATE_NOOP(
    "qar::CQarView", "%1: 数値でないサンプル (NaN・無限大) %2 個を無音にしてエンコードしました");
constexpr const char* kLoweredText = QT_TRANSLATE_NOOP(
    "qar::CQarView",
    "%1: このサンプリングレートのMP3では %2 kbps にできないため、%3 kbps でエンコードしました");
constexpr std::size_t kMaxFailuresShown = 10;

// Why a file gave no MP3, by the kind of failure the encoder reports, in the window's words.
constexpr const char* kInputFailedText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: WAVファイルを読めません (%2)");
constexpr const char* kFormatFailedText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: エンコードできる形式のWAVファイルではありません");
constexpr const char* kFolderFailedText = QT_TRANSLATE_NOOP(
    "qar::CQarView", "%1: 出力ディレクトリ %2 を作成できないか、書き込めません (%3)");
constexpr const char* kOutputFailedText =
    QT_TRANSLATE_NOOP("qar::CQarView", "%1: MP3ファイル %2 を書き込めません (%3)");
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
    // Each output folder is listed once for the whole walk, not once a row, when MP3 names
    // are matched without regard to case.
    CaseInsensitiveNames mp3Names;
    Mp3Claims claims;
    m_notEncoded.clear();
    PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0, m_options.input == kInputAny};
    int jobs = 0;
    for (const FileRow& row : rows) {
        if (row.mark != kMarkMarked || row.name.empty())
            continue;
        const std::string wav = GetWavPath(row.name);
        const WavCheck check = CheckWavFile(wav, m_options.input == kInputAny);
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
    if (!noted.isEmpty())
        parts << tr(kNotesText).arg(listed(noted));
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
