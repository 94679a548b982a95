/*
 * Keeps contact lists for several stores in step with a device service that it reaches through
 * messages. Start-up is a chain of replies: a contact list, then the storage counters, then, on
 * the device side, the field limits, and a failed step is asked for again after a delay. Sending a
 * change does not touch the model; the lists alter when the service reports back, item by item for
 * adds, deletes and moves, while a separate reply carries the totals. The page is optional:
 * without it the lists, the counters and the answers to other modules still work.
 */
#include "CPhoneBookManager.h"

#include "CPhoneBookModel.h"
#include "RecordValues.h"

#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CPersoManager.h>
#include <CTimeScale.h>
#include <GsmAlphabet.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/SystemRecords.h>

#include <QtCore/QSet>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <vector>

namespace {

const int kRetryMs = 3000;

int replyCode(const CDataValue &data)
{
    return data.mapGet("IPCMSG_ERROR_CODE").asInt();
}

// The result may refer to data inside the message, so use it only while the message is alive.
const CDataValue &replyData(const CDataValue &data)
{
    return data.mapGet("IPCMSG_RESPONSE_DATA");
}

// Single shot: each failed reply schedules one more try, and a request that keeps failing repeats
// without limit. The timer passes no arguments, so the slot must take none or have a default for
// each.
void retryLater(QObject *receiver, const char *slot)
{
    QTimer::singleShot(CTimeScale::interval(kRetryMs), receiver, slot);
}

} // namespace

CPhoneBookManager::CPhoneBookManager(IPhoneBookUICallback *callback, QObject *parent)
    : QObject(parent), m_callback(callback)
{
    // The page receives the manager before m_model is created, so its setPhoneBookManager() must
    // not ask for lists or columns yet.
    if (m_callback)
        m_callback->setPhoneBookManager(this);
    m_model = new CPhoneBookModel(this);
    // Eight zeros let constraint() return a list of the expected length before the device has
    // answered.
    m_constraint.lstValues = QList<int>{0, 0, 0, 0, 0, 0, 0, 0};

    MessageCenter *center = MessageCenter::defaultCenter();
    // Handlers are given by name, so renaming a slot means changing its string here too. Service
    // messages go to slots that return a CDataValue answer; the other messages go to slots that
    // return nothing.
    center->registerDeviceMessage("MESSAGE_PB_INIT_LIST", "handleInitPbList", this);
    center->registerDeviceMessage("MESSAGE_PB_GET_CONSTRAINT", "handleInitPbConstraint", this);
    center->registerDeviceMessage("MESSAGE_PB_GET_STORAGE_INFO", "handleInitPbStorageInfo", this);
    center->registerDeviceMessage("MESSAGE_PB_DELETE_ITEM_RES", "handleDeleteSinglePbItemRes", this);
    center->registerDeviceMessage("MESSAGE_PB_DELETE_ITEM", "handleDeletePbItem", this);
    center->registerDeviceMessage("MESSAGE_PB_UPDATE_ITEM", "handleUpdatePbItem", this);
    center->registerDeviceMessage("MESSAGE_PB_ADD_ITEM", "handleAddNewPbItem", this);
    center->registerDeviceMessage("MESSAGE_PB_ADD_ITEM_RES", "handleAddNewPbItemRes", this);
    center->registerDeviceMessage("MESSAGE_PB_MOVE_ITEM", "handleMovePbItem", this);
    center->registerDeviceMessage("MESSAGE_PB_MOVE_ITEM_RES", "handleMoveSinglePbItemRes", this);
    center->registerModuleServiceMessage("MODULE_MESSAGE_PHONEBOOK_GETLIST", "getPbListByStoreType", this);
    center->registerModuleServiceMessage("MODULE_MESSAGE_PHONEBOOK_FINDNUMBER_BYNAME", "findNumberByName", this);
    center->registerModuleServiceMessage("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", "findNameByNumber", this);
    center->registerModuleServiceMessage("MODULE_MESSAGE_PHONEBOOK_GET_STORAGE_INFO", "getPbStorageInfo", this);
    center->registerModuleMessage("MODULE_MESSAGE_SAVE_PB_FROM_SMS", "handleSavePbFromSms", this);
    center->registerModuleMessage("MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL", "handleSelPbFromEx", this);
    center->registerModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", "handleIMSIReadyMessage", this);

    if (CPersoManager *config = CPersoManager::instance(QStringLiteral("CONTACT MODULE"))) {
        // The configuration is stored by value before destroy() is called. If no instance is
        // available, m_columnConfig keeps its default value.
        m_columnConfig = config->getConfigData(QStringLiteral("PB_COLUMN_CONFIG"));
        CPersoManager::destroy();
    }
}

CPhoneBookManager::~CPhoneBookManager()
{
    // The model was created without a QObject parent, so nothing else deletes it. Its destructor
    // frees the contacts, which ends the life of pointers handed out by findPbItem() and the list
    // getters.
    delete m_model;
}

IPhoneBookUICallback *CPhoneBookManager::ui()
{
    // The flag limits the log to one line per manager, although nearly every reply passes through
    // here.
    if (!m_callback && !m_loggedNoPage) {
        m_loggedNoPage = true;
        CLogFile("CPhoneBookManager", "ui") << "No contacts page: replies change only the contact lists";
    }
    return m_callback;
}

void CPhoneBookManager::loadLanguage()
{
    if (IPhoneBookUICallback *page = ui())
        page->loadLanguage();
}

QList<BLPbItem *> *CPhoneBookManager::getPbListByStoreType(int storeType)
{
    return m_model->getPhoneBookListByStoreType(storeType);
}

QList<CPhoneBookColumn> *CPhoneBookManager::getColumnsByStoreType(int storeType)
{
    return m_model->getColumns(storeType);
}

BLPbItem *CPhoneBookManager::findPbItem(int storeType, int index)
{
    return m_model->findPbItem(storeType, index);
}

QWidget *CPhoneBookManager::liveWidget(quintptr address)
{
    // Zero means that no widget was named and is not logged. Callers compare the address with the
    // result to tell this case from a widget that has gone.
    if (!address)
        return nullptr;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // Only addresses are compared. The number must not be cast to a widget and used first,
        // because that widget may have been destroyed while the message was on its way.
        if (reinterpret_cast<quintptr>(widget) == address)
            return widget;
    }
    CLogFile("CPhoneBookManager", "liveWidget") << "No live widget at the address handed over; request ignored";
    return nullptr;
}

// ---- start-up ----

void CPhoneBookManager::postList(bool isPC)
{
    // The reply carries this request back under IPCMSG_USER_DATA, and handleInitPbList() reads
    // isPC from it to know which stores to refill.
    BLPbInitListReq request;
    request.isPC = isPC;
    request.IMSI = m_imsi;
    const CDataValue data = toValue(request);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_INIT_LIST", &data);
}

void CPhoneBookManager::initPbSimList()
{
    postList(false);
}

void CPhoneBookManager::initPbPcList()
{
    postList(true);
}

void CPhoneBookManager::initPhoneBookStorageInfo(bool isLocal)
{
    // The bare flag is the whole payload and comes back as the user data. The sender name must
    // stay equal to the one handleInitPbStorageInfo() tests, or the reply is dropped and the chain
    // stops.
    const CDataValue data(isLocal);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_GET_STORAGE_INFO", &data, "PB_MODULE");
}

void CPhoneBookManager::initPhoneBookConstraint()
{
    const CDataValue none;
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_GET_CONSTRAINT", &none);
}

void CPhoneBookManager::initColumns()
{
    // All three stores share one configuration, and the model picks each store's part by key.
    // Calling this after the device limits have arrived puts the configured lengths back in their
    // place.
    m_model->setColumns(PB_STORE_PC, m_columnConfig);
    m_model->setColumns(PB_STORE_SIM, m_columnConfig);
    m_model->setColumns(PB_STORE_ME, m_columnConfig);
    if (IPhoneBookUICallback *page = ui())
        page->initControls(*getCurrentColumns());
}

void CPhoneBookManager::handleIMSIReadyMessage(CDataValue *)
{
    // The ready message may come more than once, but only the first starts the chain.
    // handleUnpluginDevice() clears the flag so that the next device starts it again.
    if (m_imsiHandled)
        return;
    m_imsiHandled = true;
    initPbSimList();
    if (IPhoneBookUICallback *page = ui())
        page->onDeviceReady();
}

void CPhoneBookManager::handleInitPbList(CDataValue *data)
{
    if (!data)
        return;
    // The flag is read before the error check because a failed reply must also know which of the
    // two lists to ask for again.
    const bool isPC = fromValue<BLPbInitListReq>(data->mapGet("IPCMSG_USER_DATA")).isPC;
    if (replyCode(*data) != 0) {
        retryLater(this, isPC ? SLOT(initPbPcList()) : SLOT(initPbSimList()));
        return;
    }
    // A list reply replaces its store's contacts: retries and other askers must not double them.
    if (isPC) {
        // This comes after the error check, so a failed reply leaves the contacts already loaded
        // in place.
        m_model->clearPhoneBookListByStoreType(PB_STORE_PC);
    } else {
        m_model->clearPhoneBookListByStoreType(PB_STORE_SIM);
        m_model->clearPhoneBookListByStoreType(PB_STORE_ME);
    }
    const auto list = fromValue<BLPbInitListCnf>(replyData(*data));
    for (const BLPbItem &item : list.lstItems)
        m_model->addPhoneBookItem(item);
    // The counters are asked for only once a list has been accepted, with the same flag, so a PC
    // list refreshes only the PC counters.
    initPhoneBookStorageInfo(isPC);
    sendPbListChangedMessage(isPC);
    if (IPhoneBookUICallback *page = ui())
        page->initPhoneBookTable(getPbListByStoreType(PB_STORE_ALL));
    // Told with the other stores' notices, one at a time over the main window, page or no page.
    if (isPC)
        CMMessageBox::tellSetAside(list.strSetAside, QStringLiteral("IDS_CONTACT_MSG_BOX_STORE_SET_ASIDE"));
}

void CPhoneBookManager::handleInitPbStorageInfo(CDataValue *data)
{
    // Replies to a storage request made under another sender name are not part of this chain and
    // are ignored.
    if (!data || data->mapGet("IPCMSG_MSG_SENDER").asQString() != QLatin1String("PB_MODULE"))
        return;
    if (replyCode(*data) != 0) {
        retryLater(this, SLOT(initPhoneBookStorageInfo()));
        return;
    }
    const auto counters = fromValue<BLPbGetStorageInfoCnf>(replyData(*data));
    // A PC reply takes over its two counters and ends here. The device counters stay as they are,
    // and no limits are requested, since those concern the other two stores.
    if (data->mapGet("IPCMSG_USER_DATA").asBool()) {
        m_storage.nPcTotal = counters.nPcTotal;
        m_storage.nPcUsed = counters.nPcUsed;
        return;
    }
    m_storage = counters;
    initPhoneBookConstraint();
}

void CPhoneBookManager::handleInitPbConstraint(CDataValue *data)
{
    if (!data)
        return;
    if (replyCode(*data) != 0) {
        retryLater(this, SLOT(initPhoneBookConstraint()));
        return;
    }
    // The device counts as available only here, at the end of the chain, when list, counters and
    // limits have all been answered.
    m_deviceAvailable = true;
    m_constraint = fromValue<BLPbGetConstraintCnf>(replyData(*data));
    // Padding keeps the at() calls below within range when the reply holds fewer than eight
    // values.
    while (m_constraint.lstValues.size() < 8)
        m_constraint.lstValues.append(0);
    const QList<int> &v = m_constraint.lstValues;
    // Each store has its number limit just before its name limit. With {0, 40, 30, 20, 14}, padded
    // to eight, SIM names get 14 and SIM numbers 20, while ME names get 30 and ME numbers 40.
    m_model->setColumnConstraint(v.at(4), v.at(3), PB_STORE_SIM);
    m_model->setColumnConstraint(v.at(2), v.at(1), PB_STORE_ME);
    if (IPhoneBookUICallback *page = ui())
        page->onSimCardReady();
    const CDataValue none;
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SYSTEM_GET_DIAG_INFO", &none, "PB_MANAGER");
}

void CPhoneBookManager::handleUnpluginDevice()
{
    m_deviceAvailable = false;
    // Without this reset, the next IMSI-ready message would be ignored and the lists would stay
    // empty. PC contacts are kept, since they do not depend on the device.
    m_imsiHandled = false;
    m_model->clearPhoneBookListByStoreType(PB_STORE_SIM);
    m_model->clearPhoneBookListByStoreType(PB_STORE_ME);
    if (IPhoneBookUICallback *page = ui())
        page->unpluginDevice();
    sendPbListChangedMessage(false);
}

void CPhoneBookManager::sendPbListChangedMessage(bool isPC)
{
    const CDataValue data(isPC);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_LIST_READY", &data);
}

// ---- requests ----

void CPhoneBookManager::addNewPhoneBookItem(QList<BLPbItem> &items)
{
    // handleAddNewPbItem() reads this map again from the reply: it counts newItemList when the
    // service gave no result and looks there for contacts not meant for the PC. The key must match
    // in both places.
    CDataValue data(VALUE_TYPE_MAP);
    CDataValue list(VALUE_TYPE_ARRAY);
    for (const BLPbItem &item : items)
        list.arrayAppend(toValue(item));
    data.mapSet("newItemList", list);
    data.mapSet("strIMSI", CDataValue(m_imsi));
    data.mapSet("IPCMSG_IS_JUST_LOCAL", CDataValue(true));
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_ADD_ITEM", &data);
}

void CPhoneBookManager::updatePhoneBookItem(BLPbItem &item)
{
    // The IMSI is written into the caller's own item, not into a copy. The model's contact changes
    // only in handleUpdatePbItem(), after success.
    item.fields.insert(QStringLiteral("IMSI"), m_imsi);
    const CDataValue data = toValue(BLPbUpdateItemReq{item.storeType, item.index, item.fields});
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_UPDATE_ITEM", &data);
}

void CPhoneBookManager::deletePhoneBookItem(QList<BLPbDeleteItem> &items)
{
    CDataValue data = toValue(BLPbDeleteItemReq{items});
    data.mapSet("IPCMSG_IS_JUST_LOCAL", CDataValue(true));
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_DELETE_ITEM", &data);
}

void CPhoneBookManager::movePbItems(QList<BLPbItem> &items, int fromStoreType, int toStoreType)
{
    CDataValue data = toValue(BLPbMoveItemReq{fromStoreType, toStoreType, m_imsi, items});
    data.mapSet("IPCMSG_IS_JUST_LOCAL", CDataValue(true));
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_PB_MOVE_ITEM", &data);
}

void CPhoneBookManager::sendCancelMessage(const QString &requestName)
{
    BLCancelMessage cancel;
    cancel.name = requestName;
    const CDataValue data = toValue(cancel);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_COMMON_CANCEL", &data);
}

void CPhoneBookManager::handleAddNewPbItemRes(CDataValue *data)
{
    if (!data)
        return;
    // Reports one added contact. A failed one is skipped here because handleAddNewPbItem() deals
    // with failures through the totals.
    const auto report = fromValue<BLPbAddSingleItemRes>(replyData(*data));
    if (report.error != 0)
        return;
    m_model->addPhoneBookItem(report.item);
    // The counter is raised before the page is told, so a page that asks isStorageFull() during
    // the call sees the new contact counted.
    updateStorageInfoByStoreType(report.item.storeType, 1);
    if (IPhoneBookUICallback *page = ui())
        page->addPhoneBook2Table(report.item);
}

void CPhoneBookManager::handleAddNewPbItem(CDataValue *data)
{
    if (!data)
        return;
    auto counts = fromValue<BLPbAddItemCnf>(replyData(*data));
    m_lastSaveError = counts.strError;
    // A failure without a record (no link, no service) must not read as "0 failed".
    if (replyCode(*data) != 0 && replyData(*data).isNull()) {
        // With three contacts sent and no answer from the service, the page hears 0 stored and 3
        // failed, and the re-read below is also reached.
        counts.successCount = 0;
        counts.failCount = int(data->mapGet("IPCMSG_USER_DATA").mapGet("newItemList").arrayCount());
    }
    if (IPhoneBookUICallback *page = ui())
        page->addPhoneBookItems(counts.successCount, counts.failCount);
    sendPbListChangedMessage(false);
    if (counts.failCount > 0) {
        // The totals do not say which contacts failed, so one contact in the request outside the
        // PC store is enough to read the SIM list again.
        const auto sent = fromValue<BLPBNewItemReq>(data->mapGet("IPCMSG_USER_DATA")).newItemList;
        relistSimAfterFailure(std::any_of(sent.begin(), sent.end(), [](const BLPbItem &item) {
            return item.storeType != PB_STORE_PC;
        }));
    }
}

void CPhoneBookManager::handleUpdatePbItem(CDataValue *data)
{
    if (!data)
        return;
    const int code = replyCode(*data);
    // A success clears the text, so lastSaveError() never shows the reason of an earlier failure
    // after a good save.
    m_lastSaveError = code == 0 ? QString() : replyData(*data).mapGet("strError").asQString();
    BLPbItem item;
    if (code == 0) {
        item = fromValue<BLPbItem>(replyData(*data));
        m_model->updatePhoneBookItem(item);
        sendPbListChangedMessage(false);
    }
    // On failure the page receives a default-constructed item, so it must look at the code before
    // using any field.
    if (IPhoneBookUICallback *page = ui())
        page->updatePhoneBookItem(item, code);
    if (code != 0)
        relistSimAfterFailure(fromValue<BLPbUpdateItemReq>(data->mapGet("IPCMSG_USER_DATA")).storeType != PB_STORE_PC);
}

void CPhoneBookManager::handleDeleteSinglePbItemRes(CDataValue *data)
{
    if (!data)
        return;
    const auto report = fromValue<BLPbDeleteSingleItemRes>(replyData(*data));
    if (report.error != 0)
        return;
    m_model->deletePhoneBookItem(report.storeType, report.index);
    if (IPhoneBookUICallback *page = ui())
        page->deletePhoneBookItem(report.storeType, report.index);
    // The counter drops after the page call, so during that call storageInfo() still includes the
    // deleted contact.
    updateStorageInfoByStoreType(report.storeType, -1);
}

void CPhoneBookManager::handleDeletePbItem(CDataValue *data)
{
    if (!data)
        return;
    auto result = fromValue<BLPbDeleteItemCnf>(replyData(*data));
    m_lastSaveError = result.strError;
    if (IPhoneBookUICallback *page = ui())
        page->deletePhoneBook(result.done, result.failed);
    sendPbListChangedMessage(false);
    // Unlike the add reply, this one lists the failed items, so only their stores decide. With an
    // empty list any_of() gives false and nothing is read again.
    relistSimAfterFailure(std::any_of(result.failed.begin(), result.failed.end(), [](const BLPbDeleteSingleItemRes &item) {
        return item.storeType != PB_STORE_PC;
    }));
}

void CPhoneBookManager::handleMoveSinglePbItemRes(CDataValue *data)
{
    if (!data)
        return;
    const auto report = fromValue<BLPbMoveSingleItemRes>(replyData(*data));
    if (report.error != 0)
        return;
    // The model's movePbItem() also adjusts the storage counters of both stores. Doing it here as
    // well would count each move twice.
    m_model->movePbItem(report.fromStoreType, report.toStoreType, report.fromIndex, report.toIndex);
    if (IPhoneBookUICallback *page = ui())
        page->movePbItemCallBack(report.fromStoreType, report.toStoreType, report.fromIndex, report.toIndex);
}

void CPhoneBookManager::handleMovePbItem(CDataValue *data)
{
    if (!data)
        return;
    const auto counts = fromValue<BLPbMoveItemCnf>(replyData(*data));
    m_lastSaveError = counts.strError;
    if (IPhoneBookUICallback *page = ui())
        page->movePbItemsFinishCallBack(counts.successCount, counts.failCount);
    if (counts.failCount > 0) {
        const auto request = fromValue<BLPbMoveItemReq>(data->mapGet("IPCMSG_USER_DATA"));
        // Either end of the move can leave the device list in doubt: the source may still hold the
        // contact, or the target may already have it.
        relistSimAfterFailure(request.fromStoreType != PB_STORE_PC || request.toStoreType != PB_STORE_PC);
    }
}

// A SIM change told failed may still have been carried out by a modem whose answer was lost: the
// SIM list is read again (retried until the modem answers), so the page shows what the SIM holds.
void CPhoneBookManager::relistSimAfterFailure(bool simTouched)
{
    if (simTouched)
        initPbSimList();
}

// ---- rules ----

bool CPhoneBookManager::isStorageFull(int storeType) const
{
    // Full means used has reached total, so 250 of 250 is full and 249 is not. A store with a
    // total of 0 is full too, and so is an unknown store type, which blocks adding to it.
    switch (storeType) {
    case PB_STORE_SIM: return m_storage.nSimUsed >= m_storage.nSimTotal;
    case PB_STORE_ME: return m_storage.nMeUsed >= m_storage.nMeTotal;
    case PB_STORE_PC: return m_storage.nPcUsed >= m_storage.nPcTotal;
    default: return true;
    }
}

void CPhoneBookManager::updateStorageInfoByStoreType(int storeType, int delta)
{
    // Keeps the counters current between storage replies; the next successful reply for a store
    // overwrites the running value. Other store types are ignored.
    switch (storeType) {
    case PB_STORE_SIM: m_storage.nSimUsed += delta; break;
    case PB_STORE_ME: m_storage.nMeUsed += delta; break;
    case PB_STORE_PC: m_storage.nPcUsed += delta; break;
    default: break;
    }
}

bool CPhoneBookManager::hasNumber(int storeType, const QString &number, int exceptIndex) const
{
    QList<int> indexes;
    const int count = m_model->findNumber(storeType, number, &indexes);
    // Lets a contact keep its own number while being edited. Editing index 5 with matches {5}
    // gives false, but {5, 9} gives true because another contact has the number too. Pass -1 to
    // exempt none.
    if (exceptIndex >= 0 && count == 1 && indexes.first() == exceptIndex)
        return false;
    return count > 0;
}

bool CPhoneBookManager::hasSameNumber(int storeType, const QList<BLPbItem> &items) const
{
    const QList<CPhoneBookColumn> &columns = *m_model->getColumns(storeType);
    for (const BLPbItem &item : items) {
        for (const CPhoneBookColumn &column : columns) {
            const QString value = item.fields.value(column.columnName);
            // Empty numbers are skipped, since otherwise any two contacts with an unused number
            // field would count as duplicates. The comparison is on exact text, so the same number
            // written with and without a country prefix is not found.
            if (column.isNumColumn && !value.isEmpty() && hasNumber(storeType, value, -1))
                return true;
        }
    }
    return false;
}

namespace {

int simNameBytes(const QString &name)
{
    // The size comes from the converter for SIM names, not from the character count, because the
    // two can differ.
    const std::wstring wide = name.toStdWString();
    return ParseContactNameConvert(wide.c_str(), int(wide.size()));
}

} // namespace

// The longest start of the name that takes at most maxBytes on the SIM, cut between characters as
// the reader sees them (an accent stays with its letter) and without a blank left at its end.
QString CPhoneBookManager::fitSimName(const QString &name, int maxBytes)
{
    if (simNameBytes(name) <= maxBytes)
        return name;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    characters.toEnd();
    // Drops one visible character at a time from the end, so the first cut that fits is the
    // longest. If each character takes one byte, "Anna B" with a limit of 5 is cut to "Anna " and
    // returned as "Anna".
    for (int end = characters.toPreviousBoundary(); end > 0; end = characters.toPreviousBoundary()) {
        QString cut = name.left(end);
        if (simNameBytes(cut) <= maxBytes) {
            while (!cut.isEmpty() && cut.back().isSpace())
                cut.chop(1);
            return cut;
        }
    }
    // Not even the first character fits, so the name becomes empty rather than holding part of a
    // character.
    return QString();
}

void CPhoneBookManager::validatePbItemLen(int storeType, BLPbItem &item)
{
    // Shortens the caller's item in place. Fields that are missing or empty are passed over, so no
    // new entries appear in it.
    for (const CPhoneBookColumn &column : *m_model->getColumns(storeType)) {
        auto field = item.fields.find(column.columnName);
        if (field == item.fields.end() || field->isEmpty())
            continue;
        // Names outside the PC store are limited in converted bytes; other fields are limited in
        // QString units. A negative maxLength leaves those other fields uncut, while 0 empties
        // them.
        if (storeType != PB_STORE_PC && column.columnName == QLatin1String("Name")) {
            *field = fitSimName(*field, column.maxLength);
        } else if (column.maxLength >= 0) {
            *field = field->left(column.maxLength);
        }
    }
}

// ---- page services ----

void CPhoneBookManager::searchPhoneBook(const QString &text)
{
    QList<BLPbItem *> result;
    // The list is local to this call, though the contacts in it belong to the model. The page must
    // finish with the list pointer before it returns.
    m_model->fuzzySearch(text, result);
    if (IPhoneBookUICallback *page = ui())
        page->initPhoneBookTable(&result);
}

void CPhoneBookManager::sendMessage(QList<BLPbItem> &contacts)
{
    QVector<QString> numbers;
    const QList<CPhoneBookColumn> &columns = *getCurrentColumns();
    for (const BLPbItem &contact : contacts) {
        for (const CPhoneBookColumn &column : columns) {
            const QString value = contact.fields.value(column.columnName);
            // Only columns marked both as number and as key supply a receiver, so a contact's
            // other numbers are left out. A contact with several such columns filled gives several
            // receivers.
            if (column.isNumColumn && column.isKeyColumn && !value.isEmpty())
                numbers.append(value);
        }
    }
    sendMessage(numbers);
}

void CPhoneBookManager::sendMessage(QVector<QString> &numbers)
{
    SmsMessageItem message;
    message.index = -1;
    message.receivers = numbers.toList();
    message.receiverCount = numbers.size();
    IPhoneBookUICallback *page = ui();
    // The address sits beside the message, where the SMS page reads it.
    CDataValue data(VALUE_TYPE_MAP);
    data.mapSet("IPCMSG_RESPONSE_DATA", toValue(message));
    data.addressMapSet("parentWidget", static_cast<const void *>(page ? page->getMainWidget() : nullptr));
    MessageCenter::defaultCenter()->postModuleMessage("MESSAGE_SMS_SEND_FROM_PB", &data);
}

void CPhoneBookManager::sendPbListMessage(QList<PBItemExternal> &items, QWidget *parent, bool isMultiSelect)
{
    // Removes repeated numbers from the caller's own list and keeps the first entry of each. The
    // index stays put after a removal because the next entry has moved into its place: 1, 2, 1
    // becomes 1, 2.
    QSet<QString> seen;
    for (int i = 0; i < items.size();) {
        if (seen.contains(items.at(i).number)) {
            items.removeAt(i);
        } else {
            seen.insert(items.at(i).number);
            ++i;
        }
    }
    PBSendListMessageCnf answer;
    answer.isMultiSelect = isMultiSelect;
    answer.parentWidget = reinterpret_cast<quintptr>(parent);
    answer.items = items;
    const CDataValue data = toValue(answer);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_SEND_LIST", &data);
}

CDataValue CPhoneBookManager::getPbListByStoreType(CDataValue *data)
{
    const int storeType = data ? data->asInt() : -1;
    CDataValue answer(VALUE_TYPE_MAP);
    answer.mapSet("nStoreType", CDataValue(storeType));
    // A store type the model does not know leaves pbItemList out of the answer, while a known but
    // empty store gives an empty array, so the asker can tell them apart.
    if (QList<BLPbItem *> *list = getPbListByStoreType(storeType)) {
        CDataValue items(VALUE_TYPE_ARRAY);
        for (const BLPbItem *item : *list)
            items.arrayAppend(toValue(*item));
        answer.mapSet("pbItemList", items);
    }
    return answer;
}

CDataValue CPhoneBookManager::findNameByNumber(CDataValue *data)
{
    PBFindMessageCnf answer;
    answer.key = data ? data->asQString() : QString();
    // An empty key must not reach the model: the index files contacts with an unused number field
    // under the empty string, and they would all be returned as matches.
    if (!answer.key.isEmpty())
        m_model->findNameByNumber(answer.key, answer.results);
    return toValue(answer);
}

CDataValue CPhoneBookManager::findNumberByName(CDataValue *data)
{
    PBFindMessageCnf answer;
    answer.key = data ? data->asQString() : QString();
    // Every name contains the empty string, so an empty key would return the numbers of the whole
    // phone book.
    if (!answer.key.isEmpty())
        m_model->findNumberByName(answer.key, answer.results);
    return toValue(answer);
}

CDataValue CPhoneBookManager::getPbStorageInfo(CDataValue *)
{
    return toValue(m_storage);
}

void CPhoneBookManager::handleSavePbFromSms(CDataValue *data)
{
    if (!data)
        return;
    const auto request = fromValue<SmsSaveNumberToPB>(*data);
    QWidget *parent = liveWidget(request.parentWidget);
    // An address of zero goes on without a parent, but one whose widget has gone drops the
    // request, so that no dialog opens for a window that is closed.
    if (request.parentWidget && !parent)
        return;
    if (IPhoneBookUICallback *page = ui())
        page->savePbFromSms(request.number, parent);
}

void CPhoneBookManager::handleSelPbFromEx(CDataValue *data)
{
    if (!data)
        return;
    // The address is read through addressMapGet() from the message itself, matching the way
    // sendMessage() writes one with addressMapSet().
    const quintptr address = data->addressMapGet("parentWidget");
    QWidget *parent = liveWidget(address);
    if (address && !parent)
        return;
    if (IPhoneBookUICallback *page = ui())
        page->selectPbFromExternal(data->mapGet("isMultiSelect").asBool(), parent);
}
