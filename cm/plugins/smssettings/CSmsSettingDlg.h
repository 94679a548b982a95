/*
 * Compares what the page's controls show with the last applied settings and turns Apply and Cancel
 * on or off by the difference. The settings come from m_store and are held again in m_applied.
 * Apply saves to the store first and posts to the device only afterwards, so a refused save leaves
 * file, service answers and device as they were. Device messages and other modules enter through
 * the handle slots, the user's edits through the on slots.
 */
#ifndef CSMSSETTINGDLG_H
#define CSMSSETTINGDLG_H

#include "CHandleSmsSettingFile.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CComboBox.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CRadioButton.h>
#include <CToolButton.h>
#include <CZULWidget.h>

#include <QtCore/QPointer>

class CMSound;
class QTimer;

// The SMS settings page: shows the settings of the file, tracks what the user changed, saves and
// sends them on Apply, reads the service centre number from the device and serves the settings to
// the SMS page.
class CSmsSettingDlg : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CSmsSettingDlg(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CSmsSettingDlg(QString strID, CDataValue *pdvModule);
    ~CSmsSettingDlg() override;

    void init() override;
    void refreshLanguage() override;
    // The title takes the width of its text.
    void fitTitle();
    void handleModemUnplugin();
    CToolButton *getTitleBtn() const { return m_titleButton; }

public slots:
    // Starts one read of the centre number; a repeat before the next unplug is logged and sends no
    // request.
    void handleImsiReady(CDataValue *notificationData);
    void handleGetSMSC(CDataValue *notificationData);
    void handleSlotGetSmscAgain();
    CDataValue handleSendSMSCtoDiag(CDataValue *pdvData);
    CDataValue handleSendPreferStorage(CDataValue *pdvData);
    CDataValue handleGetIsPlayAlert(CDataValue *pdvData);
    CDataValue handleGetIsShowNotification(CDataValue *pdvData);
    CDataValue handleGetPrefileInfo(CDataValue *pdvData);

private slots:
    void onCheckBoxShowNewMsg();
    void onCheckBoxPalyAlart();
    void onLineEditChange();
    void onLineEditSMSCNumberChange(const QString &strSMSC);
    void onBtnBrowser();
    void onBtnSoundTest();
    void onBtnSoundStop();
    void onRadioSaveMode();
    void onCheckBoxDeliverReport();
    void onComoBoxValidPeriod();
    void onButtonCancel();
    void onBtnApply();
    void onSoundPlayFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Applied {
        bool showNew = false;
        bool playAlert = false;
        QString soundFile;
        // 4 keeps messages on the computer, 1 on the SIM.
        int storage = 4;
        QString smsc;
        bool deliveryReport = false;
        // Index in the period list: 0 is 12 hours, 1 is 24 hours, 2 is 30 days and 3 the longest.
        int validity = 0;
    };

    void lookUpControls();
    void showSoundPathStart();
    void onInitSetting();
    void showApplied();
    void setChanged(bool changed);
    void resetButtonStatus();
    int shownStorage() const;
    void enableDeviceControls(bool on);
    void showWarning(const QString &text);
    void showSoundInvalid();
    // The store's last save was refused: the user is told why.
    void showSaveFailed();
    static QString defaultSound();

    CHandleSmsSettingFile m_store;
    Applied m_applied;
    bool m_bImsiReady = false;
    CMSound *m_sound = nullptr;
    // One timer serves all retries, so repeated announcements do not multiply the requests. It has
    // no default here, so each constructor must set it.
    QTimer *m_smscRetry;

    // These turn null when their widget is destroyed.
    QPointer<CToolButton> m_titleButton;
    QPointer<CCheckBox> m_chkShowNew;
    QPointer<CCheckBox> m_chkPlaySound;
    QPointer<CLineEdit> m_edtSound;
    QPointer<CButton> m_btnBrowse;
    QPointer<CButton> m_btnTest;
    QPointer<CButton> m_btnStop;
    QPointer<CRadioButton> m_rbtSim;
    QPointer<CRadioButton> m_rbtLocal;
    QPointer<CLineEdit> m_edtSmsc;
    QPointer<CComboBox> m_cmbPeriod;
    QPointer<CCheckBox> m_chkReport;
    QPointer<CButton> m_btnApply;
    QPointer<CButton> m_btnCancel;
};

#endif // CSMSSETTINGDLG_H
