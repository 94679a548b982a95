#ifndef TOOLCHECK_H
#define TOOLCHECK_H

#include <QtCore/QString>

// Why the removal tool must not be run as the administrator, or empty when it may: it must be a
// regular file owned by the trusted owner, and neither it nor its folder writable by group or others
// (anyone who can change it would run code as root). Links are followed to the real file.
QString toolRefusal(const QString &path, uint trustedOwner);

#endif // TOOLCHECK_H
