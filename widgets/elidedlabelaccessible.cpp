/*
 * Gives every ElidedLabel a static-text interface whose name and read-only text come from the
 * label's text(), not from what was painted. Every text query goes through WholeText, so what is
 * reported follows setText at once. Selection, cursor and character geometry answer with fixed
 * neutral values.
 */
#include "widgets/elidedlabelaccessible.h"

#include "widgets/elidedlabel.h"

namespace qar {

ElidedLabelAccessible::ElidedLabelAccessible(ElidedLabel* label)
    : QAccessibleWidget(label, QAccessible::StaticText) {}

QAccessibleInterface* ElidedLabelAccessible::Factory(const QString& className, QObject* object) {
    if (className != QLatin1String(ElidedLabel::staticMetaObject.className()))
        return nullptr;
    auto* label = qobject_cast<ElidedLabel*>(object);
    return label ? new ElidedLabelAccessible(label) : nullptr;
}

QString ElidedLabelAccessible::WholeText() const {
    // The static_cast holds because Factory builds this interface only for an ElidedLabel.
    const auto* label = static_cast<const ElidedLabel*>(widget());
    return label->text();
}

QString ElidedLabelAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const QString own = widget()->accessibleName();
        return own.isEmpty() ? WholeText() : own;
    }
    return QAccessibleWidget::text(t);
}

void* ElidedLabelAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Handing out this object for the text interface is what makes the reading methods below
    // reachable.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void ElidedLabelAccessible::selection(int, int* startOffset, int* endOffset) const {
    *startOffset = 0;
    *endOffset = 0;
}

QString ElidedLabelAccessible::text(int startOffset, int endOffset) const {
    const QString whole = WholeText();
    // Offsets are clamped into the text; for "abcdef", (2, -1) gives "cdef" and (4, 99) gives
    // "ef", and an end below start gives "".
    const int start = qBound(0, startOffset, static_cast<int>(whole.size()));
    const int end = endOffset < 0 ? static_cast<int>(whole.size())
                                  : qBound(start, endOffset, static_cast<int>(whole.size()));
    return whole.mid(start, end - start);
}

int ElidedLabelAccessible::characterCount() const {
    return static_cast<int>(WholeText().size());
}

QRect ElidedLabelAccessible::characterRect(int) const {
    // Where a character lies depends on how the text was shortened; the label as a whole is
    // the best answer that is never wrong.
    return rect();
}

int ElidedLabelAccessible::offsetAtPoint(const QPoint&) const {
    // Always -1: no character is reported under a point, since the drawn text may be shortened.
    return -1;
}

QString ElidedLabelAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = offset;
    *endOffset = offset;
    return {};
}

}  // namespace qar
