#include "settings/optiondlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "res/controlnames.h"
#include "res/ids.h"
#include "settings/optionsettings.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "settings/settingswarning.h"
#include "widgets/buttonpanelaccessible.h"
#include "widgets/labelledcombo.h"
#include "widgets/radiogroupfocus.h"

namespace qar {

namespace {

constexpr const char* kTitle = QT_TRANSLATE_NOOP("qar::COptionDlg", "エンコードオプション");

// A radio button, its id and the value it stands for.
struct RadioDef {
    int id;
    int value;
    const char* text;
    bool enabled;
};

// Top to bottom as shown. 80 and 64 kbit/s are offered but cannot be chosen; a stored 80 or
// 64 still shows its button ticked.
constexpr RadioDef kBitrateRadios[] = {
    {IDC_BITRATE_320, 320, "320 kbps", true}, {IDC_BITRATE_256, 256, "256 kbps", true},
    {IDC_BITRATE_224, 224, "224 kbps", true}, {IDC_BITRATE_192, 192, "192 kbps", true},
    {IDC_BITRATE_160, 160, "160 kbps", true}, {IDC_BITRATE_128, 128, "128 kbps", true},
    {IDC_BITRATE_112, 112, "112 kbps", true}, {IDC_BITRATE_96, 96, "96 kbps", true},
    {IDC_BITRATE_80, 80, "80 kbps", false},   {IDC_BITRATE_64, 64, "64 kbps", false},
};

constexpr RadioDef kModeRadios[] = {
    {IDC_MODE_QUALITY, 0, QT_TRANSLATE_NOOP("qar::COptionDlg", "音質優先 (Ｑｕａｌｉｔｙ)"), true},
    {IDC_MODE_NORMAL, 1, QT_TRANSLATE_NOOP("qar::COptionDlg", "音質＆速度 (Normal)"), true},
    {IDC_MODE_SPEED, 2, QT_TRANSLATE_NOOP("qar::COptionDlg", "速度優先 (Speed)"), true},
};

// Joint stereo comes first: it is what every unknown stored value means.
constexpr RadioDef kStereoRadios[] = {
    {IDC_STEREO_JOINT, 1, QT_TRANSLATE_NOOP("qar::COptionDlg", "ジョイントステレオ"), true},
    {IDC_STEREO_PLAIN, 0, QT_TRANSLATE_NOOP("qar::COptionDlg", "ステレオ"), true},
    {IDC_STEREO_MS, 2, QT_TRANSLATE_NOOP("qar::COptionDlg", "MSステレオ"), true},
};

constexpr int kNormalMode = 1;

// Index i of each list stands for level i + 1.
constexpr const char* kVbrLevels[] = {QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ1 普通"),
                                      QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ2 梅"),
                                      QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ3 竹"),
                                      QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ4 松"),
                                      QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ5 鶴")};
constexpr const char* kBitcutLevels[] = {QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ1 少し"),
                                         QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ2 小幅"),
                                         QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ3 中幅"),
                                         QT_TRANSLATE_NOOP("qar::COptionDlg", "ﾚﾍﾞﾙ4 大幅"),
                                         QT_TRANSLATE_NOOP("qar::COptionDlg", "自動")};

// When opening, a store without vbr must not make the dialog think variable bitrate was
// stored as off: any non-zero default keeps the level the view passed.
constexpr int kOpeningVbrDefault = 1;

// A text of the tables above in the window's language.
QString Text(const char* text) {
    return COptionDlg::tr(text);
}

template <std::size_t N>
QButtonGroup* AddRadios(QWidget* box, QBoxLayout* layout, const RadioDef (&defs)[N]) {
    auto* group = new QButtonGroup(box);
    for (const RadioDef& def : defs) {
        auto* radio = new QRadioButton(Text(def.text), box);
        radio->setObjectName(OptionsControlName(def.id));
        radio->setEnabled(def.enabled);
        group->addButton(radio, def.value);
        layout->addWidget(radio);
    }
    return group;
}

// Ticks the button of value; a value without a button leaves the group unticked.
void Tick(QButtonGroup* group, int value) {
    if (QAbstractButton* button = group->button(value))
        button->setChecked(true);
}

QComboBox* MakeList(QWidget* parent, int id) {
    auto* list = new QComboBox(parent);
    list->setObjectName(OptionsControlName(id));
    list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return list;
}

// Empties the list, fills it and selects the entry of level (1-based); a level outside the
// list selects nothing.
template <std::size_t N>
void FillList(QComboBox* list, const char* const (&entries)[N], int level) {
    list->clear();
    for (const char* entry : entries)
        list->addItem(Text(entry));
    list->setCurrentIndex(level >= 1 && level <= static_cast<int>(N) ? level - 1 : -1);
}

// The level of the selected entry; nothing selected counts as level 1.
int SelectedLevel(const QComboBox* list) {
    const int index = list->currentIndex();
    return index >= 0 ? index + 1 : 1;
}

QCheckBox* MakeCheck(QWidget* parent, int id, const char* text, bool enabled) {
    auto* check = new QCheckBox(Text(text), parent);
    check->setObjectName(OptionsControlName(id));
    check->setEnabled(enabled);
    return check;
}

}  // namespace

COptionDlg::COptionDlg(SettingsStore& store, const EncodeOptions& options, QWidget* parent)
    : QDialog(parent),
      m_store(store),
      m_vbrEnabled(options.quickmode == kNormalMode || options.vbr != 0 ? 1 : 0),
      m_bitrate(options.bitrate),
      m_quickmode(options.quickmode),
      m_stereo(options.stereo),
      m_vbrLevel(options.vbr),
      m_bitcut(options.bitcut),
      m_input(options.input == kInputAny ? kInputAny : kInputClassic) {
    setObjectName(OptionsControlName(IDD_OPTIONS));
    setWindowTitle(Text(kTitle));
    BuildWidgets();
    OnInitDialog();
}

void COptionDlg::BuildWidgets() {
    // Built in tab order: bitrate, mode, stereo, detailed settings, then OK and Cancel.
    QGroupBox* bitrate = BuildBitrateGroup();
    QGroupBox* mode = BuildModeGroup();
    QGroupBox* stereo = BuildStereoGroup();
    QGroupBox* detail = BuildDetailGroup();
    // Below everything and as wide as the dialog: its text is the longest, and wraps nowhere.
    m_inputBox =
        MakeCheck(this, IDC_INPUT_ANY,
                  QT_TRANSLATE_NOOP("qar::COptionDlg", "FLAC・AIFF・24ビットなども読み込む"), true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(OptionsControlName(IDOK));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(OptionsControlName(IDCANCEL));
    ButtonPanelAccessible::Install();
    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionDlg::reject);

    // Bitrate down the left; mode beside the buttons; stereo and the detailed settings
    // below them, as wide as both.
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->addWidget(bitrate, 0, 0, 3, 1);
    grid->addWidget(mode, 0, 1);
    grid->addWidget(buttons, 0, 2);
    grid->addWidget(stereo, 1, 1, 1, 2);
    grid->addWidget(detail, 2, 1, 1, 2);
    grid->addWidget(m_inputBox, 3, 0, 1, 3);
    grid->setRowStretch(2, 1);

    auto* radioFocus = new RadioGroupFocus(this);
    for (QButtonGroup* group : {m_bitrateGroup, m_modeGroup, m_stereoGroup})
        radioFocus->Watch(group);
}

QGroupBox* COptionDlg::BuildBitrateGroup() {
    auto* box = new QGroupBox(tr("出力ビットレート"), this);
    auto* layout = new QVBoxLayout(box);
    m_bitrateGroup = AddRadios(box, layout, kBitrateRadios);
    // The state, not the click: the arrow keys and a screen reader's toggle choose as a
    // click does.
    connect(m_bitrateGroup, &QButtonGroup::idToggled, this, [this](int value, bool checked) {
        if (checked)
            OnBitrateChosen(value);
    });

    m_vbrBox = MakeCheck(box, IDC_VBR, QT_TRANSLATE_NOOP("qar::COptionDlg", "可変ﾋﾞｯﾄﾚｰﾄ"), true);
    layout->addWidget(m_vbrBox);
    m_vbrLevelList = MakeList(box, IDC_VBR_LEVEL);
    LabelComboBox(m_vbrLevelList, m_vbrBox);
    layout->addWidget(m_vbrLevelList);
    layout->addStretch(1);
    return box;
}

QGroupBox* COptionDlg::BuildModeGroup() {
    auto* box = new QGroupBox(tr("モード"), this);
    auto* layout = new QVBoxLayout(box);
    m_modeGroup = AddRadios(box, layout, kModeRadios);
    connect(m_modeGroup, &QButtonGroup::idToggled, this, [this](int value, bool checked) {
        if (checked)
            OnModeChosen(value);
    });
    return box;
}

QGroupBox* COptionDlg::BuildStereoGroup() {
    auto* box = new QGroupBox(tr("ステレオモード"), this);
    auto* layout = new QHBoxLayout(box);
    // Read only on OK: a click needs no handling.
    m_stereoGroup = AddRadios(box, layout, kStereoRadios);
    layout->addStretch(1);
    return box;
}

QGroupBox* COptionDlg::BuildDetailGroup() {
    auto* box = new QGroupBox(tr("エンコード詳細設定 (可変ビットレート時のみ有効）"), this);
    // The filters and quality-based variable bitrate are shown for what the encoder might
    // offer, but nothing reads or sets them.
    QCheckBox* lowpass =
        MakeCheck(box, IDC_LOWPASS,
                  QT_TRANSLATE_NOOP("qar::COptionDlg", "ローパスフィルタを有効にする"), false);
    QCheckBox* msFilter = MakeCheck(
        box, IDC_MS_FILTER, QT_TRANSLATE_NOOP("qar::COptionDlg", "M/Sフィルタを有効にする"), false);
    QCheckBox* harmonics =
        MakeCheck(box, IDC_HARMONICS,
                  QT_TRANSLATE_NOOP("qar::COptionDlg", "倍音フィルタを有効にする"), false);
    m_bitcutBox = MakeCheck(
        box, IDC_BITCUT, QT_TRANSLATE_NOOP("qar::COptionDlg", "ビット節約モードを使用する"), true);
    m_bitcutLevelList = MakeList(box, IDC_BITCUT_LEVEL);
    LabelComboBox(m_bitcutLevelList, m_bitcutBox);
    QCheckBox* qualityVbr = MakeCheck(
        box, IDC_QUALITY_VBR,
        QT_TRANSLATE_NOOP("qar::COptionDlg", "品質ベースの可変長ビットレートを使用する"), false);
    QComboBox* lowpassList = MakeList(box, IDC_LOWPASS_LIST);
    lowpassList->setEnabled(false);
    LabelComboBox(lowpassList, lowpass);

    auto* grid = new QGridLayout(box);
    grid->addWidget(lowpass, 0, 0);
    grid->addWidget(lowpassList, 0, 1);
    grid->addWidget(msFilter, 1, 0, 1, 2);
    grid->addWidget(harmonics, 2, 0, 1, 2);
    grid->addWidget(m_bitcutBox, 3, 0);
    grid->addWidget(m_bitcutLevelList, 3, 1);
    grid->addWidget(qualityVbr, 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(5, 1);
    return box;
}

void COptionDlg::OnInitDialog() {
    m_vbrBox->setChecked(m_vbrEnabled != 0);

    // Bitrate, mode and stereo come from the store, which the view keeps equal to its own
    // values.
    m_bitrate = LoadBitrate(m_store);
    Tick(m_bitrateGroup, m_bitrate);
    m_quickmode = m_store.ReadInt(kSectionOption, kKeyQuickmode, kDefaultQuickmode);
    Tick(m_modeGroup, m_quickmode);
    const int stereo = m_store.ReadInt(kSectionOption, kKeyStereo, kDefaultStereo);
    // Anything but plain and mid/side stereo encodes as joint stereo, so it shows as that.
    m_stereo = stereo == 0 || stereo == 2 ? stereo : 1;
    Tick(m_stereoGroup, m_stereo);

    // With variable bitrate stored as off (normal mode turned it on) there is no level to
    // show: the lowest is offered.
    const bool vbrStored = m_store.ReadInt(kSectionOption, kKeyVbr, kOpeningVbrDefault) != 0;
    FillList(m_vbrLevelList, kVbrLevels, vbrStored ? m_vbrLevel : 1);

    m_bitcutBox->setChecked(m_bitcut != 0);
    FillList(m_bitcutLevelList, kBitcutLevels, m_bitcut != 0 ? m_bitcut : 1);

    m_inputBox->setChecked(LoadInput(m_store) == kInputAny);

    // The dialog opens on the bitrate in force, not on the group's first button.
    QAbstractButton* ticked = m_bitrateGroup->checkedButton();
    if (ticked && ticked->isEnabled())
        ticked->setFocus(Qt::OtherFocusReason);
}

void COptionDlg::OnBitrateChosen(int value) {
    // The group has already unticked the old button, if there was one.
    if (m_bitrate == value)
        return;
    m_bitrate = value;
}

void COptionDlg::OnModeChosen(int value) {
    if (m_quickmode == value)
        return;
    m_quickmode = value;
    // Normal mode always encodes with variable bitrate: show it so.
    if (value == kNormalMode)
        m_vbrBox->setChecked(true);
}

void COptionDlg::accept() {
    m_vbrLevel = SelectedLevel(m_vbrLevelList);
    // The lists keep their selection when their box is unticked, but it is not stored.
    m_bitcut = m_bitcutBox->isChecked() ? SelectedLevel(m_bitcutLevelList) : 0;
    const int stereo = m_stereoGroup->checkedId();
    if (stereo != -1)
        m_stereo = stereo;
    m_vbrEnabled = m_vbrBox->isChecked() ? 1 : 0;

    SaveDialogOptions(m_store, m_bitrate, m_quickmode, m_stereo, m_vbrEnabled ? m_vbrLevel : 0,
                      m_bitcut);
    // Written only when changed, so that a user who never ticks it stores what was always
    // stored.
    m_input = m_inputBox->isChecked() ? kInputAny : kInputClassic;
    if (m_input != LoadInput(m_store))
        SaveInput(m_store, m_input);
    QDialog::accept();
}

void COptionDlg::TakeBack(EncodeOptions& options) const {
    options.bitrate = m_bitrate;
    options.quickmode = m_quickmode;
    options.stereo = m_stereo;
    options.vbr = m_vbrEnabled ? m_vbrLevel : 0;
    options.bitcut = m_bitcut;
    options.input = m_input;
}

bool RunOptionsDialog(QWidget* parent, SettingsStore& store, EncodeOptions& options) {
    COptionDlg dlg(store, options, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    dlg.TakeBack(options);
    WarnIfSettingsUnsaved(parent, store);
    return true;
}

}  // namespace qar
