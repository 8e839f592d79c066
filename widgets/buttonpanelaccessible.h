// What assistive technology reads of a dialog's button panel (QDialogButtonBox): a group of
// buttons that never has the keyboard focus itself. Qt makes the panel a focus proxy of its
// first button, so the panel would otherwise be reported focused along with that button, and
// a screen reader would announce two things at once.
#pragma once

#include <QAccessibleWidget>

namespace qar {

class ButtonPanelAccessible : public QAccessibleWidget {
public:
    explicit ButtonPanelAccessible(QWidget* panel);

    // Installs Factory, once.
    static void Install();
    // The factory for QAccessible::installFactory: this interface for every button panel.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    // Only the buttons take the focus.
    QAccessible::State state() const override;
};

}  // namespace qar
