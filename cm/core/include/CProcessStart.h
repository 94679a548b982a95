#ifndef CPROCESSSTART_H
#define CPROCESSSTART_H

#include "cmcore_global.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

// Starts a program detached and returns at once, never through a shell: the program is the whole
// string (blanks, quotes, "$" and ";" included) and each argument is passed as it is.
// Returns the started process id, or 0 when the program could not be started.
CMCORE_EXPORT qint64 startApplication(const QString &program, const QStringList &arguments = QStringList());

// Login name of the process's real user id, from the password database (never the environment).
CMCORE_EXPORT QString getActiveUserName();

#endif // CPROCESSSTART_H
