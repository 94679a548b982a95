#include "CPluginUSSD.h"

#include "CUssdUI.h"
#include "UssdWidgets.h"

#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <MessageCenter.h>
#include <records/NetworkRecords.h>
#include <records/UssdRecords.h>

#include <CMutiLanguage.h>
#include <CTimeScale.h>

#include <QtCore/QTimer>
#include <QtWidgets/QScrollArea>

const char CPluginUSSD::kOwner[] = "PluginUSSD";
const char CPluginUSSD::kFailure[] = "IDS_USSD_REQUEST_FAILED";

namespace {

// The page always sends this fourth field; other pages send 40.
const int kParameter = 45;

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

QString statusEntry(int status, const QString &text)
{
    return QString::number(status) + QLatin1Char(':') + text;
}

// What the user reads when a report brings no answer: why, when the status says.
QString failureText(int status)
{
    if (const char *id = ussdStatusTextId(status))
        return localizedString(QString::fromLatin1(id));
    return localizedString(QString::fromLatin1(CPluginUSSD::kFailure));
}

// DeviceHost's statuses for a request the network left unanswered, and for one the modem's loss
// ended.
const int kNoAnswerInTime = 256;
const int kModemGone = 257;

} // namespace

CPluginUSSD::CPluginUSSD()
{
    m_strTitle = QString::fromLatin1(kOwner);
}

CPluginUSSD::~CPluginUSSD()
{
    delete m_ui;
}

void CPluginUSSD::registerObject()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CUssdLogWidget>();
    factory->registerObject<CMultiLineLabel>();
    factory->registerObject<CUssdWidget>();
    factory->registerObject<CUssdButton>();
}

void CPluginUSSD::init()
{
    MessageCenter *mc = center();
    mc->registerDeviceMessage("MESSAGE_USSD_SENDCMD", "handleSendUSSD", this);
    mc->registerDeviceMessage("MESSAGE_RPT_RECEIVE_USSD", "handleReceiveUSSD", this);
    mc->registerModuleMessage("MODULE_MESSAGE_CONNECT_STATE", "onConnectState", this);
    mc->registerModuleMessage("MESSAGE_NETWORK_STATE_CHANGED", "onNetworkState", this);

    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    m_answerBound = new QTimer(this);
    m_answerBound->setSingleShot(true);
    connect(m_answerBound, &QTimer::timeout, this, &CPluginUSSD::onAnswerOverdue);
    m_ui = new CUssdUI;
    connect(m_ui, &CUssdUI::send, this, &CPluginUSSD::send);
    connect(m_ui, &CUssdUI::cancel, this, &CPluginUSSD::cancel);
    connect(m_ui, &CUssdUI::deleteItem, this, &CPluginUSSD::deleteItem);
    connect(m_ui, &CUssdUI::clearItem, this, &CPluginUSSD::clearItem);
    connect(m_ui, &CUssdUI::showItemDetail, this, &CPluginUSSD::showItemDetail);
    connect(m_ui, &CUssdUI::onHide, this, &CPluginUSSD::onMainPageHide);
}

void CPluginUSSD::loadLanguage()
{
    if (m_ui)
        m_ui->changeLanguage();
}

QString CPluginUSSD::getGUIFileName()
{
    return QStringLiteral("/PluginUSSD.xml");
}

QString CPluginUSSD::title()
{
    return QString::fromLatin1(kOwner);
}

QString CPluginUSSD::pluginName()
{
    return QString::fromLatin1(kOwner);
}

void CPluginUSSD::combine()
{
    if (m_ui)
        m_ui->combine();
    loadLog();
}

void CPluginUSSD::reset()
{
    // The modem went away (or was set up again) while a request waited: the page's reset must not
    // wipe out why it ended.
    const bool lostWhileWaiting = (m_answerBound && m_answerBound->isActive()) || m_endedByModemLoss;
    m_endedByModemLoss = false;
    if (m_ui)
        m_ui->reset();
    if (m_ui && lostWhileWaiting)
        m_ui->setResponse(failureText(kModemGone));
    m_networkAvailable = false;
    m_requestOutstanding = false;
    if (m_answerBound)
        m_answerBound->stop();
    if (m_ui)
        m_ui->setNetworkAvailable(false);
}

void CPluginUSSD::onNetworkState(CDataValue *pData)
{
    BLNetworkInfo info;
    if (pData && GetStructFromDataValue(pData->mapGet("IPCMSG_RESPONSE_DATA"), info))
        m_networkAvailable = !info.strOperatorName.isEmpty();
    else
        m_networkAvailable = false;
    if (m_ui)
        m_ui->setNetworkAvailable(m_networkAvailable);
}

void CPluginUSSD::post(int action, const QString &command)
{
    BLUssdSendCmd request;
    request.nAction = action;
    request.strCommand = command;
    request.strOwner = QString::fromLatin1(kOwner);
    request.nParameter = kParameter;
    CDataValue data;
    GetDataValueFromStruct(request, data);
    center()->postDeviceMessage("MESSAGE_USSD_SENDCMD", &data);
}

void CPluginUSSD::send(QString strUSSD)
{
    if (!m_ui)
        return;
    if (!m_networkAvailable) {
        m_ui->setResponse(localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
        return;
    }
    m_ui->enableInput(false);
    post(0, strUSSD);
    m_ui->showWaitting(true, strUSSD);
    m_answerBound->start(CTimeScale::interval(kAnswerBoundMs));
}

void CPluginUSSD::cancel()
{
    if (m_networkAvailable)
        post(1, QString());
    m_requestOutstanding = false;
    m_answerBound->stop();
    if (m_ui) {
        m_ui->enableInput(true);
        m_ui->showWaitting(false);
    }
    storeSession();
}

void CPluginUSSD::handleSendUSSD(CDataValue *pData)
{
    if (!pData || !m_ui)
        return;
    const int code = pData->mapGet("IPCMSG_ERROR_CODE").asInt();
    BLUssdSendCmd echo;
    if (!GetStructFromDataValue(pData->mapGet("IPCMSG_USER_DATA"), echo) || echo.strOwner != QLatin1String(kOwner))
        return;
    if (echo.nAction == 1) {
        m_ui->showWaitting(false);
        return;
    }
    if (code != 0) {
        m_answerBound->stop();
        const char *why = ussdRefusalTextId(code);
        m_ui->setResponse(localizedString(QString::fromLatin1(why ? why : kFailure)));
        m_ui->enableInput(true);
        m_ui->showWaitting(false);
        return;
    }
    m_session.conversation << QString::fromLatin1(UssdLog::kRequestPrefix) + echo.strCommand;
    m_requestOutstanding = true;
}

void CPluginUSSD::handleReceiveUSSD(CDataValue *pData)
{
    if (!pData || !m_ui)
        return;
    BLUssdReport report;
    if (!GetStructFromDataValue(pData->mapGet("IPCMSG_RESPONSE_DATA"), report))
        return;
    if (!report.strOwner.isEmpty() && report.strOwner != QLatin1String(kOwner))
        return;
    takeReport(report);
}

void CPluginUSSD::onAnswerOverdue()
{
    // No word at all, not even DeviceHost's own time-out: the session is ended here, and the user
    // told so as if the network had not answered in time.
    if (!m_ui)
        return;
    if (m_networkAvailable)
        post(1, QString());
    BLUssdReport report;
    report.nStatus = kNoAnswerInTime;
    report.strOwner = QString::fromLatin1(kOwner);
    takeReport(report);
}

void CPluginUSSD::takeReport(const BLUssdReport &report)
{
    m_answerBound->stop();
    m_endedByModemLoss = report.nStatus == kModemGone;
    m_requestOutstanding = false;
    m_ui->enableInput(true);
    m_ui->showWaitting(false);

    const bool answered = unsigned(report.nStatus) <= 1u && !report.strText.isEmpty();
    if (answered) {
        m_session.conversation << QString::fromLatin1(UssdLog::kReportPrefix) + report.strText;
        m_ui->setResponse(report.strText, report.nStatus == 1);
        m_session.statusList << statusEntry(report.nStatus, report.strText);
    } else if (report.strOwner.isEmpty()) {
        return;
    } else {
        const QString why = failureText(report.nStatus);
        m_ui->setResponse(why);
        m_session.conversation << QString::fromLatin1(UssdLog::kReportPrefix) + why;
        m_session.statusList << statusEntry(report.nStatus, report.strText);
    }
    if (!(answered && report.nStatus == 1))
        storeSession();
}

void CPluginUSSD::onMainPageHide()
{
    if (!m_ui)
        return;
    // Waiting from the press of Send on, not only once DeviceHost has taken the request: a page
    // left before that answer still asks, and the request is not ended unasked.
    if (m_requestOutstanding || (m_answerBound && m_answerBound->isActive()))
        m_ui->rejectHide();
    else
        m_ui->acceptHide();
}

// ---- the log ----

void CPluginUSSD::appendEntry(const LogItem &item)
{
    m_log << item;
    showRow(item);
}

void CPluginUSSD::showRow(const LogItem &item)
{
    if (!m_ui)
        return;
    const UssdLog::RowTexts row = UssdLog::rowTexts(item);
    m_ui->addItem(row.title, row.second, row.time, row.data);
}

void CPluginUSSD::loadLog()
{
    const QString path = CMainAppGlobal::getUserDataPath() + QStringLiteral("/USSDLog.xml");
    if (!m_file.readFileOfShape(path, &CDataValue::isRecordListShape)) {
        // Unreadable or missing: start with an empty log bound to the same path (cm/core keeps an
        // unreadable file aside before it writes).
        m_file = CDataValue(VALUE_TYPE_ARRAY);
        m_file.saveFileAs(path);
        m_file.readFile(path);
        if (!m_file.isArray())
            m_file = CDataValue(VALUE_TYPE_ARRAY);
    }
    CMMessageBox::tellKeptAside(path, QStringLiteral("IDS_USSD_LOG_SET_ASIDE"));
    const CDataValue records = center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_GETLOG");
    for (const LogItem &item : UssdLog::buildList(m_file, records))
        appendEntry(item);
}

void CPluginUSSD::storeSession()
{
    if (m_session.conversation.isEmpty())
        return;
    m_session.kind = 0;
    m_session.dateTime = QDateTime::currentDateTime();
    m_session.number = UssdLog::nextNumber(m_file);
    appendEntry(m_session);
    // A session the disk refused stays shown and in memory; the next good save writes it.
    m_file.arrayAppend(UssdLog::toFileEntry(m_session));
    if (!m_file.saveFile() && m_ui)
        m_ui->showLogNotSaved(CDataValue::lastErrorReason());
    m_session.conversation.clear();
    m_session.statusList.clear();
}

void CPluginUSSD::onConnectState(CDataValue *pData)
{
    if (!pData || pData->mapGet("state").asInt() != 3)
        return;
    const CDataValue &record = pData->mapGet("ConnectLog");
    if (record.isNull())
        return;
    appendEntry(UssdLog::fromConnectionRecord(record));
}

void CPluginUSSD::showItemDetail(int n)
{
    if (n < 0 || n >= m_log.size() || !m_ui)
        return;
    const LogItem &item = m_log.at(n);
    if (item.kind == 0)
        m_ui->showUSSDDetail(UssdLog::ussdDetail(item, {localizedString(QStringLiteral("IDS_USSD_LOG_START_TIME")),
                                                        localizedString(QStringLiteral("IDS_USSD_LOG_REQUEST")),
                                                        localizedString(QStringLiteral("IDS_USSD_LOG_REPORT"))}));
    else
        m_ui->showConnectDetail(item.uploadPeak, item.downloadPeak, item.upload, item.download, item.duration);
}

void CPluginUSSD::deleteItem(int n)
{
    if (n < 0 || n >= m_log.size())
        return;
    const LogItem item = m_log.at(n);
    if (item.kind == 1) {
        CDataValue numbers(VALUE_TYPE_ARRAY);
        numbers.arrayAppend(CDataValue(item.number));
        if (deleteConnections(numbers))
            m_log.removeAt(n);
        else
            showEntries();
        return;
    }
    for (unsigned i = 0; i < m_file.arrayCount(); ++i) {
        if (m_file.arrayGet(i).mapGet("No").asInt() == item.number) {
            CDataValue next = m_file;
            next.arrayRemove(i);
            if (!saveLog(next))
                return;
            break;
        }
    }
    m_log.removeAt(n);
}

void CPluginUSSD::clearItem()
{
    // The sessions go first: when their file refuses, nothing is deleted anywhere.
    if (!saveLog(CDataValue(VALUE_TYPE_ARRAY)))
        return;
    CDataValue numbers;
    for (const LogItem &item : m_log) {
        if (item.kind != 1)
            continue;
        if (numbers.isNull())
            numbers = CDataValue(VALUE_TYPE_ARRAY);
        numbers.arrayAppend(CDataValue(item.number));
    }
    const bool connectionsGone = deleteConnections(numbers);
    // The sessions are gone from their file; connections their log kept stay listed.
    for (int i = m_log.size() - 1; i >= 0; --i) {
        if (m_log.at(i).kind != 1 || connectionsGone)
            m_log.removeAt(i);
    }
    if (!connectionsGone)
        showEntries();
}

bool CPluginUSSD::deleteConnections(CDataValue &numbers)
{
    // The connection page answers why when its log file did not take the deletion.
    const CDataValue refused = center()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_DELETELOG", &numbers);
    if (refused.isNull())
        return true;
    if (m_ui)
        m_ui->showLogNotSaved(refused.asQString(), QStringLiteral("IDS_CONNECT_LOG_NOT_SAVED"));
    return false;
}

bool CPluginUSSD::saveLog(const CDataValue &content)
{
    // The change is made on a copy bound to the log's path; it becomes the log only once the file
    // holds it. Otherwise the list shows again what the file holds, and the user learns why.
    CDataValue next = m_file;
    next = content;
    if (next.saveFile()) {
        m_file = next;
        return true;
    }
    const QString reason = CDataValue::lastErrorReason();
    showEntries();
    if (m_ui)
        m_ui->showLogNotSaved(reason);
    return false;
}

void CPluginUSSD::showEntries()
{
    if (!m_ui)
        return;
    m_ui->removeAllItems();
    for (const LogItem &item : m_log)
        showRow(item);
}
