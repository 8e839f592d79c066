// The window as a screen reader and a keyboard reach it, through Qt's accessibility
// interfaces: the list's check boxes and what toggling them does, cell interfaces that go with
// their rows, the directory bar's switches however they are switched, the names of the
// controls and menu items, and the directory bar's Tab order.
#include <filesystem>
#include <functional>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include "engine/encodestatusdlg.h"
#include "engine/engine.h"
#include "frame/dirbar.h"
#include "guitests.h"
#include "guitestutil.h"
#include "heldencoder.h"
#include "res/ids.h"
#include "view/filelistmodel.h"
#include "widgets/elidedlabel.h"

namespace guitest {

namespace fs = std::filesystem;

namespace {

QAccessibleInterface* ListOf(qar::CQarView* view) {
    return QAccessible::queryAccessibleInterface(view);
}

// Runs the accessible action on the interface, as a screen reader does.
void Act(QAccessibleInterface* iface, const QString& action) {
    QVERIFY(iface && iface->actionInterface());
    QVERIFY2(iface->actionInterface()->actionNames().contains(action),
             qPrintable(iface->actionInterface()->actionNames().join(QLatin1Char(','))));
    iface->actionInterface()->doAction(action);
}

// Every interface under root, depth first, with the list's cells left out (a list has
// thousands; their names are their texts).
void Walk(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& visit,
          int depth = 0) {
    if (!root || depth > 30)
        return;
    visit(root);
    if (root->role() == QAccessible::Table)
        return;
    for (int i = 0; i < root->childCount(); ++i)
        Walk(root->child(i), visit, depth + 1);
}

}  // namespace

class TestAccess : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<testutil::TempDir>();
        m_store = std::make_unique<TempStore>();
        m_src = m_tmp->file("src");
        fs::create_directories(m_src + "/sub");
        testutil::WriteWav(m_src + "/a.wav");
        testutil::WriteWav(m_src + "/b.wav");
        testutil::WriteWav(m_src + "/sub/c.wav");
        m_store->store().WriteString("Path", "WavFileDir", m_src);
        m_store->store().WriteInt("Path", "samedir", 0);
        m_store->store().WriteInt("Path", "subdir", 0);
    }
    void cleanup() {
        LeaveTempFolders();
        m_app.reset();
        m_store.reset();
        m_tmp.reset();
    }

    void rowCheckBoxesToggleAsAClickDoes() {
        Start();
        qar::CQarView* view = m_app->view();
        QAccessibleInterface* list = ListOf(view);
        QVERIFY(list && list->tableInterface());
        QCOMPARE(list->role(), QAccessible::Table);
        QAccessibleTableInterface* table = list->tableInterface();
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), qar::kColumnCount);

        QAccessibleInterface* mark = table->cellAt(1, 0);
        QVERIFY(mark);
        QCOMPARE(mark->text(QAccessible::Name), U("b.wav"));
        QVERIFY(mark->state().checkable);
        QVERIFY(!mark->state().checked);
        // Under the name Orca looks for before it reads a cell as a check box, ticked or not
        // (Qt's bridge passes neither the role nor "checkable" on), as well as Qt's own.
        Act(mark, QStringLiteral("toggle"));
        QCOMPARE(view->Rows()[1].mark, qar::kMarkMarked);
        Act(mark, QStringLiteral("toggle"));
        QCOMPARE(view->Rows()[1].mark, qar::kMarkUnmarked);
        // The row is ticked as a click ticks it: the mark, not the selection.
        Act(mark, QAccessibleActionInterface::toggleAction());
        QCOMPARE(view->Rows()[1].mark, qar::kMarkMarked);
        QCOMPARE(view->Rows()[0].mark, qar::kMarkUnmarked);
        QVERIFY(mark->state().checked);
        QVERIFY(!table->isRowSelected(1));
        Act(mark, QAccessibleActionInterface::toggleAction());
        QCOMPARE(view->Rows()[1].mark, qar::kMarkUnmarked);
        QVERIFY(!mark->state().checked);

        // Marks made any other way read the same; only the first column is a check box.
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        QVERIFY(table->cellAt(0, 0)->state().checked);
        QVERIFY(mark->state().checked);
        QAccessibleInterface* info = table->cellAt(0, 1);
        QVERIFY(!info->state().checkable);
        QVERIFY(!info->actionInterface() || !info->actionInterface()->actionNames().contains(
                                                QAccessibleActionInterface::toggleAction()));

        // The cells sit under their column headers, where the view's own focus and
        // selection events count them: the header row first, then the rows.
        QAccessibleInterface* header =
            table->cellAt(1, 0)->tableCellInterface()->columnHeaderCells().value(0);
        QVERIFY(header);
        QCOMPARE(header->text(QAccessible::Name), U("Wave File Name"));
        QCOMPARE(list->child(0), header);
        QCOMPARE(list->childCount(), 3 * qar::kColumnCount);
        QCOMPARE(list->child(2 * qar::kColumnCount + 0), mark);
        QCOMPARE(list->indexOfChild(mark), 2 * qar::kColumnCount);
        QCOMPARE(mark->parent(), list);
    }

    void headerPressSortsAsAClickDoes() {
        Start();
        QAccessibleTableInterface* table = ListOf(m_app->view())->tableInterface();
        QAccessibleInterface* name =
            table->cellAt(0, 0)->tableCellInterface()->columnHeaderCells().value(0);
        Act(name, QAccessibleActionInterface::pressAction());  // ascending
        Act(name, QAccessibleActionInterface::pressAction());  // descending
        QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), U("b.wav"));
        QCOMPARE(Q(m_app->view()->Rows()[0].name), U("b.wav"));
    }

    void cellInterfacesLastAsLongAsTheirRows() {
        Start();
        qar::CQarView* view = m_app->view();
        QAccessibleTableInterface* table = ListOf(view)->tableInterface();
        // Asked again, a cell is the same interface, not one more.
        QAccessibleInterface* cell = table->cellAt(1, 2);
        QCOMPARE(table->cellAt(1, 2), cell);
        QCOMPARE(ListOf(view)->child(2 * qar::kColumnCount + 2), cell);
        const QAccessible::Id id = QAccessible::uniqueId(cell);
        QCOMPARE(QAccessible::accessibleInterface(id), cell);

        // A rebuilt list frees the cells of the rows it threw away.
        Refresh();
        QCOMPARE(QAccessible::accessibleInterface(id), nullptr);
        QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), U("b.wav"));
    }

    void keyboardSortsAsAHeaderClickAndKeepsWhatAScreenReaderHolds() {
        // Name order and size order differ: b.wav 1 s, a.wav 2 s, big.wav 4 s.
        testutil::WavSpec longer;
        longer.frames = 2 * 44100;
        testutil::WriteWav(m_src + "/a.wav", longer);
        longer.frames = 4 * 44100;
        testutil::WriteWav(m_src + "/big.wav", longer);
        // As while a screen reader listens: the list tells of its changes.
        QAccessible::setActive(true);
        const QAccessible::UpdateHandler before =
            QAccessible::installUpdateHandler([](QAccessibleEvent*) {});
        const auto restore = qScopeGuard([before] {
            QAccessible::installUpdateHandler(before);
            QAccessible::setActive(false);
        });
        Start();
        qar::CMainFrame* frame = m_app->frame();
        qar::CQarView* view = m_app->view();
        QAccessibleInterface* list = ListOf(view);
        QAccessibleTableInterface* table = list->tableInterface();
        // What a screen reader holds: the header, and the focused cell on b.wav's row.
        QAccessibleInterface* header = list->child(qar::kColName);
        const QAccessible::Id headerId = QAccessible::uniqueId(header);
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        view->setCurrentIndex(view->model()->index(1, 0));
        QAccessibleInterface* focused = table->cellAt(1, 0);
        const QAccessible::Id focusedId = QAccessible::uniqueId(focused);
        QCOMPARE(focused->text(QAccessible::Name), U("b.wav"));
        const auto names = [&] {
            QStringList n;
            for (int r = 0; r < table->rowCount(); ++r)
                n << table->cellAt(r, 0)->text(QAccessible::Name);
            return n;
        };
        // The View menu's items, pressed as a screen reader or the keyboard does, toggle the
        // order as header clicks do: the first ascending, each next one the other way.
        const struct {
            int id;
            QStringList order;
        } steps[] = {
            {qar::ID_SORT_NAME, {U("a.wav"), U("b.wav"), U("big.wav")}},
            {qar::ID_SORT_NAME, {U("big.wav"), U("b.wav"), U("a.wav")}},
            {qar::ID_SORT_SIZE, {U("b.wav"), U("a.wav"), U("big.wav")}},
            {qar::ID_SORT_SIZE, {U("big.wav"), U("a.wav"), U("b.wav")}},
        };
        for (const auto& step : steps) {
            QAction* action = frame->CommandAction(step.id);
            QVERIFY(action);
            QMenu* menu = nullptr;
            for (QMenu* m : frame->menuBar()->findChildren<QMenu*>()) {
                if (m->actions().contains(action))
                    menu = m;
            }
            QVERIFY(menu);
            QAccessibleInterface* item = QAccessible::queryAccessibleInterface(menu)->child(
                static_cast<int>(menu->actions().indexOf(action)));
            QVERIFY(item && !item->text(QAccessible::Name).isEmpty());
            Act(item, QAccessibleActionInterface::pressAction());
            QCOMPARE(names(), step.order);
            // Neither object went stale: the header is the header, the focused cell still
            // reads b.wav's name, wherever its row went, and is the table's cell there.
            QCOMPARE(QAccessible::accessibleInterface(headerId), header);
            QCOMPARE(QAccessible::accessibleInterface(focusedId), focused);
            QVERIFY(focused->isValid());
            QCOMPARE(focused->text(QAccessible::Name), U("b.wav"));
            QVERIFY(focused->state().focused);
            const int row = focused->tableCellInterface()->rowIndex();
            QCOMPARE(view->currentIndex().row(), row);
            QCOMPARE(table->cellAt(row, 0), focused);
            QCOMPARE(list->indexOfChild(focused), (row + 1) * qar::kColumnCount);
        }
    }

    void afterARunTheFocusIsBackAndNoHiddenWindowIsLeft_data() {
        QTest::addColumn<bool>("abort");
        QTest::newRow("the run ends") << false;
        QTest::newRow("the run is aborted") << true;
    }
    void afterARunTheFocusIsBackAndNoHiddenWindowIsLeft() {
        QFETCH(bool, abort);
        HeldEncoder held;
        Start();
        qar::CMainFrame* frame = m_app->frame();
        qar::CQarView* view = m_app->view();
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QVERIFY(frame->RouteCommand(qar::ID_EDIT_SELECT_ALL));
        // From the keyboard: the menu's command; the status window takes the keyboard, and
        // the user works there while the run goes on.
        frame->CommandAction(qar::ID_ENCODE)->trigger();
        qar::CEncodeStatusDlg* dialog = qar::CEncodeStatusDlg::Registered();
        QVERIFY(dialog && dialog->isVisible());
        QTRY_VERIFY(dialog->isActiveWindow());
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY_WITH_TIMEOUT(held.Waiting(), 20000);
        // The title counts the file the window shows.
        QTRY_COMPARE(
            dialog->findChild<qar::ElidedLabel*>(qar::StatusControlName(qar::IDC_STATUS_WAV))
                ->text(),
            Q(m_src + "/a.wav"));
        QCOMPARE(dialog->windowTitle(), U("エンコード状況 (1/2)"));

        QSignalSpy refreshed(view, &qar::CQarView::listRefreshed);
        if (abort)
            dialog->accept();
        else
            held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 1 && !IsEncodeWorkerRunning(), 60000);
        Settle();
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(QApplication::focusWidget(), view);
        // A screen reader lists only windows that are there: the ended run's is not.
        QAccessibleInterface* program = QAccessible::queryAccessibleInterface(qApp);
        QTRY_VERIFY([&] {
            for (int i = 0; i < program->childCount(); ++i) {
                if (program->child(i)->state().invisible)
                    return false;
            }
            return true;
        }());
    }

    void aboutGivesTheFocusBackToTheList() {
        Start();
        qar::CMainFrame* frame = m_app->frame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        m_app->view()->setFocus();
        QTRY_VERIFY(m_app->view()->hasFocus());
        QTimer::singleShot(0, [] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            Find<QPushButton>(box, qar::AboutControlName(qar::IDOK))->setFocus();
            QTest::keyClick(Find<QPushButton>(box, qar::AboutControlName(qar::IDOK)),
                            Qt::Key_Space);
        });
        frame->CommandAction(qar::ID_APP_ABOUT)->trigger();
        QTRY_COMPARE(QApplication::focusWidget(), m_app->view());
    }

    void folderSwitchesActOnTheirState_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("click") << "click";
        QTest::newRow("space key") << "space";
        QTest::newRow("setChecked") << "set";
        QTest::newRow("accessible toggle") << "toggle";
    }

    void folderSwitchesActOnTheirState() {
        QFETCH(QString, how);
        Start();
        qar::CQarView* view = m_app->view();
        qar::CDirBar* bar = m_app->frame()->DirBar();
        QLineEdit* output = bar->Mp3DirEdit();
        QVERIFY(output->isEnabled());
        const auto flip = [&](QCheckBox* box) {
            if (how == QLatin1String("click")) {
                box->click();
            } else if (how == QLatin1String("space")) {
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
            } else if (how == QLatin1String("set")) {
                box->setChecked(!box->isChecked());
            } else {
                Act(QAccessible::queryAccessibleInterface(box),
                    QAccessibleActionInterface::toggleAction());
            }
        };

        // Subfolders: the view's switch follows the box, and the list is scanned again.
        QSignalSpy refreshed(view, &qar::CQarView::listRefreshed);
        flip(bar->SubdirBox());
        QVERIFY(bar->SubdirBox()->isChecked());
        QCOMPARE(view->Subdir(), 1);
        QTRY_COMPARE(view->model()->rowCount(), 3);
        QVERIFY(refreshed.count() >= 1);
        flip(bar->SubdirBox());
        QCOMPARE(view->Subdir(), 0);
        QTRY_COMPARE(view->model()->rowCount(), 2);

        // Same place: the output edit is disabled while it is ticked and shows the source.
        flip(bar->SamedirBox());
        QVERIFY(bar->SamedirBox()->isChecked());
        QCOMPARE(view->Samedir(), 1);
        QVERIFY(!output->isEnabled());
        QCOMPARE(output->text(), Q(m_src));
        flip(bar->SamedirBox());
        QCOMPARE(view->Samedir(), 0);
        QVERIFY(output->isEnabled());

        // Showing the view's state at start is no switch: a new window shows what was saved.
        flip(bar->SubdirBox());
        m_app->Destroy();
        Start();
        QVERIFY(m_app->frame()->DirBar()->SubdirBox()->isChecked());
        QCOMPARE(m_app->view()->Subdir(), 1);
        QTRY_COMPARE(m_app->view()->model()->rowCount(), 3);
    }

    void controlsAreNamed() {
        Start();
        qar::CMainFrame* frame = m_app->frame();
        QStringList nameless;
        QStringList withHint;
        const auto check = [&](QAccessibleInterface* iface) {
            switch (iface->role()) {
                case QAccessible::PushButton:
                case QAccessible::CheckBox:
                case QAccessible::RadioButton:
                case QAccessible::EditableText:
                case QAccessible::ComboBox:
                case QAccessible::MenuItem:
                case QAccessible::ButtonMenu:
                case QAccessible::ButtonDropDown:
                case QAccessible::Table:
                case QAccessible::ProgressBar:
                    break;
                default:
                    return;
            }
            const QString name = iface->text(QAccessible::Name);
            QString what = QString::number(iface->role(), 16);
            if (iface->object())
                what += QLatin1Char(' ') +
                        QString::fromUtf8(iface->object()->metaObject()->className()) +
                        QLatin1Char(' ') + iface->object()->objectName();
            // Hidden ones too: a screen reader lists them, and they show when the window
            // narrows (the directory bar's button for what does not fit).
            if (name.trimmed().isEmpty())
                nameless << what;
            if (name.contains(QLatin1Char('\t')))
                withHint << name;
        };
        Walk(QAccessible::queryAccessibleInterface(frame), check);
        for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>())
            Walk(QAccessible::queryAccessibleInterface(menu), check);
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QLatin1String("; "))));
        QVERIFY2(withHint.isEmpty(), qPrintable(withHint.join(QLatin1String("; "))));

        // The browse buttons by the folder they choose for.
        const auto name = [&](int id) {
            return QAccessible::queryAccessibleInterface(MainControl<QPushButton>(frame, id))
                ->text(QAccessible::Name);
        };
        QCOMPARE(name(qar::ID_WAV_DIR), U("ソースディレクトリを選択"));
        QCOMPARE(name(qar::ID_MP3_DIR), U("出力ディレクトリを選択"));

        // A menu item's key hint is its key, not part of its name; a real shortcut stays.
        QMenu* menu = nullptr;
        for (QMenu* m : frame->menuBar()->findChildren<QMenu*>()) {
            if (m->actions().contains(frame->CommandAction(qar::ID_PLAYLIST)))
                menu = m;
        }
        QVERIFY(menu);
        QAccessibleInterface* menuIface = QAccessible::queryAccessibleInterface(menu);
        const int index =
            static_cast<int>(menu->actions().indexOf(frame->CommandAction(qar::ID_PLAYLIST)));
        QAccessibleInterface* item = menuIface->child(index);
        QCOMPARE(item->text(QAccessible::Name), U("プレイリストを作成(P)"));
        QCOMPARE(item->text(QAccessible::Accelerator), U("m"));
        QCOMPARE(item->parent(), menuIface);
        QCOMPARE(menuIface->indexOfChild(item), index);
        QAccessibleInterface* refresh =
            QAccessible::queryAccessibleInterface(frame->CommandAction(qar::ID_VIEW_REFRESH));
        QCOMPARE(refresh->text(QAccessible::Accelerator), QKeySequence(Qt::Key_F5).toString());

        // Pressing the item gives its command, as choosing it does.
        QSignalSpy triggered(frame->CommandAction(qar::ID_PLAY_WAV), &QAction::triggered);
        const int playWav =
            static_cast<int>(menu->actions().indexOf(frame->CommandAction(qar::ID_PLAY_WAV)));
        QCOMPARE(menuIface->child(playWav)->text(QAccessible::Name), U("WAVファイルを再生(W)"));
        Act(menuIface->child(playWav), QAccessibleActionInterface::pressAction());
        QCOMPARE(triggered.count(), 1);
    }

    void dirBarTabOrderFollowsTheScreen() {
        Start();
        qar::CDirBar* bar = m_app->frame()->DirBar();
        QStringList order;
        QWidget* first = MainControl<QWidget>(bar, qar::ID_ENCODE);
        QWidget* w = first;
        do {
            if (bar->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled())
                order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != first);
        // Down the buttons, then the bar's rows top to bottom.
        const QStringList expected = {U("encode"),          U("options"),        U("wavFolder"),
                                      U("chooseWavFolder"), U("subfolders"),     U("sameFolder"),
                                      U("mp3Folder"),       U("chooseMp3Folder")};
        QCOMPARE(order, expected);
    }

private:
    void Start() {
        m_app = std::make_unique<StartedApp>(m_store->store());
        QTRY_VERIFY(m_app->view()->model()->rowCount() > 0);
        Settle();
    }
    void Refresh() {
        QSignalSpy refreshed(m_app->view(), &qar::CQarView::listRefreshed);
        QVERIFY(m_app->frame()->RouteCommand(qar::ID_VIEW_REFRESH));
        QTRY_VERIFY(refreshed.count() >= 1);
        Settle();
    }

    std::unique_ptr<testutil::TempDir> m_tmp;
    std::unique_ptr<TempStore> m_store;
    std::unique_ptr<StartedApp> m_app;
    std::string m_src;
};

QObject* MakeTestAccess() {
    return new TestAccess;
}

}  // namespace guitest

#include "test_access.moc"
