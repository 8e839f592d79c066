// A menu item whose text carries a key hint after a tab ("Make Playlist\tm") as assistive
// technology should see it: named by the part before the tab, with the hint as its key. The
// menus draw the hint right-aligned; read out as part of the name it would be noise.
#pragma once

#include <QPointer>

#include "listview/leafaccessible.h"

class QAction;
class QMenu;

namespace qar {

class MenuItemAccessible : public LeafAccessible {
public:
    MenuItemAccessible(QMenu* menu, QAction* action);

    // The factory for QAccessible::installFactory: this interface for the items of a menu
    // whose text holds a key hint; every other item is left to Qt.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::MenuItem; }
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QPointer<QMenu> m_menu;
    QPointer<QAction> m_action;
};

}  // namespace qar
