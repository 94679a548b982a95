#ifndef CBUILTINSERVICES_H
#define CBUILTINSERVICES_H

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class CAtEngine;
class CAtSublayer;
class CBusinessDispatcher;
class CDataValue;
class QTimer;
struct AtReply;

// The requests DeviceHost answers itself: device start-up, equipment information, PIN, network,
// USSD and the SIM toolkit. Registered with the dispatcher like a plug-in and run on the worker.
class CBuiltinServices : public QObject
{
    Q_OBJECT
public:
    // openPort finds and opens the AT port when it is closed; it returns the layer's result.
    CBuiltinServices(CAtSublayer *layer, CBusinessDispatcher *dispatcher,
                     std::function<int()> openPort, QObject *parent = nullptr);
    ~CBuiltinServices() override;

    void registerAll();

    // Unsolicited "+CUSD:" and "$STKPEND:" lines (other lines are ignored).
    void handleUnsolicited(const QByteArray &line);
    // The port is gone: an open USSD session ends with 257, a pending toolkit command is forgotten.
    void portLost();

    bool ussdSessionOpen() const { return m_ussdOpen; }
    void setUssdTimeout(int ms) { m_ussdTimeoutMs = ms; }

public slots:
    int handleDeviceInit(CDataValue &request, CDataValue &answer);
    int handleGetEquipmentInfo(CDataValue &request, CDataValue &answer);
    int handleGetDiagInfo(CDataValue &request, CDataValue &answer);
    int handleGetCuref(CDataValue &request, CDataValue &answer);
    int handlePinCheckState(CDataValue &request, CDataValue &answer);
    int handlePinGetState(CDataValue &request, CDataValue &answer);
    int handlePinGetInfo(CDataValue &request, CDataValue &answer);
    int handlePinVerify(CDataValue &request, CDataValue &answer);
    int handlePinVerifyPuk(CDataValue &request, CDataValue &answer);
    int handlePinChange(CDataValue &request, CDataValue &answer);
    int handlePinEnable(CDataValue &request, CDataValue &answer);
    int handleNetworkInit(CDataValue &request, CDataValue &answer);
    int handleNetworkGetInfo(CDataValue &request, CDataValue &answer);
    int handleNetworkGetList(CDataValue &request, CDataValue &answer);
    int handleNetworkSet(CDataValue &request, CDataValue &answer);
    int handleNetworkGetMode(CDataValue &request, CDataValue &answer);
    int handleNetworkSetMode(CDataValue &request, CDataValue &answer);
    int handleNetworkBand(CDataValue &request, CDataValue &answer);
    int handleNetworkGetRegState(CDataValue &request, CDataValue &answer);
    int handleUssdSend(CDataValue &request, CDataValue &answer);
    int handleSatInit(CDataValue &request, CDataValue &answer);
    int handleSatTerminalResponse(CDataValue &request, CDataValue &answer);
    int handleSatGetCurrentCommand(CDataValue &request, CDataValue &answer);

private:
    int run(const QByteArray &command, AtReply *reply = nullptr);
    // Attempts left from +CPINR for "SIM PIN" or "SIM PUK"; -1 when unknown.
    int attemptsLeft(const char *code);
    int pinError(int layerResult, int wrongCode);
    QString toolkitText(const AtReply &reply) const;
    void report(const char *name, const CDataValue *data);
    void ussdReport(int status, const QString &text);
    void closeUssd();
    // Tells the modem to end the session ("AT+CUSD=2") and forgets it; the layer's result.
    int endUssdSession();
    void onUssdTimerFired();

    CAtSublayer *m_layer;
    CAtEngine *m_engine;
    CBusinessDispatcher *m_dispatcher;
    std::function<int()> m_openPort;

    bool m_ussdOpen = false;
    QString m_ussdOwner;
    bool m_ussdCancelled = false;
    quint64 m_ussdGeneration = 0;
    int m_ussdTimeoutMs = 60000;
    QTimer *m_ussdTimer;

    int m_pendingToolkit = -1;
};

#endif // CBUILTINSERVICES_H
