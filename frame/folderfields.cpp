#include "frame/folderfields.h"

#include <cerrno>
#include <utility>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTimer>

#include "command/commandevent.h"
#include "core/pathexists.h"
#include "core/pathrules.h"
#include "core/programfolder.h"
#include "frame/dirbar.h"
#include "res/ids.h"
#include "view/foldertexts.h"

namespace qar {

namespace {

QString FromBytes(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

}  // namespace

FolderFields::FolderFields(const std::string& folder, Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_listedFolder(folder) {
    m_wav.dir = folder;
    m_mp3.dir = folder;
}

FolderFields::~FolderFields() = default;

FolderFields::Field& FolderFields::FieldOf(int id) {
    return id == ID_WAV_DIR_EDIT ? m_wav : m_mp3;
}

QLineEdit* FolderFields::EditOf(int id) const {
    return id == ID_WAV_DIR_EDIT ? m_bar->WavDirEdit() : m_bar->Mp3DirEdit();
}

void FolderFields::Attach(CDirBar* bar) {
    m_bar = bar;
    connect(bar, &CDirBar::editChanged, this, &FolderFields::OnEditChanged);
    for (const int id : {ID_WAV_DIR_EDIT, ID_MP3_DIR_EDIT}) {
        QTimer*& typing = FieldOf(id).typing;
        typing = new QTimer(this);
        typing->setSingleShot(true);
        typing->setInterval(kTypingPauseMs);
        connect(typing, &QTimer::timeout, this, [this, id] { TakeEditText(id, Deliver::Now); });
    }
    // Enter and leaving the edit end the typing: the folder is taken without the pause.
    for (QLineEdit* edit : {bar->WavDirEdit(), bar->Mp3DirEdit()})
        connect(edit, &QLineEdit::editingFinished, this, &FolderFields::TakeTyped);
}

void FolderFields::LoadStored(const std::string& wavDir, const std::string& mp3Dir) {
    if (!wavDir.empty())
        m_wav.dir = wavDir;
    if (!mp3Dir.empty())
        m_mp3.dir = mp3Dir;
}

void FolderFields::WriteBoth() {
    SetEditText(ID_WAV_DIR_EDIT, m_wav.dir);
    SetEditText(ID_MP3_DIR_EDIT, m_mp3.dir);
}

void FolderFields::SetWavDir(const std::string& dir) {
    m_wav.dir = dir;
    m_wav.changed = true;
    ScheduleUpdate();
}

void FolderFields::SetMp3Dir(const std::string& dir) {
    m_mp3.dir = dir;
    m_mp3.changed = true;
    ScheduleUpdate();
}

void FolderFields::TakeTyped() {
    for (const int id : {ID_WAV_DIR_EDIT, ID_MP3_DIR_EDIT}) {
        QTimer* typing = FieldOf(id).typing;
        if (typing && typing->isActive()) {
            typing->stop();
            TakeEditText(id, Deliver::Now);
        }
    }
}

void FolderFields::SourceReplacedBy(const std::string& folder) {
    // The field shows what the list shows, when what it shows is a folder the program put
    // there (the stored one, at start); what the user typed stays as typed, with the status
    // bar saying what is listed instead. Written with the edit's signals held, since a rescan
    // of its own would replace the status bar's word on why the folder changed.
    if (!m_bar)
        return;
    QLineEdit* edit = m_bar->WavDirEdit();
    if (edit->text() != m_wav.shown)
        return;
    m_wav.dir = folder;
    m_wav.changed = false;
    m_wav.typing->stop();
    m_wav.bytes = folder;
    m_wav.shown = FromBytes(folder);
    const QSignalBlocker hold(edit);
    edit->setText(m_wav.shown);
}

void FolderFields::SameDirSwitched() {
    m_mp3.dir = m_wav.dir;
    SetEditText(ID_MP3_DIR_EDIT, m_mp3.dir);
    m_bar->Mp3DirEdit()->setEnabled(!m_bar->SamedirBox()->isChecked());
}

void FolderFields::OnEditChanged(int id) {
    QTimer* typing = FieldOf(id).typing;
    // What the program wrote is taken at once; what the user types, once typing pauses.
    if (!m_writingEdit) {
        typing->start();
        return;
    }
    typing->stop();
    TakeEditText(id, Deliver::Posted);
}

void FolderFields::TakeEditText(int id, Deliver deliver) {
    const Field& field = FieldOf(id);
    const QString text = EditOf(id)->text();
    const std::string path =
        text == field.shown ? field.bytes : QFile::encodeName(text).toStdString();
    // A relative text names a place seen from the folder being listed. Resolved as the
    // system resolves it (links first, then ".."), and kept absolute, so later rescans and
    // the next start find the same place.
    const std::string full = path.empty() || path[0] == kSeparator || m_listedFolder.empty()
                                 ? path
                                 : SubfolderPath(m_listedFolder, path);
    // A text that names nothing yet (half typed, or a file drop's folder with its trailing
    // separator) leaves the folder as it was. One the system refuses is said so: typing on
    // will not help.
    if (const int error = PathExistsError(full); error != 0) {
        if (error == ENAMETOOLONG || error == EACCES || error == ELOOP)
            m_hooks.showStatus(UnusableFolderText(path, error));
        return;
    }
    FieldOf(id).dir = ResolvePath(full);
    // A text the program wrote is taken after the change under way has been dealt with, not
    // inside it; what the user typed reaches the view at once, before any command that
    // follows.
    if (deliver == Deliver::Posted)
        PostCommand(m_hooks.postTarget, id);
    else
        m_hooks.route(id);
}

void FolderFields::SetEditText(int id, const std::string& text) {
    QLineEdit* edit = EditOf(id);
    Field& field = FieldOf(id);
    field.bytes = text;
    field.shown = FromBytes(text);
    // Setting an edit counts as a change even when the text stays the same, so the view
    // takes the folder over every time the program writes it.
    m_writingEdit = true;
    if (edit->text() == field.shown)
        OnEditChanged(id);
    else
        edit->setText(field.shown);
    m_writingEdit = false;
}

void FolderFields::ScheduleUpdate() {
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        UpdateEdits();
    });
}

void FolderFields::UpdateEdits() {
    if (!m_bar)
        return;
    for (const int id : {ID_WAV_DIR_EDIT, ID_MP3_DIR_EDIT}) {
        Field& field = FieldOf(id);
        if (field.changed) {
            field.changed = false;
            SetEditText(id, field.dir);
        }
    }
}

}  // namespace qar
