#ifndef VREX_LISTENERLAUNCHER_H
#define VREX_LISTENERLAUNCHER_H

#include <QString>
#include <QStringList>

#include <functional>

// Starts the connection manager's listener again with the argument "start".
class ListenerLauncher
{
public:
    virtual ~ListenerLauncher() = default;
    virtual void restart() = 0;
};

// Takes the listener from the machine-wide XDG autostart entries whose file name contains
// "Harrowsend", and starts every one without a shell. Never as root.
class XdgListenerLauncher : public ListenerLauncher
{
public:
    using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;

    XdgListenerLauncher();

    void restart() override;

    // The autostart folders: "autostart" under each entry of XDG_CONFIG_DIRS (/etc/xdg when unset).
    static QStringList autostartFolders();
    // The program of an Exec value: the text between the first pair of double quotes when it is
    // quoted, the first blank-separated token otherwise; empty when there is none.
    static QString programFromExec(const QString &exec);
    // The programs of the matching entries, in file-name order per folder.
    static QStringList listenerPrograms(const QStringList &folders);

    void setEffectiveUid(std::function<uint()> uid) { m_uid = std::move(uid); }
    void setStarter(Starter starter) { m_start = std::move(starter); }
    void setFolders(const QStringList &folders) { m_folders = folders; }

private:
    std::function<uint()> m_uid;
    Starter m_start;
    QStringList m_folders;
};

#endif
