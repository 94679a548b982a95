#ifndef PLUGINPBBUSINESS_H
#define PLUGINPBBUSINESS_H

#include "BusinessPluginBase.h"

#include <QtCore/QString>

struct BLPbMoveItemReq;
struct BLPbMoveItemCnf;
struct BLPbItem;
class CDataValue;
class PhoneBookLocalHandle;

// The phone book service: lists, adds, updates, deletes and moves contacts of the SIM and device
// stores (through the AT layer) and of the PC store (storage type 2). Batches report every item
// and stop only on the modem's 36 or a cancel.
class PluginPbBusiness : public BusinessPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "BusinessPluginBase/1.0")
    Q_INTERFACES(BusinessPluginBase)
public:
    // Without a dispatcher the process's default one is used, as in DeviceHost.
    explicit PluginPbBusiness(CBusinessDispatcher *dispatcher = nullptr);
    ~PluginPbBusiness() override;

    void init(TInterfaceAtSublayer *atLayer) override;
    void reset() override;
    QString pluginName() override;

    PhoneBookLocalHandle *localStore() const { return m_local; }

public slots:
    int handlePbInitListReq(CDataValue &pData, CDataValue &retValue);
    int handlePbGetConstraint(CDataValue &pData, CDataValue &retValue);
    int handlePbAddItemReq(CDataValue &pData, CDataValue &retValue);
    int handlePbUpdateItemReq(CDataValue &pData, CDataValue &retValue);
    int handlePbDeleteItemReq(CDataValue &pData, CDataValue &retValue);
    int handlePbGetStorageInfoReq(CDataValue &pData, CDataValue &retValue);
    int handlePbMoveItemReq(CDataValue &pData, CDataValue &retValue);

private:
    enum SlotState { SlotHeld, SlotEmpty, SlotUnknown };
    // What the modem's store holds at index, read back from the modem.
    SlotState slotState(int storeType, int index);
    int movePbItemsToPC(BLPbMoveItemReq &request, BLPbMoveItemCnf &result);
    int movePbItemsFromPC(BLPbMoveItemReq &request, BLPbMoveItemCnf &result);
    void reportMove(const BLPbMoveItemReq &request, int fromIndex, int result, int toIndex);
    // Sets reason, when still empty, to why the item failed with result in the given store.
    void noteReason(QString &reason, int result, int storeType, const BLPbItem &item) const;
    // True when a batch must stop after this item; clears the cancel flag.
    bool stopBatch(int result);

    TInterfaceAtSublayer *m_atLayer = nullptr;
    PhoneBookLocalHandle *m_local = nullptr;
};

#endif // PLUGINPBBUSINESS_H
