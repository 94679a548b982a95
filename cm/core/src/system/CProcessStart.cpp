#include "CProcessStart.h"

#include "CLogFile.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

qint64 startApplication(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return 0;
    // Program and arguments go to exec as they are: no shell, no splitting.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        pid = 0;
    CLogFile("processstart", __FUNCTION__) << "start " << QFileInfo(program).fileName() << " pid " << pid;
    return pid;
}

QString getActiveUserName()
{
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 4096;
    std::vector<char> buffer(static_cast<size_t>(size));
    struct passwd entry {};
    struct passwd *result = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !result || !result->pw_name)
        return QString();
    return QString::fromLocal8Bit(result->pw_name);
}
