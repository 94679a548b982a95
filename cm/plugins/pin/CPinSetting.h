#ifndef CPINSETTING_H
#define CPINSETTING_H

#include <CPluginBase.h>

#include <QtCore/QString>

class CPinUI;
class QTimer;

// The PIN plug-in: brings the SIM to its ready state after the device is initialised (which starts
// the device-ready cascade of every other page) and runs the PIN settings page.
class CPinSetting : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    CPinSetting();
    ~CPinSetting() override;

    void init() override;
    void loadLanguage() override;
    QString getGUIFileName() override;
    void reset() override;
    QString title() override;
    QString pluginName() override;
    void combine() override;

    CPinUI *page() const { return m_pPinUI; }
    // The text the state service gives for a SIM state.
    static QString stateText(int simState);

protected slots:
    void checkPin();
    void getPinState();
    void getPinRemainAttempt();
    void activePin(bool on);
    void modifyPin();
    void verifyPinCode(QString strFirst, QString strSecond);
    void onMsgBoxClosed();
    void onCancel();

    void devInt(CDataValue *pData);
    void devUnplug(CDataValue *pData);
    void onConnectState(CDataValue *pData);
    void pinCheckState(CDataValue *pData);
    void pinEnable(CDataValue *pData);
    void pinGetInfo(CDataValue *pData);
    void pinChange(CDataValue *pData);
    void pinVerify(CDataValue *pData);
    void pinVerifyPuk(CDataValue *pData);
    void pinGetState(CDataValue *pData);
    CDataValue getStateStr(CDataValue *pData);

private:
    void showMessage(const QString &textId, const QString &nextAction = QString(), bool warning = true);
    void showText(const QString &text, const QString &nextAction = QString(), bool warning = true);
    // A code refused: the attempts left are asked first, and the refusal told with them.
    void askAttemptsLeft(const QString &failTextId);
    void tellRefused(const CDataValue *attemptsReply);
    // The last PIN try is used: the SIM is locked until its PUK is entered.
    void tellPinBlocked(const QString &failTextId);
    // The last PUK try is used: the SIM cannot be unblocked any more.
    void lockedForGood(const QString &failTextId);
    // The translation of textId with a line of its own below it.
    static QString withLine(const QString &textId, const QString &line);
    // The SIM's state as the page and the main window show it.
    void setSimState(int state);
    void updateSIMState(int state);
    // The dialog closes and the SIM is told unusable: with text, or the general text when empty.
    void simInvalid(const char *message, const QString &text = QString());

    CPinUI *m_pPinUI = nullptr;
    QString m_strFailText;
    int m_nPurpose = 0;
    int m_nSimState = 1;
    bool m_bSimReady = false;
    bool m_bDeviceReady = false;
    QString m_strNextAction;
    // The text id of a refused code while its attempts left are asked; empty otherwise.
    QString m_strRefusedText;
    // One timer per retry chain, so a chain can never run twice side by side.
    QTimer *m_checkRetry;
    QTimer *m_stateRetry;
};

#endif // CPINSETTING_H
