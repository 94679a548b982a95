/*
 * Builds value trees that are valid documents of an unexpected type, writes them to disk, and
 * checks what a store did with such a file. A test writes a tree and keeps the returned bytes,
 * lets the store run, then passes those bytes and the captured log to keptAside. That check stops
 * at the first condition that fails and returns it as text.
 */
#include "WrongShapeFiles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

namespace WrongShapeFiles {

namespace {

CDataValue record()
{
    CDataValue entry(VALUE_TYPE_MAP);
    entry.mapSet("Index", CDataValue(3));
    entry.mapSet("Name", CDataValue("kept"));
    return entry;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QList<Shape> notAMap()
{
    // The list holds a proper record, so just the outermost type is wrong.
    CDataValue list(VALUE_TYPE_ARRAY);
    list.arrayAppend(record());
    return {{"a list", list}, {"a plain string", CDataValue("kept")}, {"a number", CDataValue(7)}};
}

QList<Shape> notARecordList()
{
    CDataValue strings(VALUE_TYPE_ARRAY);
    strings.arrayAppend(CDataValue("kept"));
    strings.arrayAppend(CDataValue("too"));
    // Element 0 is a proper record, so a check of the first element alone would miss the list
    // behind it.
    CDataValue mixed(VALUE_TYPE_ARRAY);
    mixed.arrayAppend(record());
    mixed.arrayAppend(CDataValue(VALUE_TYPE_ARRAY));
    return {{"a map", record()}, {"a list of strings", strings}, {"a record and a list", mixed},
            {"a plain string", CDataValue("kept")}};
}

QByteArray write(const QString &path, const CDataValue &tree)
{
    CDataValue copy = tree;
    if (!copy.saveFileAs(path))
        return QByteArray();
    return bytesOf(path);
}

QString keptAside(const QString &path, const QByteArray &original, const QStringList &logLines)
{
    const QFileInfo info(path);
    // The pattern takes any suffix, so that a copy with a malformed date part is reported by its
    // name below instead of as missing.
    const QStringList aside = info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                                   QDir::Files | QDir::Hidden);
    if (aside.size() != 1)
        return QStringLiteral("%1 files kept aside: %2").arg(aside.size()).arg(aside.join(QLatin1Char(' ')));
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(info.fileName()) + QStringLiteral("\\.unreadable-\\d{8}-\\d{6}")));
    if (!name.match(aside.first()).hasMatch())
        return QStringLiteral("kept aside under %1").arg(aside.first());
    const QString asidePath = info.dir().filePath(aside.first());
    if (bytesOf(asidePath) != original)
        return QStringLiteral("%1 does not hold the original bytes").arg(asidePath);
    // For a non-empty original, a missing file passes here, since it reads as empty bytes, and is
    // left to the readFile check.
    if (bytesOf(path) == original)
        return QStringLiteral("%1 was not written").arg(path);
    CDataValue now;
    if (!now.readFile(path))
        return QStringLiteral("%1 is not readable: %2").arg(path, CDataValue::lastError());
    int told = 0;
    // Counts lines, not occurrences: a line that names the file twice adds one.
    for (const QString &line : logLines)
        told += line.contains(aside.first()) ? 1 : 0;
    if (told != 1)
        return QStringLiteral("the move is logged %1 times:\n%2").arg(told).arg(logLines.join(QLatin1Char('\n')));
    return QString();
}

void addTreeRows(const QList<Shape> &shapes)
{
    QTest::addColumn<CDataValue>("tree");
    for (const Shape &shape : shapes)
        QTest::addRow("%s", shape.name) << shape.tree;
}

} // namespace WrongShapeFiles
