#ifndef VREX_SINGLEINSTANCE_H
#define VREX_SINGLEINSTANCE_H

#include <QObject>
#include <QString>

class QLocalServer;
class QMessageBox;
class QWidget;

// One VREX per user. The running one holds a lock on a file in the user's own folder (the kernel
// lets go of it however the process ends) and listens on a local socket beside it, through which a
// later start asks it to show its window.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Claim { First, AlreadyRunning, Unusable };

    // The folder: $XDG_RUNTIME_DIR, else "vrex-<uid>" in the temporary folder; empty when neither is
    // a folder of this user that this user, and no one else, can write to.
    static QString userFolder();

    explicit SingleInstance(const QString &folder = userFolder(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and, when it is this program's, starts listening.
    Claim claim();
    // Asks the running VREX to show its window; true once it said it did, within timeoutMs.
    bool askToShow(int timeoutMs);

    // What a start tells the user on screen when the running VREX does not answer.
    static QString alreadyRunningText();
    static QMessageBox *alreadyRunningBox(QWidget *parent = nullptr);
    // Shows, raises and activates the program's visible main windows; false when there is none.
    static bool showRunningWindows();

signals:
    void showRequested();

private:
    void onConnection();

    QString m_folder;
    int m_lock = -1;
    QLocalServer *m_server = nullptr;
};

#endif
