/*
 * Answers the phone book messages by working on either the PC contact store or the modem's
 * contacts, chosen by the store type in the request. init has to run before any handler, since it
 * sets the AT layer and loads the PC store that they share. A handler unpacks its request into a
 * struct, does the work, packs the answer into retValue and returns the translated result code.
 * Batches of adds, deletes and moves also send a report after each item, then ask stopBatch
 * whether to go on. Moves put the contact in its new place before removing it from the old one.
 */
#include "pluginpbbusiness.h"

#include "PhoneBookLocalHandle.h"

#include "CDataValue.h"
#include "CLogFile.h"
#include "DeviceHost_Global.h"
#include "TAtBatchWatch.h"
#include "TInterfaceAtSublayer.h"
#include "records/PhoneBookRecords.h"

#include <vector>

namespace {

const char kSource[] = "pluginpbbusiness";
const int kPcStore = 2;
// Both a result that ends a batch when the AT layer gives it and the code the batch handlers
// answer with when a batch was cut short.
const int kAtStop = 36;

const QString kName = QStringLiteral("Name");
const QString kMobile = QStringLiteral("Mobile");

// The handlers return through this, and the add and delete reports use it too. Inside the handlers
// result stays in AT numbering, which noteReason and stopBatch expect.
int toReply(int atError)
{
    return DeviceHost_Global::atError2IpcError(atError);
}

// The modem's contact text: only the name and the number are sent.
TPbBaseInfo contactText(const QHash<QString, QString> &fields)
{
    TPbBaseInfo info;
    info.name = fields.value(kName).toStdWString();
    // toLatin1 cannot carry characters outside Latin-1. Digits and a leading plus sign pass
    // unchanged.
    info.number = fields.value(kMobile).toLatin1().toStdString();
    return info;
}

// Progress of one item, sent before the next item is worked on.
template<class R>
void sendReport(BusinessPluginBase *plugin, const char *name, const R &record)
{
    CDataValue value;
    GetDataValueFromStruct(record, value);
    plugin->sendUnsolicitedReportDirect(name, &value, 0);
}

} // namespace

// A macro rather than a function, so that __FUNCTION__ gives the name of the handler that logs.
#define PB_LOG(text) CLogFile(kSource, __FUNCTION__) << __FUNCTION__ << text

PluginPbBusiness::PluginPbBusiness(CBusinessDispatcher *dispatcher)
    : BusinessPluginBase(nullptr, dispatcher)
{
}

PluginPbBusiness::~PluginPbBusiness()
{
    // The PC store belongs to this object; the AT layer is handed in through init and is not
    // deleted here.
    delete m_local;
}

QString PluginPbBusiness::pluginName()
{
    return QStringLiteral("PluginPbBusiness");
}

void PluginPbBusiness::reset()
{
}

void PluginPbBusiness::init(TInterfaceAtSublayer *atLayer)
{
    m_atLayer = atLayer;
    // Handlers are named as text, so the compiler does not notice when a method is renamed and its
    // string here is not.
    registerMessage("MESSAGE_PB_INIT_LIST", "handlePbInitListReq", 0, this);
    registerMessage("MESSAGE_PB_GET_CONSTRAINT", "handlePbGetConstraint", 0, this);
    registerMessage("MESSAGE_PB_ADD_ITEM", "handlePbAddItemReq", 0, this);
    registerMessage("MESSAGE_PB_UPDATE_ITEM", "handlePbUpdateItemReq", 0, this);
    registerMessage("MESSAGE_PB_DELETE_ITEM", "handlePbDeleteItemReq", 0, this);
    registerMessage("MESSAGE_PB_GET_STORAGE_INFO", "handlePbGetStorageInfoReq", 0, this);
    registerMessage("MESSAGE_PB_MOVE_ITEM", "handlePbMoveItemReq", 0, this);
    // A repeated init drops the old store and reads the file again.
    delete m_local;
    m_local = new PhoneBookLocalHandle;
    m_local->loadFile();
}

void PluginPbBusiness::noteReason(QString &reason, int result, int storeType, const BLPbItem &item) const
{
    // The first failure of a batch is the one told; the per-item reports carry the rest.
    if (result == 0 || !reason.isEmpty())
        return;
    // lastSaveError tells of the latest save, so this has to be called before the PC store is
    // changed again. After a successful save it is empty, which leaves the missing contact as the
    // explanation.
    if (storeType == kPcStore && result == 33)
        reason = QStringLiteral("the PC contact store is full");
    else if (storeType == kPcStore)  // saved, yet the change did not show: no such contact
        reason = m_local->lastSaveError().isEmpty() ? QStringLiteral("the contact is not in the PC store")
                                                    : m_local->lastSaveError();
    else if (result == AT_NO_ENTRY && item.fields.value(kMobile).isEmpty() && !item.fields.isEmpty())
        reason = QStringLiteral("the contact has no number");
    else
        reason = DeviceHost_Global::atErrorReason(result);
}

bool PluginPbBusiness::stopBatch(int result)
{
    // Read once: a cancel raised from another thread after this point counts for the next item.
    const bool cancelled = m_isCancel.exchange(false);
    return cancelled || result == kAtStop;
}

int PluginPbBusiness::handlePbInitListReq(CDataValue &pData, CDataValue &retValue)
{
    BLPbInitListReq request;
    GetStructFromDataValue(pData, request);
    BLPbInitListCnf list;
    int result = 0;
    if (request.isPC) {
        // takeSetAside empties its list, so later PC lists carry an empty strSetAside.
        result = m_local->getPbLocalList(list.lstItems, request.IMSI);
        // A store file kept aside at start is told once, with the first PC list the page asks for.
        list.strSetAside = m_local->takeSetAside().join(QLatin1Char('\n'));
    } else {
        PB_LOG(": Entry.\r\n");
        std::vector<TPbItem> items;
        result = m_atLayer->PBReadList(items);
        if (result == 0) {
            for (const TPbItem &item : items) {
                BLPbItem contact;
                contact.storeType = item.nStorageType;
                contact.index = item.nIndex;
                contact.fields.insert(kName, QString::fromStdWString(item.info.name));
                contact.fields.insert(kMobile, QString::fromLatin1(item.info.number.c_str()));
                list.lstItems.append(contact);
            }
        }
    }
    // On failure retValue is left as it came, and the return code alone tells the result.
    if (result == 0)
        GetDataValueFromStruct(list, retValue);
    PB_LOG(": Exit.\r\n");
    return toReply(result);
}

int PluginPbBusiness::handlePbGetConstraint(CDataValue &, CDataValue &retValue)
{
    PB_LOG(": Entry.\r\n");
    BLPbGetConstraintCnf constraint;
    constraint.lstValues = QList<int>{0, 0, 0, 0, 0, 0, 0, 0};
    int values[6] = {};
    const int result = m_atLayer->PBGetConstraint(values);
    if (result == 0) {
        // [1] and [2] are the device memory's limits, which the modem does not give.
        constraint.lstValues[0] = values[0];
        // The modem's values 1 to 5 land in places 3 to 7: values[1] goes to lstValues[3],
        // values[5] to lstValues[7]. When the read fails, all eight stay 0.
        for (int i = 1; i < 6; ++i)
            constraint.lstValues[i + 2] = values[i];
    }
    GetDataValueFromStruct(constraint, retValue);
    PB_LOG(": Exit.\r\n");
    return toReply(result);
}

int PluginPbBusiness::handlePbAddItemReq(CDataValue &pData, CDataValue &retValue)
{
    PB_LOG(": Entry.\r\n");
    BLPBNewItemReq request;
    GetStructFromDataValue(pData, request);
    BLPbAddItemCnf counts;
    // One watch serves the whole batch. It is given the modem's results through note, and once it
    // finds the modem silent, the remaining modem items are answered with AT_TIMEOUT without being
    // sent. PC items still go through.
    TAtBatchWatch watch(m_atLayer);
    // The items are not const here: the slot or index given by the store is written into the item,
    // so that the report can carry it.
    for (BLPbItem &item : request.newItemList) {
        int result = 0;
        if (item.storeType == kPcStore) {
            result = m_local->addPbLocalItem(item, request.strIMSI);
        } else if (item.fields.value(kMobile).isEmpty()) {
            // The number is required for the modem alone. noteReason recognises this code together
            // with the empty number and words the reason accordingly.
            result = AT_NO_ENTRY;
        } else if (watch.modemSilent()) {
            result = AT_TIMEOUT;
        } else {
            int newIndex = 0;
            result = m_atLayer->PBWrite(item.storeType, contactText(item.fields), newIndex);
            watch.note(result);
            if (result == 0)
                item.index = newIndex;
        }
        ++(result == 0 ? counts.successCount : counts.failCount);
        noteReason(counts.strError, result, item.storeType, item);

        BLPbAddSingleItemRes report;
        report.error = toReply(result);
        report.item = item;
        sendReport(this, "MESSAGE_PB_ADD_ITEM_RES", report);
        if (stopBatch(result)) {
            // Items not reached count as failed. With 10 items, 4 stored and the stop at the
            // sixth, failCount becomes 6.
            counts.failCount = request.newItemList.size() - counts.successCount;
            GetDataValueFromStruct(counts, retValue);
            return toReply(kAtStop);
        }
    }
    GetDataValueFromStruct(counts, retValue);
    PB_LOG(": Exit.\r\n");
    // Failed items do not make the batch fail; the counts and the reports tell of them.
    return 0;
}

int PluginPbBusiness::handlePbUpdateItemReq(CDataValue &pData, CDataValue &retValue)
{
    PB_LOG(": Entry.\r\n");
    BLPbUpdateItemReq request;
    GetStructFromDataValue(pData, request);
    BLPbItem item;
    item.storeType = request.storeType;
    item.index = request.index;
    item.fields = request.fields;

    int result = 0;
    if (item.storeType == kPcStore) {
        result = m_local->updatePbLocalItem(item);
    } else {
        TPbItem modemItem;
        modemItem.nStorageType = item.storeType;
        modemItem.nIndex = item.index;
        // Name and number are both sent, so one that the request leaves out goes as empty text.
        // The PC store, in contrast, keeps fields the request does not mention.
        modemItem.info = contactText(item.fields);
        result = m_atLayer->PBUpdate(modemItem);
    }
    // The shape of the answer depends on the result: the item itself on success, a fail count of 1
    // with the reason otherwise.
    if (result == 0) {
        GetDataValueFromStruct(item, retValue);
    } else {
        BLPbAddItemCnf failed;
        failed.failCount = 1;
        noteReason(failed.strError, result, item.storeType, item);
        GetDataValueFromStruct(failed, retValue);
    }
    PB_LOG(": Exit.\r\n");
    return toReply(result);
}

int PluginPbBusiness::handlePbDeleteItemReq(CDataValue &pData, CDataValue &retValue)
{
    PB_LOG(": Entry.\r\n");
    BLPbDeleteItemReq request;
    GetStructFromDataValue(pData, request);
    BLPbDeleteItemCnf lists;
    TAtBatchWatch watch(m_atLayer);
    for (const BLPbDeleteItem &item : qAsConst(request.lstItems)) {
        // This value stands when the modem is silent and the delete is not sent.
        int result = AT_TIMEOUT;
        if (item.storeType == kPcStore) {
            result = m_local->deletePbLocalItem(item.index);
        } else if (!watch.modemSilent()) {
            result = m_atLayer->PBDelete(item.storeType, item.index);
            watch.note(result);
        }
        BLPbDeleteSingleItemRes report;
        report.error = toReply(result);
        report.storeType = item.storeType;
        report.index = item.index;
        (result == 0 ? lists.done : lists.failed).append(report);
        // The empty item keeps noteReason from blaming a missing number, which a delete request
        // does not carry.
        noteReason(lists.strError, result, item.storeType, BLPbItem());
        sendReport(this, "MESSAGE_PB_DELETE_ITEM_RES", report);
        if (stopBatch(result)) {
            // Items not reached appear in neither list. With 5 items and a stop after the second,
            // the two lists hold 2 together.
            GetDataValueFromStruct(lists, retValue);
            return toReply(kAtStop);
        }
    }
    GetDataValueFromStruct(lists, retValue);
    PB_LOG(": Exit.\r\n");
    return 0;
}

int PluginPbBusiness::handlePbGetStorageInfoReq(CDataValue &pData, CDataValue &retValue)
{
    BLPbGetStorageInfoCnf info;
    // The PC figures are filled in for both kinds of request, and they are still sent when the
    // modem query below fails.
    m_local->getPbLocalStorageInfo(info);
    int result = 0;
    if (!pData.asBool()) {
        PB_LOG(": Entry.\r\n");
        int total = 0;
        int used = 0;
        result = m_atLayer->PBGetStorageInfo(total, used);
        if (result == 0) {
            info.nSimTotal = total;
            info.nSimUsed = used;
            info.nMeTotal = 0;
            info.nMeUsed = 0;
        }
    }
    GetDataValueFromStruct(info, retValue);
    PB_LOG(": Exit.\r\n");
    return toReply(result);
}

int PluginPbBusiness::handlePbMoveItemReq(CDataValue &pData, CDataValue &retValue)
{
    PB_LOG(": Entry.\r\n");
    BLPbMoveItemReq request;
    GetStructFromDataValue(pData, request);
    BLPbMoveItemCnf counts;
    // The target store alone decides the direction. The counts are packed afterwards in either
    // case, also for a batch that was stopped.
    const int result = request.toStoreType == kPcStore ? movePbItemsToPC(request, counts)
                                                       : movePbItemsFromPC(request, counts);
    GetDataValueFromStruct(counts, retValue);
    if (result != kAtStop)
        PB_LOG(": Exit.\r\n");
    return toReply(result);
}

void PluginPbBusiness::reportMove(const BLPbMoveItemReq &request, int fromIndex, int result, int toIndex)
{
    // Move results stay in the modem's numbering.
    BLPbMoveSingleItemRes report;
    report.error = result;
    report.fromStoreType = request.fromStoreType;
    report.toStoreType = request.toStoreType;
    report.fromIndex = fromIndex;
    // Slot 0 is a valid place too, so toIndex means something only when error is 0.
    report.toIndex = result == 0 ? toIndex : 0;
    sendReport(this, "MESSAGE_PB_MOVE_ITEM_RES", report);
}

PluginPbBusiness::SlotState PluginPbBusiness::slotState(int storeType, int index)
{
    // The AT layer reads the SIM store only.
    if (storeType != 0)
        return SlotUnknown;
    std::vector<TPbItem> items;
    // A failed read says nothing about the slot, so it must not be taken for an empty one: the
    // caller would count the contact as moved.
    if (m_atLayer->PBReadList(items) != 0)
        return SlotUnknown;
    for (const TPbItem &entry : items) {
        if (entry.nIndex == index)
            return SlotHeld;
    }
    return SlotEmpty;
}

int PluginPbBusiness::movePbItemsToPC(BLPbMoveItemReq &request, BLPbMoveItemCnf &counts)
{
    TAtBatchWatch watch(m_atLayer);
    for (const BLPbItem &item : qAsConst(request.items)) {
        // addPbLocalItem writes the PC slot into the copy, while item.index keeps the place on the
        // SIM that the delete and the report need.
        BLPbItem copy = item;
        if (watch.modemSilent()) {
            // Left on the SIM, where it is whole.
            noteReason(counts.strError, AT_TIMEOUT, request.fromStoreType, item);
            ++counts.failCount;
            reportMove(request, item.index, AT_TIMEOUT, 0);
            if (stopBatch(AT_TIMEOUT)) {
                // Adds what is neither moved nor failed yet. With 10 items, 3 moved and 2 failed,
                // 5 are added and failCount ends at 7.
                counts.failCount += request.items.size() - counts.successCount - counts.failCount;
                return kAtStop;
            }
            continue;
        }
        int result = m_local->addPbLocalItem(copy, request.IMSI);
        noteReason(counts.strError, result, kPcStore, copy);
        // result is what counts for this item, answer is what the store or modem said. If the
        // modem answers 36 but the slot turns out empty, the item counts as moved and the batch
        // still stops.
        int answer = result;
        if (result == 0) {
            result = answer = m_atLayer->PBDelete(request.fromStoreType, item.index);
            watch.note(result);
            // A failed delete may still have happened (the modem carried it out and answered
            // ERROR, or answered not at all): what the slot holds decides. The PC copy goes only
            // when the contact is seen on the SIM, or the delete never reached the modem; unseen,
            // it stays, doubled at worst, never lost.
            SlotState slot = SlotEmpty;
            // A delete that was not sent cannot have changed the slot, so the list is not read for
            // it.
            if (result != 0)
                slot = m_atLayer->PBDeleteNotSent() ? SlotHeld : slotState(request.fromStoreType, item.index);
            // With SlotUnknown neither branch applies: the PC copy stays and the item is reported
            // with the modem's error.
            if (slot == SlotEmpty)
                result = 0;
            else if (slot == SlotHeld && m_local->deletePbLocalItem(copy.index) != 0)
                noteReason(counts.strError, 1, kPcStore, copy);  // doubled: the PC copy could not go
            noteReason(counts.strError, result, request.fromStoreType, item);
        }
        ++(result == 0 ? counts.successCount : counts.failCount);
        reportMove(request, item.index, result, copy.index);
        if (stopBatch(answer)) {
            counts.failCount += request.items.size() - counts.successCount - counts.failCount;
            return kAtStop;
        }
    }
    return 0;
}

int PluginPbBusiness::movePbItemsFromPC(BLPbMoveItemReq &request, BLPbMoveItemCnf &counts)
{
    TAtBatchWatch watch(m_atLayer);
    for (const BLPbItem &item : qAsConst(request.items)) {
        // Stands for an item without a number, which is neither written to the SIM nor removed
        // from the PC store.
        int result = AT_NO_ENTRY;
        int newIndex = 0;
        if (item.fields.value(kMobile).isEmpty()) {
            noteReason(counts.strError, result, request.toStoreType, item);
        } else if (watch.modemSilent()) {
            result = AT_TIMEOUT;
            noteReason(counts.strError, result, request.toStoreType, item);
        } else {
            result = m_atLayer->PBWrite(request.toStoreType, contactText(item.fields), newIndex);
            watch.note(result);
            noteReason(counts.strError, result, request.toStoreType, item);
            // From here result may be the PC store's code. A 1 from it marks the item as failed
            // but does not stop the batch, as only 36 or a cancel does that.
            if (result == 0) {
                // The PC copy goes only now that the SIM holds the contact, and stays whole
                // should the PC store fail to let go of it.
                result = m_local->deletePbLocalItem(item.index);
                noteReason(counts.strError, result, kPcStore, item);
                // The contact is still in the PC store, so the entry just written to the SIM is
                // deleted again to avoid having it twice.
                if (result != 0)
                    m_atLayer->PBDelete(request.toStoreType, newIndex);
            }
        }
        ++(result == 0 ? counts.successCount : counts.failCount);
        // newIndex may name an entry that was just withdrawn; reportMove sends 0 instead whenever
        // result is not 0.
        reportMove(request, item.index, result, newIndex);
        if (stopBatch(result)) {
            counts.failCount += request.items.size() - counts.successCount - counts.failCount;
            return kAtStop;
        }
    }
    return 0;
}
