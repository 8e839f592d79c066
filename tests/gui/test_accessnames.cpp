// What a screen reader reads of the dialogs and the status bar through Qt's accessibility
// interfaces: every item says something or is not there, the level lists are named by what
// they set with their entry as the value, the button panel leaves the focus to its buttons,
// and the priority radios are read with their caption.
#include <functional>
#include <memory>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>

#include "app/aboutdlg.h"
#include "engine/encodestatusdlg.h"
#include "guitests.h"
#include "guitestutil.h"
#include "res/controlnames.h"
#include "res/ids.h"
#include "settings/encodeoptions.h"
#include "settings/optiondlg.h"

namespace guitest {

namespace {

// Every visible interface under root, depth first, root left out.
void WalkVisible(QAccessibleInterface* root,
                 const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    // Recursion stops twenty levels below the first call, so a deep or looping tree cannot run
    // forever; the root itself is never passed to visit, only what lies under it.
    if (!root || depth > 20)
        return;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        // A missing child or one marked invisible is skipped together with everything under it, so
        // hidden items below a hidden parent never reach visit either.
        if (!child || child->state().invisible)
            continue;
        visit(child);
        WalkVisible(child, visit, depth + 1);
    }
}

// "role 'name' (objectName)" of every visible item under root that has no name.
QStringList Nameless(QWidget* root) {
    QStringList nameless;
    // Names are trimmed before the test, so a name of only spaces counts as no name; each entry
    // carries the role number, class name and objectName so a failure message points at the
    // widget.
    WalkVisible(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface* item) {
        if (item->text(QAccessible::Name).trimmed().isEmpty())
            nameless << QStringLiteral("role %1 (%2 %3)")
                            .arg(int(item->role()))
                            .arg(QString::fromLatin1(item->object()->metaObject()->className()),
                                 item->object()->objectName());
    });
    return nameless;
}

QList<QAccessibleInterface*> LabelsOf(QWidget* widget) {
    QList<QAccessibleInterface*> labels;
    // Only the labelling interfaces are kept; the relation flags paired with them are dropped.
    for (const auto& [iface, relation] :
         QAccessible::queryAccessibleInterface(widget)->relations(QAccessible::Label))
        labels << iface;
    return labels;
}

}  // namespace

class TestAccessNames : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // Each test gets a fresh temp folder and store, with the source folder set to that temp
        // folder, so no test sees files or settings left by another.
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
        m_store->store().WriteString("Path", "WavFileDir", m_tmp->path().string());
    }
    void cleanup() {
        // The app goes first, then the store it was started with, then the temp folder, the
        // reverse of how they were made.
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void levelListsAreNamedByWhatTheySet_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("name");
        // Each row pairs a level list with the check box that switches it; the expected name is
        // that box's caption.
        QTest::newRow("variable bitrate") << qar::IDC_VBR_LEVEL << qar::IDC_VBR << U("可変ﾋﾞｯﾄﾚｰﾄ");
        QTest::newRow("bit saving")
            << qar::IDC_BITCUT_LEVEL << qar::IDC_BITCUT << U("ビット節約モードを使用する");
    }
    void levelListsAreNamedByWhatTheySet() {
        QFETCH(int, list);
        QFETCH(int, box);
        QFETCH(QString, name);
        qar::EncodeOptions options;
        options.quickmode = 1;
        options.vbr = 3;
        options.bitcut = 3;
        qar::COptionDlg dlg(m_store->store(), options);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* levels = Find<QComboBox>(&dlg, qar::OptionsControlName(list));
        QVERIFY(levels);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(levels);
        QCOMPARE(iface->role(), QAccessible::ComboBox);
        // Setting entry 2 and then 0 shows that the name stays the same whichever entry is
        // current, while Value and Description both follow the current text.
        for (int index : {2, 0}) {
            levels->setCurrentIndex(index);
            QCOMPARE(iface->text(QAccessible::Name), name);
            QCOMPARE(iface->text(QAccessible::Value), levels->currentText());
            QCOMPARE(iface->text(QAccessible::Description), levels->currentText());
        }
        QVERIFY(!levels->currentText().isEmpty());
        QVERIFY(LabelsOf(levels).contains(QAccessible::queryAccessibleInterface(
            Find<QCheckBox>(&dlg, qar::OptionsControlName(box)))));
        // Still a list box to a screen reader: its entries, and the action that opens them.
        QCOMPARE(iface->childCount(), 1);
        // The single child is the popup view holding the entries, and it must give index 0 back
        // for itself.
        QVERIFY(iface->child(0));
        QCOMPARE(iface->child(0)->object(), static_cast<QObject*>(levels->view()));
        QCOMPARE(iface->indexOfChild(iface->child(0)), 0);
        // The popup is opened only when the list is enabled; the same show-menu action is sent
        // twice, first opening and then closing the view, each waited for.
        if (levels->isEnabled()) {
            QAccessibleActionInterface* actions = iface->actionInterface();
            QVERIFY(actions);
            actions->doAction(QAccessibleActionInterface::showMenuAction());
            QTRY_VERIFY(levels->view()->isVisible());
            actions->doAction(QAccessibleActionInterface::showMenuAction());
            QTRY_VERIFY(!levels->view()->isVisible());
        }
    }

    void onlyTheFocusedButtonIsReportedFocused() {
        qar::COptionDlg dlg(m_store->store(), qar::EncodeOptions{});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // For OK and then Cancel, the list of focused items must be exactly that button: it fails
        // if nothing reports focus and also if the panel or another control reports it as well.
        for (int id : {qar::IDOK, qar::IDCANCEL}) {
            auto* button = Find<QPushButton>(&dlg, qar::OptionsControlName(id));
            button->setFocus();
            QTRY_VERIFY(button->hasFocus());
            QList<QObject*> focused;
            WalkVisible(QAccessible::queryAccessibleInterface(&dlg),
                        [&](QAccessibleInterface* item) {
                            if (item->state().focused)
                                focused << item->object();
                        });
            QCOMPARE(focused, QList<QObject*>{button});
        }
    }

    void statusBarItemsAllSaySomething() {
        m_app = std::make_unique<StartedApp>(m_store->store());
        // Settle lets pending startup work finish before the status bar's items are walked.
        Settle();
        QStatusBar* bar = m_app->frame()->statusBar();
        QVERIFY(bar->isVisible());
        const QStringList nameless = Nameless(bar);
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral(", "))));
    }

    void aboutBoxItemsAllSaySomething() {
        qar::CAboutDlg about(OpenedUrls().Opener());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // The about box is walked as it is shown, with only its visible items checked for a name.
        const QStringList nameless = Nameless(&about);
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral(", "))));
    }

    void priorityRadiosAreReadWithTheirCaption() {
        m_app = std::make_unique<StartedApp>(m_store->store());
        Settle();
        qar::OpenEncodeStatusDlg(m_app->frame());
        // The guard deletes the registered status window when the test returns, including an early
        // return from a failed QVERIFY.
        auto closeStatus = qScopeGuard([] { delete qar::CEncodeStatusDlg::Registered(); });
        QWidget* status = qar::CEncodeStatusDlg::Registered();
        QVERIFY(status);
        // Each of the three priority radios must list, among its label relations, an interface
        // whose name is the group's caption; the captions found are printed on failure.
        for (int id : {qar::IDC_PRIORITY_NORMAL, qar::IDC_PRIORITY_LOW, qar::IDC_PRIORITY_LOWEST}) {
            auto* radio = Find<QRadioButton>(status, qar::StatusControlName(id));
            QVERIFY(radio);
            QStringList captions;
            for (QAccessibleInterface* label : LabelsOf(radio))
                captions << label->text(QAccessible::Name);
            QVERIFY2(captions.contains(U("エンコード優先度")),
                     qPrintable(captions.join(QStringLiteral(", "))));
        }
    }

private:
    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
};

QObject* MakeTestAccessNames() {
    // Each call builds a new test object for the GUI test runner to execute.
    return new TestAccessNames;
}

}  // namespace guitest

#include "test_accessnames.moc"
