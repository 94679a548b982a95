#ifndef CONNECTMANAGER_H
#define CONNECTMANAGER_H

#include <CDataValue.h>
#include <records/ConnectionRecords.h>

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class CButton;
class CConnectLogManage;
class CLabel;
class CMMessageBox;
class CProfileManage;
class CWidget;
class MessageCenter;
class QTimer;

// The connect and disconnect state machine behind the main window's connect button: checks device
// and network, dials with the default profile, polls the link report until it is up, polls the
// counters while it is up, takes it down on the next press, and files each connection that was up in
// the connection log. States: 0 idle, 1 connecting, 2 connected, 3 disconnecting, 4 disconnected.
class CConnectManager : public QObject
{
    Q_OBJECT

public:
    explicit CConnectManager(QObject *parent = nullptr);
    ~CConnectManager() override;

    void unRegeditMessage();

    // Display: finds the main window's controls, applies the ECM lock and sends the first tray tip.
    void initConnectUI();
    void setSysTrayTips();
    QString getConnectedSysTrayTips();
    void popConnectMsgBox(QString text);

    void enableConnect(bool enable);
    void resetFun();
    int getConnectState() const { return m_nConnectState; }

    // Connection-log records.
    void getStatisticsConnectLog(CDataValue &log);
    void refurbishConnectLog(bool closing);
    void refConnectLogWhenClose();

    bool isEcmMode() const { return m_bEcmMode; }

public slots:
    // Module services.
    CDataValue onBtnConnect(CDataValue *data);
    CDataValue getStatistics(CDataValue *data);
    CDataValue getConnectLog(CDataValue *data);
    CDataValue delConnectLog(CDataValue *data);

    // Device replies.
    void handleConnectDialup(CDataValue *reply);
    void handleDisConnect(CDataValue *reply);
    void handleGetStatistics(CDataValue *reply);
    void handleDialupReport(CDataValue *reply);
    void handleGetDeviceName(CDataValue *reply);
    void handleGetEcmAutoConnect(CDataValue *reply);
    void handleGetAutoConnectStatus(CDataValue *reply);
    void handleDeviceInit(CDataValue *reply);

    // Module messages.
    void onNetWorkChanged(CDataValue *data);
    void onIMSIReady(CDataValue *data);

    // Device requests.
    void getConnectStateReq();
    // The report poll of 1000 ms later: dropped once the attempt has ended meanwhile.
    void pollReport();
    void getStatisticsReq();
    void disConnectReq();
    void getAutoRedialStateReq();
    void getAutoConnectStatus();

    // Scheduled steps.
    void connectWhenStartUp();
    void connectFirstWait();
    void reConnectWhenDevNoFount();
    void onConnectTimeout();
    void onMsgDlgRedialBtn();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void connect();
    void connectReq(BLConnectionDialUp &request);
    void disConnect();
    bool getConnectReqInfo(BLConnectionDialUp &request);
    // Sets the connection state to n and runs the change.
    void toState(int n);
    void setConnectState(int n);
    void showState(int n, bool changed);
    // The device went or came back: without one the connect button is off and the icon shows the
    // no-device look.
    void showDeviceAvailability();
    void startTimeEvent();
    void stopTimeEvent();
    void startEcmGuard();
    void stopEcmGuard();
    void sendTrayTip(const QString &tip);
    QString disconnectedTip() const;
    QString filledTip(const char *id, const QString &argument) const;
    void showNotice(CMMessageBox *box, const QString &text);
    void makeMessageBoxes();
    // The main window, looked up until found, and with it the message boxes.
    void findMainWindow();
    // ECM mode without General/SupportEcmAutoDialup: the user may not dial until the modem said it
    // does not connect by itself.
    bool ecmLocked() const;
    // The PIN page says the SIM waits for its PIN or PUK.
    bool simLocked() const;
    void setEcmLock(bool locked);
    void postState(int n);
    void later(int ms, void (CConnectManager::*slot)());

    QPointer<CWidget> m_pProfileBody;
    QPointer<CButton> m_pConnectBtn;
    MessageCenter *m_pMessageCenter = nullptr;
    CProfileManage *m_pProfileManage = nullptr;
    CConnectLogManage *m_pConnectLogManage = nullptr;
    QPointer<CLabel> m_pIconLabel;
    QPointer<CLabel> m_pStatusLabel;
    QPointer<CMMessageBox> m_pRedialBox;
    QPointer<CMMessageBox> m_pNoticeBox;
    QPointer<CMMessageBox> m_pFailureBox;
    QPointer<QWidget> m_pMainWindow;
    int m_nConnectState = 0;
    int m_nShownState = 0;
    int m_nTimerId = 0;
    int m_nFailures = 0;
    qint64 m_nMaxDuration = 0;
    qint64 m_nMaxDownloadSpeed = 0;
    qint64 m_nMaxUploadSpeed = 0;
    qint64 m_nMaxReceived = 0;
    qint64 m_nMaxSent = 0;
    bool m_bCancel = false;
    bool m_bStartUpDialPending = true;
    bool m_bFirstWaitPending = true;
    bool m_bDeviceGone = false;
    // The last attempt or link ended as the user asked (or nothing was dialled): no error look.
    bool m_bNormalEnd = false;
    bool m_bRedialArmed = false;
    bool m_bLogPending = false;
    bool m_bWasConnected = false;
    bool m_bNetworkReady = false;
    bool m_bNetworkStateLogged = false;  // the network state has been logged once
    bool m_bDeviceReady = false;
    BLGetStatisticsCnf m_statistics;
    QDateTime m_startTime;
    QString m_strTrayTip;
    QString m_strProfileName;
    QString m_strApn;
    bool m_bEcmMode = false;
    bool m_bEcmLinkSeen = false;
    QTimer *m_pEcmGuard = nullptr;
    bool m_bModemAutoConnect = false;
    // A report request is out and not yet answered: a second one would start a second polling
    // loop, whose late "disconnected" would count as "connecting" again in ECM mode.
    bool m_bReportOutstanding = false;
    // The failure last told, so that one the modem's own link repeats at every poll is told once.
    QString m_strFailureTold;
};

#endif // CONNECTMANAGER_H
