#ifndef VREX_DLTHREAD_H
#define VREX_DLTHREAD_H

#include <QThread>

class UpdateHost;

// The update worker: one DownloadFunction run per start.
class DlThread : public QThread
{
    Q_OBJECT
public:
    explicit DlThread(UpdateHost *app) : m_app(app) {}

protected:
    void run() override;

private:
    UpdateHost *m_app;
};

#endif
