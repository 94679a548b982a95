/*
 * Looks through a folder for a known device name on a worker thread and hands the result, possibly
 * empty, to the application object.
 */
#include "SerDevThread.h"

#include "WinMsgProApp.h"

#include <QDir>

namespace {
const char kDevicePrefix[] = "cu.KVNDeviceInterface";
const char kDiagPrefix[] = "cu.KVNDiagInterface";
}

SerDevThread::SerDevThread(WinMsgProApp *app, const QString &devRoot) : m_app(app), m_devRoot(devRoot) {}

QString SerDevThread::searchPass(const QString &devRoot)
{
    qCritical("Enumeration for POSIX systems is not implemented yet.");
    const QDir dev(devRoot);
    // Device nodes are listed only with the System filter.
    const QDir::Filters types = QDir::Files | QDir::Hidden | QDir::System;
    QStringList kept;
    // The prefix has 21 characters, so a kept name has 8 more.
    for (const QString &name : dev.entryList({QLatin1String(kDevicePrefix) + QLatin1Char('*')}, types, QDir::Unsorted))
        if (name.size() == 29)
            kept << name;
    if (kept.isEmpty())
        kept = dev.entryList({QLatin1String(kDiagPrefix)}, types, QDir::Unsorted);
    const QString last = kept.isEmpty() ? QString() : kept.last();
    // Name filters ignore case by default; this check drops names in another case.
    if (last.startsWith(QLatin1String(kDevicePrefix)) || last.startsWith(QLatin1String(kDiagPrefix)))
        return last;
    return QString();
}

void SerDevThread::run()
{
    QMutexLocker lock(&m_mutex);
    const QString name = searchPass(m_devRoot);
    if (m_app)
        m_app->setDevicePortName(name);
}
