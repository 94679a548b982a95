#ifndef VREX_SERDEVTHREAD_H
#define VREX_SERDEVTHREAD_H

#include <QMutex>
#include <QThread>

class WinMsgProApp;

// The second port search: device names under the device folder, one pass per start. It hands its
// result to the application object as the device port name; the port identity does not come
// from here.
class SerDevThread : public QThread
{
    Q_OBJECT
public:
    SerDevThread(WinMsgProApp *app, const QString &devRoot);

    // One search over the folder: the last kept entry, or an empty name.
    static QString searchPass(const QString &devRoot);

protected:
    void run() override;

private:
    WinMsgProApp *m_app;
    QString m_devRoot;
    QMutex m_mutex;
};

#endif
