/*
 * Runs the network settings page between a modem, reached by messages, and the main window's
 * indicators. init registers the answer handlers by name and builds the page, so it comes before
 * the rest. A ready SIM starts a chain: device init, then a network info request that its own
 * answer repeats by timer, and from the first good info answer a read of the network mode, which
 * opens the page. User actions on the page come in as signals and go out as device requests, whose
 * answers update the page. The handlers share the operator rows in m_vecNetwork, the mode last
 * read from the device and m_bSimReady, without which the chain stands still.
 */
#include "CNetworkSetting.h"

#include "CNetworkUI.h"
#include "NetworkRefusal.h"

#include <CCreateObject.h>
#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CPersoManager.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <records/NetworkRecords.h>

#include <QtCore/QTimer>

namespace {

const char kSource[] = "cnetworksetting";
// The wait after a failed answer, while kPollMs is the wait between good info answers. Both pass
// through CTimeScale::interval before a timer gets them.
const int kRetryMs = 1000;
const int kPollMs = 5000;
const QString kRegistered = QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_REGISTERED");

// A missing reply counts as error -1, so a handler that has seen 0 here may use its pData without
// a null check of its own.
int errorCode(const CDataValue *reply)
{
    return reply ? reply->mapGet("IPCMSG_ERROR_CODE").asInt() : -1;
}

// Without a reply the caller gets a record as its constructor leaves it. The key names the part of
// the reply to read: the answer's data by default, while nsSet asks for the request that went out.
template<class R>
R readRecord(const CDataValue *reply, const char *key = "IPCMSG_RESPONSE_DATA")
{
    R record;
    if (reply)
        GetStructFromDataValue(reply->mapGet(key), record);
    return record;
}

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

// The map is a local and goes out by address, so it is gone once the call returns.
void callMainWindow(const char *service, const char *key, const CDataValue &value)
{
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet(key, value);
    center()->InvokeModuleServiceByMessage(service, &data);
}

// The owner deletes the timer as its parent. Starting a QTimer that already runs restarts it, so
// each timer has at most one shot pending, however often it is armed.
QTimer *singleShot(QObject *owner, void (CNetworkSetting::*slot)(), CNetworkSetting *target)
{
    QTimer *timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, target, slot);
    return timer;
}

} // namespace

CNetworkSetting::CNetworkSetting()
    : m_initTimer(singleShot(this, &CNetworkSetting::initNetwork, this)),
      m_infoTimer(singleShot(this, &CNetworkSetting::getNetworkInfo, this)),
      m_modeTimer(singleShot(this, &CNetworkSetting::getNetworkType, this))
{
}

CNetworkSetting::~CNetworkSetting()
{
    // init creates the page object without handing it a parent, so it is released here.
    delete m_pNetworkUI;
}

void CNetworkSetting::init()
{
    // The third-party of each registration is this object and the second argument a method name as
    // text. The compiler does not check these strings: a renamed handler needs its string changed
    // too.
    MessageCenter *mc = center();
    mc->registerDeviceMessage("MESSAGE_NETWORK_GET_INFO", "nsGetInfo", this);
    mc->registerDeviceMessage("MESSAGE_NETWORK_GET_LIST", "nsGetList", this);
    mc->registerDeviceMessage("MESSAGE_NETWORK_SET", "nsSet", this);
    mc->registerDeviceMessage("MESSAGE_NETWORK_INIT", "nsInit", this);
    mc->registerDeviceMessage("NETWORK_GET_REG_STATE", "nsGetRegState", this);
    mc->registerDeviceMessage("NETWORK_SET_BAND", "nsSetBand", this);
    mc->registerDeviceMessage("NETWORK_GET_BAND", "nsGetBand", this);
    mc->registerDeviceMessage("NETWORK_SET_MODE", "nsSetType", this);
    mc->registerDeviceMessage("NETWORK_GET_MODE", "nsGetType", this);
    mc->registerModuleMessage("MODULE_MESSAGE_CONNECT_STATE", "onConnectState", this);
    mc->registerModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", "onSIMReady", this);
    mc->registerModuleMessage("MESSAGE_PIN_INVALID_SIM_INVALID", "onSIMInvalid", this);
    mc->registerModuleServiceMessage("MESSAGE_NETWORK_GET_INFO_STR", "getInfoStr", this);

    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_pNetworkUI = new CNetworkUI;
    connect(m_pNetworkUI, &CNetworkUI::setNetwork, this, &CNetworkSetting::setNetwork);
    connect(m_pNetworkUI, &CNetworkUI::getNetworkList, this, &CNetworkSetting::getNetworkList);
    connect(m_pNetworkUI, &CNetworkUI::setNetworkType, this, &CNetworkSetting::setNetworkType);
    connect(m_pNetworkUI, &CNetworkUI::cancelSearch, this, &CNetworkSetting::cancelSearch);
    connect(m_pNetworkUI, &CNetworkUI::getRegisteredNetwork, this, &CNetworkSetting::getRegisteredNetwork);
    connect(m_pNetworkUI, &CNetworkUI::resetNetwork, this, &CNetworkSetting::onResetNetwork);

    // Without the section no operator is renamed: the list shows the names the device gives.
    const CPersoManager *config = CPersoManager::instance(QStringLiteral("NETWORK MODULE"));
    const CDataValue plmn = config ? config->getConfigData(QStringLiteral("Plmn")) : CDataValue();
    for (const QByteArray &key : plmn.mapGetKeys())
        m_mapPlmnName.insert(QString::fromUtf8(key), plmn.mapGet(key).asQString());

    // A status outside this table has an empty text id, which addNetworkItem uses to tell an entry
    // it cannot describe.
    m_mapStatusText = {{1, QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_AVAILABLE")},
                       {2, kRegistered},
                       {3, QStringLiteral("IDS_SETTINGS_NETWORK_LIST_ITEM_FORBIDDEN")}};
    const QString g2 = QStringLiteral("(2G)"), g3 = QStringLiteral("(3G)"), g4 = QStringLiteral("(4G)");
    // Technology number to generation tag: 0, 1 and 3 give 2G, 2 and 4 to 6 give 3G, 7 gives 4G. 8
    // is known but has an empty tag, so withTag leaves the name bare.
    m_mapActTag = {{0, g2}, {1, g2}, {3, g2}, {2, g3}, {4, g3}, {5, g3}, {6, g3}, {7, g4}, {8, QString()}};
    // Device mode to row of the type box, -1 for a mode without a row. getUINetworktype reads the
    // table backwards, so two modes must not share a row from 0 up, or the higher one could never
    // be sent.
    m_mapModeRow = {{0, 0}, {1, 1}, {2, -1}, {3, 2}, {4, -1}, {7, 3}, {8, -1}};

    loadLanguage();
    m_nConnectState = 0;
    // The page stays disabled until nsGetType has read the mode and calls enablePage.
    m_pNetworkUI->enable(false);
}

void CNetworkSetting::loadLanguage()
{
    if (m_pNetworkUI)
        m_pNetworkUI->changeLanguage();
}

QString CNetworkSetting::getGUIFileName()
{
    return QStringLiteral("/PluginNetworkSetting.xml");
}

QString CNetworkSetting::title()
{
    return QStringLiteral("NetworkSetting");
}

QString CNetworkSetting::pluginName()
{
    return QStringLiteral("PluginNetworkSetting");
}

// Hands the main plugin the addresses of the page and its button, both null while no page object
// exists.
void CNetworkSetting::combine()
{
    CDataValue pages(VALUE_TYPE_MAP);
    pages.addressMapSet("Button", static_cast<const void *>(m_pNetworkUI ? m_pNetworkUI->pageButton() : nullptr));
    pages.addressMapSet("Page", static_cast<const void *>(m_pNetworkUI ? m_pNetworkUI->page() : nullptr));
    center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", &pages);
}

// "Simnet One (4G)", "Alpha (2G) (3G)": each technology apart from the name, as words are.
QString CNetworkSetting::withTag(const QString &name, const QString &tag)
{
    return tag.isEmpty() ? name : name + QLatin1Char(' ') + tag;
}

QString CNetworkSetting::actTag(int accessTech)
{
    return m_mapActTag[accessTech];
}

// The lookup with brackets adds an empty entry for an unknown status and returns it, so the caller
// sees an empty id.
QString CNetworkSetting::statusText(int status)
{
    return m_mapStatusText[status];
}

int CNetworkSetting::modeRow(int mode)
{
    return m_mapModeRow[mode];
}

void CNetworkSetting::updateSignal(int signal)
{
    callMainWindow("MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL", "Signal", CDataValue(signal));
}

void CNetworkSetting::updateBearer(int bearer)
{
    callMainWindow("MODULE_MESSAGE_MAINPLUGIN_SETSYSSRVSTATUS", "ID", CDataValue(bearer));
}

void CNetworkSetting::updateRoaming(bool roaming)
{
    callMainWindow("MODULE_MESSAGE_MAINPLUGIN_SETROAMSTATUS", "Roam", CDataValue(roaming));
}

void CNetworkSetting::updateInfo(const QString &text)
{
    callMainWindow("MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", "Text", CDataValue(text));
}

void CNetworkSetting::optionPanelShow(bool show)
{
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("ID", CDataValue(QStringLiteral("IDS_MAIN_FRAME_SETTING_MENU_NETWORK")));
    data.mapSet("Show", CDataValue(show));
    center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_OPTIONPANELSHOW", &data);
}

// The page can be used with a SIM ready and the connection state at 0 or 4; state 1, for example,
// disables it. It must be called again whenever one of the two inputs may have changed, as
// nsGetType and onConnectState do.
void CNetworkSetting::enablePage()
{
    if (m_pNetworkUI)
        m_pNetworkUI->enable((m_nConnectState == 0 || m_nConnectState == 4) && m_bSimReady);
}

// Start-up chain and state polling.

// A poll or retry still pending from an earlier SIM would otherwise fire into the new chain, out of
// its order.
void CNetworkSetting::stopChains()
{
    m_initTimer->stop();
    m_infoTimer->stop();
    m_modeTimer->stop();
}

// The flag has to be set before initNetwork, which does nothing without it. With m_bModeShown
// cleared, the first good info answer reads the mode again even if the selection mode is the same
// as before.
void CNetworkSetting::onSIMReady(CDataValue *pData)
{
    m_bSimReady = true;
    m_bModeShown = false;
    m_strImsi = pData ? pData->asQString() : QString();
    stopChains();
    initNetwork();
}

void CNetworkSetting::initNetwork()
{
    if (m_bSimReady)
        center()->postDeviceMessage("MESSAGE_NETWORK_INIT");
}

// An answer that arrives after the SIM has gone is dropped, so it cannot restart the chain. A
// failure repeats the init request after the retry time; success goes on to the info request.
void CNetworkSetting::nsInit(CDataValue *pData)
{
    if (!m_bSimReady)
        return;
    if (errorCode(pData) != 0) {
        m_initTimer->start(CTimeScale::interval(kRetryMs));
        return;
    }
    getNetworkInfo();
}

void CNetworkSetting::getNetworkInfo()
{
    if (m_bSimReady)
        center()->postDeviceMessage("MESSAGE_NETWORK_GET_INFO");
}

// One turn of the poll. The next request is armed at the end of handling an answer, after 1000 ms
// on failure and 5000 ms on success before scaling, so a slow modem does not get requests piled up
// by the timer.
void CNetworkSetting::nsGetInfo(CDataValue *pData)
{
    if (!m_bSimReady)
        return;
    if (errorCode(pData) != 0) {
        // The modem could not say: what was shown is no longer known to be current. Those that
        // follow the network learn it once, from an answer that names no operator.
        const bool operatorShown = !m_strOperatorName.isEmpty();
        // This empties m_strOperatorName, so operatorShown must be taken before it. At a second
        // failure in a row the name is already empty and the state change is not posted again.
        showNoService();
        if (operatorShown)
            center()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", pData);
        m_infoTimer->start(CTimeScale::interval(kRetryMs));
        return;
    }
    const BLNetworkInfo info = readRecord<BLNetworkInfo>(pData);
    center()->postModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", pData);

    // m_bModeShown stays false until nsGetType succeeds, so until then every good info answer asks
    // for the mode, also when the selection mode has not changed.
    if (info.nSelectMode != m_nSelectMode || !m_bModeShown) {
        m_nSelectMode = info.nSelectMode;
        if (m_pNetworkUI)
            m_pNetworkUI->setNetworkMode(info.nSelectMode == 0);
        getNetworkType();
    }
    // Cleared before the branch, so that an answer without an operator also leaves no old name for
    // getInfoStr.
    m_strOperatorName.clear();
    m_nRoamState = info.nRoamState;
    if (info.strOperatorName.isEmpty()) {
        // No operator means bearer 0 and signal 6, the same values showNoService sends.
        updateBearer(0);
        updateSignal(6);
        if (info.nRoamState == 2 || info.nRoamState == 3) {
            updateInfo(QString());
            updateRoaming(false);
        }
    } else {
        // The modem names the operator by its code after a registration by code: the list found
        // by the search knows its name, and so does the modem's own long name.
        const int row = rowOfOperator(info.nOperatorFormat, info.strOperatorName);
        // The first name that is not empty wins: the configured one, the row's, the long name,
        // then the text the modem sent. For example, code 00101 with no configured name but a row
        // called Alpha gives Alpha.
        QString name = m_mapPlmnName.value(info.strOperatorName);
        if (name.isEmpty() && row >= 0)
            name = m_vecNetwork.at(row).strBaseName;
        if (name.isEmpty())
            name = info.strLongName;
        if (name.isEmpty())
            name = info.strOperatorName;
        m_strOperatorName = name;
        // The alternative name is the SIM's own provider, the home network: abroad it would name
        // a network the modem is not on.
        const bool home = info.nRoamState != 1;
        // The alternative name goes to the main window alone; m_strOperatorName keeps the
        // operator's own. With flag 2 and an alternative name Home, roam state 0 shows Home, while
        // roam state 1 shows the name found above.
        const QString shown = home && info.nAltNameFlag == 2 && !info.strAltName.isEmpty() ? info.strAltName : name;
        updateInfo(shown);
        updateSignal(info.nSignalLevel);
        updateRoaming(info.nRoamState == 1);
        updateBearer(info.nServiceType);
        // Done once per SIM and with manual selection: it gives the page the registered network as
        // a row before any search has run. onSIMInvalid and reset clear the flag for the next SIM.
        if (!m_bRegisteredShown && m_nSelectMode != 0) {
            m_bRegisteredShown = true;
            NetworkItem item;
            item.strBaseName = m_strOperatorName;
            item.strDisplayName = withTag(m_strOperatorName, actTag(info.nAccessTech));
            item.strStatusTextId = kRegistered;
            item.nStatus = 2;
            storeOperator(item, info.nOperatorFormat, info.strOperatorName);
            item.vecAccessTechs = {info.nAccessTech};
            // Kept apart from the rows, so that getRegisteredNetwork can bring it back after the
            // list has been replaced.
            m_registeredItem = item;
            if (row >= 0) {
                // A search has listed the networks: every one stays, the registered one marked.
                if (m_pNetworkUI)
                    m_pNetworkUI->setNetworkItemIndex(row);
            } else {
                m_vecNetwork.append(item);
                if (m_pNetworkUI)
                    m_pNetworkUI->setNetworkItem(m_vecNetwork);
            }
        }
    }
    // Polled every few seconds: the trace follows changes only.
    if (info.nServiceType != m_nLoggedServiceType) {
        m_nLoggedServiceType = info.nServiceType;
        CLogFile(kSource, __FUNCTION__) << "service type " << info.nServiceType;
    }
    m_infoTimer->start(CTimeScale::interval(kPollMs));
}

// Format 0 compares the long name, 1 the short name, 2 the numeric code, and another value tries
// all three. The first match wins. An empty name is turned away first, because it would equal the
// unfilled field of some row.
int CNetworkSetting::rowOfOperator(int format, const QString &name) const
{
    if (name.isEmpty())
        return -1;
    for (int row = 0; row < m_vecNetwork.size(); ++row) {
        const NetworkItem &item = m_vecNetwork.at(row);
        const bool same = format == 0   ? item.strLongName == name
                          : format == 1 ? item.strShortName == name
                          : format == 2 ? item.strNumericName == name
                                        : (item.strNumericName == name || item.strLongName == name
                                           || item.strShortName == name);
        if (same)
            return row;
    }
    return -1;
}

// Besides the indicators this forgets the operator name, which getInfoStr reports and nsGetInfo
// tests to see whether an operator was shown.
void CNetworkSetting::showNoService()
{
    m_strOperatorName.clear();
    updateInfo(QString());
    updateSignal(6);
    updateRoaming(false);
    updateBearer(0);
}

// Fills the one field that the format stands for, with the same numbers as rowOfOperator and
// fillNetworkSet. Another format stores nothing.
void CNetworkSetting::storeOperator(NetworkItem &item, int format, const QString &name) const
{
    if (format == 0)
        item.strLongName = name;
    else if (format == 1)
        item.strShortName = name;
    else if (format == 2)
        item.strNumericName = name;
}

// Network mode.

int CNetworkSetting::getUINetworktype()
{
    // Turns the selected row back into a device mode: row 2 passes modes 0, 1 and 2 and stops at
    // mode 3. No selection has to be caught before the loop, since mode 2 also carries -1 and
    // would be found. Without a match the answer is mode 0.
    const int row = m_pNetworkUI ? m_pNetworkUI->getNetworkTypeIndex() : -1;
    if (row == -1)
        return 0;
    for (auto it = m_mapModeRow.lowerBound(0); it != m_mapModeRow.cend(); ++it) {
        if (it.value() == row)
            return it.key();
    }
    return 0;
}

void CNetworkSetting::getNetworkType()
{
    center()->postDeviceMessage("NETWORK_GET_MODE");
}

void CNetworkSetting::setNetworkType(int)
{
    // The rows stay until the modem's type is read back changed: a refused type keeps them.
    if (!m_bSimReady)
        return;
    // The signal's argument is not used: the mode comes from the row selected now, so row 3 sends
    // mode 7.
    const CDataValue mode(getUINetworktype());
    center()->postDeviceMessage("NETWORK_SET_MODE", &mode);
}

void CNetworkSetting::nsSetType(CDataValue *pData)
{
    // The read-back below puts the device's type back in the box; the user is told why it jumped.
    const int code = errorCode(pData);
    if (code != 0 && m_pNetworkUI) {
        m_pNetworkUI->showMessage(CTextFormat::fill(localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_TYPE_REFUSED")),
                                                    {NetworkRefusal::reason(code)}),
                                  true);
    }
    // Read back after success as well as failure, since the device's answer to this is what sets
    // the box and decides whether the rows still hold.
    getNetworkType();
}

void CNetworkSetting::nsGetType(CDataValue *pData)
{
    if (!m_bSimReady)
        return;
    if (errorCode(pData) != 0) {
        m_modeTimer->start(CTimeScale::interval(kRetryMs));
        return;
    }
    // pData is not null here, because errorCode would have reported -1 for it.
    const int mode = pData->mapGet("IPCMSG_RESPONSE_DATA").asInt();
    // The rows found were filtered for the type the modem had: once it has another, they are no
    // longer what a search lists. However the change came, whether the write's answer was lost or
    // not.
    if (m_bModeShown && mode != m_nDeviceMode && !m_vecNetwork.isEmpty()) {
        m_vecNetwork.clear();
        if (m_pNetworkUI)
            m_pNetworkUI->setNetworkItem(m_vecNetwork);
    }
    // Replaced after the comparison above, which needs the earlier mode to notice a change.
    m_nDeviceMode = mode;
    const int row = modeRow(m_nDeviceMode);
    CLogFile(kSource, __FUNCTION__) << "mode " << m_nDeviceMode << " row " << row;
    if (m_pNetworkUI)
        m_pNetworkUI->setNetworkTypeIndex(row);
    // The flag is still the old one here and is set last, so the menu entry is switched on at the
    // first mode read for a SIM and not at each later one.
    if (!m_bModeShown)
        optionPanelShow(true);
    enablePage();
    m_bModeShown = true;
}

// Operator list.

void CNetworkSetting::getNetworkList()
{
    // The waiting state started here is ended by nsGetList, whatever the answer says.
    center()->postDeviceMessage("MESSAGE_NETWORK_GET_LIST");
    if (m_pNetworkUI)
        m_pNetworkUI->startWaitting(true);
}

void CNetworkSetting::cancelSearch()
{
    center()->postDeviceMessage("NETWORK_SEARCH_CANCEL");
}

void CNetworkSetting::nsGetList(CDataValue *pData)
{
    // Comes before the error check, so that a failed search also ends the waiting. The rows of the
    // earlier search then stay as they were.
    if (m_pNetworkUI)
        m_pNetworkUI->endWaitting();
    if (errorCode(pData) != 0)
        return;
    const BLNetworkListCnf list = readRecord<BLNetworkListCnf>(pData);
    // The filter follows the type selected on the page, not m_nDeviceMode.
    const int mode = getUINetworktype();
    // Collected in a fresh list, because addNetworkItem merges into the rows it is given and would
    // otherwise add to those of the last search.
    QList<NetworkItem> rows;
    for (const BLNetworkListItem &entry : list.lstItems) {
        if (checkNetworkItem(mode, entry))
            addNetworkItem(entry, rows);
    }
    m_vecNetwork = rows;
    if (m_pNetworkUI)
        m_pNetworkUI->setNetworkItem(m_vecNetwork);
}

// Mode 3 takes technology 0, tagged 2G, and refuses 7, tagged 4G. A mode not in the table, such as
// 0, takes every technology. A technology without a tag fits none of the three single modes.
bool CNetworkSetting::fitsMode(int mode, int accessTech) const
{
    // A single-technology mode (DeviceHost: 1 UTRAN, 3 GSM, 7 E-UTRAN) takes only networks of that
    // technology, as its row's label says; the tag tells an entry's generation.
    static const QMap<int, QString> kModeTag = {{1, QStringLiteral("(3G)")}, {3, QStringLiteral("(2G)")},
                                                {7, QStringLiteral("(4G)")}};
    return !kModeTag.contains(mode) || m_mapActTag.value(accessTech) == kModeTag.value(mode);
}

bool CNetworkSetting::checkNetworkItem(int mode, const BLNetworkListItem &entry) const
{
    if (!fitsMode(mode, entry.nAccessTech))
        return false;
    // The setting counts by being present; its value is not read. It hides a forbidden network
    // (status 3) whose code starts with the first three digits of the IMSI, its country code: with
    // an IMSI starting 001, 00101 is hidden and 00201 stays. The length check matters because
    // every code starts with an empty text.
    const CPersoManager *config = CPersoManager::instance(QStringLiteral("NETWORK MODULE"));
    if (config && config->containsConfigData(QStringLiteral("HIDE_NATIONAL_FORBIDDEN_NETWORK"))
        && entry.nStatus == 3 && m_strImsi.size() >= 3 && entry.strNumericName.startsWith(m_strImsi.left(3)))
        return false;
    return true;
}

void CNetworkSetting::addNetworkItem(const BLNetworkListItem &entry, QList<NetworkItem> &rows)
{
    NetworkItem item;
    item.strBaseName = m_mapPlmnName.value(entry.strNumericName);
    item.nStatus = entry.nStatus;
    item.strStatusTextId = statusText(entry.nStatus);
    // An entry with neither a configured name nor a known status is dropped. One of the two is
    // enough to keep it.
    if (item.strBaseName.isEmpty() && item.strStatusTextId.isEmpty())
        return;
    // An operator missing from the configured names is listed under its own name, so that it never
    // hides inside another operator's row.
    if (item.strBaseName.isEmpty())
        item.strBaseName = !entry.strLongName.isEmpty() ? entry.strLongName
            : !entry.strShortName.isEmpty()             ? entry.strShortName
                                                        : entry.strNumericName;
    item.strNumericName = entry.strNumericName;
    item.strLongName = entry.strLongName;
    item.strShortName = entry.strShortName;
    const QString tag = actTag(entry.nAccessTech);
    // Entries with the same name share one row. Alpha on technology 0 and then on 2 becomes "Alpha
    // (2G) (3G)" with technologies 0 and 2. The row keeps the code and names of the entry that
    // came first.
    for (NetworkItem &row : rows) {
        if (row.strBaseName != item.strBaseName)
            continue;
        // withTag with an empty name returns the tag with its leading space, ready to be appended.
        row.strDisplayName += withTag(QString(), tag);
        row.vecAccessTechs.append(entry.nAccessTech);
        // A merged row stays forbidden while each entry in it is: 3 and 3 give 3, but 3 and 1 give
        // 1, because one technology can still be tried.
        row.nStatus = row.nStatus == 3 && entry.nStatus == 3 ? 3 : 1;
        row.strStatusTextId = statusText(row.nStatus);
        return;
    }
    item.strDisplayName = withTag(item.strBaseName, tag);
    item.vecAccessTechs = {entry.nAccessTech};
    rows.append(item);
}

// Registration.

void CNetworkSetting::setNetwork(bool automatic, int row)
{
    if (!m_bSimReady)
        return;
    const int mode = getUINetworktype();
    BLNetworkSet request;
    // A manual request needs a row inside the list; with any other row number the automatic
    // request below goes out.
    if (!automatic && row >= 0 && row < m_vecNetwork.size()) {
        fillNetworkSet(mode, row, request);
        if (m_pNetworkUI)
            m_pNetworkUI->startWaitting(false);
    } else {
        request = BLNetworkSet{1, 0, 0, QString(), 0};
    }
    // The answer carries the request but not the row, so nsSet takes the row to mark from here.
    m_nRequestRow = row;
    CDataValue data;
    GetDataValueFromStruct(request, data);
    center()->postDeviceMessage("MESSAGE_NETWORK_SET", &data);
    const CDataValue modeValue(mode);
    center()->postDeviceMessage("NETWORK_SET_MODE", &modeValue);
}

// The row must lie inside m_vecNetwork, which setNetwork checks. The operator is named by its code
// if there is one, else by the long name, else by the short one, and the format number says which
// was used.
void CNetworkSetting::fillNetworkSet(int mode, int row, BLNetworkSet &request) const
{
    const NetworkItem &item = m_vecNetwork.at(row);
    if (!item.strNumericName.isEmpty()) {
        request.strOperatorName = item.strNumericName;
        request.nOperatorFormat = 2;
    } else if (!item.strLongName.isEmpty()) {
        request.strOperatorName = item.strLongName;
        request.nOperatorFormat = 0;
    } else if (!item.strShortName.isEmpty()) {
        request.strOperatorName = item.strShortName;
        request.nOperatorFormat = 1;
    }
    request.nSelectMode = 1;
    // The technology asked for is one the network itself was listed with: a modem refuses a
    // registration on a technology the network does not offer. Of several, the mode's first choice.
    static const QMap<int, QList<int>> kPreferred = {{0, {2, 1, 0}}, {1, {2}}, {3, {1, 0}}, {7, {7}}};
    const QList<int> &techs = item.vecAccessTechs;
    // Below 0 means that no technology is chosen yet. Mode 0 with technologies 0 and 2 tries 2
    // first and takes it, although 0 is listed before it.
    int tech = -1;
    for (int preferred : kPreferred.value(mode)) {
        if (techs.contains(preferred)) {
            tech = preferred;
            break;
        }
    }
    // Runs when no preferred technology was listed, and takes the first that fits the mode. Mode 0
    // with technology 7 alone ends here with 7; mode 3 with 7 alone finds nothing and stays at -1.
    for (int i = 0; tech < 0 && i < techs.size(); ++i) {
        if (fitsMode(mode, techs.at(i)))
            tech = techs.at(i);
    }
    // Without one of its own the modem chooses: no technology is named.
    request.nRequestFlags = tech >= 0 ? 7 : 3;
    // Without a choice this sends 0, which is also a real technology number. What tells the two
    // apart is bit 4 of the flags, set in 7 and not in 3, and nsSet tests that bit.
    request.nAccessTech = qMax(tech, 0);
}

void CNetworkSetting::nsSet(CDataValue *pData)
{
    if (m_pNetworkUI)
        m_pNetworkUI->endWaitting();
    // The reply's user data holds the request it answers, so the code below knows what was asked
    // for without keeping a copy.
    const BLNetworkSet request = readRecord<BLNetworkSet>(pData, "IPCMSG_USER_DATA");
    const int code = errorCode(pData);
    // A refused manual registration offers the reset tip with the reason; a refused automatic one
    // shows nothing. Either way the selection mode and the rows stay unchanged.
    if (code != 0) {
        if (request.nSelectMode == 1 && m_pNetworkUI)
            m_pNetworkUI->showResetTip(NetworkRefusal::reason(code));
        return;
    }
    CLogFile(kSource, __FUNCTION__) << "nsSet: " << request.nSelectMode;
    // Stored now, so that the next info answer with the same selection mode does not take it for a
    // change and read the network type again.
    m_nSelectMode = request.nSelectMode;
    // Automatic selection empties the page's list; the rows go with it.
    if (request.nSelectMode == 0)
        m_vecNetwork.clear();
    if (m_pNetworkUI)
        m_pNetworkUI->setNetworkMode(request.nSelectMode == 0);
    if (request.nSelectMode != 0) {
        if (m_pNetworkUI)
            m_pNetworkUI->setNetworkItemIndex(m_nRequestRow);
        QString name = m_mapPlmnName.value(request.strOperatorName);
        // The list may have been emptied or replaced since the request, so the remembered row is
        // checked against its present size.
        if (name.isEmpty() && m_nRequestRow >= 0 && m_nRequestRow < m_vecNetwork.size())
            name = m_vecNetwork.at(m_nRequestRow).strBaseName;
        m_registeredItem.strBaseName = name;
        // A registration that named no technology tags the row with none.
        const bool named = request.nRequestFlags & 4;
        // Flags 7 contain bit 4 and give a name with its tag, such as "Alpha (3G)"; flags 3 do not
        // and give "Alpha".
        m_registeredItem.strDisplayName = named ? withTag(name, actTag(request.nAccessTech)) : name;
        m_registeredItem.strStatusTextId = kRegistered;
        storeOperator(m_registeredItem, request.nOperatorFormat, request.strOperatorName);
        m_registeredItem.vecAccessTechs = named ? QList<int>{request.nAccessTech} : QList<int>();
        if (m_pNetworkUI)
            m_pNetworkUI->showMessage(localizedString(QStringLiteral("IDS_SETTINGS_NETWORK_MSG_BOX_STATIC_REGISTER_SUCCESS")));
    }
    center()->postModuleMessage("MESSAGE_NETWORK_SELECTION_CHANGED");
}

void CNetworkSetting::onResetNetwork()
{
    // The row has no effect with automatic selection.
    setNetwork(true, 0);
}

// Replaces the rows with the single registered network, as nsGetInfo or nsSet last stored it.
void CNetworkSetting::getRegisteredNetwork()
{
    m_vecNetwork = {m_registeredItem};
    if (m_pNetworkUI)
        m_pNetworkUI->setNetworkItem(m_vecNetwork);
}

// Requests nothing binds.

void CNetworkSetting::getNetworkRegState()
{
    center()->postDeviceMessage("NETWORK_GET_REG_STATE");
}

void CNetworkSetting::getNetworkBand()
{
    center()->postDeviceMessage("NETWORK_GET_BAND");
}

void CNetworkSetting::setNetworkBand(int band)
{
    const CDataValue value(band);
    center()->postDeviceMessage("NETWORK_SET_BAND", &value);
}

void CNetworkSetting::nsGetBand(CDataValue *pData)
{
    // The data is read only with code 0, which also rules out a null pData; otherwise -1 is logged
    // as the band.
    const int code = errorCode(pData);
    CLogFile(kSource, __FUNCTION__) << "code " << code << " band "
                                    << (code == 0 ? pData->mapGet("IPCMSG_RESPONSE_DATA").asInt() : -1);
}

void CNetworkSetting::nsSetBand(CDataValue *pData)
{
    CLogFile(kSource, __FUNCTION__) << "code " << errorCode(pData);
}

void CNetworkSetting::nsGetRegState(CDataValue *pData)
{
    if (errorCode(pData) == 0) {
        const BLNetRegState state = readRecord<BLNetRegState>(pData);
        CLogFile(kSource, __FUNCTION__) << "registration state " << state.nRegState;
    }
}

// Connection state and loss of the SIM or device.

void CNetworkSetting::onConnectState(CDataValue *pData)
{
    // A message without data counts as state 0, one of the two in which the page may be used.
    m_nConnectState = pData ? pData->mapGet("state").asInt() : 0;
    enablePage();
}

void CNetworkSetting::onSIMInvalid(CDataValue *)
{
    // Cleared first, so that init, info and mode answers still under way are dropped on arrival
    // instead of arming a timer again.
    m_bSimReady = false;
    stopChains();
    m_bModeShown = false;
    // Lets nsGetInfo list the registered network again for the next SIM.
    m_bRegisteredShown = false;
    m_vecNetwork.clear();
    if (m_pNetworkUI)
        m_pNetworkUI->reset();
    m_strImsi.clear();
    updateSignal(6);
    updateRoaming(false);
    updateBearer(11);
}

// Goes further than onSIMInvalid: the connection state and the operator name are forgotten too and
// the menu entry is hidden. As m_bModeShown is cleared, the next successful mode read shows the
// entry again.
void CNetworkSetting::reset()
{
    CLogFile(kSource, __FUNCTION__) << "reset";
    m_bSimReady = false;
    stopChains();
    m_bModeShown = false;
    m_bRegisteredShown = false;
    m_vecNetwork.clear();
    if (m_pNetworkUI)
        m_pNetworkUI->reset();
    m_strImsi.clear();
    m_nConnectState = 0;
    m_strOperatorName.clear();
    updateInfo(QString());
    updateSignal(6);
    updateRoaming(false);
    updateBearer(11);
    optionPanelShow(false);
}

// Gives the operator's own name, not the alternative one the main window may show. Roam state 1
// adds the suffix without a space, as in "Alpha(Roaming)". Rssi is present but empty.
CDataValue CNetworkSetting::getInfoStr(CDataValue *)
{
    CDataValue answer(VALUE_TYPE_MAP);
    answer.mapSet("Name", CDataValue(m_strOperatorName + (m_nRoamState == 1 ? QStringLiteral("(Roaming)") : QString())));
    answer.mapSet("Rssi", CDataValue(QString()));
    answer.mapSet("Mode", CDataValue(m_nSelectMode == 0 ? QStringLiteral("Auto") : QStringLiteral("Manul")));
    return answer;
}
