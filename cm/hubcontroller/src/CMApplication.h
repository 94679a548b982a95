#ifndef CMAPPLICATION_H
#define CMAPPLICATION_H

#include <QtCore/QPointer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

class QtLocalPeer;

// The GUI host's application: brings its main dialog forward when another start of the program
// knocks on the single-instance peer.
class CMApplication : public QApplication
{
    Q_OBJECT
public:
    CMApplication(int &argc, char **argv);

    // With a peer, connects (activate true) or disconnects its messages to activateWindow().
    void setActivationWindow(QWidget *window, QtLocalPeer *peer, bool activate);
    QWidget *activationWindow() const;

signals:
    void trayReset();
    void closeApp();

public slots:
    void activateWindow();

private:
    QPointer<QWidget> m_activationWindow;
};

#endif // CMAPPLICATION_H
