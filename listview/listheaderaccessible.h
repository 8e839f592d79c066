// A column header of a CListViewEx as assistive technology sees it: its text, and a press
// that does what a click on it does (the list sorts by some columns).
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>

namespace qar {

class CListViewEx;

class ListHeaderAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ListHeaderAccessible(CListViewEx* view, int column);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    int Column() const { return m_column; }

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<CListViewEx> m_view;
    int m_column;
};

}  // namespace qar
