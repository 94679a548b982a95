#ifndef CMCORE_PHONEBOOKRECORDS_H
#define CMCORE_PHONEBOOKRECORDS_H

#include "RecordConverter.h"

// Phone book storage types: 0 the SIM, 1 the device memory, 2 the PC store.

// One contact. The SIM uses the fields "Name" and "Mobile"; a PC contact also carries "IMSI".
struct BLPbItem
{
    int storeType = 0;
    int index = 0;
    QHash<QString, QString> fields;
};
CM_DECLARE_RECORD(BLPbItem, CM_FIELD(storeType), CM_FIELD(index), CM_FIELD(fields))

struct BLPbInitListReq
{
    bool isPC = false;
    bool blFlag2 = false;   // not read
    QString IMSI;
};
CM_DECLARE_RECORD(BLPbInitListReq, CM_FIELD(isPC), CM_FIELD(blFlag2), CM_FIELD(IMSI))

struct BLPbInitListCnf
{
    QList<BLPbItem> lstItems;
    // PC list only, once: the paths under which an unreadable contact store was kept aside.
    QString strSetAside;
};
CM_DECLARE_RECORD(BLPbInitListCnf, CM_FIELD(lstItems), CM_FIELD(strSetAside))

struct BLPBNewItemReq
{
    QString strIMSI;
    QList<BLPbItem> newItemList;
};
CM_DECLARE_RECORD(BLPBNewItemReq, CM_FIELD(strIMSI), CM_FIELD(newItemList))

struct BLPbUpdateItemReq
{
    int storeType = 0;
    int index = 0;
    QHash<QString, QString> fields;
};
CM_DECLARE_RECORD(BLPbUpdateItemReq, CM_FIELD(storeType), CM_FIELD(index), CM_FIELD(fields))

struct BLPbDeleteItem
{
    int storeType = 0;
    int index = 0;
};
CM_DECLARE_RECORD(BLPbDeleteItem, CM_FIELD(storeType), CM_FIELD(index))

struct BLPbDeleteItemReq
{
    QList<BLPbDeleteItem> lstItems;
};
CM_DECLARE_RECORD(BLPbDeleteItemReq, CM_FIELD(lstItems))

struct BLPbMoveItemReq
{
    int fromStoreType = 0;
    int toStoreType = 0;
    QString IMSI;
    QList<BLPbItem> items;
};
CM_DECLARE_RECORD(BLPbMoveItemReq, CM_FIELD(fromStoreType), CM_FIELD(toStoreType), CM_FIELD(IMSI),
                  CM_FIELD(items))

// Capacity and fill of the SIM, device and PC contact stores.
struct BLPbGetStorageInfoCnf
{
    int nSimTotal = 0;
    int nSimUsed = 0;
    int nMeTotal = 0;
    int nMeUsed = 0;
    int nPcTotal = 0;
    int nPcUsed = 0;
};
CM_DECLARE_RECORD(BLPbGetStorageInfoCnf, CM_FIELD(nSimTotal), CM_FIELD(nSimUsed), CM_FIELD(nMeTotal),
                  CM_FIELD(nMeUsed), CM_FIELD(nPcTotal), CM_FIELD(nPcUsed))

// Eight limits: [3] the SIM's longest number, [4] its longest name, [1] and [2] the same two of the
// device memory (always 0); [0] and [5] to [7] as the modem gives them.
struct BLPbGetConstraintCnf
{
    QList<int> lstValues;
};
CM_DECLARE_RECORD(BLPbGetConstraintCnf, CM_FIELD(lstValues))

struct BLPbAddItemCnf
{
    int successCount = 0;
    int failCount = 0;
    QString strError;  // why the first contact that failed was not stored; empty when none failed
};
CM_DECLARE_RECORD(BLPbAddItemCnf, CM_FIELD(successCount), CM_FIELD(failCount), CM_FIELD(strError))

// Progress of one added contact; error is already a reply code.
struct BLPbAddSingleItemRes
{
    int error = 0;
    BLPbItem item;
};
CM_DECLARE_RECORD(BLPbAddSingleItemRes, CM_FIELD(error), CM_FIELD(item))

struct BLPbDeleteSingleItemRes
{
    int error = 0;
    int storeType = 0;
    int index = 0;
};
CM_DECLARE_RECORD(BLPbDeleteSingleItemRes, CM_FIELD(error), CM_FIELD(storeType), CM_FIELD(index))

struct BLPbDeleteItemCnf
{
    QList<BLPbDeleteSingleItemRes> done;
    QList<BLPbDeleteSingleItemRes> failed;
    QString strError;  // why the first failed contact stayed; empty when none failed
};
CM_DECLARE_RECORD(BLPbDeleteItemCnf, CM_FIELD(done), CM_FIELD(failed), CM_FIELD(strError))

// Progress of one moved contact; error is in the modem's numbering, toIndex meaningful on 0.
struct BLPbMoveSingleItemRes
{
    int error = 0;
    int fromStoreType = 0;
    int toStoreType = 0;
    int fromIndex = 0;
    int toIndex = 0;
};
CM_DECLARE_RECORD(BLPbMoveSingleItemRes, CM_FIELD(error), CM_FIELD(fromStoreType), CM_FIELD(toStoreType),
                  CM_FIELD(fromIndex), CM_FIELD(toIndex))

// failCount: items copied to the target and rolled back because the source delete failed.
struct BLPbMoveItemCnf
{
    int successCount = 0;
    int failCount = 0;
    QString strError;  // why the first contact that did not move stayed; empty when all moved
};
CM_DECLARE_RECORD(BLPbMoveItemCnf, CM_FIELD(successCount), CM_FIELD(failCount), CM_FIELD(strError))

// The names whose numbers match a number (key).
struct PBFindMessageCnf
{
    QString key;
    QStringList results;
};
CM_DECLARE_RECORD(PBFindMessageCnf, CM_FIELD(key), CM_FIELD(results))

// Records of the phone book page's services for the other pages. Widget addresses cross as 64-bit
// addresses and are checked against live widgets before use.

struct PBItemExternal
{
    QString name;
    QString number;
};
CM_DECLARE_RECORD(PBItemExternal, CM_FIELD(name), CM_FIELD(number))

// The chosen recipients, for the widget that asked.
struct PBSendListMessageCnf
{
    bool isMultiSelect = false;
    quintptr parentWidget = 0;
    QList<PBItemExternal> items;
};
CM_DECLARE_RECORD(PBSendListMessageCnf, CM_FIELD(isMultiSelect), CM_FIELD(parentWidget), CM_FIELD(items))

// A message's number to save as a contact, from the SMS page.
struct SmsSaveNumberToPB
{
    quintptr parentWidget = 0;
    QString number;
};
CM_DECLARE_RECORD(SmsSaveNumberToPB, CM_FIELD(parentWidget), CM_FIELD(number))

#endif // CMCORE_PHONEBOOKRECORDS_H
