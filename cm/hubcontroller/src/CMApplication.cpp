/*
 * Remembers the window to bring forward and ties the single-instance peer's message to doing so.
 * The window is held through a guarded pointer, so a message arriving after its destruction does
 * nothing.
 */
#include "CMApplication.h"

#include <CDialog.h>
#include <CLogFile.h>
#include <QtLocalPeer.h>

CMApplication::CMApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("HubController"));
}

void CMApplication::setActivationWindow(QWidget *window, QtLocalPeer *peer, bool activate)
{
    m_activationWindow = window;
    if (!peer)
        return;
    // UniqueConnection keeps repeated calls from adding up; otherwise one message would raise the
    // window several times.
    if (activate)
        connect(peer, &QtLocalPeer::messageReceived, this, &CMApplication::activateWindow, Qt::UniqueConnection);
    else
        disconnect(peer, &QtLocalPeer::messageReceived, this, &CMApplication::activateWindow);
}

QWidget *CMApplication::activationWindow() const
{
    return m_activationWindow;
}

void CMApplication::activateWindow()
{
    if (!m_activationWindow)
        return;
    m_activationWindow->showNormal();
    // Its dialogs stay above it: a modal one left under it would take every click unseen.
    CDialog::raiseWithDialogs(m_activationWindow);
    CLogFile("main", __FUNCTION__) << "the main window is brought forward";
}
