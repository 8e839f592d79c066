// What assistive technology reads of an ElidedLabel: static text with its whole text, however
// little of it the label has room to draw.
#pragma once

#include <QAccessibleWidget>

namespace qar {

class ElidedLabel;

class ElidedLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ElidedLabelAccessible(ElidedLabel* label);

    // The factory for QAccessible::installFactory: an interface for every ElidedLabel.
    static QAccessibleInterface* Factory(const QString& className, QObject* object);

    // The whole text is the name, unless the program gave the label a name of its own.
    QString text(QAccessible::Text t) const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // The text interface, read only: no selection, no cursor to move.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    QString WholeText() const;
};

}  // namespace qar
