#ifndef CNETWORKSETTING_H
#define CNETWORKSETTING_H

#include "NetworkItem.h"

#include <CPluginBase.h>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

class CNetworkUI;
class QTimer;
struct BLNetworkListItem;
struct BLNetworkSet;

// The network page: keeps the modem's network state (polled while the SIM is ready), drives the main
// window's signal, service, roaming and operator displays, reads and sets the network mode, searches,
// lists and registers on networks.
class CNetworkSetting : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    CNetworkSetting();
    ~CNetworkSetting() override;

    void init() override;
    void loadLanguage() override;
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;

protected slots:
    void nsGetInfo(CDataValue *pData);
    void nsGetList(CDataValue *pData);
    void nsSet(CDataValue *pData);
    void nsInit(CDataValue *pData);
    void nsGetType(CDataValue *pData);
    void nsSetType(CDataValue *pData);
    void nsGetBand(CDataValue *pData);
    void nsSetBand(CDataValue *pData);
    void nsGetRegState(CDataValue *pData);
    void onSIMReady(CDataValue *pData);
    void onSIMInvalid(CDataValue *pData);
    void onConnectState(CDataValue *pData);
    CDataValue getInfoStr(CDataValue *pData);

    void initNetwork();
    void getNetworkInfo();
    void getNetworkType();
    void setNetwork(bool automatic, int row);
    void setNetworkType(int row);
    void getNetworkList();
    void cancelSearch();
    void getRegisteredNetwork();
    void onResetNetwork();
    void getNetworkRegState();
    void getNetworkBand();
    void setNetworkBand(int band);

private:
    int getUINetworktype();
    bool checkNetworkItem(int mode, const BLNetworkListItem &entry) const;
    // Whether a network of the technology may be listed and registered on in the mode.
    bool fitsMode(int mode, int accessTech) const;
    void addNetworkItem(const BLNetworkListItem &entry, QList<NetworkItem> &rows);
    void fillNetworkSet(int mode, int row, BLNetworkSet &request) const;
    void storeOperator(NetworkItem &item, int format, const QString &name) const;
    // The row of the operator list that holds the operator the modem names (in the given format),
    // or -1.
    int rowOfOperator(int format, const QString &name) const;
    // Nothing known of the network: no operator, signal, roaming or bearer shown.
    void showNoService();
    void updateSignal(int signal);
    void updateBearer(int bearer);
    void updateRoaming(bool roaming);
    void updateInfo(const QString &text);
    void optionPanelShow(bool show);
    void enablePage();
    void stopChains();
    QString actTag(int accessTech);
    static QString withTag(const QString &name, const QString &tag);
    QString statusText(int status);
    int modeRow(int mode);

    CNetworkUI *m_pNetworkUI = nullptr;
    bool m_bSimReady = false;
    bool m_bModeShown = false;
    bool m_bRegisteredShown = false;
    int m_nSelectMode = 0;
    int m_nLoggedServiceType = -1;  // the service type the log last showed
    int m_nDeviceMode = 0;
    int m_nRoamState = 0;
    QString m_strOperatorName;
    int m_nRequestRow = 0;
    QMap<QString, QString> m_mapPlmnName;
    QMap<int, QString> m_mapStatusText;
    QMap<int, QString> m_mapActTag;
    QMap<int, int> m_mapModeRow;
    QList<NetworkItem> m_vecNetwork;
    NetworkItem m_registeredItem;
    QString m_strImsi;
    int m_nConnectState = 0;
    // One timer per chain: scheduling a chain again restarts its timer, so no chain runs twice.
    QTimer *m_initTimer;
    QTimer *m_infoTimer;
    QTimer *m_modeTimer;
};

#endif // CNETWORKSETTING_H
