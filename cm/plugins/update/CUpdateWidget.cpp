/*
 * Shows the update settings, keeps them in updatesystem.xml and starts the update application that
 * reads this file. init loads or rebuilds the file. A device-ready report makes the page ask for
 * equipment data and the CUREF; a usable CUREF enables Update now and starts the minute timer,
 * whose ticks run the automatic check. The button and the check share startUpdate. m_document is
 * the page's copy of the file: common() gives a reference into it, changes reach the disk only
 * through a save, and a tick reloads the copy, dropping what was not saved.
 */
#include "CUpdateWidget.h"

#include "SettingsPageHelpers.h"
#include "UpdateDates.h"

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CProcessStart.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <records/SystemRecords.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtCore/QTimerEvent>
#include <QtCore/QVariant>

namespace {

const char kSource[] = "updatewidget";
const char kSender[] = "UpdateModule";
const int kRetryMs = 3000;
const int kMinuteMs = 60000;
const int kOkButtonStyle = 4;

// The sender is the tag getCUREF and getEquipMentInfo pass when they post, so replies to other
// modules' requests do not change this page. A missing reply counts as foreign.
bool fromUpdatePage(const CDataValue *reply)
{
    return reply && reply->mapGet("IPCMSG_MSG_SENDER").asQString() == QLatin1String(kSender);
}

// The settings document's roots, each a map.
const char *const kRoots[] = {"Common", "Win", "Mac", "Linux"};

// The roots are maps where present; a missing one is added.
bool isSettingsShape(const CDataValue &document)
{
    if (!document.isObject())
        return false;
    for (const char *root : kRoots) {
        if (document.mapContains(root) && !document.mapGet(root).isObject())
            return false;
    }
    return true;
}

int errorCode(const CDataValue *reply)
{
    // A missing reply gives -1, which the handlers' comparisons with 0 treat as a failure.
    return reply ? reply->mapGet("IPCMSG_ERROR_CODE").asInt() : -1;
}

QString appName()
{
    CDataValue skin;
    // The skin's own title wins; an unreadable skin file or one without a title falls through to
    // the general application name.
    if (skin.readFile(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml"))) {
        const CDataValue &title = skin.mapGet("DialogGlobalParam").mapGet("GlobalTitle");
        if (!title.isNull())
            return localizedString(title.asQString());
    }
    return localizedString(QStringLiteral("IDS_APP_NAME"));
}

} // namespace

CUpdateWidget::CUpdateWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent),
      m_center(MessageCenter::defaultCenter()),
      m_curefRetry(new QTimer(this)),
      m_equipmentRetry(new QTimer(this))
{
    setFunctionTitleID(localizedString(QStringLiteral("IDS_UPDATE_UPDATE_TITLE")));
    // Single shot, because a failed reply starts the timer for one more request and the reply to
    // that one decides whether another follows.
    m_curefRetry->setSingleShot(true);
    m_equipmentRetry->setSingleShot(true);
    connect(m_curefRetry, &QTimer::timeout, this, &CUpdateWidget::getCUREF);
    connect(m_equipmentRetry, &QTimer::timeout, this, &CUpdateWidget::getEquipMentInfo);
    if (m_center) {
        // The handlers are named by strings the compiler does not check, so a slot that is renamed
        // has to be renamed here too.
        m_center->registerDeviceMessage("MESSAGE_SYSTEM_GET_CUREF", "handleGetCUREF", this);
        m_center->registerDeviceMessage("MESSAGE_DEVICE_INIT", "handleDeviceInit", this);
        m_center->registerDeviceMessage("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", "handleGetEquipmentInfo", this);
    }
}

CUpdateWidget::CUpdateWidget(QString strID, CDataValue *pdvModule) : CUpdateWidget(strID, pdvModule, nullptr)
{
}

CUpdateWidget::~CUpdateWidget()
{
    stopTimeEvent();
    // The box is created without a parent, so the page deletes it. If it is already gone, the
    // QPointer gives null and the delete does nothing.
    delete m_messageBox.data();
}

QString CUpdateWidget::settingsFilePath()
{
    return CMainAppGlobal::getUserDataPath() + QStringLiteral("/Update/updatesystem.xml");
}

QString CUpdateWidget::runnerPath()
{
    if (CMainAppGlobal::systemMapContains(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath"))) {
        const QString path =
            CMainAppGlobal::systemMapGet(QStringLiteral("Update"), QStringLiteral("UpdateRunnerPath")).asQString();
        // An empty configured path counts as none, and the runner in the resource folder is used.
        if (!path.isEmpty())
            return path;
    }
    return CMainAppGlobal::getResourcePath() + QStringLiteral("/UpdateRunner.app/UpdateRunner");
}

QDate CUpdateWidget::today() const
{
    const QVariant fixed = property("today");
    return fixed.isValid() ? fixed.toDate() : QDate::currentDate();
}

QString CUpdateWidget::todayText() const
{
    return today().toString(QStringLiteral("dd/MM/yyyy"));
}

void CUpdateWidget::init()
{
    CZULWidget::init();
    m_autoOn = SettingsPage::control<CRadioButton>(kSource, "PLUGINUPDATE_UPDATES_WIDGET_ENABLEAUTO_RADIO");
    if (m_autoOn) {
        // Only a starting state: initUpdateDataValue sets both radios from the stored choice at
        // the end of init.
        m_autoOn->setChecked(true);
        connect(m_autoOn.data(), &QAbstractButton::clicked, this, &CUpdateWidget::onAutoRaidoClick);
    }
    m_autoOff = SettingsPage::control<CRadioButton>(kSource, "PLUGINUPDATE_UPDATES_WIDGET_DISENABLEAUTO_RADIO");
    if (m_autoOff) {
        m_autoOff->setChecked(false);
        connect(m_autoOff.data(), &QAbstractButton::clicked, this, &CUpdateWidget::onAutoRaidoClick);
    }
    m_updateNow = SettingsPage::control<CButton>(kSource, "PLUGINUPDATE_UPDATES_WIDGET_UPDATENOW_BTN");
    if (m_updateNow) {
        // Stays off until a device reports a CUREF, unless the settings say "NoDevice".
        m_updateNow->setEnabled(false);
        connect(m_updateNow.data(), &QPushButton::clicked, this, &CUpdateWidget::onUpdateBtn);
    }
    m_apply = SettingsPage::control<CButton>(kSource, "PLUGINUPDATE_UPDATES_WIDGET_APPLY_BTN");
    if (m_apply) {
        m_apply->setEnabled(false);
        connect(m_apply.data(), &QPushButton::clicked, this, &CUpdateWidget::onApplyBtn);
    }
    // Comes last because it sets the radios and possibly Update now, which have to be looked up by
    // then.
    initUpdateDataValue();
}

void CUpdateWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
}

CDataValue &CUpdateWidget::common()
{
    return m_document.mapGet("Common");
}

bool CUpdateWidget::readDocument()
{
    // Read into a local first, so a file that cannot be read leaves m_document as it was.
    CDataValue file;
    if (!file.readFileOfShape(m_path, &isSettingsShape)) {
        CLogFile(kSource, __FUNCTION__) << "cannot read " << m_path << ": " << CDataValue::lastError();
        return false;
    }
    m_document = file;
    return true;
}

bool CUpdateWidget::saveDocument()
{
    if (m_document.saveFileAs(m_path))
        return true;
    CLogFile(kSource, __FUNCTION__) << "cannot save " << m_path << ": " << CDataValue::lastError();
    return false;
}

void CUpdateWidget::initUpdateDataValue()
{
    m_path = settingsFilePath();
    CLogFile(kSource, __FUNCTION__) << "Update system file path is: " << m_path;
    // The hand-over folder belongs to the user alone.
    const QString folder = QFileInfo(m_path).absolutePath();
    // Owner-only permissions are set just when the folder is created here; an existing folder
    // keeps its own.
    if (!QFileInfo::exists(folder)) {
        if (QDir().mkpath(folder))
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        else
            CLogFile(kSource, __FUNCTION__) << "cannot create " << folder;
    }

    CDataValue file;
    // Stays false both for an absent file and for one of the wrong shape; either way the document
    // below starts from an empty map.
    const bool read = QFileInfo::exists(m_path) && file.readFileOfShape(m_path, &isSettingsShape);
    bool complete = read && file.isObject();
    for (const char *root : kRoots)
        complete = complete && file.mapGet(root).isObject();
    if (complete) {
        m_document = file;
    } else {
        if (QFileInfo::exists(m_path))
            CLogFile(kSource, __FUNCTION__) << "rebuilding " << m_path;
        // A readable document keeps its other entries; the four maps start empty.
        m_document = read && file.isObject() ? file : CDataValue(VALUE_TYPE_MAP);
        // Replaces the roots the file did have as well. One missing root therefore resets all
        // four: with "Linux" absent, a stored "AutoUpdate" of false becomes true again and the
        // entries under "Win" are gone.
        for (const char *root : kRoots)
            m_document.mapSet(root, CDataValue(VALUE_TYPE_MAP));
        CDataValue &c = common();
        c.mapSet("AutoUpdate", CDataValue(true));
        c.mapSet("AutoUpdateDuartion", CDataValue(14));
        c.mapSet("LogStatus", CDataValue(isLogOpen()));
        c.mapSet("UpdateTestMode", CDataValue(isUpdateTestMode()));
        c.mapSet("LastUpdateTime", CDataValue(QString()));
    }
    // From here on the steps run at every start, for a loaded document as for a rebuilt one.
    CDataValue &c = common();
    const bool noDevice = c.mapGet("NoDevice").asBool();
    // startUpdate sets this flag to true; a new start of the page takes it back to the value of
    // "NoDevice".
    c.mapSet("IsWrittenOK", CDataValue(noDevice));
    c.mapSet("SoftVersion", CDataValue(CPersoManager::getCurSoftWareVersion()));
    // These values describe a connected device, so those of the last session are blanked until the
    // device replies fill them again.
    for (const char *key : {"CuRef", "IMEI", "External FirmVersion", "Internal FirmVersion", "QcnVersion"})
        c.mapSet(key, CDataValue(QString()));
    c.mapSet("AppName", CDataValue(appName()));
    saveDocument();
    CMMessageBox::tellKeptAside(m_path, QStringLiteral("IDS_UPDATE_MSG_BOX_STORE_SET_ASIDE"));

    if (noDevice && m_updateNow)
        m_updateNow->setEnabled(true);
    // m_autoUpdate holds the stored choice, against which onAutoRaidoClick decides whether there
    // is anything to apply.
    m_autoUpdate = common().mapGet("AutoUpdate").asBool();
    if (m_autoOn)
        m_autoOn->setChecked(m_autoUpdate);
    if (m_autoOff)
        m_autoOff->setChecked(!m_autoUpdate);
}

bool CUpdateWidget::isLogOpen() const
{
    return CPersoManager::getLoaclIniConfig(QStringLiteral("VALID"), QStringLiteral("SETTING"),
                                            CMainAppGlobal::getDataPath() + QStringLiteral("/LogFile.ini"))
        == QLatin1String("1");
}

bool CUpdateWidget::isUpdateTestMode() const
{
    // An operator configuration without the section has no test mode.
    const CPersoManager *config = CPersoManager::instance(QStringLiteral("UPDATE MODULE"));
    return config && config->getConfigData(QStringLiteral("UpdateTestMode")).asBool();
}

int CUpdateWidget::getAutoUpdatePeriod() const
{
    return m_document.mapGet("Common").mapGet("AutoUpdateDuartion").asInt();
}

// Device requests.

void CUpdateWidget::handleDeviceInit(CDataValue *notificationData)
{
    if (errorCode(notificationData) != 0)
        return;
    CLogFile(kSource, __FUNCTION__) << "Device init ok now!";
    // Two retries after the first request, so at most three sends of each kind for one device
    // report, as long as the replies keep failing.
    m_curefTries = 2;
    m_equipmentTries = 2;
    getEquipMentInfo();
    getCUREF();
}

void CUpdateWidget::getEquipMentInfo()
{
    if (m_center)
        m_center->postDeviceMessage("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", nullptr, kSender);
}

void CUpdateWidget::getCUREF()
{
    if (m_center)
        m_center->postDeviceMessage("MESSAGE_SYSTEM_GET_CUREF", nullptr, kSender);
}

// A reply with an error code ends the matter without a retry. Only a successful reply whose three
// checked fields are all empty is asked for again, after kRetryMs, until the tries are used up.
void CUpdateWidget::handleGetEquipmentInfo(CDataValue *notificationData)
{
    if (!fromUpdatePage(notificationData) || errorCode(notificationData) != 0)
        return;
    BLEquipmentInfo info;
    GetStructFromDataValue(notificationData->mapGet("IPCMSG_RESPONSE_DATA"), info);
    // One filled field is enough to accept the reply; the others are then stored empty.
    if (!info.strQcnVersion.isEmpty() || !info.strFirmwareVersion.isEmpty() || !info.strImei.isEmpty()) {
        CLogFile(kSource, __FUNCTION__) << "Get EquipmentInfo Successed!";
        CLogFile(kSource, __FUNCTION__) << "QcnVersion is: " << info.strQcnVersion << ", External FirmVersion is : "
                                        << info.strFirmwareVersion << ", IMEI is: " << info.strImei;
        CDataValue &c = common();
        c.mapSet("QcnVersion", CDataValue(info.strQcnVersion));
        c.mapSet("External FirmVersion", CDataValue(info.strFirmwareVersion));
        c.mapSet("Internal FirmVersion", CDataValue(info.strFirmwareVersion));
        c.mapSet("IMEI", CDataValue(info.strImei));
        // Saved at once: the automatic check reads the file back and would drop them otherwise.
        saveDocument();
        return;
    }
    if (m_equipmentTries <= 0) {
        CLogFile(kSource, __FUNCTION__) << "Get EquipmentInfo failed!";
        return;
    }
    --m_equipmentTries;
    CLogFile(kSource, __FUNCTION__) << "Try to get EquipmentInfo again!";
    m_equipmentRetry->start(CTimeScale::interval(kRetryMs));
}

// Unlike the equipment reply, an error code is what leads to a retry here, while a successful but
// empty CUREF ends the attempt at once and turns Update now off.
void CUpdateWidget::handleGetCUREF(CDataValue *notificationData)
{
    // Checked before the error code, so a failure of another module's request does not use up one
    // of this page's tries.
    if (!fromUpdatePage(notificationData))
        return;
    if (errorCode(notificationData) != 0) {
        // With m_curefTries at 2, the first and second failures each take one and start the timer;
        // the third finds 0 and gives up.
        if (m_curefTries <= 0) {
            if (m_updateNow)
                m_updateNow->setEnabled(false);
            CLogFile(kSource, __FUNCTION__) << "Get CUREF failed, can not support update function!";
            return;
        }
        --m_curefTries;
        CLogFile(kSource, __FUNCTION__) << "Try to get CUREF again!";
        m_curefRetry->start(CTimeScale::interval(kRetryMs));
        return;
    }
    CLogFile(kSource, __FUNCTION__) << "Get CUREF Successed!";
    const QString curef = notificationData->mapGet("IPCMSG_RESPONSE_DATA").asQString();
    if (curef.isEmpty()) {
        if (m_updateNow)
            m_updateNow->setEnabled(false);
        CLogFile(kSource, __FUNCTION__) << "The Device CUREF is empty, not to support to update";
        return;
    }
    if (m_updateNow)
        m_updateNow->setEnabled(true);
    // m_document and the file both get the CUREF before the timer starts, since the first tick
    // reads the file back.
    common().mapSet("CuRef", CDataValue(curef));
    CLogFile(kSource, __FUNCTION__) << "The Device CUREF is: " << curef;
    saveDocument();
    startTimeEvent();
}

// The minute timer and the automatic check.

void CUpdateWidget::startTimeEvent()
{
    // Never a second timer beside a running one.
    stopTimeEvent();
    m_timerId = startTimer(CTimeScale::interval(kMinuteMs));
}

void CUpdateWidget::stopTimeEvent()
{
    if (m_timerId != 0)
        killTimer(m_timerId);
    // 0 stands for no timer; Qt gives running timers other ids.
    m_timerId = 0;
}

void CUpdateWidget::timerEvent(QTimerEvent *event)
{
    // Other timers of this object belong to the base class and are passed on.
    if (event->timerId() != m_timerId) {
        CZULWidget::timerEvent(event);
        return;
    }
    CLogFile(kSource, __FUNCTION__) << "AUTO UPDATE: Start timer to detect auto update per one minutes!\r\n";
    handleAutoUpdate();
}

void CUpdateWidget::handleAutoUpdate()
{
    // The switch is asked first, because isNeedAutoUpdate may rewrite a bad date in the file. With
    // automatic updates off the file stays untouched.
    if (!isAutoUpdate() || !isNeedAutoUpdate())
        return;
    CLogFile(kSource, __FUNCTION__) << "AUTO UPDATE: Auto Detect update after period days!\r\n";
    startUpdate(false);
}

bool CUpdateWidget::isAutoUpdate()
{
    // Reads the file at each check, so a change made to it outside the page takes effect at the
    // next tick. An unreadable file counts as switched off.
    if (!readDocument())
        return false;
    return common().mapGet("AutoUpdate").asBool();
}

bool CUpdateWidget::isNeedAutoUpdate()
{
    const QString last = readDocument() ? common().mapGet("LastUpdateTime").asQString() : QString();
    // Never updated: due at once. The start writes the date, so a start that fails leaves it due.
    if (last.isEmpty())
        return true;
    const QDate date = UpdateDates::parseLastUpdate(last);
    // A malformed or future date cannot be counted from. Today takes its place and the period
    // starts anew: 16/01/2016 read on 15/01/2016 becomes 15/01/2016, and nothing starts on this
    // tick.
    if (!date.isValid() || date > today()) {
        CLogFile(kSource, __FUNCTION__) << "last update time " << last << " replaced by today";
        common().mapSet("LastUpdateTime", CDataValue(todayText()));
        saveDocument();
        return false;
    }
    // With a period of 14 and a last update on 01/01/2016, 14/01 gives 13 days and waits; 15/01
    // gives 14 and is due.
    if (UpdateDates::difs2Date(date, today()) < getAutoUpdatePeriod())
        return false;
    return isAutoUpdate();
}

// The user's actions.

void CUpdateWidget::onUpdateBtn()
{
    startUpdate(true);
}

// Checks before the start, so the user hears a precise reason instead of a general failure. A
// program that passes can still fail to start, which startUpdate handles.
QString CUpdateWidget::runnerProblem(const QString &program)
{
    // A bare name is found as the start finds it, along PATH.
    const QString located = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    const QFileInfo info(located);
    if (located.isEmpty() || !info.exists())
        return localizedString(QStringLiteral("IDS_UPDATE_START_MISSING"));
    // A folder ends here too: it exists but is no file, and gets the same text as a file without
    // execute permission.
    if (!info.isFile() || !info.isExecutable())
        return localizedString(QStringLiteral("IDS_UPDATE_START_NOT_EXECUTABLE"));
    return QString();
}

// Works in the order check, save, start. An empty reason means no obstacle so far; whichever step
// fails fills it, and the common end below tells the user.
void CUpdateWidget::startUpdate(bool byUser)
{
    const QString program = runnerPath();
    CLogFile(kSource, __FUNCTION__) << "starting " << program;
    QString reason = runnerProblem(program);
    if (reason.isEmpty()) {
        // The updater reads the hand-over file as it starts, so it is written first; the page's
        // own document takes the new values only once the updater runs.
        CDataValue next = m_document;
        // Refers into the copy, so m_document still has the old date and flag if the save or the
        // start fails.
        CDataValue &c = next.mapGet("Common");
        c.mapSet("IsWrittenOK", CDataValue(true));
        c.mapSet("LastUpdateTime", CDataValue(todayText()));
        if (!next.saveFileAs(m_path)) {
            CLogFile(kSource, __FUNCTION__) << "cannot save " << m_path << ": " << CDataValue::lastError();
            reason = CTextFormat::fill(localizedString(QStringLiteral("IDS_UPDATE_START_NOT_SAVED")),
                                       {CDataValue::lastErrorReason()});
        } else {
            CLogFile(kSource, __FUNCTION__) << "Begin to Update, update parameters is: " << next.parseToQString(0);
            // The program by its path, no shell and no arguments: the settings file says everything.
            if (startApplication(program) != 0) {
                m_document = next;
                // Forgotten after a success, so the same failure later on is told again.
                m_toldAutomatic.clear();
                // The updater may take a while to show a window of its own, or show none while
                // nothing is new: a user who pressed the button hears that it started.
                if (byUser)
                    showMessage(localizedString(QStringLiteral("IDS_UPDATE_MSG_BOX_STARTED")), false);
                return;
            }
            reason = localizedString(QStringLiteral("IDS_UPDATE_START_FAILED"));
            // Not started: the file goes back to what it held, so the try stays due.
            saveDocument();
        }
    }
    CLogFile(kSource, __FUNCTION__) << "cannot start " << program << ": " << reason;
    // The minute check tries again quietly; the user hears of a reason once, not every minute.
    if (!byUser && reason == m_toldAutomatic)
        return;
    if (!byUser)
        m_toldAutomatic = reason;
    showMessage(CTextFormat::fill(localizedString(QStringLiteral("IDS_UPDATE_MSG_BOX_START_FAILED")), {reason}), true);
}

void CUpdateWidget::onApplyBtn()
{
    // The stored choice stands if neither radio exists or is checked.
    bool wanted = m_autoUpdate;
    if (m_autoOn && m_autoOn->isChecked())
        wanted = true;
    else if (m_autoOff && m_autoOff->isChecked())
        wanted = false;
    // The choice is made on a copy: a file the disk refused leaves the page going on as it holds.
    CDataValue next = m_document;
    next.mapGet("Common").mapSet("AutoUpdate", CDataValue(wanted));
    if (!next.saveFileAs(m_path)) {
        CLogFile(kSource, __FUNCTION__) << "cannot save " << m_path << ": " << CDataValue::lastError();
        showMessage(CTextFormat::fill(localizedString(QStringLiteral("IDS_UPDATE_MSG_BOX_SAVE_FAILED")),
                                      {CDataValue::lastErrorReason()}), true);
        return;
    }
    // Document and stored choice move together, and only once the file is written. After a failed
    // save Apply stays enabled for another try.
    m_document = next;
    m_autoUpdate = wanted;
    if (m_apply)
        m_apply->setEnabled(false);
}

void CUpdateWidget::showMessage(const QString &text, bool warning)
{
    // Owned by the page, shown over the window in front: a child of the page would take the
    // page's style, not the boxes'.
    if (!m_messageBox) {
        // Made at the first message and reused, so a later message replaces the text of the one
        // still open.
        m_messageBox = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), nullptr);
        m_messageBox->setModal(true);
        m_messageBox->setButtonStyle(kOkButtonStyle);
    }
    m_messageBox->setWarning(warning);
    // The window in front is asked for at every message, as it may be another one than last time.
    SettingsPage::adoptBy(m_messageBox, CZULDialog::topWidget());
    m_messageBox->setText(text);
    m_messageBox->show();
    m_messageBox->center();
}

void CUpdateWidget::onAutoRaidoClick()
{
    // Relies on sender(), so it has to be reached through a radio's signal. A click on the off
    // radio gives false. Apply is on only while the choice differs from the stored one, so
    // clicking back turns it off again.
    const bool wanted = sender() == m_autoOn.data() ? m_autoOn->isChecked() : false;
    if (m_apply)
        m_apply->setEnabled(wanted != m_autoUpdate);
}

// Leaves the page as before a device was reported: no minute timer, full tries, and Update now off
// until the next CUREF. The settings document and file are not touched.
void CUpdateWidget::resetUpdate()
{
    stopTimeEvent();
    m_curefTries = 2;
    m_equipmentTries = 2;
    m_toldAutomatic.clear();
    if (m_updateNow)
        m_updateNow->setEnabled(false);
}
