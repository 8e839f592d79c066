// A drop-down list that a screen reader names by what it sets, not by the entry it shows.
// Qt reads a list box's current entry as its name on Linux, so a list of levels beside a
// "variable bitrate" box would be read as "Level 3" alone; a list labelled here is read as
// the box's text, with the entry as its value (and description), and its label named in a
// relation.
#pragma once

#include <QAccessibleWidget>

class QAbstractButton;
class QComboBox;

namespace qar {

// Names list after label's text and relates it to label (both owned elsewhere; the label must
// outlive the list or go with it).
void LabelComboBox(QComboBox* list, QAbstractButton* label);

class LabelledComboAccessible : public QAccessibleWidget {
public:
    explicit LabelledComboAccessible(QComboBox* list);

    // The factory for QAccessible::installFactory: this interface for every labelled list.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    // Name: what it sets; Value: the entry it shows.
    QString text(QAccessible::Text t) const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override;
    // Its one child is the pop-up's list of entries, as with any list box.
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    // Pressing, or showing the menu, opens the pop-up, or closes it when it is open.
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QComboBox* List() const;
    QAbstractButton* Label() const;
};

}  // namespace qar
