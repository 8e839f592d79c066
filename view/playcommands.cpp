// The view's playback and playlist commands: the current row's WAV or MP3 file, or a playlist
// of the whole list, handed to the desktop's player.
#include <QFile>
#include <QString>

#include <sys/stat.h>

#include "core/playlist.h"
#include "view/coretexts.h"
#include "view/filelistmodel.h"
#include "view/qarview.h"
#include "view/viewhost.h"

namespace qar {

namespace {

constexpr const char* kNoApplicationText =
    QT_TRANSLATE_NOOP("qar::CQarView", "このファイルを開くアプリケーションが見つかりません:\n%1");
constexpr const char* kNoFileText = QT_TRANSLATE_NOOP("qar::CQarView", "ファイルがありません:\n%1");
constexpr const char* kPlaylistNotWrittenText =
    QT_TRANSLATE_NOOP("qar::CQarView", "プレイリストを書き込めません:\n%1");

QString Shown(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

void CQarView::PlayFile(const std::string& path) {
    // Not yet encoded, or gone since the list was made: say so rather than nothing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        Warn(tr(kNoFileText).arg(Shown(path)));
        return;
    }
    if (m_host && !m_host->OpenWithDesktop(path))
        Warn(tr(kNoApplicationText).arg(Shown(path)));
}

void CQarView::OnPlayWav() {
    const int row = CurrentRow();
    if (row < 0)
        return;
    const std::string& name = m_model->Rows()[static_cast<std::size_t>(row)].name;
    if (!name.empty())
        PlayFile(GetWavPath(name));
}

void CQarView::OnPlayMp3() {
    const int row = CurrentRow();
    if (row < 0)
        return;
    const std::string name = m_model->Rows()[static_cast<std::size_t>(row)].name;
    if (!name.empty())
        PlayFile(GetMp3Path(name));
}

void CQarView::OnPlaylist() {
    WritePlaylistAndPlay(false);
}

void CQarView::OnPlaylistWithWav() {
    WritePlaylistAndPlay(true);
}

void CQarView::WritePlaylistAndPlay(bool withWav) {
    PathContext context{m_wavFileDir, m_mp3FileDir, m_samedir != 0, m_options.input == kInputAny};
    const Playlist list = MakePlaylist(m_model->Rows(), context, withWav);
    KeepSameDirOutput(m_model->rowCount() > 0);
    // Written even when empty, so an old list never plays in place of this one.
    const PlaylistFile file = WritePlaylistFile(list.text);
    if (!file.ok) {
        Warn(tr(kPlaylistNotWrittenText).arg(Shown(file.error)));
        return;
    }
    if (list.lines == 0) {
        Warn(CoreText(kNoMp3FileText));
        return;
    }
    if (m_host && !m_host->OpenWithDesktop(file.path))
        Warn(tr(kNoApplicationText).arg(Shown(file.path)));
}

}  // namespace qar
