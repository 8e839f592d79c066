// The options dialog, driven offscreen: what it shows when it opens, what its radio buttons
// do, what OK stores and hands back to the view, that Cancel keeps everything, and that the
// dialog and qar-cli read each other's stored options.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "res/controlnames.h"
#include "res/ids.h"
#include "settings/optiondlg.h"
#include "settings/optionsettings.h"
#include "settings/qsettingsstore.h"
#include "settings/settingskeys.h"
#include "testutil.h"

using qar::COptionDlg;
using qar::EncodeOptions;

namespace {

namespace fs = std::filesystem;

// Every literal in this file, the Japanese captions included, is UTF-8 text; this turns one into a
// QString so that it compares with widget texts and with the section name in RecordingStore::Name.
QString U8(const char* text) {
    return QString::fromUtf8(text);
}

// A store in memory that remembers the order of what is written to it.
class RecordingStore : public qar::SettingsStore {
public:
    // A name that was never preset or written gives back def, so an empty store makes
    // LoadViewSettings and the dialog fall back to their own defaults. Reads are not recorded,
    // which lets a test prove that opening the dialog writes nothing.
    int ReadInt(const char* section, const char* key, int def) const override {
        const auto it = m_ints.find(Name(section, key));
        return it == m_ints.end() ? def : it->second;
    }
    // Updates the map so that later reads see the value, then appends "name=value" to writes. For
    // example, a write of 192 to the Option section's bitrate key records "bitrate=192", the first
    // write arrowKeysChooseAndEnterConfirms expects.
    void WriteInt(const char* section, const char* key, int value) override {
        m_ints[Name(section, key)] = value;
        writes << QStringLiteral("%1=%2").arg(Name(section, key)).arg(value);
    }
    // Strings live in their own map, so the same name can hold an int and a string without either
    // overwriting the other.
    std::string ReadString(const char* section, const char* key,
                           const std::string& def) const override {
        const auto it = m_strings.find(Name(section, key));
        return it == m_strings.end() ? def : it->second;
    }
    // Recorded in the same "name=value" form as ints, so int and string writes interleave in
    // writes in the order they were made.
    void WriteString(const char* section, const char* key, const std::string& value) override {
        m_strings[Name(section, key)] = value;
        writes << QStringLiteral("%1=%2").arg(Name(section, key), QString::fromStdString(value));
    }

    // Puts "bitrate=80 vbr=0" (Option values) into the store without recording it.
    void Preset(const QString& values) {
        // SkipEmptyParts makes an empty text preset nothing, which is what the "first start" rows
        // rely on. Each pair must contain '=', because kv[1] is read without a check. A later pair
        // overwrites an earlier one with the same name, so presetting "stored" and then "written"
        // leaves the written values on top.
        for (const QString& pair : values.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QStringList kv = pair.split(QLatin1Char('='));
            // toInt accepts the full int range, so "-2147483648" arrives as INT_MIN; text that is
            // not a number becomes 0. Only the int map is preset, and all names are bare, so they
            // land in the Option section.
            m_ints[kv[0]] = kv[1].toInt();
        }
    }

    // Every write, in order; Option values by their bare name.
    QStringList writes;

private:
    // Option keys keep their bare name and any other section becomes "section/key". This way
    // Preset("bitrate=80") and WriteInt(kSectionOption, ...) meet in the same map entry, while
    // keys of other sections cannot collide with them.
    static QString Name(const char* section, const char* key) {
        const QString name = QString::fromUtf8(key);
        return QString::fromUtf8(section) == U8(qar::kSectionOption)
                   ? name
                   : QString::fromUtf8(section) + QLatin1Char('/') + name;
    }

    // Ordered by name and holding only the latest value per name; the order of writes is kept
    // separately in writes.
    std::map<QString, int> m_ints;
    std::map<QString, std::string> m_strings;
};

// findChild searches recursively, so controls inside group boxes are found by the object name
// OptionsControlName gives to a resource id. It returns null when no child of type T carries that
// name.
template <typename T>
T* Control(QWidget* dlg, int id) {
    return dlg->findChild<T*>(qar::OptionsControlName(id));
}

// The id of the one ticked button among ids, -1 when none is, -2 when more than one is.
int TickedOf(QWidget* dlg, std::initializer_list<int> ids) {
    // For example, with ids {A, B}: A ticked makes ticked A, then B ticked too makes it -2. An id
    // with no such button counts as unticked.
    int ticked = -1;
    for (int id : ids) {
        QAbstractButton* b = Control<QAbstractButton>(dlg, id);
        if (b && b->isChecked())
            ticked = ticked == -1 ? id : -2;
    }
    return ticked;
}

// Listed from the highest bitrate down, as the dialog shows them; TickedOf itself does not depend
// on the order.
const std::initializer_list<int> kBitrateIds = {
    qar::IDC_BITRATE_320, qar::IDC_BITRATE_256, qar::IDC_BITRATE_224, qar::IDC_BITRATE_192,
    qar::IDC_BITRATE_160, qar::IDC_BITRATE_128, qar::IDC_BITRATE_112, qar::IDC_BITRATE_96,
    qar::IDC_BITRATE_80,  qar::IDC_BITRATE_64};
const std::initializer_list<int> kModeIds = {qar::IDC_MODE_QUALITY, qar::IDC_MODE_NORMAL,
                                             qar::IDC_MODE_SPEED};
const std::initializer_list<int> kStereoIds = {qar::IDC_STEREO_JOINT, qar::IDC_STEREO_PLAIN,
                                               qar::IDC_STEREO_MS};

// A user's click: on the button's indicator, where a click always lands on the button
// whatever width the layout gave it.
void Click(QAbstractButton* button) {
    // Going through mouse events rather than setChecked makes the button emit clicked as well as
    // toggled, so the dialog's click handlers run as they would for a user.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Carries out "click:1029 select:1054:4 key:Up" on the dialog.
void Act(QDialog* dlg, const QString& actions) {
    // Each action is split at ':' into a verb, a control id and, for select, a list index. Because
    // QVERIFY2 and QFAIL return from Act itself, a failed step skips the remaining actions and
    // marks the test failed, but the caller's next lines still run.
    for (const QString& action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList part = action.split(QLatin1Char(':'));
        if (part[0] == QLatin1String("click")) {
            QAbstractButton* button = Control<QAbstractButton>(dlg, part[1].toInt());
            QVERIFY2(button, qPrintable(action));
            Click(button);
        } else if (part[0] == QLatin1String("toggle")) {
            // A screen reader's toggle, which changes the state without a click.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(
                Control<QAbstractButton>(dlg, part[1].toInt()));
            // The toggle action flips the checked state without a click, so only handlers that
            // follow the state, not the click, see it.
            QVERIFY2(iface && iface->actionInterface(), qPrintable(action));
            iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        } else if (part[0] == QLatin1String("select")) {
            QComboBox* list = Control<QComboBox>(dlg, part[1].toInt());
            QVERIFY2(list, qPrintable(action));
            // Changes the list programmatically; no mouse or key event reaches the list.
            list->setCurrentIndex(part[2].toInt());
        } else {
            // Catches a typo in a data row instead of silently ignoring the step.
            QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
        }
    }
}

// Runs the Options command as the view runs it; while the dialog is up, act does what the
// user does. A dialog act leaves open is cancelled, so a failing test cannot hang.
bool RunDialog(qar::SettingsStore& store, EncodeOptions& options,
               const std::function<void(QDialog*)>& act, bool& shown) {
    // Reset first so the caller can tell whether act ever ran; shown stays false when the dialog
    // never appeared.
    shown = false;
    // Counts polls, so the wait for the dialog is bounded.
    int tries = 0;
    // poll captures itself by reference so that it can schedule itself again. It lives on this
    // frame, which stays alive while RunOptionsDialog's modal loop runs.
    std::function<void()> poll = [&] {
        // The dialog RunOptionsDialog opened is found as the active modal widget. The QPointer
        // turns null if act's actions close and delete it, which the check after act relies on.
        QPointer<QDialog> dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dlg) {
            // At most 500 polls at 10 ms intervals, about five seconds, before giving up with
            // shown still false.
            if (++tries < 500)
                QTimer::singleShot(10, poll);
            return;
        }
        shown = true;
        // act runs inside the modal event loop, so its clicks and key presses are processed as
        // they happen.
        act(dlg);
        // A dialog act left open, for instance after a failed QVERIFY inside act, is rejected so
        // that the modal loop ends and RunOptionsDialog returns.
        if (dlg && dlg->isVisible())
            dlg->reject();
    };
    // The blocking call below starts the modal loop; this zero-delay timer fires only once that
    // loop is running.
    QTimer::singleShot(0, poll);
    // The tests expect true after OK and false after Cancel or Escape, and they expect options to
    // hold what was stored after OK.
    return qar::RunOptionsDialog(nullptr, store, options);
}

// The dialog's OK and Cancel are QPushButtons found by their resource ids.
QPushButton* Button(QDialog* dlg, int id) {
    return Control<QPushButton>(dlg, id);
}

// 11025 frames, a quarter of a second of the default 44.1 kHz stereo 16-bit sine, which keeps the
// qar-cli encode short.
testutil::WavSpec Short() {
    testutil::WavSpec w;
    w.frames = 44100 / 4;
    return w;
}

}  // namespace

// Each private slot is a test case; a slot ending in _data supplies the rows for the slot of the
// same name, and QTEST_MAIN runs them all in order inside one QApplication.
class TestOptionDlg : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so nothing here touches the user's real
    // configuration.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void showsTheControlsInTheirGroups();
    void fitsItsTextsInAnyFont_data();
    void fitsItsTextsInAnyFont();
    void tabOrderFollowsTheGroups();
    void opensWithTheStoredOptions_data();
    void opensWithTheStoredOptions();
    void normalModeTicksVariableBitrate();
    void clickingTheTickedRadioChangesNothing();
    void okStoresAndTheViewTakesBack_data();
    void okStoresAndTheViewTakesBack();
    void arrowKeysChooseAndEnterConfirms();
    void focusFindsTheTickedRadio();
    void cancelKeepsStoreAndView_data();
    void cancelKeepsStoreAndView();
    void cliAndDialogShareTheStore();
    void inputBoxTogglesThroughItsAccessibleAction();
};

// Built on an empty store with default options, so only captions, grouping, enabled states and
// order are checked here, not the stored choices.
void TestOptionDlg::showsTheControlsInTheirGroups() {
    RecordingStore store;
    COptionDlg dlg(store, EncodeOptions{});
    QCOMPARE(dlg.objectName(), QStringLiteral("optionsDialog"));
    QCOMPARE(dlg.windowTitle(), U8("エンコードオプション"));

    // A null group means the control sits directly on the dialog rather than inside a group box.
    struct Expected {
        int id;
        const char* text;
        const char* group;
        bool enabled;
    };
    // The order of the rows matters: the bitrate rows must follow the dialog's top-to-bottom order
    // for the position check below.
    const Expected controls[] = {
        {qar::IDC_BITRATE_320, "320 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_256, "256 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_224, "224 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_192, "192 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_160, "160 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_128, "128 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_112, "112 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_96, "96 kbps", "出力ビットレート", true},
        {qar::IDC_BITRATE_80, "80 kbps", "出力ビットレート", false},
        {qar::IDC_BITRATE_64, "64 kbps", "出力ビットレート", false},
        {qar::IDC_VBR, "可変ﾋﾞｯﾄﾚｰﾄ", "出力ビットレート", true},
        {qar::IDC_MODE_QUALITY, "音質優先 (Ｑｕａｌｉｔｙ)", "モード", true},
        {qar::IDC_MODE_NORMAL, "音質＆速度 (Normal)", "モード", true},
        {qar::IDC_MODE_SPEED, "速度優先 (Speed)", "モード", true},
        {qar::IDC_STEREO_JOINT, "ジョイントステレオ", "ステレオモード", true},
        {qar::IDC_STEREO_PLAIN, "ステレオ", "ステレオモード", true},
        {qar::IDC_STEREO_MS, "MSステレオ", "ステレオモード", true},
        {qar::IDC_LOWPASS, "ローパスフィルタを有効にする",
         "エンコード詳細設定 (可変ビットレート時のみ有効）", false},
        {qar::IDC_MS_FILTER, "M/Sフィルタを有効にする",
         "エンコード詳細設定 (可変ビットレート時のみ有効）", false},
        {qar::IDC_HARMONICS, "倍音フィルタを有効にする",
         "エンコード詳細設定 (可変ビットレート時のみ有効）", false},
        {qar::IDC_BITCUT, "ビット節約モードを使用する",
         "エンコード詳細設定 (可変ビットレート時のみ有効）", true},
        {qar::IDC_QUALITY_VBR, "品質ベースの可変長ビットレートを使用する",
         "エンコード詳細設定 (可変ビットレート時のみ有効）", false},
        {qar::IDC_INPUT_ANY, "FLAC・AIFF・24ビットなども読み込む", nullptr, true},
    };
    // Shown and exposed so that the layout has given every control its final position before y()
    // is read.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Starts at -1, so the first bitrate passes whatever its position.
    int y = -1;
    for (const Expected& e : controls) {
        QAbstractButton* b = Control<QAbstractButton>(&dlg, e.id);
        QVERIFY2(b, e.text);
        QCOMPARE(b->text(), U8(e.text));
        QCOMPARE(b->isEnabled(), e.enabled);
        // Taken before the null check so that it can be used for every control that does belong to
        // a group.
        auto* group = qobject_cast<QGroupBox*>(b->parentWidget());
        if (e.group == nullptr) {
            QCOMPARE(b->parentWidget(), &dlg);
            continue;
        }
        QVERIFY2(group, e.text);
        QCOMPARE(group->title(), U8(e.group));
        // Each grouped control must be exactly one of radio or check box: a radio gives true ==
        // true and a check box false == false, while any other kind of button gives false == true
        // and fails.
        QCOMPARE(qobject_cast<QRadioButton*>(b) != nullptr, qobject_cast<QCheckBox*>(b) == nullptr);
        // The bitrates read from the highest down.
        if (e.id != qar::IDC_VBR && QString::fromUtf8(e.group) == U8("出力ビットレート")) {
            // Strictly greater, so two bitrates on the same row, or one above its predecessor,
            // fail.
            QVERIFY(b->y() > y);
            y = b->y();
        }
    }

    // The lowpass list is expected to be empty as well as disabled.
    const struct {
        int id;
        const char* group;
        QStringList entries;
        bool enabled;
    } lists[] = {
        {qar::IDC_VBR_LEVEL,
         "出力ビットレート",
         {U8("ﾚﾍﾞﾙ1 普通"), U8("ﾚﾍﾞﾙ2 梅"), U8("ﾚﾍﾞﾙ3 竹"), U8("ﾚﾍﾞﾙ4 松"), U8("ﾚﾍﾞﾙ5 鶴")},
         true},
        {qar::IDC_BITCUT_LEVEL,
         "エンコード詳細設定 (可変ビットレート時のみ有効）",
         {U8("ﾚﾍﾞﾙ1 少し"), U8("ﾚﾍﾞﾙ2 小幅"), U8("ﾚﾍﾞﾙ3 中幅"), U8("ﾚﾍﾞﾙ4 大幅"), U8("自動")},
         true},
        {qar::IDC_LOWPASS_LIST, "エンコード詳細設定 (可変ビットレート時のみ有効）", {}, false},
    };
    for (const auto& l : lists) {
        QComboBox* list = Control<QComboBox>(&dlg, l.id);
        QVERIFY(list);
        QVERIFY(!list->isEditable());
        QCOMPARE(list->isEnabled(), l.enabled);
        QStringList entries;
        for (int i = 0; i < list->count(); ++i)
            entries << list->itemText(i);
        QCOMPARE(entries, l.entries);
        // The list's parent is cast straight to a group box; each listed control is expected to
        // sit in one.
        QCOMPARE(qobject_cast<QGroupBox*>(list->parentWidget())->title(), U8(l.group));
    }

    QPushButton* ok = Button(&dlg, qar::IDOK);
    QPushButton* cancel = Button(&dlg, qar::IDCANCEL);
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QStringLiteral("OK"));
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    // Being the default button is what lets Return confirm the dialog in
    // arrowKeysChooseAndEnterConfirms.
    QVERIFY(ok->isDefault());
}

void TestOptionDlg::fitsItsTextsInAnyFont_data() {
    QTest::addColumn<int>("pointSize");
    // A point size of 0 leaves the dialog's own font untouched.
    QTest::newRow("default font") << 0;
    QTest::newRow("large font") << 22;
}

void TestOptionDlg::fitsItsTextsInAnyFont() {
    QFETCH(int, pointSize);
    RecordingStore store;
    COptionDlg dlg(store, EncodeOptions{});
    // The font is set before show so that the layout is computed with it.
    if (pointSize) {
        QFont font = dlg.font();
        font.setPointSize(pointSize);
        dlg.setFont(font);
    }
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // findChildren is recursive, so controls inside group boxes are included.
    const QList<QWidget*> widgets = dlg.findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* w : widgets) {
        // Only buttons, group boxes and lists are judged; labels and internal child widgets are
        // skipped.
        if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QGroupBox*>(w) &&
            !qobject_cast<QComboBox*>(w))
            continue;
        ++checked;
        // The larger of the two hints in each dimension is taken as the space the text needs.
        const QSize need = w->minimumSizeHint().expandedTo(w->sizeHint());
        const QString what =
            w->objectName() + QLatin1Char(' ') +
            (qobject_cast<QGroupBox*>(w) ? qobject_cast<QGroupBox*>(w)->title() : QString());
        QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                 qPrintable(what + QStringLiteral(" is cut")));
        // The widget's top-left corner is mapped into dialog coordinates so that its whole
        // rectangle can be tested against the dialog's.
        QVERIFY2(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size())),
                 qPrintable(what + QStringLiteral(" lies outside the dialog")));
    }
    // 23 buttons from the controls table, 3 lists, 4 group boxes and the 2 push buttons make 32;
    // the count fails if a widget is added, lost or no longer recognised.
    QCOMPARE(checked, 23 + 3 + 4 + 2);
}

void TestOptionDlg::tabOrderFollowsTheGroups() {
    RecordingStore store;
    COptionDlg dlg(store, EncodeOptions{});
    QStringList order;
    // The focus chain is circular, so walking it from the dialog ends when it comes back round to
    // the dialog.
    for (QWidget* w = dlg.nextInFocusChain(); w != &dlg; w = w->nextInFocusChain()) {
        // Only named widgets that take Tab focus are listed, which leaves out group boxes and
        // unnamed internal widgets.
        if (!w->objectName().isEmpty() && w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
    }
    const QStringList expected = {
        QStringLiteral("bitrate320"),   QStringLiteral("bitrate256"),  QStringLiteral("bitrate224"),
        QStringLiteral("bitrate192"),   QStringLiteral("bitrate160"),  QStringLiteral("bitrate128"),
        QStringLiteral("bitrate112"),   QStringLiteral("bitrate96"),   QStringLiteral("bitrate80"),
        QStringLiteral("bitrate64"),    QStringLiteral("vbr"),         QStringLiteral("vbrLevel"),
        QStringLiteral("modeQuality"),  QStringLiteral("modeNormal"),  QStringLiteral("modeSpeed"),
        QStringLiteral("stereoJoint"),  QStringLiteral("stereoPlain"), QStringLiteral("stereoMs"),
        QStringLiteral("lowpass"),      QStringLiteral("msFilter"),    QStringLiteral("harmonics"),
        QStringLiteral("bitcut"),       QStringLiteral("bitcutLevel"), QStringLiteral("qualityVbr"),
        QStringLiteral("lowpassLevel"), QStringLiteral("anyInput"),    QStringLiteral("optionsOk"),
        QStringLiteral("optionsCancel")};
    QCOMPARE(order, expected);
}

void TestOptionDlg::opensWithTheStoredOptions_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("bitrate");  // the ticked radio's id, -1 none
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("stereo");
    QTest::addColumn<bool>("vbr");
    QTest::addColumn<int>("vbrIndex");  // the selected entry, -1 none
    QTest::addColumn<bool>("bitcut");
    QTest::addColumn<int>("bitcutIndex");

    using namespace qar;
    // Empty store: 128, quality, joint, and both level lists at index 2, which OK stores as level
    // 3, as the "first start, OK" row shows.
    QTest::newRow("first start") << "" << IDC_BITRATE_128 << IDC_MODE_QUALITY << IDC_STEREO_JOINT
                                 << true << 2 << true << 2;
    // Stored level n shows entry n - 1: vbr=5 selects index 4 and bitcut=1 selects index 0.
    QTest::newRow("all stored") << "bitrate=320 quickmode=2 stereo=0 vbr=5 bitcut=1"
                                << IDC_BITRATE_320 << IDC_MODE_SPEED << IDC_STEREO_PLAIN << true
                                << 4 << true << 0;
    // Normal mode shows variable bitrate ticked even when vbr=0 is stored, with the level list at
    // its first entry.
    QTest::newRow("normal mode, vbr 0") << "quickmode=1 vbr=0" << IDC_BITRATE_128 << IDC_MODE_NORMAL
                                        << IDC_STEREO_JOINT << true << 0 << true << 2;
    // A stored 0 unticks the box and leaves its list at index 0.
    QTest::newRow("constant bitrate") << "vbr=0 bitcut=0" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                                      << IDC_STEREO_JOINT << false << 0 << false << 0;
    // A zero or negative bitrate falls back to the 128 button.
    QTest::newRow("bitrate 0") << "bitrate=0" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                               << IDC_STEREO_JOINT << true << 2 << true << 2;
    QTest::newRow("bitrate -5") << "bitrate=-5" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                                << IDC_STEREO_JOINT << true << 2 << true << 2;
    // A stored 80 is shown ticked even though its button is disabled.
    QTest::newRow("80 shows disabled") << "bitrate=80" << IDC_BITRATE_80 << IDC_MODE_QUALITY
                                       << IDC_STEREO_JOINT << true << 2 << true << 2;
    QTest::newRow("64 shows disabled")
        << "bitrate=64 stereo=2" << IDC_BITRATE_64 << IDC_MODE_QUALITY << IDC_STEREO_MS << true << 2
        << true << 2;
    // A value with no button of its own leaves the whole group unticked.
    QTest::newRow("no button for bitrate or mode")
        << "bitrate=100 quickmode=3" << -1 << -1 << IDC_STEREO_JOINT << true << 2 << true << 2;
    // A mode's value is never taken for a bitrate, nor the other way round.
    QTest::newRow("bitrate 1") << "bitrate=1 quickmode=2" << -1 << IDC_MODE_SPEED
                               << IDC_STEREO_JOINT << true << 2 << true << 2;
    // The value 64 matches a bitrate button, yet as a mode it ticks no mode radio.
    QTest::newRow("mode 64") << "quickmode=64" << IDC_BITRATE_128 << -1 << IDC_STEREO_JOINT << true
                             << 2 << true << 2;
    // Out-of-range stereo values, above or below, fall back to joint stereo.
    QTest::newRow("stereo 7") << "stereo=7" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                              << IDC_STEREO_JOINT << true << 2 << true << 2;
    QTest::newRow("stereo -1") << "stereo=-1" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                               << IDC_STEREO_JOINT << true << 2 << true << 2;
    // The box stays ticked while its list shows no selection.
    QTest::newRow("levels above 5") << "vbr=6 bitcut=9" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                                    << IDC_STEREO_JOINT << true << -1 << true << -1;
    // INT_MIN is included to show that the lowest int is handled like any other negative level.
    QTest::newRow("levels below 0")
        << "vbr=-1 bitcut=-2147483648" << IDC_BITRATE_128 << IDC_MODE_QUALITY << IDC_STEREO_JOINT
        << true << -1 << true << -1;
    // Level 5 is the list's fifth entry, the automatic one, at index 4.
    QTest::newRow("automatic bit saving") << "bitcut=5" << IDC_BITRATE_128 << IDC_MODE_QUALITY
                                          << IDC_STEREO_JOINT << true << 2 << true << 4;
}

void TestOptionDlg::opensWithTheStoredOptions() {
    QFETCH(QString, stored);
    QFETCH(int, bitrate);
    QFETCH(int, mode);
    QFETCH(int, stereo);
    QFETCH(bool, vbr);
    QFETCH(int, vbrIndex);
    QFETCH(bool, bitcut);
    QFETCH(int, bitcutIndex);

    RecordingStore store;
    store.Preset(stored);
    // As the view does: its options are what it loaded from the same store.
    COptionDlg dlg(store, qar::LoadViewSettings(store).options);
    // A result of -2 would mean two radios of one group ticked at once.
    QCOMPARE(TickedOf(&dlg, kBitrateIds), bitrate);
    QCOMPARE(TickedOf(&dlg, kModeIds), mode);
    QCOMPARE(TickedOf(&dlg, kStereoIds), stereo);
    QCOMPARE(Control<QCheckBox>(&dlg, qar::IDC_VBR)->isChecked(), vbr);
    QCOMPARE(Control<QComboBox>(&dlg, qar::IDC_VBR_LEVEL)->currentIndex(), vbrIndex);
    QCOMPARE(Control<QCheckBox>(&dlg, qar::IDC_BITCUT)->isChecked(), bitcut);
    QCOMPARE(Control<QComboBox>(&dlg, qar::IDC_BITCUT_LEVEL)->currentIndex(), bitcutIndex);
    // Opening reads; it never writes.
    QCOMPARE(store.writes, QStringList());
}

void TestOptionDlg::normalModeTicksVariableBitrate() {
    RecordingStore store;
    // vbr=0 makes the box start unticked, so any tick seen afterwards comes from the mode clicks.
    store.Preset(QStringLiteral("vbr=0"));
    COptionDlg dlg(store, qar::LoadViewSettings(store).options);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCheckBox* vbr = Control<QCheckBox>(&dlg, qar::IDC_VBR);
    QVERIFY(!vbr->isChecked());

    Click(Control<QAbstractButton>(&dlg, qar::IDC_MODE_SPEED));
    QVERIFY(!vbr->isChecked());
    // Choosing normal mode ticks variable bitrate on the spot.
    Click(Control<QAbstractButton>(&dlg, qar::IDC_MODE_NORMAL));
    QVERIFY(vbr->isChecked());
    QCOMPARE(TickedOf(&dlg, kModeIds), qar::IDC_MODE_NORMAL);
    // Leaving normal mode leaves the box as it is, ticked or not.
    Click(Control<QAbstractButton>(&dlg, qar::IDC_MODE_SPEED));
    QVERIFY(vbr->isChecked());
    // The box is unticked by hand before the mode changes again, so the last check shows that
    // quality mode does not tick it back.
    Click(vbr);
    Click(Control<QAbstractButton>(&dlg, qar::IDC_MODE_QUALITY));
    QVERIFY(!vbr->isChecked());
    QCOMPARE(TickedOf(&dlg, kModeIds), qar::IDC_MODE_QUALITY);
}

void TestOptionDlg::clickingTheTickedRadioChangesNothing() {
    RecordingStore store;
    // Normal mode is preset, so the box opens ticked; the click below unticks it.
    store.Preset(QStringLiteral("quickmode=1 bitrate=192"));
    COptionDlg dlg(store, qar::LoadViewSettings(store).options);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCheckBox* vbr = Control<QCheckBox>(&dlg, qar::IDC_VBR);
    Click(vbr);
    QVERIFY(!vbr->isChecked());

    // Clicking radios that are already ticked must not re-run the normal-mode rule; the last check
    // would catch the box being ticked again.
    for (int id : {qar::IDC_MODE_NORMAL, qar::IDC_BITRATE_192, qar::IDC_STEREO_JOINT}) {
        Click(Control<QAbstractButton>(&dlg, id));
        QVERIFY(Control<QAbstractButton>(&dlg, id)->isChecked());
    }
    QCOMPARE(TickedOf(&dlg, kModeIds), qar::IDC_MODE_NORMAL);
    QCOMPARE(TickedOf(&dlg, kBitrateIds), qar::IDC_BITRATE_192);
    QCOMPARE(TickedOf(&dlg, kStereoIds), qar::IDC_STEREO_JOINT);
    QVERIFY(!vbr->isChecked());
}

void TestOptionDlg::okStoresAndTheViewTakesBack_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("written");

    // The written strings show the order of OK's writes: bitrate, quickmode, stereo, vbr, mmx,
    // bitcut, and input only when its box changed.
    QTest::newRow("first start, OK") << ""
                                     << ""
                                     << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    QTest::newRow("choices") << ""
                             << "click:1021 click:1030 click:1035 select:1042:4"
                             << "bitrate=320 quickmode=2 stereo=2 vbr=5 mmx=0 bitcut=3";
    // The box shows ticked at the first entry, so OK writes level 1 rather than the stored 0.
    QTest::newRow("normal mode with vbr 0 stores level 1")
        << "quickmode=1 vbr=0"
        << ""
        << "bitrate=128 quickmode=1 stereo=1 vbr=1 mmx=0 bitcut=3";
    QTest::newRow("normal then speed keeps vbr")
        << "vbr=0"
        << "click:1029 click:1030"
        << "bitrate=128 quickmode=2 stereo=1 vbr=1 mmx=0 bitcut=3";
    // An unticked box writes 0 whichever level its list shows.
    QTest::newRow("vbr unticked stores 0 whatever the level")
        << ""
        << "select:1042:4 click:1036"
        << "bitrate=128 quickmode=0 stereo=1 vbr=0 mmx=0 bitcut=3";
    // Re-clicking the ticked normal radio does not tick the box again after it was unticked.
    QTest::newRow("ticked normal clicked again")
        << "quickmode=1"
        << "click:1036 click:1029"
        << "bitrate=128 quickmode=1 stereo=1 vbr=0 mmx=0 bitcut=3";
    QTest::newRow("bit saving unticked stores 0")
        << ""
        << "select:1054:0 click:1045"
        << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=0";
    // The automatic entry at index 4 writes 5; in the next row index 3 writes 4.
    QTest::newRow("automatic bit saving")
        << ""
        << "select:1054:4"
        << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=5";
    QTest::newRow("bit saving ticked again")
        << "bitcut=0"
        << "click:1045 select:1054:3"
        << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=4";
    QTest::newRow("plain stereo, constant bitrate")
        << ""
        << "click:1034 click:1036 click:1022"
        << "bitrate=160 quickmode=0 stereo=0 vbr=0 mmx=0 bitcut=3";
    // OK writes mmx=0 whatever was stored and never writes prior; the test below checks that the
    // view keeps its own values of both.
    QTest::newRow("mmx set by hand") << "mmx=1 prior=2"
                                     << ""
                                     << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    QTest::newRow("stereo 7 stores 1") << "stereo=7"
                                       << ""
                                       << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    // Clicking a disabled bitrate changes nothing, so the stored 80 is written back.
    QTest::newRow("stored 80 kept, 64 cannot be chosen")
        << "bitrate=80"
        << "click:1026"
        << "bitrate=80 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    // Untouched values that have no button are written back as they were stored.
    QTest::newRow("values without buttons kept")
        << "bitrate=100 quickmode=5"
        << ""
        << "bitrate=100 quickmode=5 stereo=1 vbr=3 mmx=0 bitcut=3";
    QTest::newRow("value without button replaced")
        << "bitrate=100 quickmode=5"
        << "click:1019 click:1028"
        << "bitrate=96 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    // Levels outside 1 to 5, which open with no entry selected, are written as 1.
    QTest::newRow("levels outside the lists become 1")
        << "vbr=9 bitcut=-2"
        << ""
        << "bitrate=128 quickmode=0 stereo=1 vbr=1 mmx=0 bitcut=1";
    QTest::newRow("screen reader's toggles choose as clicks do")
        << "vbr=0"
        << "toggle:1023 toggle:1029 toggle:1034"
        << "bitrate=192 quickmode=1 stereo=0 vbr=1 mmx=0 bitcut=3";
    QTest::newRow("screen reader's toggles of the boxes")
        << ""
        << "toggle:1036 toggle:1045"
        << "bitrate=128 quickmode=0 stereo=1 vbr=0 mmx=0 bitcut=0";
    QTest::newRow("bitrate 0 stores 128")
        << "bitrate=0"
        << ""
        << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    // The input setting is written only when its box changed.
    QTest::newRow("any input ticked")
        << ""
        << "click:1055"
        << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3 input=1";
    // An unchanged box causes no input write, even though its stored value is 1.
    QTest::newRow("any input kept") << "input=1"
                                    << ""
                                    << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3";
    QTest::newRow("any input unticked")
        << "input=1"
        << "click:1055"
        << "bitrate=128 quickmode=0 stereo=1 vbr=3 mmx=0 bitcut=3 input=0";
}

void TestOptionDlg::okStoresAndTheViewTakesBack() {
    QFETCH(QString, stored);
    QFETCH(QString, actions);
    QFETCH(QString, written);

    RecordingStore store;
    store.Preset(stored);
    // Loaded the way the view loads it, so the comparison below uses the view's own starting
    // values.
    const EncodeOptions before = qar::LoadViewSettings(store).options;
    EncodeOptions options = before;
    bool shown = false;
    const bool ok = RunDialog(
        store, options,
        [&](QDialog* dlg) {
            Act(dlg, actions);
            Click(Button(dlg, qar::IDOK));
        },
        shown);
    QVERIFY(shown);
    QVERIFY(ok);
    // Pins down both the values and the order of OK's writes, matching a whole data row at once.
    QCOMPARE(store.writes.join(QLatin1Char(' ')), written);

    // The view keeps what was stored, but its own mmx and priority stay.
    // What was stored and not written again stays (the input setting).
    RecordingStore expected;
    expected.Preset(stored);
    // Presetting the written values on top of the stored ones reproduces the store after OK,
    // including values OK did not write, such as an unchanged input.
    expected.Preset(written);
    const EncodeOptions want = qar::LoadViewSettings(expected).options;
    QCOMPARE(options.bitrate, want.bitrate);
    QCOMPARE(options.quickmode, want.quickmode);
    QCOMPARE(options.stereo, want.stereo);
    QCOMPARE(options.vbr, want.vbr);
    QCOMPARE(options.bitcut, want.bitcut);
    QCOMPARE(options.input, want.input);
    // mmx is written to the store as 0, yet the view's options must keep the value loaded before
    // the dialog opened.
    QCOMPARE(options.mmx, before.mmx);
    QCOMPARE(options.prior, before.prior);
}

void TestOptionDlg::arrowKeysChooseAndEnterConfirms() {
    RecordingStore store;
    EncodeOptions options = qar::LoadViewSettings(store).options;
    bool shown = false;
    const bool ok = RunDialog(
        store, options,
        [&](QDialog* dlg) {
            // Key clicks go to the focused widget, which only works once the dialog is the active
            // window.
            QVERIFY(QTest::qWaitForWindowActive(dlg));
            QAbstractButton* r128 = Control<QAbstractButton>(dlg, qar::IDC_BITRATE_128);
            r128->setFocus();
            // Focus arrives through an event, so the check is retried until it lands.
            QTRY_VERIFY(r128->hasFocus());
            // Up moves to the entry above; since the bitrates read from the highest down, 128
            // gives way to 160.
            QTest::keyClick(r128, Qt::Key_Up);
            QCOMPARE(TickedOf(dlg, kBitrateIds), qar::IDC_BITRATE_160);
            // The arrow key moved focus along with the tick, so the next key goes to the newly
            // focused radio.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            QCOMPARE(TickedOf(dlg, kBitrateIds), qar::IDC_BITRATE_192);
            // OK is the default button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        },
        shown);
    QVERIFY(shown);
    QVERIFY(ok);
    // Return on a focused radio activates the default OK button, whose first write is the chosen
    // bitrate.
    QCOMPARE(store.writes.value(0), QStringLiteral("bitrate=192"));
    QCOMPARE(options.bitrate, 192);
}

void TestOptionDlg::focusFindsTheTickedRadio() {
    RecordingStore store;
    // 192 and speed are preset, so the ticked radios are not the first ones in their groups.
    store.Preset(QStringLiteral("bitrate=192 quickmode=2"));
    EncodeOptions options = qar::LoadViewSettings(store).options;
    bool shown = false;
    QStringList focus;
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key);
        focus << QApplication::focusWidget()->objectName();
    };
    // act leaves the dialog open, so RunDialog rejects it; the return value is not needed here.
    RunDialog(
        store, options,
        [&](QDialog* dlg) {
            QVERIFY(QTest::qWaitForWindowActive(dlg));
            // The first entry shows where focus starts when the dialog opens: on the ticked
            // bitrate.
            focus << QApplication::focusWidget()->objectName();
            // Out of the bitrate group and back: the ticked bitrate again.
            press(Qt::Key_Tab);
            press(Qt::Key_Backtab);
            // On into the mode group: the ticked mode; the arrows still move and choose.
            press(Qt::Key_Tab);
            press(Qt::Key_Tab);
            press(Qt::Key_Tab);
            press(Qt::Key_Up);
            QCOMPARE(TickedOf(dlg, kModeIds), qar::IDC_MODE_NORMAL);
        },
        shown);
    QVERIFY(shown);
    // Tab leaves a radio group in one step and re-enters it on its ticked radio: from vbr, Backtab
    // lands on bitrate192 rather than bitrate64, and vbrLevel's Tab lands on modeSpeed.
    QCOMPARE(focus, QStringList({QStringLiteral("bitrate192"), QStringLiteral("vbr"),
                                 QStringLiteral("bitrate192"), QStringLiteral("vbr"),
                                 QStringLiteral("vbrLevel"), QStringLiteral("modeSpeed"),
                                 QStringLiteral("modeNormal")}));
}

void TestOptionDlg::cancelKeepsStoreAndView_data() {
    QTest::addColumn<bool>("escape");
    // Both ways of cancelling must leave the store and the view's options untouched.
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape key") << true;
}

void TestOptionDlg::cancelKeepsStoreAndView() {
    QFETCH(bool, escape);
    testutil::TempDir dir;
    // A real settings file, so the check below can compare its bytes rather than trusting a record
    // of writes.
    qar::QSettingsStore store(dir.file("qar.conf"));
    store.WriteInt(qar::kSectionOption, qar::kKeyBitrate, 256);
    store.WriteInt(qar::kSectionOption, qar::kKeyMmx, 1);
    // A snapshot taken after the two writes, to compare with the file after the dialog closes.
    const std::string file = testutil::ReadFile(dir.file("qar.conf"));
    const EncodeOptions before = qar::LoadViewSettings(store).options;
    EncodeOptions options = before;
    bool shown = false;
    const bool ok = RunDialog(
        store, options,
        [&](QDialog* dlg) {
            // Changes several controls so that any write on Cancel would show up in the file.
            Act(dlg, QStringLiteral("click:1021 click:1029 click:1035 click:1036 click:1045 "
                                    "select:1042:0 select:1054:4"));
            if (escape) {
                // The Escape key only reaches the dialog once it is the active window.
                QVERIFY(QTest::qWaitForWindowActive(dlg));
                QTest::keyClick(dlg, Qt::Key_Escape);
            } else {
                Click(Button(dlg, qar::IDCANCEL));
            }
            QVERIFY(!dlg->isVisible());
        },
        shown);
    QVERIFY(shown);
    QVERIFY(!ok);
    // Byte-identical, so Cancel wrote nothing at all, not even unchanged values.
    QCOMPARE(testutil::ReadFile(dir.file("qar.conf")), file);
    QCOMPARE(options.bitrate, before.bitrate);
    QCOMPARE(options.quickmode, before.quickmode);
    QCOMPARE(options.stereo, before.stereo);
    QCOMPARE(options.vbr, before.vbr);
    QCOMPARE(options.bitcut, before.bitcut);
    QCOMPARE(options.mmx, before.mmx);
}

void TestOptionDlg::cliAndDialogShareTheStore() {
    // qar-cli keeps its options in the user's store; XDG_CONFIG_HOME points it into ours.
    auto cli = [](const testutil::TempDir& home, const std::string& args) {
        // Standard error is merged into out so that a failing qar-cli run shows its messages in
        // the failure text; QAR_CLI names the program to run.
        return testutil::Run("XDG_CONFIG_HOME=" + testutil::Sh(home.file("config")) + " " +
                                 testutil::Sh(QAR_CLI) + " " + args,
                             true);
    };
    auto storeFile = [](const testutil::TempDir& home) {
        // The file the test expects qar-cli to use below the XDG_CONFIG_HOME it is given, and
        // which the dialog's store opens here.
        return home.file("config/lomu-dar/qar.conf");
    };

    // What qar-cli stores, the dialog shows.
    {
        testutil::TempDir home;
        // An empty folder for qar-cli to be pointed at; with --dry-run it is not expected to
        // encode anything.
        fs::create_directories(home.file("wav"));
        const auto r = cli(home,
                           "-q --save -b 192 --mode speed --stereo ms --vbr off --bitcut auto "
                           "--dry-run " +
                               testutil::Sh(home.file("wav")));
        QVERIFY2(r.status == 0, r.out.c_str());
        // Confirms that --save created the store before the dialog reads it.
        QVERIFY(fs::exists(storeFile(home)));
        qar::QSettingsStore store(storeFile(home));
        COptionDlg dlg(store, qar::LoadViewSettings(store).options);
        QCOMPARE(TickedOf(&dlg, kBitrateIds), qar::IDC_BITRATE_192);
        QCOMPARE(TickedOf(&dlg, kModeIds), qar::IDC_MODE_SPEED);
        QCOMPARE(TickedOf(&dlg, kStereoIds), qar::IDC_STEREO_MS);
        QVERIFY(!Control<QCheckBox>(&dlg, qar::IDC_VBR)->isChecked());
        QVERIFY(Control<QCheckBox>(&dlg, qar::IDC_BITCUT)->isChecked());
        // --bitcut auto shows as the automatic entry of the level list.
        QCOMPARE(Control<QComboBox>(&dlg, qar::IDC_BITCUT_LEVEL)->currentText(), U8("自動"));
    }

    // What the dialog stores, qar-cli encodes with: 160 kbit/s, constant, plain stereo.
    {
        testutil::TempDir home;
        // The folder is created first so that the store's file can be written into it.
        fs::create_directories(home.file("config/lomu-dar"));
        qar::QSettingsStore store(storeFile(home));
        EncodeOptions options = qar::LoadViewSettings(store).options;
        bool shown = false;
        const bool ok = RunDialog(
            store, options,
            [&](QDialog* dlg) {
                Act(dlg, QStringLiteral("click:1022 click:1034 click:1036"));
                Click(Button(dlg, qar::IDOK));
            },
            shown);
        QVERIFY(shown && ok);
        const std::string src = home.file("wav");
        fs::create_directories(src);
        testutil::WriteWav(src + "/a.wav", Short());
        // Run without --save or encoding flags, so the encode can only follow the options the
        // dialog stored.
        const auto r = cli(home, "-q " + testutil::Sh(src));
        QVERIFY2(r.status == 0, r.out.c_str());
        const auto info = testutil::Run("mpg123 -v -t " + testutil::Sh(src + "/a.mp3"), true);
        // mpg123's verbose test mode prints the stream's layer, bitrate mode, sample rate and
        // channel mode; this text confirms 160 kbit/s constant and plain stereo.
        QVERIFY2(info.out.find("L III cbr160 44100 stereo") != std::string::npos, info.out.c_str());
    }
}

void TestOptionDlg::inputBoxTogglesThroughItsAccessibleAction() {
    // A screen reader ticks the box with its toggle action, which emits no click: OK must
    // still store what the box shows.
    RecordingStore store;
    // Default options rather than loaded ones; the empty store and these defaults both leave the
    // box unticked at the start.
    EncodeOptions options;
    bool shown = false;
    const bool ok = RunDialog(
        store, options,
        [&](QDialog* dlg) {
            QCheckBox* box = Control<QCheckBox>(dlg, qar::IDC_INPUT_ANY);
            QVERIFY(box);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
            QVERIFY(a && a->actionInterface());
            // The box's accessible name is expected to be its caption, so a screen reader
            // announces the same text.
            QCOMPARE(a->text(QAccessible::Name), U8("FLAC・AIFF・24ビットなども読み込む"));
            a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QVERIFY(box->isChecked());
            Click(Button(dlg, qar::IDOK));
        },
        shown);
    QVERIFY(shown && ok);
    // The write proves OK read the box's state rather than tracking clicks on it.
    QVERIFY(store.writes.contains(QStringLiteral("input=1")));
    QCOMPARE(options.input, qar::kInputAny);
}

// QTEST_MAIN creates the QApplication the dialogs need and runs every private slot; the moc
// include supplies the meta-object of a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestOptionDlg)
#include "test_optiondlg.moc"
