#ifndef CMOUNTINFO_H
#define CMOUNTINFO_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// The kernel's table of mounts (/proc/self/mountinfo).
class CMountInfo
{
public:
    struct Entry
    {
        unsigned int major = 0;
        unsigned int minor = 0;
        QString root;
        QString mountPoint;
    };

    // Every well-formed line, in order; a malformed line is skipped.
    static QList<Entry> parse(const QByteArray &content);
    // Undoes the kernel's octal escapes ("\040" for a blank).
    static QString unescape(const QByteArray &field);
    // Where the device is mounted (its first mount of the whole file system when there are several),
    // empty when it is not or the table cannot be read.
    static QString mountPointOf(unsigned int major, unsigned int minor, const QString &path);
};

#endif // CMOUNTINFO_H
