/*
 * Shortens column header labels before the base style draws them. Only CE_HeaderLabel with a
 * header option is changed: a copy of the option gets its text cut by CellDelegate::ShortenToFit
 * to the label rectangle, with no margin. Every other element goes to the base style untouched.
 */
#include "listview/headerstyle.h"

#include <QStyleOptionHeader>

#include "listview/celldelegate.h"

namespace qar {

HeaderStyle::HeaderStyle(QStyle* base) : QProxyStyle(base) {}

void HeaderStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
    if (element != CE_HeaderLabel || !header) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The label's rectangle already leaves out the section's frame and the sort arrow.
    QStyleOptionHeader shortened = *header;
    shortened.text =
        CellDelegate::ShortenToFit(header->fontMetrics, header->text, header->rect.width(), 0);
    QProxyStyle::drawControl(element, &shortened, painter, widget);
}

}  // namespace qar
