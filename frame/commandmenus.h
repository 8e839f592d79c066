// The main window's menus: the table of menus and items with their command ids, and the
// enabled and checked state of every command's menu item and bar button.
#pragma once

#include <functional>

class QAction;
class QMenuBar;
class QObject;
class QWidget;

namespace qar {

class CommandRouter;

// Fills bar with the menus. Each item carries its command id (as data and as object name)
// and its prompts; choosing it calls onCommand with the id. onOpen is called whenever a menu
// opens, before it shows, so check marks and folder texts can be brought up to date.
void BuildCommandMenus(QMenuBar* bar, QObject* context, const std::function<void(int)>& onCommand,
                       const std::function<void()>& onOpen);

// The menu item or bar action of a command id under root (null when there is none).
QAction* FindCommandAction(const QObject* root, int id);

// Enables every action under window and every command button under buttons (which may be
// null) as the router says.
void UpdateCommandStates(const QWidget* window, const QWidget* buttons,
                         const CommandRouter& router);

}  // namespace qar
