#ifndef NETWORKITEM_H
#define NETWORKITEM_H

#include <QtCore/QList>
#include <QtCore/QString>

// One row of the operator list.
struct NetworkItem
{
    QString strDisplayName;    // the operator's name, then one access-technology tag per merged entry
    QString strStatusTextId;
    QString strBaseName;       // the name without tags; rows merge only on an equal base name
    QString strLongName;
    QString strShortName;
    QString strNumericName;
    QList<int> vecAccessTechs;
    int nStatus = 0;
};

#endif // NETWORKITEM_H
