#include "frame/dirbar.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include "frame/prompts.h"
#include "res/controlnames.h"
#include "res/ids.h"

namespace qar {

namespace {

// Room for a usual folder path before the edit has to scroll.
constexpr int kEditMinWidth = 180;

}  // namespace

CDirBar::CDirBar(QWidget* parent) : QToolBar(parent) {
    setObjectName(MainWindowControlName(ID_VIEW_DIRBAR));
    setWindowTitle(tr("ディレクトリバー"));
    setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    setMovable(true);

    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    QPushButton* encode = AddButton(ID_ENCODE, tr("エンコード..."));
    QPushButton* settings = AddButton(ID_OPTIONS, tr("設定..."));

    auto* wavLabel = new QLabel(tr("ソースディレクトリ(&W):"), panel);
    m_wavDirEdit = new QLineEdit(panel);
    m_wavDirEdit->setObjectName(MainWindowControlName(ID_WAV_DIR_EDIT));
    m_wavDirEdit->setMinimumWidth(kEditMinWidth);
    wavLabel->setBuddy(m_wavDirEdit);
    QPushButton* wavBrowse = AddBrowseButton(ID_WAV_DIR);
    // "..." says nothing to a screen reader: the button is named by the folder it chooses.
    wavBrowse->setAccessibleName(tr("ソースディレクトリを選択"));

    m_subdirBox = new QCheckBox(tr("サブディレクトリも検索(&S)"), panel);
    m_subdirBox->setObjectName(MainWindowControlName(IDC_SUBDIR));
    m_samedirBox = new QCheckBox(tr("ソースディレクトリと同じ場所に作成する(&M)"), panel);
    m_samedirBox->setObjectName(MainWindowControlName(IDC_SAMEDIR));

    auto* mp3Label = new QLabel(tr("出力ディレクトリ(&M)"), panel);
    m_mp3DirEdit = new QLineEdit(panel);
    m_mp3DirEdit->setObjectName(MainWindowControlName(ID_MP3_DIR_EDIT));
    m_mp3DirEdit->setMinimumWidth(kEditMinWidth);
    mp3Label->setBuddy(m_mp3DirEdit);
    QPushButton* mp3Browse = AddBrowseButton(ID_MP3_DIR);
    mp3Browse->setAccessibleName(tr("出力ディレクトリを選択"));

    // Buttons on the left; the folders to their right, source on top and output at the
    // bottom with the two switches between them.
    grid->addWidget(encode, 0, 0);
    grid->addWidget(wavLabel, 0, 1);
    grid->addWidget(m_wavDirEdit, 0, 2);
    grid->addWidget(wavBrowse, 0, 3);
    grid->addWidget(settings, 1, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_subdirBox, 1, 1, 1, 3);
    grid->addWidget(m_samedirBox, 2, 1, 1, 3);
    grid->addWidget(mp3Label, 3, 1);
    grid->addWidget(m_mp3DirEdit, 3, 2);
    grid->addWidget(mp3Browse, 3, 3);
    grid->setColumnStretch(2, 1);

    // Tab goes as the bar reads: down the buttons, then the source folder, the two
    // switches and the output folder, top to bottom.
    setTabOrder(encode, settings);
    setTabOrder(settings, m_wavDirEdit);
    setTabOrder(m_wavDirEdit, wavBrowse);
    setTabOrder(wavBrowse, m_subdirBox);
    setTabOrder(m_subdirBox, m_samedirBox);
    setTabOrder(m_samedirBox, m_mp3DirEdit);
    setTabOrder(m_mp3DirEdit, mp3Browse);

    addWidget(panel);
    // When the window is too narrow for the bar, a button opens what does not fit; it has no
    // text of its own for a screen reader to say.
    if (auto* more = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("ディレクトリバーの続きを表示"));

    // The state, not the click: the keyboard and a screen reader's toggle switch the boxes
    // without a click, and must act all the same, once for every change.
    connect(m_subdirBox, &QCheckBox::toggled, this, [this] { emit commandRequested(IDC_SUBDIR); });
    connect(m_samedirBox, &QCheckBox::toggled, this,
            [this] { emit commandRequested(IDC_SAMEDIR); });
    connect(m_wavDirEdit, &QLineEdit::textChanged, this,
            [this] { emit editChanged(ID_WAV_DIR_EDIT); });
    connect(m_mp3DirEdit, &QLineEdit::textChanged, this,
            [this] { emit editChanged(ID_MP3_DIR_EDIT); });
}

void CDirBar::ShowSwitches(bool subdir, bool samedir) {
    // The program shows its own state here; only the user's changes are commands.
    const QSignalBlocker quietSubdir(m_subdirBox);
    const QSignalBlocker quietSamedir(m_samedirBox);
    m_subdirBox->setChecked(subdir);
    m_samedirBox->setChecked(samedir);
}

QPushButton* CDirBar::AddButton(int id, const QString& text) {
    auto* button = new QPushButton(text);
    button->setObjectName(MainWindowControlName(id));
    // The buttons act on the list; keeping the focus there lets the keys go on working.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(false);
    const CommandPrompt prompt = PromptFor(id);
    button->setStatusTip(prompt.status);
    button->setToolTip(prompt.tooltip);
    connect(button, &QPushButton::clicked, this, [this, id] { emit commandRequested(id); });
    return button;
}

QPushButton* CDirBar::AddBrowseButton(int id) {
    QPushButton* button = AddButton(id, tr("..."));
    // Just wide enough for its dots, like a browse button beside an edit should be.
    const QFontMetrics metrics = button->fontMetrics();
    button->setFixedWidth(metrics.horizontalAdvance(button->text()) +
                          4 * metrics.averageCharWidth());
    return button;
}

}  // namespace qar
