// Draws one cell of a full-row list: its text on one line, vertically centred, shortened with
// "..." when it does not fit, in the colours of a highlighted or a plain row. The row's band,
// its state image and its focus frame are the list's own (CListViewEx).
#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

namespace qar {

class CellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The room a text must leave free before it is shortened: the first column's label, and
    // every other column. Half of it is kept free at each side of the text.
    static constexpr int kLabelMargin = 4;
    static constexpr int kCellMargin = 12;

    explicit CellDelegate(QObject* parent = nullptr);

    // The text itself when it and margin fit into width, else its longest prefix of whole
    // characters (at least one) that fits with "..." appended.
    static QString ShortenToFit(const QFontMetrics& metrics, const QString& text, int width,
                                int margin);

    // What a cell of the given width shows: the text as shortened, and its alignment (the
    // column's own when the text is whole, left when it was shortened).
    struct Shown {
        QString text;
        Qt::Alignment alignment;
    };
    static Shown ShownText(const QFontMetrics& metrics, const QModelIndex& index, int width);

    // option.rect is the cell (for the first column, its label right of the state image).
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // As wide as the text and its margin, as high as a line or a state image.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Clicks and keys never change a cell here; the list decides what a click marks.
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace qar
