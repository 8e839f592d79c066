/*
 * Presents a menu item whose text holds a tab-separated key hint to assistive technology. Factory
 * takes only such actions that open no submenu and finds the QMenu they sit in. The interface then
 * answers name, key, geometry and state from that action and menu. Both are held by QPointer, so
 * once either is deleted the interface reports itself invalid instead of touching freed objects.
 */
#include "frame/menuitemaccessible.h"

#include <QAction>
#include <QMenu>

namespace qar {

namespace {

// Splits the spoken name, before it, from the key hint, after it.
constexpr QChar kHintSeparator = u'\t';

// A menu text as read out: "&&" is an ampersand, a single "&" only marks the mnemonic.
QString WithoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Example: "Save && &Quit" gives "Save & Quit"; a lone "&" at the very end is dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after "&" is kept (the mnemonic letter, or the second "&" of "&&").
        if (text.at(i) == u'&' && ++i == text.size())
            break;
        out.append(text.at(i));
    }
    return out;
}

QMenu* MenuOf(QAction* action) {
    // The first menu among the action's owners; a menu bar or toolbar owner is passed over, and an
    // action in no menu gets null, so Factory leaves it to Qt.
    for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner))
            return menu;
    }
    return nullptr;
}

}  // namespace

MenuItemAccessible::MenuItemAccessible(QMenu* menu, QAction* action)
    : m_menu(menu), m_action(action) {}

QAccessibleInterface* MenuItemAccessible::Factory(const QString& className, QObject* object) {
    auto* action = qobject_cast<QAction*>(object);
    // Answers only when asked for the object's own class name, and never for an item that opens a
    // submenu.
    if (!action || className != QLatin1String(object->metaObject()->className()) ||
        !action->text().contains(kHintSeparator) || action->menu())
        return nullptr;
    QMenu* menu = MenuOf(action);
    return menu ? new MenuItemAccessible(menu, action) : nullptr;
}

bool MenuItemAccessible::isValid() const {
    return m_menu && m_action;
}

QObject* MenuItemAccessible::object() const {
    return m_action.data();
}

QWindow* MenuItemAccessible::window() const {
    return m_menu ? m_menu->windowHandle() : nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const {
    return m_menu ? QAccessible::queryAccessibleInterface(m_menu.data()) : nullptr;
}

QString MenuItemAccessible::text(QAccessible::Text t) const {
    if (!m_action)
        return {};
    const QString whole = m_action->text();
    const qsizetype tab = whole.indexOf(kHintSeparator);
    switch (t) {
        case QAccessible::Name:
            // Example: "Make Playlist\tm" gives the name "Make Playlist".
            return WithoutMnemonic(whole.left(tab));
        case QAccessible::Accelerator:
            // A real shortcut, where there is one, is the item's key; else the hint.
            return m_action->shortcut().isEmpty()
                       ? whole.mid(tab + 1)
                       : m_action->shortcut().toString(QKeySequence::NativeText);
        case QAccessible::Description:
            return m_action->statusTip();
        default:
            return {};
    }
}

QRect MenuItemAccessible::rect() const {
    if (!isValid())
        return {};
    // The geometry is in the menu's coordinates, so its corner is mapped to screen coordinates.
    const QRect item = m_menu->actionGeometry(m_action);
    return QRect(m_menu->mapToGlobal(item.topLeft()), item.size());
}

QAccessible::State MenuItemAccessible::state() const {
    QAccessible::State st;
    if (!isValid()) {
        st.invalid = true;
        return st;
    }
    st.disabled = !m_action->isEnabled();
    st.invisible = !m_action->isVisible() || !m_menu->isVisible();
    st.focusable = true;
    // The item the menu highlights counts as both focused and hot-tracked.
    st.focused = st.hotTracked = m_menu->activeAction() == m_action;
    st.checkable = m_action->isCheckable();
    st.checked = m_action->isChecked();
    return st;
}

QStringList MenuItemAccessible::actionNames() const {
    return isValid() && m_action->isEnabled() ? QStringList{pressAction()} : QStringList{};
}

void MenuItemAccessible::doAction(const QString& actionName) {
    // As choosing the item does: the menu closes and the command runs.
    if (actionName != pressAction() || !isValid() || !m_action->isEnabled())
        return;
    // Kept in a QPointer so that, if hiding the menu deletes the action, trigger is skipped.
    QPointer<QAction> action = m_action;
    m_menu->hide();
    if (action)
        action->trigger();
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName != pressAction())
        return {};
    return {text(QAccessible::Accelerator)};
}

}  // namespace qar
