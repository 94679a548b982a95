/*
 * Runs the GUI host: it connects to DeviceHost and the launcher, loads the pages and answers the
 * skin, font, language and close services. The constructor wires messages and loads settings, skin
 * and language; init() starts DeviceHost and brings up the pages, and combine() joins them. When
 * the link comes up a device init is posted, and a failed reply leads to another try. A lost link,
 * an unplugged modem, a user leaving or the system going to sleep resets the pages. Flags for
 * user, readiness and pending init decide whether a new init may go out.
 */
#include "HubController.h"

#include "CMApplication.h"
#include "HubHostClasses.h"

#include <ApplicationContorllerClient.h>
#include <CDialog.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CPersoManager.h>
#include <CProcessStart.h>
#include <CSystemEventListener.h>
#include <CTimeScale.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/SystemRecords.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtWidgets/QDialog>

namespace {
const char kSource[] = "hubcontroller";
const char kEquipmentTag[] = "HubController_cpp";

// Intervals of the link and the device-ready cascade, in ms before scaling.
const int kConnectRetryMs = 1000;
// Longer than the connect retry, so another attempt falls due before DeviceHost is started again.
const int kRestartDeviceHostMs = 2000;
const int kDeviceInitRetryMs = 3000;
const int kAppControllerRetryMs = 3000;
const int kImsiPollMs = 500;
const int kReinitAfterUnplugMs = 5000;
const int kReinitAfterWakeMs = 20000;
} // namespace

HubController::HubController(QObject *parent, DeviceLinkFactory linkFactory) : QObject(parent)
{
    // Made without a parent, so the end of the controller does not delete it; quitApp() does. An
    // empty factory gives the real link.
    m_link = linkFactory ? linkFactory() : new CIpcDeviceLink;
    m_center = MessageCenter::defaultCenter();
    connectLink();

    // Under a plain QApplication, as in the benchmark, the cast gives null and the tray and close
    // signals stay unconnected.
    if (CMApplication *app = qobject_cast<CMApplication *>(QCoreApplication::instance())) {
        connect(app, &CMApplication::trayReset, this, &HubController::resetTray);
        connect(app, &CMApplication::closeApp, this, &HubController::quitApp);
    }
    registerObject();

    // The receiving methods are given by name as text, so renaming one means changing its string
    // here; the compiler will not notice a mismatch.
    m_center->registerModuleServiceMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHSKIN", "loadSkin", this);
    m_center->registerModuleServiceMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE", "changeLanguage", this);
    m_center->registerModuleServiceMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHFONT", "changeFont", this);
    m_center->registerModuleServiceMessage("MODULE_MESSAGE_HUBCONTROLLER_CLOSE", "closeApp", this);
    m_center->registerModuleServiceMessage("MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH", "resetbyUSatRefresh",
                                           this);
    m_center->registerDeviceMessage("MESSAGE_DEVICE_INIT", "handleDeviceInit", this);
    m_center->registerDeviceMessage("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", "handleGetEquipmentInfo", this);
    m_center->registerDeviceMessage("MESSAGE_RPT_DEVICE_UNPLUG", "handleDeviceGone", this);
    m_center->registerDeviceMessage("MESSAGE_RPT_DEVICE_PLUG", "handleDeviceBack", this);
    m_center->registerModuleMessage("MESSAGE_PIN_READY", "handlePinReady", this);

    initPersoPluginList();

    // The whole path, owner-only: pages keep their data files below it and would lose them silently.
    const QString userData = CMainAppGlobal::getUserDataPath();
    if (!QDir(userData).exists())
        CLogFile(kSource, __FUNCTION__) << "cannot create the user data folder " << userData;

    // Comes before loadStartLanguage(), which looks up the stored language in the system settings.
    CMainAppGlobal::loadSystemConfig();
    CDataValue skinRequest(VALUE_TYPE_MAP);
    skinRequest.mapSet("FilePath", CDataValue(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml")));
    // No page is loaded and no main dialog set yet, so this dresses the application only; the
    // pages get their skin as init() loads them.
    loadSkin(&skinRequest);
    CHostLook::loadStartLanguage();
    // Until this is set, initDeviceHost() posts nothing.
    m_userActive = true;
}

HubController::~HubController()
{
    // An end on purpose: the launcher restarts only a GUI that vanished without this notice.
    if (m_appController)
        m_appController->announceExit();
    // Plug-ins, the DeviceHost link and the launcher client outlive the controller on purpose: pages
    // may still refer to them while the application object winds down.
    MessageCenter::release();
    CMainAppGlobal::release();
}

// Messages run directly between the link and the message centre in both directions; the controller
// itself listens only for the link coming up and going down.
void HubController::connectLink()
{
    connect(m_link, &CDeviceLink::sigMessageReceived, m_center, &MessageCenter::messageReceived);
    connect(m_center, &MessageCenter::sigDeviceMessageSend, m_link, &CDeviceLink::messageSend);
    connect(m_link, &CDeviceLink::sigIPCServerConnected, this, &HubController::handleIPCServerConnected);
    connect(m_link, &CDeviceLink::sigIPCServerDisconnected, this, &HubController::handleIPCServerDisconnected);
}

// Mirrors connectLink(): a connection added there has to be taken off here as well.
void HubController::disconnectLink()
{
    disconnect(m_link, &CDeviceLink::sigMessageReceived, m_center, &MessageCenter::messageReceived);
    disconnect(m_center, &MessageCenter::sigDeviceMessageSend, m_link, &CDeviceLink::messageSend);
    disconnect(m_link, &CDeviceLink::sigIPCServerConnected, this, &HubController::handleIPCServerConnected);
    disconnect(m_link, &CDeviceLink::sigIPCServerDisconnected, this, &HubController::handleIPCServerDisconnected);
}

// The controller is the timer's context object, so a timer still running when it is destroyed
// never fires. Timers are not cancelled otherwise, so each slot checks the state again when it
// runs.
void HubController::after(int ms, void (HubController::*slot)())
{
    QTimer::singleShot(CTimeScale::interval(ms), this, slot);
}

void HubController::registerObject()
{
    registerHostClasses();
}

// Clears first, so a second call rebuilds the list instead of extending it. If nothing is added,
// loadFolder() still receives a list, not an unset one, and admits only plug-ins with an empty
// name.
void HubController::initPersoPluginList()
{
    m_allowedPlugins.clear();
    const CDataValue active = CPersoManager::systemInstance()->getConfigData(QStringLiteral("ActivePlugin"));
    const CDataValue &list = active.mapGet("PluginUI");
    for (unsigned int i = 0; i < list.arrayCount(); ++i)
        m_allowedPlugins.append(list.arrayGet(i).asQString());
}

void HubController::init(int)
{
    startDeviceHost();
    // A failed first attempt only sets timers, so the pages load whether or not DeviceHost answers
    // yet.
    connectToServer();

    // Read afresh because CHostLook keeps the style sheet but not the tree. An unreadable file
    // gives the pages a null tree.
    CDataValue skin;
    if (!skin.readFile(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml")))
        skin = CDataValue();
    m_plugins.loadFolder(CMainAppGlobal::getResourcePath() + QStringLiteral("/Plugin"), m_allowedPlugins, &skin);
    m_mainDialog = m_plugins.initAll();
    // From here on font changes take effect and a skin change hides and shows the dialog.
    m_look.setMainDialog(m_mainDialog);

    initAppControllerClient();
    // Follows initAll(), so an unplug or quit sent by the launcher finds the pages initialised.
    connectToAppController();

    CSystemEventListener *events = CSystemEventListener::instance();
    connect(events, &CSystemEventListener::userSwitch, this, &HubController::userSwitch);
    connect(events, &CSystemEventListener::powerEvent, this, &HubController::powerEvent);
    // Started after both signals are connected, so that no event goes by unheard.
    events->start(false);
    CLogFile(kSource, __FUNCTION__) << "Hubcontroller init done";
}

void HubController::combine()
{
    m_plugins.combineAll(m_mainDialog);
}

// ---- skin, font and language

CDataValue HubController::loadSkin(CDataValue *data)
{
    m_look.loadSkin(data ? data->mapGet("FilePath").asQString() : QString());
    return CDataValue();
}

CDataValue HubController::changeLanguage(CDataValue *)
{
    m_look.refreshLanguage();
    return CDataValue();
}

CDataValue HubController::changeFont(CDataValue *data)
{
    // Only the font's address travels in the request: it must point to a QFont that the sender
    // keeps alive until this returns. A missing request is passed on as null and changes nothing.
    m_look.changeFont(data ? reinterpret_cast<const QFont *>(data->addressMapGet("Font")) : nullptr);
    return CDataValue();
}

void HubController::refreshChildLanguage(QObject *object)
{
    CHostLook::refreshChildLanguage(object);
}

// ---- link to DeviceHost

void HubController::startDeviceHost()
{
    startApplication(QCoreApplication::applicationDirPath() + QStringLiteral("/DeviceHost"));
}

void HubController::connectToServer()
{
    // After quitApp the link is gone, and timers falling due while the loop winds down must not touch it.
    if (!m_link || m_link->isConnected())
        return;
    if (m_link->connectToServer())
        return;
    // Each failed attempt sets both timers. With unscaled times, a failure at 0 ms leads to an
    // attempt at 1000 and a restart at 2000; if that attempt succeeds, the restart finds the link
    // up and does nothing. If it fails too, it asks for a restart of its own at 3000.
    after(kRestartDeviceHostMs, &HubController::restartDeviceHost);
    after(kConnectRetryMs, &HubController::connectToServer);
}

void HubController::restartDeviceHost()
{
    if (!m_link || m_link->isConnected())
        return;
    startDeviceHost();
    CLogFile(kSource, __FUNCTION__) << "Restart DeviceHost if DeviceHost is crashed or not started!";
}

void HubController::handleIPCServerConnected()
{
    initDeviceHost();
}

void HubController::handleIPCServerDisconnected()
{
    if (!m_link)
        return;
    // What the pages hold came from a DeviceHost that is gone: the one that comes back knows
    // nothing of it (the PC store's SIM, the storage setting, the profile), so the pages drop it
    // now and the device init runs again, once, when the link is back.
    CLogFile(kSource, __FUNCTION__) << "the link to DeviceHost is lost; the pages start again once it is back";
    // Also clears m_deviceReady; with the flag still set, initDeviceHost() would post nothing when
    // the link returns.
    deviceReset();
    // The reset runs the pages' own code, so the link is looked at again before a timer is set.
    if (!m_link->isConnected())
        after(kConnectRetryMs, &HubController::connectToServer);
}

// ---- device-ready cascade

void HubController::initDeviceHost()
{
    // The connected signal, timers, plug reports and user switches can all lead here for one and
    // the same event. The first call posts, and the others fall through while the reply is
    // outstanding or once the device is ready.
    if (m_userActive && !m_deviceReady && !m_initPending) {
        m_initPending = true;
        m_center->postDeviceMessage("MESSAGE_DEVICE_INIT");
    }
}

void HubController::handleDeviceInit(CDataValue *notificationData)
{
    // Cleared for failures too, or the retry below would be stopped by the flag in
    // initDeviceHost().
    m_initPending = false;
    m_deviceReady = false;
    const int code = notificationData ? notificationData->mapGet(IpcKey::ErrorCode).asInt() : 0;
    if (code != IpcReplyCode::Success) {
        // The retry goes through initDeviceHost(), so it ends by itself if the user has been
        // switched away meanwhile.
        after(kDeviceInitRetryMs, &HubController::initDeviceHost);
        return;
    }
    CLogFile(kSource, __FUNCTION__) << "Device init ok now!";
    m_deviceReady = true;
    // Only a successful init lowers this flag; from then on an unplug report counts as a new one.
    m_deviceGone = false;
}

void HubController::handlePinReady(CDataValue *)
{
    CLogFile(kSource, __FUNCTION__) << "PIN Ready...";
    getEquipmentInfo();
}

void HubController::getEquipmentInfo()
{
    // The tag comes back as the reply's sender, by which handleGetEquipmentInfo() tells its own
    // replies from those to other requesters.
    m_center->postDeviceMessage("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", nullptr, kEquipmentTag);
}

void HubController::handleGetEquipmentInfo(CDataValue *data)
{
    // A failed reply ends the polling; only a successful one with an empty IMSI is followed by
    // another request.
    if (!data || data->mapGet(IpcKey::Sender).asQString() != QLatin1String(kEquipmentTag)
        || data->mapGet(IpcKey::ErrorCode).asInt() != IpcReplyCode::Success)
        return;
    BLEquipmentInfo info;
    GetStructFromDataValue(data->mapGet(IpcKey::ResponseData), info);
    // The IMSI identifies the subscriber: the log gets its masked form, the pages the full value.
    CLogFile(kSource, __FUNCTION__) << "----handleGetEquipmentInfo: imsi:" << maskImsi(info.strImsi);
    if (info.strImsi.isEmpty()) {
        // A successful reply can still lack the IMSI, so the question is repeated every 500 ms,
        // before scaling, until it is filled in.
        after(kImsiPollMs, &HubController::getEquipmentInfo);
        return;
    }
    const CDataValue imsi(info.strImsi);
    m_center->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &imsi);
}

// ---- launcher

void HubController::initAppControllerClient()
{
    // A second call must not replace the client, since the first would be left connected to the
    // same slots.
    if (m_appController)
        return;
    m_appController = new ApplicationContorllerClient(QStringLiteral("MainApp"));
    connect(m_appController, &ApplicationContorllerClient::sigConnectStatusChanged, this,
            &HubController::handleAppControllerClient_connectStatusChanged);
    connect(m_appController, &ApplicationContorllerClient::sigDataCardUnpluged, this,
            &HubController::handleAppControllerClient_DatacardUnpluged);
    connect(m_appController, &ApplicationContorllerClient::sigQuit, this, &HubController::quitApp);
}

void HubController::connectToAppController()
{
    if (m_appController)
        m_appController->startConnect();
}

void HubController::handleAppControllerClient_connectStatusChanged(int status)
{
    // A connection that never came up and one that was lost are treated alike: one new attempt
    // after the delay, with no limit on their number. Other states need no action.
    if (status == ApplicationContorllerClient::Connected)
        CLogFile(kSource, __FUNCTION__) << "ApplicationContorller connected!!";
    else if (status == ApplicationContorllerClient::ConnectFailed
             || status == ApplicationContorllerClient::ConnectionLost)
        after(kAppControllerRetryMs, &HubController::connectToAppController);
}

void HubController::handleAppControllerClient_DatacardUnpluged()
{
    CLogFile(kSource, __FUNCTION__) << "HubController: unplug event received!!";
    deviceGone("the launcher");
}

void HubController::handleDeviceGone(CDataValue *)
{
    CLogFile(kSource, __FUNCTION__) << "HubController: DeviceHost lost the modem's port";
    deviceGone("DeviceHost");
}

void HubController::handleDeviceBack(CDataValue *)
{
    CLogFile(kSource, __FUNCTION__) << "HubController: DeviceHost has the modem's port again";
    // Does not wait for the timer set by deviceGone(). When that timer fires later, it finds the
    // init pending or done and posts nothing.
    initDeviceHost();
}

void HubController::deviceGone(const char *source)
{
    // The launcher and DeviceHost can both report the same unplug. The first report resets the
    // pages, and the second is only logged.
    if (m_deviceGone) {
        CLogFile(kSource, __FUNCTION__) << "the modem is already gone; " << source << "'s report changes nothing";
        return;
    }
    m_deviceGone = true;
    m_center->postModuleMessage("MESSAGE_USB_UNPLUGGED");
    deviceReset();
    // With the user switched away no timer is set; userSwitch() starts the init on return.
    if (m_userActive)
        after(kReinitAfterUnplugMs, &HubController::initDeviceHost);
}

// ---- system events

void HubController::userSwitch(bool active)
{
    CLogFile(kSource, __FUNCTION__) << "swtich user received: " << active;
    if (!active) {
        // Lowered before the reset, so nothing the pages do during it can set off a device init
        // for an absent user.
        m_userActive = false;
        deviceReset();
    } else {
        m_userActive = true;
        initDeviceHost();
    }
}

void HubController::powerEvent(bool on)
{
    CLogFile(kSource, __FUNCTION__) << "Power Event received: " << on << " " << m_userActive;
    if (!m_userActive)
        return;
    // The reset on the way down also clears m_deviceReady; otherwise the init set for after the
    // wake-up would find the device ready and post nothing.
    if (!on)
        deviceReset();
    else
        after(kReinitAfterWakeMs, &HubController::initDeviceHost);
}

// ---- walks, close and quit

void HubController::reset()
{
    // Differs from deviceReset() only in the walk it runs; both clear the flag, which is what lets
    // a later initDeviceHost() post again.
    m_deviceReady = false;
    m_plugins.resetWalk();
}

void HubController::deviceReset()
{
    m_deviceReady = false;
    m_plugins.deviceResetWalk();
}

CDataValue HubController::closeApp(CDataValue *)
{
    // The pages close before the event loop is told to end. The request is not read, so quitApp()
    // can pass null.
    m_plugins.closeWalk();
    QCoreApplication::quit();
    return CDataValue();
}

CDataValue HubController::resetbyUSatRefresh(CDataValue *)
{
    // Like an unplug, with the same delay before the init, but it runs the full reset, leaves
    // m_deviceGone alone and posts no unplug message.
    reset();
    if (m_userActive)
        after(kReinitAfterUnplugMs, &HubController::initDeviceHost);
    return CDataValue();
}

void HubController::resetTray()
{
    // Does nothing before init() has found a main dialog, or when that dialog is no CDialog.
    if (CDialog *dialog = dynamic_cast<CDialog *>(m_mainDialog))
        dialog->resetTrayOperation();
}

void HubController::quitApp()
{
    CLogFile(kSource, __FUNCTION__);
    // Runs while the link is still connected, so messages the pages post on closing are still
    // passed to it.
    closeApp(nullptr);
    if (m_link) {
        // Cut off before the delete, so a disconnect signalled during the teardown cannot start
        // another device reset and reconnect timer.
        disconnectLink();
        delete m_link;
        m_link = nullptr;
    }
    // Comes after disconnectLink(), which still needs the message centre.
    MessageCenter::release();
}
