#ifndef HUBCONTROLLER_H
#define HUBCONTROLLER_H

#include "CDeviceLink.h"
#include "CHostLook.h"
#include "CPluginSet.h"

#include <CDataValue.h>

#include <QtCore/QObject>
#include <QtCore/QStringList>

class ApplicationContorllerClient;
class MessageCenter;
class QDialog;

// Owns the GUI host's whole life: the page plug-ins, the look of the application, the link to
// DeviceHost with the device-ready cascade, the launcher link and the machine's system events.
class HubController : public QObject
{
    Q_OBJECT
public:
    // linkFactory makes the link to DeviceHost; by default the per-user socket link.
    explicit HubController(QObject *parent = nullptr, DeviceLinkFactory linkFactory = DeviceLinkFactory());
    ~HubController() override;

    void init(int);
    void combine();
    QDialog *GetMainDlg() const { return m_mainDialog; }

    const CPluginSet &pluginSet() const { return m_plugins; }
    CDeviceLink *deviceLink() const { return m_link; }
    QStringList allowedPlugins() const { return m_allowedPlugins; }
    bool isDeviceReady() const { return m_deviceReady; }
    bool isUserActive() const { return m_userActive; }
    QString styleSheet() const { return m_look.styleSheet(); }

    void reset();
    void deviceReset();
    void initAppControllerClient();
    static void refreshChildLanguage(QObject *object);

public slots:
    // Module services of the host.
    CDataValue loadSkin(CDataValue *data);
    CDataValue changeLanguage(CDataValue *data);
    CDataValue changeFont(CDataValue *data);
    CDataValue closeApp(CDataValue *data);
    CDataValue resetbyUSatRefresh(CDataValue *data);

    void connectToServer();
    void restartDeviceHost();
    void handleIPCServerConnected();
    void handleIPCServerDisconnected();
    void initDeviceHost();
    void handleDeviceInit(CDataValue *notificationData);
    void handlePinReady(CDataValue *data);
    void getEquipmentInfo();
    void handleGetEquipmentInfo(CDataValue *data);
    void connectToAppController();
    void handleAppControllerClient_connectStatusChanged(int status);
    void handleAppControllerClient_DatacardUnpluged();
    // DeviceHost's reports: the modem's AT port vanished, and it is back.
    void handleDeviceGone(CDataValue *data);
    void handleDeviceBack(CDataValue *data);
    void userSwitch(bool active);
    void powerEvent(bool on);
    void resetTray();
    void quitApp();

private:
    void registerObject();
    void initPersoPluginList();
    void startDeviceHost();
    void connectLink();
    void disconnectLink();
    void after(int ms, void (HubController::*slot)());
    // The unplug walk, once per device: the launcher and DeviceHost may both report one unplug.
    void deviceGone(const char *source);

    CDeviceLink *m_link = nullptr;
    MessageCenter *m_center = nullptr;
    QDialog *m_mainDialog = nullptr;
    CPluginSet m_plugins;
    CHostLook m_look{&m_plugins};  // holds the style sheet
    ApplicationContorllerClient *m_appController = nullptr;
    bool m_userActive = false;
    QStringList m_allowedPlugins;
    bool m_deviceReady = false;
    bool m_initPending = false;  // a device init is on its way: another would run the cascade twice
    bool m_deviceGone = false;   // since the last unplug, until a device init succeeds
};

#endif // HUBCONTROLLER_H
