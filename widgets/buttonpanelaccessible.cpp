/*
 * Registers a factory, once per process, that gives every QDialogButtonBox a grouping interface
 * whose state always drops focused and focusable, so only its buttons report focus.
 */
#include "widgets/buttonpanelaccessible.h"

#include <QDialogButtonBox>

namespace qar {

ButtonPanelAccessible::ButtonPanelAccessible(QWidget* panel)
    : QAccessibleWidget(panel, QAccessible::Grouping) {}

void ButtonPanelAccessible::Install() {
    // A function-local static runs the installation just once, however often Install is called.
    static const bool installed = [] {
        QAccessible::installFactory(&ButtonPanelAccessible::Factory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* ButtonPanelAccessible::Factory(const QString& className, QObject* object) {
    if (className != QLatin1String(QDialogButtonBox::staticMetaObject.className()))
        return nullptr;
    auto* panel = qobject_cast<QDialogButtonBox*>(object);
    return panel ? new ButtonPanelAccessible(panel) : nullptr;
}

QAccessible::State ButtonPanelAccessible::state() const {
    QAccessible::State st = QAccessibleWidget::state();
    // Both flags are cleared after the base state is taken, so every other bit it reports stays as
    // it was.
    st.focused = false;
    st.focusable = false;
    return st;
}

}  // namespace qar
