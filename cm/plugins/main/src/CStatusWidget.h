#ifndef CSTATUSWIDGET_H
#define CSTATUSWIDGET_H

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CLabel;
class CTableWidget;
class QTimer;

// The SETUP panel's device status page: SIM storage, IMEI, IMSI, versions, model and, where USSD is
// enabled, the own number asked of the network. Asked again every 5000 ms while it is shown.
class CStatusWidget : public CZULWidget
{
    Q_OBJECT
public:
    static const int kRefreshIntervalMs = 5000;
    // How long an accepted own-number query may go without its report: beyond DeviceHost's own
    // time-out, so that its report, with its reason, normally ends the wait first.
    static const int kAnswerBoundMs = 75000;
    enum Row { MessagesRow, ContactsRow, ImeiRow, ImsiRow, FirmwareRow, HardwareRow, ModelRow, OwnNumberRow };

    Q_INVOKABLE CStatusWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CStatusWidget() override;

    void init() override;
    void reset() override;
    void refreshLanguage() override;

    void showWaitingIcon(bool show);
    void sendUSSD();
    void startRefreshTimer();
    void stopRefreshTimer();

    bool isUssdBusy() const { return m_bUssdBusy; }
    bool isUssdEnabled() const { return m_bUssdEnabled; }
    QTimer *refreshTimer() const { return m_pTimer; }

public slots:
    void refreshParam(CDataValue *data);
    void refreshSMSInSim(CDataValue *data);
    void refreshPBInSim(CDataValue *data);
    void deviceInit(CDataValue *data);
    void getCUREF(CDataValue *data);
    void refreshWindow();
    void handleUSSDSendCmd(CDataValue *data);
    void handleUSSDReceiveCmd(CDataValue *data);
    void onCancelSend();
    void showOperator();
    void hideOperator();
    void onNetworkState(CDataValue *data);

private:
    void setValue(int row, const QString &text);
    void setCount(int row, int used, int total);
    void postUssd(int action, const QString &command);
    // The query is over; a non-empty reason says why it brought no number.
    void endUssd(const QString &reason);
    void answerOverdue();

    QPointer<CTableWidget> m_pTable;
    QPointer<CLabel> m_pUssdNote;  // why the own number could not be asked
    QTimer *m_pTimer = nullptr;
    QTimer *m_pAnswerBound = nullptr;
    bool m_bReady = false;  // the last network state named an operator
    bool m_bUssdBusy = false;
    bool m_bUssdEnabled = true;
};

#endif // CSTATUSWIDGET_H
