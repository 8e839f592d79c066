#include "widgets/radiogroupfocus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QFocusEvent>

namespace qar {

namespace {

// The group a watched button belongs to; kept on the button, which knows no other way back.
constexpr const char* kGroupProperty = "qarRadioGroup";

}  // namespace

RadioGroupFocus::RadioGroupFocus(QObject* parent) : QObject(parent) {
    m_lastFocus = QApplication::focusWidget();
    // Emitted after the focus-in events, so a focus-in still sees where the focus came from.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { m_lastFocus = now; });
}

void RadioGroupFocus::Watch(QButtonGroup* group) {
    for (QAbstractButton* button : group->buttons()) {
        button->setProperty(kGroupProperty, QVariant::fromValue(static_cast<QObject*>(group)));
        button->installEventFilter(this);
    }
}

bool RadioGroupFocus::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
        reason != Qt::ActiveWindowFocusReason)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    auto* group = qobject_cast<QButtonGroup*>(watched->property(kGroupProperty).value<QObject*>());
    if (!button || !group || button->isChecked())
        return false;
    // The arrow keys move the focus inside the group (with the reasons of Tab) and tick as
    // they go: those moves stay where they are.
    auto* from = qobject_cast<QAbstractButton*>(m_lastFocus.data());
    if (from && group->buttons().contains(from))
        return false;
    QAbstractButton* ticked = group->checkedButton();
    if (ticked && ticked->isEnabled() && ticked->isVisibleTo(ticked->window()))
        ticked->setFocus(reason);
    return false;
}

}  // namespace qar
