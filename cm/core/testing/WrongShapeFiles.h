#ifndef WRONGSHAPEFILES_H
#define WRONGSHAPEFILES_H

#include "CDataValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// Well-formed data files of the wrong shape, and the check that a store kept such a file aside
// rather than writing over it. A store's test adds its own rows (a contact list of plain strings)
// to the common ones.
namespace WrongShapeFiles {

struct Shape
{
    const char *name;
    CDataValue tree;
};

// Documents that parse but are neither a map nor a list of records as their store expects.
QList<Shape> notAMap();
QList<Shape> notARecordList();
// A test's data table of one column, "tree", with a row per shape, named by it; a test may add
// rows of its own after.
void addTreeRows(const QList<Shape> &shapes);

// Writes the tree as the file at path; returns its bytes (empty when it could not be written).
QByteArray write(const QString &path, const CDataValue &tree);

// Empty when the file once at path with the bytes `original` lies beside it, byte for byte, as
// the one "<name>.unreadable-<date>" file, path itself now holds a readable document, and the
// log captured says so once; otherwise what is wrong.
QString keptAside(const QString &path, const QByteArray &original, const QStringList &logLines);

} // namespace WrongShapeFiles

#endif // WRONGSHAPEFILES_H
