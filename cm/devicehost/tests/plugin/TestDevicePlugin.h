#ifndef TESTDEVICEPLUGIN_H
#define TESTDEVICEPLUGIN_H

#include "BusinessPluginBase.h"

class CDataValue;

// A device-service plug-in for DeviceHost's tests: echo with reports, a loop that watches the
// cancel flag, a failure that still answers a record, a call into the AT layer, and the
// new-message slot.
class TestDevicePlugin : public BusinessPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "BusinessPluginBase/1.0")
    Q_INTERFACES(BusinessPluginBase)
public:
    TestDevicePlugin();

    void init(TInterfaceAtSublayer *atLayer) override;
    void reset() override;
    QString pluginName() override { return QStringLiteral("TestDevicePlugin"); }

public slots:
    int handleEcho(CDataValue &request, CDataValue &answer);
    int handleLoop(CDataValue &request, CDataValue &answer);
    int handleFail(CDataValue &request, CDataValue &answer);
    int handleSteps(CDataValue &request, CDataValue &answer);
    int handleNoop(CDataValue &request, CDataValue &answer);
    int handleImsi(CDataValue &request, CDataValue &answer);
    int handleResets(CDataValue &request, CDataValue &answer);
    int handleDeviceId(CDataValue &request, CDataValue &answer);
    int handleAuth(CDataValue &request, CDataValue &answer);
    int handleReportCmti(QString line, CDataValue *record);

private:
    TInterfaceAtSublayer *m_at = nullptr;
    int m_resets = 0;
};

#endif // TESTDEVICEPLUGIN_H
