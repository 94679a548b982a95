#ifndef ITEMVIEWSKIN_H
#define ITEMVIEWSKIN_H

#include <QtCore/QString>

class CDataValue;
class QTableView;

// Selection, background and, for tables, grid colour rules of an item view ("QTableView" or
// "QListView").
QString itemViewSheet(const QString &selector, const CDataValue &attributes, bool withGrid);

// Names the header views of a table after its ID.
void nameTableHeaders(QTableView *table, const QString &id);

#endif // ITEMVIEWSKIN_H
