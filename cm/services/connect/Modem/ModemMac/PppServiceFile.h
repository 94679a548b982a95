#ifndef PPPSERVICEFILE_H
#define PPPSERVICEFILE_H

#include "CMainAppGlobal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>

// The PPP service of a modem port: a pppd options file of ours for that port, written by the
// service tool and read by the pppd layer, in the folder "ppp" of the user's data folder.
// pppd runs as the user: its options that only root may give (noauth) stand in the peers file
// that the installation puts under /etc/ppp/peers and pppd reads through "call"; the user's own
// files hold only options pppd takes from an ordinary user.
namespace PppServiceFile {

// The peers file's name under /etc/ppp/peers.
inline QString peerName()
{
    return QStringLiteral(CM_PPP_PEER_NAME);
}

inline const QString &headerPrefix()
{
    static const QString prefix = QStringLiteral("# KVNModemService port=");
    return prefix;
}

// A plain device-node name: nothing that could reach another folder or start an option.
inline bool isPlainPortName(const QString &port)
{
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}")));
    return plain.match(port).hasMatch();
}

// The folder, created 0700 when missing; empty when it cannot be made.
inline QString folder()
{
    const QString path = CMainAppGlobal::getUserDataPath() + QStringLiteral("/ppp");
    if (!QDir().mkpath(path))
        return QString();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

inline QString filePath(const QString &folderPath, const QString &port)
{
    return folderPath + QLatin1Char('/') + port + QStringLiteral(".options");
}

// pppd's quoting: the value in double quotes, backslash before a backslash or a double quote.
inline QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// The serial and PPP options of the port; the first line names the port and marks it enabled.
// The device comes from the user, so pppd opens it with the user's rights (group dialout).
inline QByteArray contents(const QString &port)
{
    QString text = headerPrefix() + port + QStringLiteral(" enabled=1\n");
    text += quoted(QStringLiteral("/dev/") + port) + QLatin1Char('\n');
    text += QStringLiteral("460800\ncrtscts\nmodem\nlock\nnoipdefault\ndefaultroute\nusepeerdns\n");
    return text.toUtf8();
}

} // namespace PppServiceFile

#endif // PPPSERVICEFILE_H
