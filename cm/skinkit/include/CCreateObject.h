#ifndef CCREATEOBJECT_H
#define CCREATEOBJECT_H

#include "skinkit_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class CDataValue;
class QWidget;

typedef QHash<QString, QWidget *> ControlTable;

// Builds the controls of a GUI description tree, parents before children, in key order.
class SKINKIT_EXPORT CCreateObject
{
public:
    // nodes: a map from identifier to entry ("ClassName", "Attribute", "Childlist"). table may be null.
    static void createObject(CDataValue *nodes, CDataValue *root, QHash<QString, QWidget *> *table,
                             QWidget *parent);
    static QHash<QString, QWidget *> *controlList();

    // The process-wide control table.
    static QHash<QString, QWidget *> m_ctrlTable;
};

// Reads fileName into tree, builds it into localTable (a temporary one when null), merges that into
// globalTable (the process-wide table when null) and calls init() on every control of localTable.
SKINKIT_EXPORT void createControl(CDataValue *tree, QString fileName,
                                  QHash<QString, QWidget *> *globalTable,
                                  QHash<QString, QWidget *> *localTable);
SKINKIT_EXPORT QHash<QString, QWidget *> *globalControlList();

// Control lists that follow the destruction of their widgets, as the process-wide table does.
// A plug-in registers its list for its lifetime; other tables are never touched.
SKINKIT_EXPORT void registerControlList(QHash<QString, QWidget *> *table);
SKINKIT_EXPORT void unregisterControlList(QHash<QString, QWidget *> *table);

#endif // CCREATEOBJECT_H
