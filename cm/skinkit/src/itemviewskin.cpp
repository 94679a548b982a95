/*
 * Builds colour rules for item views from their skin attributes and gives a table's headers object
 * names derived from its ID. The rules come out in a fixed order whatever the order of the keys,
 * and a missing or empty value writes none.
 */
#include "itemviewskin.h"

#include <CDataValue.h>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

QString itemViewSheet(const QString &selector, const CDataValue &attributes, bool withGrid)
{
    QString select, background, grid;
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "SelectColor")
            select = value.asQString();
        else if (key == "BackgroundColor")
            background = value.asQString();
        else if (key == "GridColor" && withGrid)
            grid = value.asQString();
    }
    QString sheet;
    // The # is added here, so the skin gives bare digits: SelectColor 00FF00 for QListView becomes
    // QListView{selection-background-color: #00FF00;}.
    if (!select.isEmpty())
        sheet += QStringLiteral("%1{selection-background-color: #%2;}").arg(selector, select);
    if (!background.isEmpty())
        sheet += QStringLiteral("%1{background-color: #%2;}").arg(selector, background);
    if (!grid.isEmpty())
        sheet += QStringLiteral("%1{gridline-color: #%2;}").arg(selector, grid);
    return sheet;
}

void nameTableHeaders(QTableView *table, const QString &id)
{
    // A table T gets T_HoriHead and T_VertHead, names a style sheet can select by.
    if (QHeaderView *header = table->horizontalHeader())
        header->setObjectName(QStringLiteral("%1_HoriHead").arg(id));
    if (QHeaderView *header = table->verticalHeader())
        header->setObjectName(QStringLiteral("%1_VertHead").arg(id));
}
