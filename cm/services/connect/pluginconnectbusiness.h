#ifndef PLUGINCONNECTBUSINESS_H
#define PLUGINCONNECTBUSINESS_H

#include "BusinessPluginBase.h"

class CConnectInterfaceBase;
class CDataValue;
class CWWANInterfaceBase;

// The connection service: dials and hangs up over PPP (modem mode) or ECM (modes 1 and 2), reports
// the state and the traffic, and reads and sets the PDP context and the modem's own auto-connect.
class CPluginConnectBusiness : public BusinessPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "BusinessPluginBase/1.0")
    Q_INTERFACES(BusinessPluginBase)
public:
    // Without a dispatcher the process's default one is used, as in DeviceHost.
    explicit CPluginConnectBusiness(CBusinessDispatcher *dispatcher = nullptr);
    ~CPluginConnectBusiness() override;

    void init(TInterfaceAtSublayer *atLayer) override;
    void reset() override;
    QString pluginName() override;

    int dialMode() const { return m_nDialMode; }

public slots:
    int handleConnectDialupReq(CDataValue &pData, CDataValue &retValue);
    int handleDisConnectDialupReq(CDataValue &pData, CDataValue &retValue);
    int handleConnectGetStatistics(CDataValue &pData, CDataValue &retValue);
    int handleDialupReport(CDataValue &pData, CDataValue &retValue);
    int handleGetDeviceName(CDataValue &pData, CDataValue &retValue);
    int handleGetPDPType(CDataValue &pData, CDataValue &retValue);
    int handleSetPDPType(CDataValue &pData, CDataValue &retValue);
    int handleGetIsECMAutoConnect(CDataValue &pData, CDataValue &retValue);
    int handleSetECMAutoConnect(CDataValue &pData, CDataValue &retValue);

private:
    bool usesEcm() const { return m_nDialMode == 1 || m_nDialMode == 2; }
    void forgetDialFailure();

    TInterfaceAtSublayer *m_atLayer = nullptr;
    CConnectInterfaceBase *m_pConnect = nullptr;
    CWWANInterfaceBase *m_pWwan = nullptr;
    int m_nDialMode = 2;
    // The last dial's failure and its sentence, told by every report until the next dial, a
    // hang-up, a reset or a link that came up after all: the page learns why, whenever it asks.
    int m_nDialFailure = 0;
    QString m_strDialFailure;
};

#endif // PLUGINCONNECTBUSINESS_H
