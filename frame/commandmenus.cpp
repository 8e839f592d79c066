/*
 * Builds the main window's menu bar from the kMenus table and keeps each command's enabled state
 * current. BuildCommandMenus turns every non-separator entry into a QAction that carries its
 * command id twice: as its object name, which FindCommandAction searches by, and as its data,
 * which UpdateCommandStates reads back. Choosing an item calls onCommand with the id, and opening
 * any menu calls onOpen first. The check marks and the F5 shortcut are set only after the whole
 * table is built, because they are found through those object names.
 */
#include "frame/commandmenus.h"

#include <initializer_list>

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "command/commandrouter.h"
#include "frame/menuitemaccessible.h"
#include "frame/prompts.h"
#include "res/controlnames.h"
#include "res/ids.h"

namespace qar {

namespace {

// The menu texts keep the window's translation context, where the translations have them.
constexpr const char* kContext = "qar::CMainFrame";
// A table entry with this id becomes a separator, so no real command may use id 0.
constexpr int kSeparatorItem = 0;

// text is null only for separators; Tr is never called for them.
struct MenuItemDef {
    int id;  // kSeparatorItem for a separator
    const char* text;
};

struct MenuDef {
    const char* title;
    std::initializer_list<MenuItemDef> items;
};

// Menu 128. A text's part after the tab is a key hint the view answers (or, for F5, the
// shortcut set below); the menus show it right-aligned.
const MenuDef kMenus[] = {
    {QT_TRANSLATE_NOOP("qar::CMainFrame", "ファイル(&F)"),
     {{ID_APP_EXIT, QT_TRANSLATE_NOOP("qar::CMainFrame", "終了(&X)")}}},
    {QT_TRANSLATE_NOOP("qar::CMainFrame", "編集(&E)"),
     {{ID_EDIT_SELECT_ALL, QT_TRANSLATE_NOOP("qar::CMainFrame", "すべて選択(&L)")},
      {ID_EDIT_CLEAR, QT_TRANSLATE_NOOP("qar::CMainFrame", "クリア(&A)")}}},
    {QT_TRANSLATE_NOOP("qar::CMainFrame", "表示(&V)"),
     {{ID_VIEW_DIRBAR, QT_TRANSLATE_NOOP("qar::CMainFrame", "ディレクトリバー(&D)")},
      {ID_VIEW_STATUS_BAR, QT_TRANSLATE_NOOP("qar::CMainFrame", "ステータスバー(&S)")},
      {kSeparatorItem, nullptr},
      {ID_VIEW_REFRESH, QT_TRANSLATE_NOOP("qar::CMainFrame", "最新の情報に更新(&R)")},
      {kSeparatorItem, nullptr},
      {ID_SORT_NAME, QT_TRANSLATE_NOOP("qar::CMainFrame", "名前で並べ替え(&N)")},
      {ID_SORT_SIZE, QT_TRANSLATE_NOOP("qar::CMainFrame", "サイズで並べ替え(&Z)")}}},
    {QT_TRANSLATE_NOOP("qar::CMainFrame", "操作(&A)"),
     {{ID_ENCODE, QT_TRANSLATE_NOOP("qar::CMainFrame", "エンコード開始(&E)...")},
      {ID_OPTIONS, QT_TRANSLATE_NOOP("qar::CMainFrame", "オプション(&O)...")},
      {kSeparatorItem, nullptr},
      {ID_WAV_DIR, QT_TRANSLATE_NOOP("qar::CMainFrame", "WAVEディレクトリの選択(&W)...")},
      {ID_MP3_DIR, QT_TRANSLATE_NOOP("qar::CMainFrame", "出力ディレクトリの選択(&M)...")},
      {kSeparatorItem, nullptr},
      {ID_PLAYLIST, QT_TRANSLATE_NOOP("qar::CMainFrame", "プレイリストを作成(&P)\tm")},
      {ID_PLAYLIST_WITH_WAV,
       QT_TRANSLATE_NOOP("qar::CMainFrame", "プレイリストを作成(.WAV付き)(&B)\tM")},
      {ID_PLAY_MP3, QT_TRANSLATE_NOOP("qar::CMainFrame", "MP3ファイルを再生(&P)\tp")},
      {ID_PLAY_WAV, QT_TRANSLATE_NOOP("qar::CMainFrame", "WAVファイルを再生(W)\tw")}}},
    {QT_TRANSLATE_NOOP("qar::CMainFrame", "ヘルプ(&H)"),
     {{ID_HELP_SHOW, QT_TRANSLATE_NOOP("qar::CMainFrame", "ヘルプの表示(&H)")},
      {ID_APP_ABOUT, QT_TRANSLATE_NOOP("qar::CMainFrame", "バージョン情報(&A)")}}},
};

// Uses the same context as the QT_TRANSLATE_NOOP marks in kMenus, so the lookups find the strings
// that were marked.
QString Tr(const char* text) {
    return QCoreApplication::translate(kContext, text);
}

}  // namespace

void BuildCommandMenus(QMenuBar* bar, QObject* context, const std::function<void(int)>& onCommand,
                       const std::function<void()>& onOpen) {
    // Items whose text carries a key hint are read by their name alone.
    static const bool installed = [] {
        // The static initializer runs this once per process, however many bars are built.
        QAccessible::installFactory(&MenuItemAccessible::Factory);
        return true;
    }();
    (void)installed;
    for (const MenuDef& menuDef : kMenus) {
        QMenu* menu = bar->addMenu(Tr(menuDef.title));
        // Tied to context, so the connection ends when context is destroyed.
        QObject::connect(menu, &QMenu::aboutToShow, context, onOpen);
        for (const MenuItemDef& item : menuDef.items) {
            if (item.id == kSeparatorItem) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(Tr(item.text));
            // The id as decimal text: id 42 is named "42", which is how FindCommandAction finds
            // it.
            action->setObjectName(QString::number(item.id));
            action->setData(item.id);
            const CommandPrompt prompt = PromptFor(item.id);
            action->setStatusTip(prompt.status);
            action->setToolTip(prompt.tooltip);
            const int id = item.id;
            // Each lambda keeps its own copy of onCommand and of the id.
            QObject::connect(action, &QAction::triggered, context,
                             [onCommand, id] { onCommand(id); });
        }
    }
    // The result is used without a null check; these ids, and ID_VIEW_REFRESH below, are all in
    // kMenus.
    for (int id : {ID_VIEW_DIRBAR, ID_VIEW_STATUS_BAR})
        FindCommandAction(bar, id)->setCheckable(true);
    FindCommandAction(bar, ID_VIEW_REFRESH)->setShortcut(QKeySequence(Qt::Key_F5));
}

QAction* FindCommandAction(const QObject* root, int id) {
    return root->findChild<QAction*>(QString::number(id));
}

void UpdateCommandStates(const QWidget* window, const QWidget* buttons,
                         const CommandRouter& router) {
    // Menu items and the bar's buttons carry their command ids; the router asks the view,
    // the frame and the application whether each can be given now.
    for (QAction* action : window->findChildren<QAction*>()) {
        // Actions with no integer data, or with id 0 or below, are left as they are.
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (ok && id > 0)
            action->setEnabled(router.IsEnabled(id));
    }
    // Without a button bar, only the actions are updated.
    if (!buttons)
        return;
    for (int id : {ID_ENCODE, ID_OPTIONS, ID_WAV_DIR, ID_MP3_DIR}) {
        // A button that does not exist under its control name is skipped.
        if (auto* button = buttons->findChild<QPushButton*>(MainWindowControlName(id)))
            button->setEnabled(router.IsEnabled(id));
    }
}

}  // namespace qar
