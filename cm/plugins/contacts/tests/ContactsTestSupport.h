/*
 * Builds phone book records, and replies that hold a list of them, for tests to feed to a scripted
 * device.
 */
#ifndef CONTACTSTESTSUPPORT_H
#define CONTACTSTESTSUPPORT_H

#include "RecordValues.h"

#include <RecordConverter.h>
#include <records/PhoneBookRecords.h>

#include <QtCore/QHash>
#include <QtCore/QString>

inline BLPbItem pbItem(int store, int index, const QString &name, const QString &mobile,
                       const QHash<QString, QString> &more = {})
{
    BLPbItem item;
    item.storeType = store;
    item.index = index;
    item.fields = more;
    // Inserted after the copy of more, so these two replace equal keys passed in it.
    item.fields.insert(QStringLiteral("Name"), name);
    item.fields.insert(QStringLiteral("Mobile"), mobile);
    return item;
}

inline CDataValue listOf(const QList<BLPbItem> &items)
{
    return toValue(BLPbInitListCnf{items, QString()});
}

#endif // CONTACTSTESTSUPPORT_H
