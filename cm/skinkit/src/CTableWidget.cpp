/*
 * Makes a skinned table that shows the full text of a cell as a tooltip when the column is too
 * narrow for it. viewportEvent catches the tooltip request, and isTextCut measures the cell as the
 * style would lay it out.
 */
#include "CTableWidget.h"
#include "itemviewskin.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QTextDocument>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolTip>

CTableWidget::CTableWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QTableWidget(parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    nameTableHeaders(this, m_strID);
    CTableWidget::loadSkin();
}

CTableWidget::CTableWidget(QString strID, CDataValue *pdvModule, int rows, int columns, QWidget *parent)
    : QTableWidget(rows, columns, parent), CCoreBase(strID, pdvModule)
{
    initObjectName();
    nameTableHeaders(this, m_strID);
    CTableWidget::loadSkin();
}

CTableWidget::~CTableWidget() = default;

bool CTableWidget::loadSkin()
{
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // A QTableView selector also matches this class, because style sheet type selectors cover
    // derived classes.
    setStyleSheet(itemViewSheet(QStringLiteral("QTableView"), attributes, true));
    return CCoreBase::loadSkin();
}

bool CTableWidget::isTextCut(const QModelIndex &index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // Text that is never elided, or that wraps, does not count as cut.
    if (text.isEmpty() || textElideMode() == Qt::ElideNone || wordWrap())
        return false;
    // The text's room as the style lays the cell out: after the check box and the icon, inside
    // the text margins.
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    option.index = index;
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QVariant font = index.data(Qt::FontRole);
    // The item's font wins where it sets something; the view's font fills in the rest.
    if (font.isValid())
        option.font = font.value<QFont>().resolve(option.font);
    // The features must be set before the style is asked, or it would leave no space for icon and
    // check box.
    if (!index.data(Qt::DecorationRole).isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    if (index.data(Qt::CheckStateRole).isValid())
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    // The margin applies on both sides. A text area 100 wide with a frame margin of 2 leaves 100 -
    // 2 * 3 = 94 pixels, so a line of 95 is cut.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this).width() - 2 * margin;
    const QFontMetrics metrics(option.font);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (metrics.horizontalAdvance(line) > room)
            return true;
    }
    return false;
}

bool CTableWidget::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        // A tooltip set on the item itself has priority and is left to the base class.
        if (index.isValid() && index.data(Qt::ToolTipRole).toString().isEmpty() && isTextCut(index)) {
            // Outside text (names, messages) shows as written, never as markup.
            QToolTip::showText(help->globalPos(),
                               Qt::convertFromPlainText(index.data(Qt::DisplayRole).toString(), Qt::WhiteSpaceNormal),
                               viewport(), visualRect(index));
            return true;
        }
    }
    return QTableWidget::viewportEvent(event);
}
