#include "engine/encodestatusdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <mutex>
#include <utility>

#include "core/statusformat.h"
#include "engine/statusdlgengine.h"
#include "res/controlnames.h"
#include "res/ids.h"
#include "widgets/elidedlabel.h"
#include "widgets/radiogroupfocus.h"

namespace qar {

// The worker's way to a dialog. The worker posts through it under its lock; the dialog
// cuts it under the same lock before it goes away, so a worker never reaches a dialog that
// is being destroyed, whichever engine it belongs to.
struct FilesMailbox {
    std::mutex mutex;
    CEncodeStatusDlg* target = nullptr;
};

namespace {

// The one registered dialog.
QPointer<CEncodeStatusDlg> g_statusDlg;

// Texts that size the controls: the widest each is expected to show.
const char kTimeSample[] = "000:00";
const char kProgressSample[] = "00000 100%";

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The words of the settings and quality lines in the window's language.
StatusWords WordsInUse() {
    StatusWords words;
    //: Follows a variable bitrate with its level: "192 kbps(可変 3)".
    words.variable = CEncodeStatusDlg::tr("可変").toStdString();
    //: Comes before the average bitrate so far: " 平均187.52(kbps)"; ends in a space
    //: where the language puts one before a figure.
    words.average = CEncodeStatusDlg::tr("平均").toStdString();
    return words;
}

ElidedLabel* MakeText(QWidget* parent, int id, Qt::TextElideMode mode, const std::string& sample) {
    auto* text = new ElidedLabel(mode, parent);
    text->setObjectName(StatusControlName(id));
    text->setSampleText(Utf8(sample));
    return text;
}

}  // namespace

CEncodeStatusDlg::CEncodeStatusDlg(std::shared_ptr<StatusDlgEngine> engine, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_engine(std::move(engine)),
      m_mailbox(std::make_shared<FilesMailbox>()) {
    m_mailbox->target = this;
    setWindowTitle(tr("エンコード状況"));
    BuildWidgets();
    adjustSize();
    CenterOverOwner();

    // Idle (index 3) and anything unknown have no radio: none is checked then.
    const int priority = m_engine->GetPriority();
    if (QAbstractButton* radio = m_priority->button(priority))
        radio->setChecked(true);
    // The state, not the click: the keyboard and a screen reader's toggle change the priority
    // as a click does, and the tick made just above changes nothing.
    connect(m_priority, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked)
            OnPriority(index);
    });

    m_timer.setInterval(kStatusTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CEncodeStatusDlg::OnTimer);
    m_timer.start();
}

CEncodeStatusDlg::~CEncodeStatusDlg() {
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->target = nullptr;
    }
    Unregister();
}

void CEncodeStatusDlg::BuildWidgets() {
    // Each caption is its text's label, so a screen reader names the text by it.
    auto label = [this](const char* text, QWidget* of = nullptr) {
        auto* caption = new QLabel(tr(text), this);
        if (of)
            caption->setBuddy(of);
        return caption;
    };
    // The widest lines the settings and the quality can be.
    const StatusWords words = WordsInUse();
    const std::string settingsSample = SettingsLine(-320, 5, 1, 3, words);
    const std::string qualitySample = QualityLine(0.1, 320.0, words);

    m_wavText = MakeText(this, IDC_STATUS_WAV, Qt::ElideMiddle, settingsSample);
    m_mp3Text = MakeText(this, IDC_STATUS_MP3, Qt::ElideMiddle, settingsSample);
    m_settingsText = MakeText(this, IDC_STATUS_SETTINGS, Qt::ElideRight, settingsSample);
    m_timeText = MakeText(this, IDC_STATUS_TIME, Qt::ElideRight, kTimeSample);
    m_progressText = MakeText(this, IDC_STATUS_PROGRESS_TEXT, Qt::ElideRight, kProgressSample);
    m_qualityText = MakeText(this, IDC_STATUS_QUALITY, Qt::ElideRight, qualitySample);
    // Paths and the settings line take whatever width the window has.
    for (ElidedLabel* wide : {m_wavText, m_mp3Text, m_settingsText, m_qualityText})
        wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(StatusControlName(IDC_STATUS_PROGRESS));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(tr("進行状況"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(label(QT_TR_NOOP("WAVファイル名"), m_wavText), 0, 0);
    grid->addWidget(m_wavText, 0, 1, 1, 2);
    grid->addWidget(label(QT_TR_NOOP("MP3ファイル名"), m_mp3Text), 1, 0);
    grid->addWidget(m_mp3Text, 1, 1, 1, 2);
    grid->addWidget(label(QT_TR_NOOP("エンコード設定"), m_settingsText), 2, 0);
    grid->addWidget(m_settingsText, 2, 1, 1, 2);
    grid->addWidget(label(QT_TR_NOOP("エンコード時間"), m_timeText), 3, 0);
    grid->addWidget(m_timeText, 3, 1, Qt::AlignLeft);
    grid->addWidget(label(QT_TR_NOOP("エラーレート・その他情報"), m_qualityText), 3, 2,
                    Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(label(QT_TR_NOOP("進行状況"), m_progressText), 4, 0);
    grid->addWidget(m_progressText, 4, 1);
    grid->addWidget(m_qualityText, 4, 2);
    grid->addWidget(m_progress, 5, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    m_priority = new QButtonGroup(this);
    auto* bottom = new QHBoxLayout;
    // The caption is the radios' group title, so a screen reader reads it with each radio.
    auto* priorityBox = new QGroupBox(tr("エンコード優先度"), this);
    priorityBox->setFlat(true);
    auto* priorityRow = new QHBoxLayout(priorityBox);
    priorityRow->setContentsMargins(0, 0, 0, 0);
    const struct {
        int id;
        const char* text;
    } radios[] = {{IDC_PRIORITY_NORMAL, QT_TR_NOOP("普通")},
                  {IDC_PRIORITY_LOW, QT_TR_NOOP("低")},
                  {IDC_PRIORITY_LOWEST, QT_TR_NOOP("最低")}};
    for (int index = 0; index < 3; ++index) {
        auto* radio = new QRadioButton(tr(radios[index].text), priorityBox);
        radio->setObjectName(StatusControlName(radios[index].id));
        m_priority->addButton(radio, index);
        priorityRow->addWidget(radio);
    }
    bottom->addWidget(priorityBox, 0, Qt::AlignBottom);
    bottom->addStretch(1);
    (new RadioGroupFocus(this))->Watch(m_priority);

    m_abort = new QPushButton(tr("中止"), this);
    m_abort->setObjectName(StatusControlName(IDOK));
    m_abort->setDefault(true);
    connect(m_abort, &QPushButton::clicked, this, &CEncodeStatusDlg::accept);
    bottom->addWidget(m_abort);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addSpacing(2);
    top->addLayout(bottom);
    top->setSizeConstraint(QLayout::SetFixedSize);
}

void CEncodeStatusDlg::CenterOverOwner() {
    if (!parentWidget())
        return;
    const QRect owner = parentWidget()->window()->frameGeometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
}

CEncodeStatusDlg* CEncodeStatusDlg::Registered() {
    return g_statusDlg.data();
}

void CEncodeStatusDlg::Register() {
    g_statusDlg = this;
    // Called on the worker thread: only posts to the dialog, never touches a widget.
    std::shared_ptr<FilesMailbox> mailbox = m_mailbox;
    m_engine->SetFilesSink([mailbox](const std::string& source, const std::string& dest) {
        std::lock_guard lock(mailbox->mutex);
        CEncodeStatusDlg* dlg = mailbox->target;
        if (!dlg)
            return;
        QMetaObject::invokeMethod(
            dlg, [dlg, source, dest] { dlg->ShowFiles(source, dest); }, Qt::QueuedConnection);
    });
}

void CEncodeStatusDlg::Unregister() {
    if (g_statusDlg != this)
        return;  // a newer dialog has taken the registration and the sink over
    m_engine->SetFilesSink(nullptr);
    g_statusDlg = nullptr;
}

void CEncodeStatusDlg::accept() {
    // The user waits here (up to a few seconds) until the worker has let go of its file.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_engine->Stop();
    QGuiApplication::restoreOverrideCursor();
    m_timer.stop();
    Unregister();
    hide();
    Finish();
    deleteLater();
}

void CEncodeStatusDlg::EndRun() {
    m_timer.stop();
    reject();
    Finish();
}

void CEncodeStatusDlg::closeEvent(QCloseEvent* event) {
    m_timer.stop();
    QDialog::closeEvent(event);
    if (event->isAccepted())
        Finish();
}

void CEncodeStatusDlg::Finish() {
    // A hidden window is still a window of the program's to a screen reader, which would
    // offer the last run's figures as if a run were going on: its native window goes (the
    // dialog itself stays until the next run replaces it).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!isVisible())
                destroy();
        },
        Qt::QueuedConnection);
    // Closing a window of its own hands the focus to whichever widget the window system
    // picks (often the folder field, as the Encode button is disabled meanwhile); the user
    // goes on where they were. After what the end of the run does (the list is rebuilt, the
    // commands enabled again), hence queued.
    QPointer<QWidget> back = m_returnFocus;
    QPointer<QWidget> owner = parentWidget();
    if (!owner)
        return;
    QMetaObject::invokeMethod(
        owner,
        [back, owner] {
            QWidget* to = back;
            if (!to || !to->isVisible() || !to->isEnabled() || to->window() != owner->window()) {
                // The list (the window's main widget) when that widget cannot take it.
                auto* main = qobject_cast<QMainWindow*>(owner->window());
                to = main ? main->centralWidget() : nullptr;
            }
            if (!to)
                return;
            to->window()->activateWindow();
            to->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void CEncodeStatusDlg::ShowCounts() {
    int taken = 0;
    int total = 0;
    m_engine->GetCounts(&taken, &total);
    // Only a change rewrites the title, so a title set meanwhile by anyone else stays.
    if (taken != m_shownTaken || total != m_shownTotal) {
        const QByteArray title = windowTitle().toUtf8();
        setWindowTitle(Utf8(TitleWithCounts(title.toStdString(), taken, total)));
        m_shownTaken = taken;
        m_shownTotal = total;
    }
}

void CEncodeStatusDlg::OnTimer() {
    ShowCounts();

    if (g_statusDlg != this)
        return;
    vadav_status status{};
    if (m_engine->GetStatus(&status) == 0)
        return;  // nothing to show yet: the texts keep what they have
    const EncodeDisplay d = FormatEncodeDisplay(status, m_engine->Stereo(), m_engine->QuickMode(),
                                                m_engine->HasJobs(), WordsInUse());
    m_timeText->setText(Utf8(d.timeText));
    m_progress->setValue(d.percent);
    m_progressText->setText(Utf8(d.progressText));
    m_settingsText->setText(Utf8(d.settings));
    m_qualityText->setText(Utf8(d.quality));
}

void CEncodeStatusDlg::OnPriority(int index) {
    m_engine->SetPriority(index);
}

void CEncodeStatusDlg::ShowFiles(const std::string& source, const std::string& destination) {
    // Paths are the file system's bytes; decodeName shows them as the file system means them.
    m_wavText->setText(QFile::decodeName(QByteArray::fromStdString(source)));
    m_mp3Text->setText(QFile::decodeName(QByteArray::fromStdString(destination)));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    // The title counts the file just shown: "(4/5)" beside the fifth file would contradict it.
    ShowCounts();
}

void OpenEncodeStatusDlg(QWidget* parent) {
    OpenEncodeStatusDlg(parent, ProcessStatusDlgEngine());
}

void OpenEncodeStatusDlg(QWidget* parent, std::shared_ptr<StatusDlgEngine> engine) {
    // The previous run's dialog, ended but kept, goes now rather than with its owner.
    QPointer<CEncodeStatusDlg> previous = g_statusDlg;
    auto* dlg = new CEncodeStatusDlg(std::move(engine), parent);
    dlg->m_returnFocus = QApplication::focusWidget();
    if (!dlg->m_returnFocus && parent)
        dlg->m_returnFocus = parent->window()->focusWidget();
    dlg->Register();
    delete previous.data();
    dlg->show();
    // The window the user works in while the run goes on: the keyboard is there at once, as
    // with any dialog that opens, and goes back when the run is over.
    dlg->activateWindow();
}

void CloseEncodeStatusDlg() {
    if (CEncodeStatusDlg* dlg = g_statusDlg.data())
        dlg->EndRun();
}

}  // namespace qar
