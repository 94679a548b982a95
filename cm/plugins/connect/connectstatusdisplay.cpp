// The display side of CConnectManager: the main window's connect controls, the tray tip and the
// message boxes.
#include "connectmanager.h"

#include "connecttextforms.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CWidget.h>
#include <MessageCenter.h>

namespace {

// Both looks belong to the same button: initConnectUI finds it under this name, and showState
// later switches its ID between the two.
const char kConnectLook[] = "PLUGINMAIN_MAIN_CONNECTBUTTON";
const char kDisconnectLook[] = "PLUGINMAIN_MAIN_DISCONNECTBUTTON";
const char kIconDisconnected[] = "PLUGINMAIN_MAIN_DISCONNECT_ICONLABEL";
const char kIconConnected[] = "PLUGINMAIN_MAIN_CONNECT_ICONLABEL";
// Also the idle look: the window starts with it, and a link the user ended goes back to it; the
// disconnected look (red) tells that a dial failed or a link was lost.
const char kIconNoDevice[] = "PLUGINMAIN_MAIN_NODEVICE_ICONLABEL";

QString translated(const char *id)
{
    return localizedString(QString::fromLatin1(id));
}

// The cast gives null for a null entry or a control of another class, so a caller has to test the
// result before using it.
template <class T>
T *findControl(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

} // namespace

// Computed afresh on each call, so the answer follows m_bEcmMode. Outside ECM mode it is false
// whatever the system map holds; in ECM mode it is true only while the entry is absent.
bool CConnectManager::ecmLocked() const
{
    return m_bEcmMode
           && !CMainAppGlobal::systemMapContains(QStringLiteral("General"), QStringLiteral("SupportEcmAutoDialup"));
}

// The profile page stays visible but greyed, while the button disappears. The button's enabled
// flag is left alone, so what showState or showDeviceAvailability set there still holds when the
// lock is lifted.
void CConnectManager::setEcmLock(bool locked)
{
    if (m_pProfileBody)
        m_pProfileBody->setEnabled(!locked);
    if (m_pConnectBtn)
        m_pConnectBtn->setVisible(!locked);
}

void CConnectManager::initConnectUI()
{
    m_pProfileBody = findControl<CWidget>("PLUGINCONNECT_PROFILE_BODY_WIDGET");
    // Only the locked case is applied here; without a lock both controls keep the state they came
    // with.
    if (m_pProfileBody && ecmLocked())
        m_pProfileBody->setEnabled(false);
    m_pConnectBtn = findControl<CButton>(kConnectLook);
    if (m_pConnectBtn) {
        m_pConnectBtn->setID(QString::fromLatin1(kConnectLook));
        if (ecmLocked())
            m_pConnectBtn->setVisible(false);
    }
    m_pIconLabel = findControl<CLabel>("PLUGINMAIN_MAIN_NODEVICE_ICONLABEL");
    m_pStatusLabel = findControl<CLabel>("PLUGINMAIN_MAIN_CONNECT_STATUSLABEL");
    if (m_pMessageCenter)
        sendTrayTip(disconnectedTip());
}

void CConnectManager::showDeviceAvailability()
{
    if (m_nConnectState != 0 && m_nConnectState != 4)
        return;  // a link still ending shows its own state; its end shows the device's
    if (m_pConnectBtn)
        m_pConnectBtn->setEnabled(!m_bDeviceGone);
    // Set whether the device went or came back, so a red look left by a failed dial is cleared in
    // both cases.
    if (m_pIconLabel)
        m_pIconLabel->setID(QString::fromLatin1(kIconNoDevice));
    if (m_bDeviceGone && m_pRedialBox && m_pRedialBox->isVisible())
        m_pRedialBox->hide();  // its Redial cannot work now
}

void CConnectManager::makeMessageBoxes()
{
    // The loop runs over the addresses of the members, so the assignment fills the member itself.
    // A QPointer turns null once its box is deleted, which lets a repeated call create just the
    // missing boxes and keep the others.
    for (QPointer<CMMessageBox> *box : { &m_pRedialBox, &m_pNoticeBox, &m_pFailureBox }) {
        if (*box)
            continue;
        *box = new CMMessageBox(translated("IDS_APP_NAME"), QString(), QString(), m_pMainWindow);
        (*box)->setModal(true);
    }
    // The failure and notice boxes only report what went wrong (a removed device, a refused or
    // failed dial-up); the redial box has its own icon.
    m_pFailureBox->setWarning(true);
    m_pNoticeBox->setWarning(true);
}

// With changed false, only the status text is written again, and for state 2 nothing at all.
// Button look, enabled flag, icon and tray tip are touched only on a real change, so repeated
// calls for the same state do not send the tip again.
void CConnectManager::showState(int n, bool changed)
{
    auto look = [this](const char *button, const char *icon) {
        if (m_pConnectBtn)
            m_pConnectBtn->setID(QString::fromLatin1(button));
        if (m_pIconLabel)
            m_pIconLabel->setID(QString::fromLatin1(icon));
    };
    auto status = [this](const char *id) {
        if (m_pStatusLabel)
            m_pStatusLabel->setText(translated(id));
    };
    auto enable = [this](bool on) {
        if (m_pConnectBtn)
            m_pConnectBtn->setEnabled(on);
    };
    const bool tips = m_pMessageCenter != nullptr;
    switch (n) {
    case 0:
    case 4:
        status("IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTED");
        // A device that is gone or a normal end gives the idle icon; only with both flags false
        // does the red one appear. For example, a dial that failed with the device still present
        // shows red and leaves the button enabled for another try.
        if (changed) {
            // Nothing can be dialled while the device is gone.
            look(kConnectLook, m_bDeviceGone || m_bNormalEnd ? kIconNoDevice : kIconDisconnected);
            enable(!m_bDeviceGone);
            if (tips)
                sendTrayTip(disconnectedTip());
        }
        break;
    case 1:
        // A cancelled attempt is still in state 1 but is presented as disconnecting. The button is
        // disabled so that it cannot be pressed again before the attempt has ended; a change to
        // state 0 or 4 enables it again if the device is there.
        if (m_bCancel) {
            status("IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTING");
            if (changed) {
                enable(false);
                if (tips)
                    sendTrayTip(filledTip("IDS_SYS_TRAY_TOOLTIP_DISCONNECTING", m_strProfileName));
            }
        } else {
            status("IDS_MAIN_FRAME_STATIC_STATUS_CONNECTING");
            if (changed) {
                look(kDisconnectLook, kIconDisconnected);
                if (tips)
                    sendTrayTip(filledTip("IDS_SYS_TRAY_TOOLTIP_CONNECTING", m_strProfileName));
            }
        }
        break;
    case 2:
        // No tip is sent from here; the connected tip, with its speeds, comes from setSysTrayTips.
        // The button is enabled only in ECM mode without a pending cancel, otherwise its enabled
        // flag stays as it was.
        if (changed) {
            status("IDS_MAIN_FRAME_STATIC_STATUS_CONNECTED");
            look(kDisconnectLook, kIconConnected);
            if (m_bEcmMode && !m_bCancel)
                enable(true);
        }
        break;
    case 3:
        status("IDS_MAIN_FRAME_STATIC_STATUS_DISCONNECTING");
        if (changed) {
            look(kDisconnectLook, kIconDisconnected);
            enable(false);
            if (tips)
                sendTrayTip(filledTip("IDS_SYS_TRAY_TOOLTIP_DISCONNECTING", m_strProfileName));
        }
        break;
    default:
        break;
    }
}

QString CConnectManager::disconnectedTip() const
{
    return translated("IDS_APP_NAME") + QLatin1Char('\n') + translated("IDS_SYS_TRAY_TOOLTIP_DISCONNECTED");
}

// Translations come from files: they are filled as text, never used as a printf format.
QString CConnectManager::filledTip(const char *id, const QString &argument) const
{
    return CTextFormat::fill(translated(id), {argument});
}

// Gives three lines: profile name, upload speed, download speed. The speeds are those last stored
// in m_statistics; nothing is requested from the device here.
QString CConnectManager::getConnectedSysTrayTips()
{
    const BLConnectionStatistics &s = m_statistics.statistics;
    return filledTip("IDS_SYS_TRAY_TOOLTIP_CONNECTED", m_strProfileName) + QLatin1Char('\n')
           + filledTip("IDS_SYS_TRAY_TOOLTIP_CONNECT_UPSPEED", ConnectTextForms::speed(s.nUploadSpeed))
           + QLatin1Char('\n')
           + filledTip("IDS_SYS_TRAY_TOOLTIP_CONNECT_DOWNSPEED", ConnectTextForms::speed(s.nDownloadSpeed));
}

void CConnectManager::setSysTrayTips()
{
    if (!m_pMessageCenter)
        return;
    switch (m_nConnectState) {
    case 1:
        sendTrayTip(filledTip("IDS_SYS_TRAY_TOOLTIP_CONNECTING", m_strProfileName));
        break;
    case 2:
        sendTrayTip(getConnectedSysTrayTips());
        break;
    case 3:
        sendTrayTip(filledTip("IDS_SYS_TRAY_TOOLTIP_DISCONNECTING", m_strProfileName));
        break;
    // Covers 0 and 4, which share the disconnected tip.
    default:
        sendTrayTip(disconnectedTip());
        break;
    }
}

void CConnectManager::sendTrayTip(const QString &tip)
{
    // Stored before the check, so m_strTrayTip holds the latest text even when there is no message
    // center to pass it on.
    m_strTrayTip = tip;
    if (!m_pMessageCenter)
        return;
    const CDataValue data(tip);
    m_pMessageCenter->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP", &data);
}

void CConnectManager::popConnectMsgBox(QString text)
{
    if (!m_pRedialBox)
        return;
    m_pRedialBox->setButtonStyle(12);
    m_pRedialBox->disconnectDefault(4);
    m_pRedialBox->setText(text);
    m_pRedialBox->setIcon(CMainAppGlobal::getResourcePath() + QStringLiteral("/Skin/default/PictureResource/connectIcon.png"));
    // If the box has no such button it is still shown, just without the redial text and
    // connection.
    if (CButton *ok = m_pRedialBox->getButton(2)) {
        ok->setText(translated("IDS_MAIN_FRAME_REDIAL_BUTTON_REDIAL"));
        // Connected exactly once however often the box is shown.
        QObject::disconnect(ok, &QPushButton::clicked, this, &CConnectManager::onMsgDlgRedialBtn);
        QObject::connect(ok, &QPushButton::clicked, this, &CConnectManager::onMsgDlgRedialBtn);
        ok->setFocus();
    }
    m_pRedialBox->setDefaultButton(2);
    // show() does not wait for an answer, so the choice arrives later through the clicked signal.
    m_pRedialBox->show();
    m_pRedialBox->center();
}

// The box is used unchecked, so the caller must pass one that exists. A box that is already open
// simply takes the new text.
void CConnectManager::showNotice(CMMessageBox *box, const QString &text)
{
    box->setButtonStyle(4);
    box->setText(text);
    box->setDefaultButton(2);
    box->show();
    box->center();
}

// The box is closed before dialling starts. Clearing the failure count makes this a fresh series
// of attempts, and the dial then takes the same path as a press of the connect button, with no
// request data.
void CConnectManager::onMsgDlgRedialBtn()
{
    if (m_pRedialBox)
        m_pRedialBox->accept();
    m_nFailures = 0;
    onBtnConnect(nullptr);
}
