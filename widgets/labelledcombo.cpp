/*
 * LabelComboBox stores a guarded pointer to a label in a dynamic property on a combo box, names
 * the box after the label's text without mnemonics and keeps its description equal to the current
 * entry. The factory, installed on first use, builds LabelledComboAccessible only for non-editable
 * lists carrying that property. The interface reads name and value from the list and finds the
 * label again through the property for its Label relation.
 */
#include "widgets/labelledcombo.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QPointer>

namespace qar {

namespace {

// The property a labelled list keeps its label in.
constexpr const char* kLabelProperty = "qarLabelledBy";

// A button text as read out: "&&" is an ampersand, a single "&" only marks the mnemonic.
QString WithoutMnemonic(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Each "&" is skipped and the character after it kept: "&&Save" gives "&Save", "Lev&el"
        // gives "Level", and a lone trailing "&" is dropped.
        if (text.at(i) == u'&' && ++i == text.size())
            break;
        out.append(text.at(i));
    }
    return out;
}

}  // namespace

void LabelComboBox(QComboBox* list, QAbstractButton* label) {
    static const bool installed = [] {
        QAccessible::installFactory(&LabelledComboAccessible::Factory);
        return true;
    }();
    (void)installed;
    // The label first: naming the list asks for its interface, which is made once.
    list->setProperty(kLabelProperty, QVariant::fromValue(QPointer<QObject>(label)));
    list->setAccessibleName(WithoutMnemonic(label->text()));
    // The entry is the value; it is also the description, whose changes a screen reader
    // announces for the control it is on, so a level chosen with the arrows is heard.
    const auto describe = [list] { list->setAccessibleDescription(list->currentText()); };
    // The list is the connection's context, so the connection ends with it.
    QObject::connect(list, &QComboBox::currentIndexChanged, list, describe);
    // Called once now, so the description holds the entry shown before any change.
    describe();
}

LabelledComboAccessible::LabelledComboAccessible(QComboBox* list)
    : QAccessibleWidget(list, QAccessible::ComboBox) {}

QAccessibleInterface* LabelledComboAccessible::Factory(const QString& className, QObject* object) {
    auto* list = qobject_cast<QComboBox*>(object);
    // Only the query for the object's own class name is answered; editable lists and lists never
    // labelled keep Qt's interface.
    if (!list || className != QLatin1String(object->metaObject()->className()) ||
        !list->property(kLabelProperty).isValid() || list->isEditable())
        return nullptr;
    return new LabelledComboAccessible(list);
}

QComboBox* LabelledComboAccessible::List() const {
    return static_cast<QComboBox*>(widget());
}

QAbstractButton* LabelledComboAccessible::Label() const {
    return qobject_cast<QAbstractButton*>(
        List()->property(kLabelProperty).value<QPointer<QObject>>().data());
}

QString LabelledComboAccessible::text(QAccessible::Text t) const {
    switch (t) {
        case QAccessible::Name:
            return List()->accessibleName();
        case QAccessible::Value:
            return List()->currentText();
        default:
            return QAccessibleWidget::text(t);
    }
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>> LabelledComboAccessible::relations(
    QAccessible::Relation match) const {
    auto rels = QAccessibleWidget::relations(match);
    // The label relation is added only when Label relations are asked for and the label still
    // exists, and it goes first.
    if (QAbstractButton* label = Label(); label && (match & QAccessible::Label)) {
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
            rels.prepend({iface, QAccessible::Label});
    }
    return rels;
}

int LabelledComboAccessible::childCount() const {
    return List()->view() ? 1 : 0;
}

QAccessibleInterface* LabelledComboAccessible::child(int index) const {
    if (index != 0 || !List()->view())
        return nullptr;
    return QAccessible::queryAccessibleInterface(List()->view());
}

int LabelledComboAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Only the pop-up's view counts, as child 0; any other interface gets -1.
    return child && List()->view() && child->object() == List()->view() ? 0 : -1;
}

QAccessibleInterface* LabelledComboAccessible::childAt(int, int) const {
    // No child is reported under a point, so hit testing stops at the list.
    return nullptr;
}

QStringList LabelledComboAccessible::actionNames() const {
    return {showMenuAction(), pressAction()};
}

void LabelledComboAccessible::doAction(const QString& actionName) {
    // Unknown action names do nothing.
    if (actionName != showMenuAction() && actionName != pressAction())
        return;
    QComboBox* list = List();
    if (list->view() && list->view()->isVisible())
        list->hidePopup();
    else
        list->showPopup();
}

QStringList LabelledComboAccessible::keyBindingsForAction(const QString&) const {
    // No key binding is reported for either action.
    return {};
}

}  // namespace qar
