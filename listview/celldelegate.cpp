#include "listview/celldelegate.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBoundaryFinder>

namespace qar {

namespace {

constexpr int kStateImageHeight = 16;
constexpr int kRowPadding = 2;  // above and below the text of a row

// Where a text may be cut without splitting a character: after each grapheme, so a Japanese
// character, a combining mark or an emoji stays whole.
std::vector<int> CutPoints(const QString& text) {
    std::vector<int> points;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        points.push_back(static_cast<int>(finder.position()));
    return points;
}

}  // namespace

CellDelegate::CellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString CellDelegate::ShortenToFit(const QFontMetrics& metrics, const QString& text, int width,
                                   int margin) {
    if (text.isEmpty() || metrics.horizontalAdvance(text) + margin <= width)
        return text;
    const QString dots = QStringLiteral("...");
    const int room = width - metrics.horizontalAdvance(dots) - margin;
    // Cut points short of the whole text; the first (one character) always stays.
    std::vector<int> points = CutPoints(text);
    if (!points.empty())
        points.pop_back();
    if (points.empty())
        return text + dots;
    // A longer prefix is never narrower, so the longest one that fits is found by halving.
    const auto fits = [&](int length) {
        return metrics.horizontalAdvance(text.left(length)) <= room;
    };
    std::size_t lo = 0;
    std::size_t hi = points.size() - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(points[mid]))
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(points[lo]) + dots;
}

CellDelegate::Shown CellDelegate::ShownText(const QFontMetrics& metrics, const QModelIndex& index,
                                            int width) {
    const QString text = index.data(Qt::DisplayRole).toString();
    const int margin = index.column() == 0 ? kLabelMargin : kCellMargin;
    QString shown = ShortenToFit(metrics, text, width, margin);
    Qt::Alignment alignment = Qt::AlignLeft;
    if (shown == text) {
        const QVariant a = index.data(Qt::TextAlignmentRole);
        if (a.isValid())
            alignment = Qt::Alignment(a.toInt()) & Qt::AlignHorizontal_Mask;
    }
    return {std::move(shown), alignment};
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const int margin = index.column() == 0 ? kLabelMargin : kCellMargin;
    const Shown shown = ShownText(option.fontMetrics, index, option.rect.width());
    if (shown.text.isEmpty())
        return;
    const bool highlighted = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(
        option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive,
        highlighted ? QPalette::HighlightedText : QPalette::Text));
    const QRect textRect = option.rect.adjusted(margin / 2, 0, -margin / 2, 0);
    // No clipping: like the rest of the row, a text is drawn where it was fitted.
    painter->drawText(textRect,
                      static_cast<int>(shown.alignment | Qt::AlignVCenter) | Qt::TextSingleLine |
                          Qt::TextDontClip,
                      shown.text);
    painter->restore();
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int margin = index.column() == 0 ? kLabelMargin : kCellMargin;
    const QString text = index.data(Qt::DisplayRole).toString();
    const int width = text.isEmpty() ? 0 : option.fontMetrics.horizontalAdvance(text) + margin;
    const int height = std::max(option.fontMetrics.height(), kStateImageHeight) + 2 * kRowPadding;
    return {width, height};
}

bool CellDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                               const QModelIndex&) {
    return false;
}

}  // namespace qar
