// What the accessible items without children of their own share (a list cell, a column
// header, a menu item): no children, a text that assistive technology cannot set, the action
// interface, and no keys for the actions unless the item has some.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>

namespace qar {

class LeafAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // No QObject of its own unless the item says otherwise.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

}  // namespace qar
