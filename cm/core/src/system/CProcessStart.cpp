#include "CProcessStart.h"

#include "CLogFile.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

qint64 startApplication(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return 0;
    // Program and arguments go to exec as they are: no shell, no splitting.
    QByteArrayList args { QFile::encodeName(program) };
    for (const QString &argument : arguments)
        args << argument.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // posix_spawn runs no library code of this process between the fork and the exec, so a lock
    // another thread holds at that moment (the allocator's, a preloaded wrapper's) cannot stop the
    // child. The program gets a session of its own, default SIGPIPE and no blocked signal.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attr, &mask);
    sigaddset(&mask, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = program.contains(QLatin1Char('/'))
                       ? ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ)
                       : ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        CLogFile("processstart", __FUNCTION__) << "cannot start " << QFileInfo(program).fileName() << ": "
                                               << QString::fromLocal8Bit(std::strerror(rc));
        return 0;
    }
    // Nobody here waits for the program: it is reaped when it ends, as a detached one would be.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
