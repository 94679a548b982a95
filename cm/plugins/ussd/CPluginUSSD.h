#ifndef CPLUGINUSSD_H
#define CPLUGINUSSD_H

#include "UssdLog.h"

#include <CPluginBase.h>

class CUssdUI;
struct BLUssdReport;
class QTimer;

// The USSD page: sends what the user types, shows the network's answers, keeps a session open while
// the network waits for a reply, and logs every finished session beside the finished connections.
class CPluginUSSD : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    static const char kOwner[];
    static const char kFailure[];
    // How long the page waits for an answer before it gives up on its own: beyond DeviceHost's
    // own bound, so that its report, with its reason, normally comes first.
    static const int kAnswerBoundMs = 75000;

    CPluginUSSD();
    ~CPluginUSSD() override;

    void init() override;
    void loadLanguage() override;
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;
    void registerObject() override;

    CUssdUI *ui() const { return m_ui; }
    const QList<LogItem> &logList() const { return m_log; }

public slots:
    void handleSendUSSD(CDataValue *pData);
    void handleReceiveUSSD(CDataValue *pData);
    void onConnectState(CDataValue *pData);
    void onNetworkState(CDataValue *pData);

    void send(QString strUSSD);
    void cancel();
    void deleteItem(int n);
    void clearItem();
    void showItemDetail(int n);
    void onMainPageHide();
    void onAnswerOverdue();

private:
    void takeReport(const BLUssdReport &report);
    void post(int action, const QString &command);
    void loadLog();
    void appendEntry(const LogItem &item);
    void storeSession();
    // Writes `content` as the log file; false, with the list shown again and the user told, when not.
    bool saveLog(const CDataValue &content);
    // Asks the connection page to delete these records; false, with the user told why, when its
    // log file did not take it.
    bool deleteConnections(CDataValue &numbers);
    void showEntries();
    void showRow(const LogItem &item);

    CUssdUI *m_ui = nullptr;
    bool m_networkAvailable = false;
    bool m_requestOutstanding = false;
    QTimer *m_answerBound = nullptr;
    bool m_endedByModemLoss = false;  // the last report said the modem went away
    LogItem m_session;
    QList<LogItem> m_log;
    CDataValue m_file;
};

#endif // CPLUGINUSSD_H
