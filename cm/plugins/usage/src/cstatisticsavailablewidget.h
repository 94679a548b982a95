#ifndef CSTATISTICSAVAILABLEWIDGET_H
#define CSTATISTICSAVAILABLEWIDGET_H

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CAvailableVolumeWidget;
class CButton;
class CMMessageBox;
class CTransferDataTable;
class QTimer;

// The available volume page: asks the operator for the bundle's total and remaining volume with one
// fixed USSD request whenever it is shown or refreshed, shows them split in the volume chart and keeps
// them for the next start. It also shows the running connection's figures and leads to the bundles.
class CStatisticsAvailableWidget : public CZULWidget
{
    Q_OBJECT
public:
    static const char *const UNITS[4];
    // How long an accepted request may go without its report: beyond DeviceHost's own time-out,
    // so that its report, with its reason, normally ends the wait first.
    static const int kAnswerBoundMs = 75000;

    Q_INVOKABLE CStatisticsAvailableWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CStatisticsAvailableWidget(QString strID, CDataValue *pdvModule);

    void init() override;

    // Bytes after "Total volume loaded:" and after "Current Balance:"; false when the markers, a unit
    // or a finite non-negative figure that fits 64 bits is missing.
    static bool parseUssdTotalResult(const QString &text, long long &value);
    static bool parseUssdAvailableResult(const QString &text, long long &value);

    bool isSending() const { return m_bSending; }
    bool isAskedByUser() const { return m_bAskedByUser; }
    bool isUssdEnabled() const { return m_bUssdEnabled; }
    // The last network state named an operator: only then can the request reach the network.
    bool isModemReady() const { return m_bReady; }
    CMMessageBox *messageBox() const { return m_pMessageBox; }

public slots:
    void onShowSlot();
    void onRefreshButtonClick();
    void onCancelSend();
    void handleUSSDSendCmd(CDataValue *reply);
    void handleUSSDReceiveCmd(CDataValue *report);
    void onDataAvailable(long long downloadSpeed, long long downloadFlow, long long uploadSpeed,
                         long long uploadFlow, int secs);
    void onDisconnected();
    void onPurchaseButtonClick();
    void onMessageBoxOKBtnClicked();
    void onNetworkState(CDataValue *data);

private:
    bool sendUssdHelper();
    void postRequest(int action);
    void showWaitingIcon(bool show);
    void showMessageBox(const char *textId);
    // The exchange is over: no wait, no bound, the refresh key as the modem allows.
    void endExchange();
    void answerOverdue();
    void updateRefreshButton();

    QPointer<CTransferDataTable> m_pConnectionTable;
    QPointer<CAvailableVolumeWidget> m_pVolumeChart;
    QPointer<CButton> m_pRefreshButton;
    QPointer<CButton> m_pPurchaseButton;
    bool m_bSending = false;
    CMMessageBox *m_pMessageBox = nullptr;
    bool m_bAskedByUser = false;
    bool m_bUssdEnabled = true;
    bool m_bReady = false;
    QTimer *m_pAnswerBound = nullptr;
    // The highest speeds of the running connection (bits per second): the table's speed column
    // is its peak speed.
    long long m_nPeakDownload = 0;
    long long m_nPeakUpload = 0;
};

#endif // CSTATISTICSAVAILABLEWIDGET_H
