// The page widget: construction, controls, subscriptions, start-up and list loading.
#include "csmsmainwidget.h"

#include "smscounter.h"
#include "smseditdlg.h"
#include "smsmessages.h"
#include "smsprogressbardlg.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMenu.h>
#include <CMutiLanguage.h>
#include <CScrollbarSmallStyle.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <CToolButton.h>
#include <CZULDialog.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/PhoneBookRecords.h>

#include <QtCore/QTimer>

namespace {

constexpr int kRetryMs = 3000;
constexpr int kFlashMs = 1000;
constexpr int kPcListAll = 9;
constexpr int kPcInboxStorage = 4;

template<class T>
T *findControl(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

// The page's own controls: a missing one is named in the log, and every use of it is skipped.
template<class T>
T *findOwnControl(const char *id)
{
    T *control = findControl<T>(id);
    if (!control)
        CLogFile("csmsmainwidget.cpp", "init") << "SMS ERROR+++ control not found: " << id;
    return control;
}

int errorCode(const CDataValue *reply)
{
    return reply ? reply->mapGet(IpcKey::ErrorCode).asInt() : 0;
}

QString senderOf(const CDataValue *reply)
{
    return reply ? reply->mapGet(IpcKey::Sender).asQString() : QString();
}

} // namespace

CSmsMainWidget::CSmsMainWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setDefaults();
}

CSmsMainWidget::CSmsMainWidget(QString strID, CDataValue *pdvModule) : CZULWidget(strID, pdvModule)
{
    setDefaults();
}

CSmsMainWidget::~CSmsMainWidget() = default;

void CSmsMainWidget::setDefaults()
{
    for (int &t : m_nSortType)
        t = 7;
    m_nCurrentBox = Inbox;
    m_blPhoneBookReady = false;
    m_blImsiReceived = false;
    m_blDeleteAll = false;
    m_blSelectionInPc = false;
    m_blCopy = false;
    m_blSearchMode = false;
    m_blStorageFull = false;
    m_blPcFullWarning = false;
    m_blSimFullWarning = false;
    m_blUnreadMessages = false;
    m_blMovingMsg = false;
    m_pMessageCenter = nullptr;
    m_pMessageBox = nullptr;
    m_pSearchTimer = m_pNewMessageTimer = m_pIconFlashTimer = nullptr;
    m_pInitRetryTimer = m_pListRetryTimer = m_pPcListRetryTimer = m_pStorageRetryTimer = nullptr;
    m_pEditDlg = nullptr;
    m_pProgressDlg = nullptr;
    m_pSmsFullLabel = m_pIncomingLabel = m_pUnreadCountLabel = nullptr;
    for (auto &b : m_pBoxButtons)
        b = nullptr;
    m_pBtnNew = m_pBtnForward = m_pBtnReply = m_pBtnDelete = nullptr;
    for (auto &t : m_pTables)
        t = nullptr;
    m_pSearchTable = nullptr;
    m_pMessageLabel = nullptr;
    m_pContent = nullptr;
    m_pNewMessageDlg = nullptr;
    m_pNumberLabel = m_pStoreLabel = nullptr;
    m_pBtnView = m_pBtnCancel = nullptr;
    m_pSearchBar = nullptr;
    m_pSearchEdit = nullptr;
    m_pSearchButton = nullptr;
    m_pAlertSound = nullptr;
    for (auto &m : m_pMenus)
        m = nullptr;
    m_pActNew = m_pActEdit = m_pActReply = m_pActForward = m_pActResend = m_pActStoreNumber = nullptr;
    m_pActDelete = m_pActDeleteAll = m_pActArchive = m_pActRestore = nullptr;
    m_pActExportSelected = m_pActExportAll = nullptr;
    m_pActMoveToSim = m_pActMoveToPc = m_pActCopyToSim = m_pActCopyToPc = nullptr;
    m_pActDateDesc = m_pActDateAsc = m_pActNameDesc = m_pActNameAsc = nullptr;
    m_pActPcFirst = m_pActSimFirst = m_pActUnreadFirst = nullptr;
}

void CSmsMainWidget::init()
{
    m_pBtnNew = findOwnControl<CButton>("SMS_MAIN_BTN_NEW");
    m_pBtnForward = findOwnControl<CButton>("SMS_MAIN_BTN_FORWARD");
    m_pBtnReply = findOwnControl<CButton>("SMS_MAIN_BTN_REPLY");
    m_pBtnDelete = findOwnControl<CButton>("SMS_MAIN_BTN_DELETE");
    const char *tableIds[BoxCount] = {"SMS_MAIN_TABLEWIDGET_INBOX",     "SMS_MAIN_TABLEWIDGET_SENT",
                                      "SMS_MAIN_TABLEWIDGET_DRAFT",     "SMS_MAIN_TABLEWIDGET_IMPORTANT",
                                      "SMS_MAIN_TABLEWIDGET_DELETED",   "SMS_MAIN_TABLEWIDGET_REPORT"};
    for (int i = 0; i < BoxCount; ++i)
        m_pTables[i] = findOwnControl<CTableWidget>(tableIds[i]);
    m_pSearchTable = findOwnControl<CTableWidget>("SMS_MAIN_CHILD_UP_TABLEWIDGET_SEARCH_RESULT");
    m_pMessageLabel = findOwnControl<CLabel>("SMS_MAIN_LABEL_MESSAGE");
    m_pContent = findOwnControl<CTextEdit>("SMS_MAIN_TEXTEDIT_CONTENT");
    m_pSearchBar = findOwnControl<CWidget>("SMS_MAIN_WIDGET_SEARCH");
    m_pSearchEdit = findOwnControl<CLineEdit>("SMS_MAIN_WIDGET_EDIT_SEARCH");
    m_pSearchButton = findOwnControl<CToolButton>("SMS_MAIN_WIDGET_TBTN_SEARCH");
    const char *buttonIds[BoxCount] = {"SMS_GROUP_CHILD_BUTTON_INBOX",     "SMS_GROUP_CHILD_BUTTON_SENT",
                                       "SMS_GROUP_CHILD_BUTTON_DRAFT",     "SMS_GROUP_CHILD_BUTTON_IMPORTANT",
                                       "SMS_GROUP_CHILD_BUTTON_DELETED",   "SMS_GROUP_CHILD_BUTTON_REPORTS"};
    for (int i = 0; i < BoxCount; ++i)
        m_pBoxButtons[i] = findOwnControl<CChildButton>(buttonIds[i]);
    m_pNewMessageDlg = findOwnControl<CZULDialog>("SMS_MAIN_CHILD_DIALOG_NEW_VIEW");
    if (m_pNewMessageDlg) {
        // A notice in a screen corner: typing elsewhere goes on when it appears.
        m_pNewMessageDlg->setAttribute(Qt::WA_ShowWithoutActivating);
        m_pNewMessageDlg->setTitle(localizedString(QStringLiteral("IDS_SMS_ALERT_STATIC_NEW_MESSAGE")), QString());
    }
    m_pNumberLabel = findOwnControl<CLabel>("SMS_MAIN_CHILD_DIALOG_LABEL_NUMBER");
    m_pStoreLabel = new CLabel(QString(), nullptr, this);
    m_pStoreLabel->hide();
    m_pBtnView = findOwnControl<CButton>("SMS_MAIN_CHILD_DIALOG_BUTTON_VIEW");
    m_pBtnCancel = findOwnControl<CButton>("SMS_MAIN_CHILD_DIALOG_BUTTON_CANCEL");
    m_pEditDlg = findOwnControl<SmsEditDlg>("SMS_EDIT_DIALOG");
    m_pProgressDlg = findOwnControl<SmsProgressBarDlg>("SMS_PROGRESS_DIALOG");

    for (auto &m : m_pMenus)
        m = new CMenu(QString(), nullptr, this);
    if (m_pContent)
        m_pContent->setReadOnly(true);
    m_pSearchTimer = new QTimer(this);
    m_pNewMessageTimer = new QTimer(this);
    m_pIconFlashTimer = new QTimer(this);
    const auto retry = [this](void (CSmsMainWidget::*slot)()) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        connect(t, &QTimer::timeout, this, slot);
        return t;
    };
    m_pInitRetryTimer = retry(&CSmsMainWidget::InitSms);
    m_pListRetryTimer = retry(&CSmsMainWidget::ReqSimAndInboxMsg);
    m_pPcListRetryTimer = retry(&CSmsMainWidget::InitDraftBoxWhenModemUnpluged);
    m_pStorageRetryTimer = retry(&CSmsMainWidget::postPreferredStorage);

    if (m_pProgressDlg)
        m_pProgressDlg->setModal(true);
    if (m_pMessageLabel)
        m_pMessageLabel->setAlignment(Qt::AlignCenter);
    if (m_pContent)
        (new CScrollbarSmallStyle)->installOn(m_pContent);
    if (m_pEditDlg)
        m_pEditDlg->setModal(true);
    if (m_pNumberLabel)
        m_pNumberLabel->setAlignment(Qt::AlignCenter);

    setControlStyle();
    onCreateConnections();
    registerMessages();
    InitActions();
    onBtnInbox();
}

void CSmsMainWidget::registerMessages()
{
    m_pMessageCenter = MessageCenter::defaultCenter();
    MessageCenter *c = m_pMessageCenter;
    c->registerModuleMessage(SmsMsg::ImsiReady, "handleImsiReady", this);
    c->registerModuleMessage(SmsMsg::PhoneBookReady, "handlePhoneBookReady", this);
    c->registerModuleMessage(SmsMsg::SendFromPhoneBook, "handleSendMessageFromPB", this);
    c->registerDeviceMessage(SmsMsg::Init, "handleInitSmsCnf", this);
    c->registerDeviceMessage(SmsMsg::SetPreferredStorage, "handleSetPreferStorageCnf", this);
    c->registerDeviceMessage(SmsMsg::GetPcList, "handleGetPCList", this);
    c->registerDeviceMessage(SmsMsg::GetList, "handleGetListCnf", this);
    if (m_pProgressDlg) {
        c->registerDeviceMessage(SmsMsg::Progress, "onHandleControlProgressBar", m_pProgressDlg);
        c->registerDeviceMessage(SmsMsg::CloseProgress, "onHandleColseProgressBar", m_pProgressDlg);
    }
    c->registerDeviceMessage(SmsMsg::NewMessage, "handleNewMessageRecived", this);
    c->registerDeviceMessage(SmsMsg::SentLate, "handleSentLateReport", this);
    c->registerDeviceMessage(SmsMsg::ArchiveItemReport, "handleArchiveUIListItem", this);
    c->registerDeviceMessage(SmsMsg::Archive, "handleArchiveMessageResult", this);
    c->registerDeviceMessage(SmsMsg::RecoverItemReport, "handleRecoverUIListItems", this);
    c->registerDeviceMessage(SmsMsg::Recover, "handleRecoverMessagesResult", this);
    c->registerDeviceMessage(SmsMsg::DeleteItemReport, "handleDeleteUIListItems", this);
    c->registerDeviceMessage(SmsMsg::DeletePc, "handleDeleteMessageResult", this);
    c->registerDeviceMessage(SmsMsg::MoveInbox, "handleMoveMessageResult", this);
    c->registerDeviceMessage(SmsMsg::MoveOutbox, "handleMoveMessageResult", this);
    c->registerDeviceMessage(SmsMsg::GetStorageState, "handleGetStorageStateCnf", this);
}

// ---- start-up chain ----

void CSmsMainWidget::handleImsiReady(CDataValue *notificationData)
{
    if (!notificationData || notificationData->isNull()) {
        if (!m_blImsiReceived)
            CLogFile("csmsmainwidget.cpp", "handleImsiReady")
                << "Imsi ready handle error in SMS Moudle!  parameter is empty";
        return;
    }
    if (m_blImsiReceived)
        return;
    m_blImsiReceived = true;
    m_strImsi = notificationData->asQString();
    if (m_pEditDlg)
        m_pEditDlg->SetImsi(m_strImsi);
    CLogFile("csmsmainwidget.cpp", "handleImsiReady") << "---imsi: " << maskImsi(m_strImsi);
    InitSms();
}

void CSmsMainWidget::InitSms()
{
    const CDataValue one(1);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::Init, &one);
}

void CSmsMainWidget::handleInitSmsCnf(CDataValue *notificationData)
{
    // The chain belongs to a SIM; after an unplug a late reply goes no further.
    if (!m_blImsiReceived)
        return;
    if (errorCode(notificationData) != 0) {
        m_pInitRetryTimer->start(CTimeScale::interval(kRetryMs));
        return;
    }
    BLSmsStoreNotice notice;
    GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), notice);
    // With the other stores' notices, one at a time over the main window: the page's own box
    // would stand beside them.
    CMMessageBox::tellSetAside(notice.strSetAside, QStringLiteral("IDS_SMS_MSG_BOX_STORE_SET_ASIDE"));
    postPreferredStorage();
}

void CSmsMainWidget::postPreferredStorage()
{
    const CDataValue storage(GetPerferStorage());
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::SetPreferredStorage, &storage, SmsMsg::SetupTag);
}

int CSmsMainWidget::GetPerferStorage()
{
    return MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(SmsMsg::SettingPreferStorage).asInt();
}

void CSmsMainWidget::handleSetPreferStorageCnf(CDataValue *notificationData)
{
    if (senderOf(notificationData) != QLatin1String(SmsMsg::SetupTag) || !m_blImsiReceived)
        return;
    // Retried like INIT; the chain goes on only once the storage is set.
    if (errorCode(notificationData) != 0) {
        CLogFile("csmsmainwidget.cpp", "handleSetPreferStorageCnf")
            << "SMS ERROR+++:Set preferred storage failed. Require again!";
        m_pStorageRetryTimer->start(CTimeScale::interval(kRetryMs));
        return;
    }
    const CDataValue profile = MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(SmsMsg::SettingProfile);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::SetProfile, &profile, SmsMsg::SetupTag);
    InitSmsList();
}

void CSmsMainWidget::InitSmsList()
{
    CDataValue pcList;
    GetDataValueFromStruct(BLSmsGetPcListInfo{m_strImsi, kPcListAll}, pcList);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::GetPcList, &pcList);
    ReqSimAndInboxMsg();
}

void CSmsMainWidget::ReqSimAndInboxMsg()
{
    CDataValue request;
    GetDataValueFromStruct(BLSmsGetListReq{true}, request);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::GetList, &request);
}

void CSmsMainWidget::handleGetListCnf(CDataValue *notificationData)
{
    // A reply that arrives after an unplug belongs to the SIM that is gone.
    if (!m_blImsiReceived)
        return;
    if (errorCode(notificationData) != 0) {
        CLogFile("csmsmainwidget.cpp", "handleGetListCnf")
            << "SMS ERROR+++:Require Sim and Inbox Message Error. Maybe Sim Busy. Require again!";
        m_pListRetryTimer->start(CTimeScale::interval(kRetryMs));
    } else {
        BLSmsGetListCnf list;
        if (notificationData)
            GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), list);
        InitLocalInboxAndSim(list);

        m_pIncomingLabel = findControl<CLabel>("PLUGINMAIN_MAIN_SMSINCOMING_LABEL");
        m_pSmsFullLabel = findControl<CLabel>("PLUGINMAIN_MAIN_SMSFULL_LABEL");
        m_pUnreadCountLabel = findControl<CLabel>("PLUGINMAIN_MAIN_SMSINCOMINGNUMBER_LABEL");
        if (m_pIncomingLabel && m_pSmsFullLabel && m_pUnreadCountLabel) {
            connect(m_pIncomingLabel, SIGNAL(click()), this, SLOT(onClickMainUISmsIcon()), Qt::UniqueConnection);
            setMainUISmsIcon();
            m_pIconFlashTimer->stop();
            m_pIconFlashTimer->start(CTimeScale::interval(kFlashMs));
            // One step at once: unread messages show as the first page appears, not a second later.
            onTimerMainSmsIconFlash();
        } else {
            CLogFile("csmsmainwidget.cpp", "handleGetListCnf")
                << "SMS Main---Get main dialog button(unread sms count) error";
        }
        m_blPcFullWarning = true;
        m_blSimFullWarning = true;
        postStorageQuery();
    }
    if (m_blPhoneBookReady) {
        refreshTableNumber(m_pTables[Inbox]);
        refreshTableNumber(m_pTables[Reports]);
    }
    for (int i = 0; i < BoxCount; ++i) {
        if (m_pTables[i])
            m_pTables[i]->sortItems(ColDateTime, Qt::DescendingOrder);
        m_nSortType[i] = 1;
    }
}

void CSmsMainWidget::postStorageQuery()
{
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::GetStorageState, nullptr, SmsMsg::StorageTag);
}

// The fields a device list item and a page row share; status and unread are the caller's.
static TPageSmsItem pageItemFromListItem(const BLSmsListItem &it, int storage)
{
    TPageSmsItem item;
    item.nStorage = storage;
    item.nRef = it.nIndex;
    item.strNumber = it.strNumber;
    item.strContent = it.strContent;
    item.strDateTime = it.strDateTime;
    item.nPartCount = it.nPartCount;
    item.nPartsPresent = it.nPartsPresent;
    return item;
}

void CSmsMainWidget::InitLocalInboxAndSim(BLSmsGetListCnf list)
{
    const QString reportOk = localizedString(QStringLiteral("IDS_SMS_MSG_BOX_SENT_SUCCESS"));
    const QString reportFailed = localizedString(QStringLiteral("IDS_SMS_MSG_BOX_SENT_FAILED"));
    for (const BLSmsListItem &it : list.lstItems) {
        const bool report = it.nType == 2;
        const QString reportText = it.nReportStatus == 0 ? reportOk : reportFailed;
        if (it.nStorage != kPcInboxStorage) {
            insertSimListItem(it);
            continue;
        }
        if (it.nPcStatus == 255) {
            TPageSmsItem item = pageItemFromListItem(it, 3);
            if (report) {
                item.nStatus = it.nStatus == 0 ? 5 : 6;
                item.nUnread = it.nStatus == 0 ? 1 : 0;
                item.strContent = reportText;
            } else {
                item.nStatus = it.nStatus == 0 ? 0 : 1;
                item.nUnread = it.nStatus == 0 ? 1 : 0;
            }
            InsertMessageToInboxorOutbox(m_pTables[Inbox], item, false);
            continue;
        }
        if (it.nPcStatus < 1 || it.nPcStatus > 6)
            continue;
        SMS_TABLE_INFO record;
        record.nRef = it.nIndex;
        record.Number = it.strNumber;
        record.DateTime = it.strDateTime;
        record.Content = report ? reportText : it.strContent;
        const int status = report ? (it.nStatus == 0 ? 5 : 6) : (it.nStatus == 0 ? 0 : 1);
        switch (it.nPcStatus) {
        case 1: InsertItemtoArchivedBox(record, 0, status, 3); break;
        case 2: InsertItemtoArchivedBox(record, 6, status, 3); break;
        case 3: InsertItemtoDeleteBox(record, 0, status, 3, false); break;
        case 4: InsertItemtoDeleteBox(record, 0, status, 3, true); break;
        case 5: InsertItemtoDeleteBox(record, 6, status, 3, false); break;
        case 6: InsertItemtoDeleteBox(record, 6, status, 3, true); break;
        }
    }
    onClickList();
}

void CSmsMainWidget::insertSimListItem(const BLSmsListItem &it)
{
    const bool report = it.nType == 2;
    TPageSmsItem item = pageItemFromListItem(it, 1);
    bool outgoing = false;
    if (it.nStatus == 0 || it.nStatus == 1) {
        item.nStatus = report ? (it.nStatus == 0 ? 5 : 6) : it.nStatus;
        item.nUnread = it.nStatus == 0 ? 1 : 0;
        if (report)
            item.strContent = localizedString(it.nReportStatus == 0 ? QStringLiteral("IDS_SMS_MSG_BOX_SENT_SUCCESS")
                                                                    : QStringLiteral("IDS_SMS_MSG_BOX_SENT_FAILED"));
    } else if (it.nStatus == 2 || it.nStatus == 3) {
        item.nStatus = it.nStatus == 2 ? 3 : 2;
        outgoing = true;
    } else {
        return;
    }
    InsertMessageToInboxorOutbox(outgoing ? m_pTables[Sent] : m_pTables[Inbox], item, outgoing);
}

void CSmsMainWidget::handleGetPCList(CDataValue *notificationData)
{
    if (errorCode(notificationData) != 0) {
        m_pPcListRetryTimer->start(CTimeScale::interval(kRetryMs));
        return;
    }
    QVector<SMS_TABLE_INFO> records;
    if (notificationData) {
        const CDataValue &array = notificationData->mapGet(IpcKey::ResponseData);
        for (unsigned int i = 0; i < array.arrayCount(); ++i) {
            const CDataValue &m = array.arrayGet(i);
            SMS_TABLE_INFO r;
            r.nRef = m.mapGet("nRef").asInt();
            r.Number = m.mapGet("Number").asQString();
            r.DateTime = m.mapGet("DateTime").asQString();
            r.Content = m.mapGet("Content").asQString();
            r.BoxType = m.mapGet("BoxType").asInt();
            r.IMSI = m.mapGet("IMSI").asQString();
            r.blDeleted = m.mapGet("blDeleted").asInt() != 0;
            r.blArchived = m.mapGet("blArchived").asInt() != 0;
            // Without a SIM only what was kept without one belongs on the page (drafts, sends that
            // failed); a late reply of the full list after an unplug must not bring the gone SIM's
            // records back.
            if (!m_blImsiReceived && !r.IMSI.isEmpty())
                continue;
            records.append(r);
        }
    }
    if (!records.isEmpty()) {
        ClearBox(m_pTables[Important], true);
        ClearBox(m_pTables[Deleted], true);
        InitLocalOutbox(records);
        InitLocalDraftbox(records);
        if (m_pTables[Drafts])
            m_pTables[Drafts]->sortItems(ColDateTime, Qt::DescendingOrder);
    }
    if (m_blPhoneBookReady) {
        refreshTableNumber(m_pTables[Sent]);
        refreshTableNumber(m_pTables[Drafts]);
        refreshTableNumber(m_pTables[Important]);
        refreshTableNumber(m_pTables[Deleted]);
    }
    onClickList();
}

void CSmsMainWidget::InitDraftBoxWhenModemUnpluged()
{
    if (m_blImsiReceived)
        return;
    CDataValue request;
    GetDataValueFromStruct(BLSmsGetPcListInfo{m_strImsi, kPcListAll}, request);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::GetPcList, &request);
}

void CSmsMainWidget::handleModemUnPlugin()
{
    for (CTableWidget *t : m_pTables)
        ClearBox(t, false);
    ClearBox(m_pSearchTable, false);
    m_strImsi.clear();
    m_blImsiReceived = false;
    m_blSearchMode = false;
    m_blStorageFull = false;
    m_blUnreadMessages = false;
    // A request that was running will never report back from the gone modem.
    m_blMovingMsg = false;
    for (QTimer *t : {m_pInitRetryTimer, m_pListRetryTimer, m_pPcListRetryTimer, m_pStorageRetryTimer}) {
        if (t)
            t->stop();
    }
    // Parts of the gone SIM's messages: the next list shows whatever of them was stored.
    dropHeldParts();
    if (m_pEditDlg)
        m_pEditDlg->SetImsi(QString());
    InitDraftBoxWhenModemUnpluged();
    if (m_pIncomingLabel)
        disconnect(m_pIncomingLabel, SIGNAL(click()), this, SLOT(onClickMainUISmsIcon()));
    onClickList();
    if (m_pProgressDlg && !m_pProgressDlg->isHidden())
        m_pProgressDlg->onHandleColseProgressBar(nullptr);
    if (m_pMessageBox && !m_pMessageBox->isHidden())
        m_pMessageBox->hide();
    if (m_pNewMessageDlg && !m_pNewMessageDlg->isHidden())
        m_pNewMessageDlg->hide();
}

CTableWidget *CSmsMainWidget::getCurTable(bool withSearch)
{
    if (withSearch && m_blSearchMode)
        return m_pSearchTable;
    if (m_nCurrentBox < 0 || m_nCurrentBox >= BoxCount)
        return nullptr;
    return m_pTables[m_nCurrentBox];
}

void CSmsMainWidget::GetEachBoxMessages(QVector<SMS_TABLE_INFO> &out, int boxType, QVector<SMS_TABLE_INFO> &in)
{
    for (const SMS_TABLE_INFO &r : in) {
        if (r.BoxType == boxType)
            out.append(r);
    }
}

void CSmsMainWidget::showSmsInboxUI()
{
    CDataValue map;
    map.addressMapSet("Index", 2);
    map.mapSet("ButtonName", CDataValue(QStringLiteral("SMS_GROUP_CHILD_BUTTON_INBOX")));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(SmsMsg::SelectWidget, &map);
}

// ---- phone-book names ----

QString CSmsMainWidget::GetNameByNumber(QString number)
{
    if (number.isEmpty())
        return QString();
    if (!m_blPhoneBookReady)
        return number;
    const CDataValue arg(number);
    const CDataValue answer = MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(SmsMsg::FindNameByNumber, &arg);
    PBFindMessageCnf found;
    GetStructFromDataValue(answer, found);
    return found.results.isEmpty() ? number : found.results.first();
}

QString CSmsMainWidget::GetSeveralNameByNumbers(QString numbers)
{
    const QVector<QString> list = devideNumber(numbers);
    if (list.isEmpty())
        return numbers;
    if (list.size() == 1)
        return GetNameByNumber(list.first());
    QStringList names;
    for (const QString &n : list)
        names.append(GetNameByNumber(n));
    return names.join(QLatin1Char(';'));
}
