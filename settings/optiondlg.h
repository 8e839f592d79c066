// The options dialog "エンコードオプション": bitrate, mode, stereo mode, variable bitrate with
// its level and bit saving with its level. OK writes the options to the store; the view
// takes them back for its next Encode.
#pragma once

#include <QDialog>

#include "settings/encodeoptions.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;

namespace qar {

class SettingsStore;

class COptionDlg : public QDialog {
    Q_OBJECT

public:
    // Starts from the view's options (the variable-bitrate level, the bit-saving level and
    // whether variable bitrate is on) and from the store (bitrate, mode, stereo mode, and
    // whether a level is stored at all). mmx and prior are not the dialog's to change.
    // store must outlive the dialog.
    COptionDlg(SettingsStore& store, const EncodeOptions& options, QWidget* parent = nullptr);

    // Reads the controls, writes bitrate, quickmode, stereo, vbr, mmx (0) and bitcut to the
    // store in that order, and ends the dialog with Accepted.
    void accept() override;

    // The values the view takes back after OK.
    int Bitrate() const { return m_bitrate; }
    int Quickmode() const { return m_quickmode; }
    int Stereo() const { return m_stereo; }
    bool VbrEnabled() const { return m_vbrEnabled != 0; }
    int VbrLevel() const { return m_vbrLevel; }
    int Bitcut() const { return m_bitcut; }

    // Copies the chosen values into the view's options: vbr becomes the level when the
    // variable-bitrate box is ticked and 0 when it is not; mmx and prior stay.
    void TakeBack(EncodeOptions& options) const;

private:
    void BuildWidgets();
    QGroupBox* BuildBitrateGroup();
    QGroupBox* BuildModeGroup();
    QGroupBox* BuildStereoGroup();
    QGroupBox* BuildDetailGroup();
    void OnInitDialog();
    // A bitrate or mode radio button became ticked, by whatever means.
    void OnBitrateChosen(int value);
    void OnModeChosen(int value);

    SettingsStore& m_store;

    // The controls' state, as the dialog keeps it between opening and OK.
    int m_vbrEnabled = 0;
    int m_bitrate = 0;
    int m_quickmode = 0;
    int m_stereo = 0;
    int m_vbrLevel = 0;
    int m_bitcut = 0;

    // The radio groups, each button's id its value (kbit/s, mode, stereo mode).
    QButtonGroup* m_bitrateGroup = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QButtonGroup* m_stereoGroup = nullptr;
    QCheckBox* m_vbrBox = nullptr;
    QComboBox* m_vbrLevelList = nullptr;
    QCheckBox* m_bitcutBox = nullptr;
    QComboBox* m_bitcutLevelList = nullptr;
};

// The Options command: runs the dialog modally over parent, starting from the view's
// options and the store. On OK the dialog has written the store and options takes back
// bitrate, quickmode, stereo, vbr (0 when variable bitrate is unticked) and bitcut; mmx and
// prior are kept. Returns whether OK ended it; after Cancel neither store nor options change.
bool RunOptionsDialog(QWidget* parent, SettingsStore& store, EncodeOptions& options);

}  // namespace qar
