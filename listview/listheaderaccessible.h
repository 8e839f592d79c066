// A column header of a CListViewEx as assistive technology sees it: its text, and a press
// that does what a click on it does (the list sorts by some columns).
#pragma once

#include <QPointer>

#include "listview/leafaccessible.h"

namespace qar {

class CListViewEx;

class ListHeaderAccessible : public LeafAccessible {
public:
    ListHeaderAccessible(CListViewEx* view, int column);

    bool isValid() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QString text(QAccessible::Text t) const override;
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
    QAccessible::State state() const override;

    int Column() const { return m_column; }

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QPointer<CListViewEx> m_view;
    int m_column;
};

}  // namespace qar
