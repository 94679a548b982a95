/*
 * Hands a local path to the desktop as a file URL; the effective uid is asked on every call, and
 * uid 0 ends it with a log line.
 */
#include "HelpOpener.h"

#include <QDebug>
#include <QDesktopServices>

#include <unistd.h>

DesktopHelpOpener::DesktopHelpOpener()
    : m_uid([] { return uint(::geteuid()); }), m_open([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

void DesktopHelpOpener::open(const QString &path)
{
    if (m_uid() == 0) {
        qInfo("Running as root: the help document is not opened.");
        return;
    }
    m_open(QUrl::fromLocalFile(path));
}
