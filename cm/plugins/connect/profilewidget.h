#ifndef PROFILEWIDGET_H
#define PROFILEWIDGET_H

#include <CDataValue.h>
#include <CZULWidget.h>

#include "profileadvanced.h"

#include <QtCore/QPointer>
#include <QtWidgets/QRadioButton>

#include <memory>

class CButton;
class CCheckBox;
class CGroupBox;
class CLabel;
class CLineEdit;
class CMMessageBox;
class CProfileManage;
class CRadioButton;
class CTableWidget;
class CToolButton;
class MessageCenter;
class QButtonGroup;
class QRegExpValidator;
class QTimer;

// A row of the profile list. The tool tip repeats the text so a long profile name can be read whole.
class CConnectRadioBtn : public QRadioButton
{
    Q_OBJECT
public:
    explicit CConnectRadioBtn(QWidget *parent);
    void setText(const QString &text);
};

// The connection settings page: the operator's and the user's profiles as a list, the fields of the
// selected one, and the add, edit, save, delete, cancel and default flows. It reads and changes the
// profiles only through its own CProfileManage.
class CProfileWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CProfileWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CProfileWidget(QString strID, CDataValue *pdvModule);
    ~CProfileWidget() override;

    void init() override;
    void refreshLanguage() override;
    void handleModemUnplugin();

    int pageState() const { return m_nPageState; }
    bool isEcmMode() const { return m_bEcmMode; }
    CProfileManage *profileStore() const { return m_pProfileManage.get(); }
    CConnectRadioBtn *currentButton() const { return m_pCurrentBtn; }
    int rowCount() const { return m_nRowCount; }
    CMMessageBox *deleteBox() const { return m_pDeleteBox; }
    CMMessageBox *warningBox() const { return m_pWarningBox; }
    CMMessageBox *overflowBox() const { return m_pOverflowBox; }
    CProfileAdvanced *advancedDialog() const { return m_pAdvanced; }
    QString pdpType() const { return m_strPdpType; }
    QString pdpContextId() const { return m_strPdpCid; }
    // The interval before a failed context answer is asked again, unscaled.
    static const int kPdpRetryMs = 1000;

    // The name a row stands for: its text without a trailing " (Default)".
    static QString rowName(const QString &text, bool *isDefault = nullptr);

signals:
    void onShowDialog(int nState, bool bChanged);

public slots:
    void onNewProfileClicked();
    void onTableClicked();
    void onDeleteProfileClicked();
    void onEditProfileClicked();
    void onSaveProfileClicked();
    void onDefaultProfileClicked();
    void onAdvancedProfileClicked();
    void onAPNRadioClicked();
    void onBtnDefaultCheck();
    void onApnClicked();
    void onAuthClicked();
    void onApplyClicked();
    void onCancelClicked();
    void onMsgDlgDeleteOKBtn();
    void handleUIAfterChanged(CDataValue *pData);
    CDataValue getAPN(CDataValue *data);
    void HandleGetPDPContext(CDataValue *reply);
    void HandleSetPDPContext(CDataValue *reply);
    void handleImsiReady(CDataValue *data);
    void OnIpSetChanged();
    CDataValue ReturnCurrentPdpType(CDataValue *data);

private:
    void construct();
    void lookUpControls();
    void initProfileData();
    void clearProfileTable();
    void addProfilesTable();
    void initRuvoruProfile();
    void initUserProfile();
    void setDefaultProfile();
    void setControlState(int type, bool isDefault);
    void setProDataToControl(QString name, int type);
    bool setControlDataToPro(QString name);
    void initTabOrder();
    void addRowButton(int row, const QString &text);
    int rowOfCurrentButton() const;
    void setFieldsEnabled(bool on);
    // The PDP type is the modem's, not a profile's: one rule for the three radios whatever profile
    // is shown or entered. They can be used in ECM mode once the modem's context is known and while
    // no connection uses it.
    bool pdpTypeChangeable() const;
    void refreshPdpRadios();
    void plainDefaultRule();
    void defaultMarkRule();
    void leaveEntering();
    void showTab(bool apn);
    void enablePdpAfterChange();
    bool isEntering() const { return m_bNew || m_bEdit; }
    void showWarning(const QString &textId);
    // A failed store write: one log line naming the operation (never a profile field) and a box.
    void reportStoreFailure(const char *operation);
    void GetPDPType();
    void SetPDPType();
    QString selectedPdpType() const;
    void checkPdpRadio(const QString &type);
    bool isBusy() const { return m_nConnectFlag == 2; }

    QPointer<CTableWidget> m_pTable;
    QPointer<CLabel> m_pApnLabel;
    QPointer<CLabel> m_pApnEditLabel;
    QPointer<CLabel> m_pNumberLabel;
    QPointer<CLabel> m_pUserNameLabel;
    QPointer<CLabel> m_pPasswordLabel;
    QPointer<CRadioButton> m_pDynamicRadio;
    QPointer<CRadioButton> m_pStaticRadio;
    QPointer<CLineEdit> m_pNameEdit;
    QPointer<CLineEdit> m_pApnEdit;
    QPointer<CLineEdit> m_pNumberEdit;
    QPointer<CLineEdit> m_pUserNameEdit;
    QPointer<CLineEdit> m_pPasswordEdit;
    QPointer<CCheckBox> m_pDefaultCheck;
    QPointer<CToolButton> m_pAddBtn;
    QPointer<CToolButton> m_pDeleteBtn;
    QPointer<CToolButton> m_pEditBtn;
    QPointer<CToolButton> m_pSaveBtn;
    QPointer<CButton> m_pAdvancedBtn;
    QPointer<CButton> m_pListTabBtn;
    QPointer<CButton> m_pApnTabBtn;
    QPointer<CButton> m_pAuthTabBtn;
    QPointer<CButton> m_pCancelBtn;
    QPointer<CButton> m_pApplyBtn;
    QButtonGroup *m_pTabGroup = nullptr;
    QButtonGroup *m_pListTabGroup = nullptr;
    QPointer<CGroupBox> m_pPdpGroup;
    QPointer<CRadioButton> m_pIpv4Radio;
    QPointer<CRadioButton> m_pIpv6Radio;
    QPointer<CRadioButton> m_pIpv4v6Radio;
    QPointer<CProfileAdvanced> m_pAdvanced;
    std::unique_ptr<CProfileManage> m_pProfileManage;
    CConnectRadioBtn *m_pCurrentBtn = nullptr;
    MessageCenter *m_pMessageCenter = nullptr;
    int m_nRowCount = 0;
    bool m_bShow = false;
    bool m_bNew = false;
    bool m_bDeleted = false;
    bool m_bEdit = false;
    bool m_bSaved = false;
    int m_nPageState = 1;
    bool m_bEcmMode = false;
    bool m_bDefaultPending = false;
    bool m_bPdpTypePending = false;
    QString m_strPdpCid;
    QString m_strPdpType = QStringLiteral("IP");
    // The type the modem held before the page's write that is on its way, if one is.
    QString m_strPdpTypeHeld;
    bool m_bPdpWriting = false;
    bool m_bImsiReady = false;
    CMMessageBox *m_pDeleteBox = nullptr;
    CMMessageBox *m_pWarningBox = nullptr;
    CMMessageBox *m_pOverflowBox = nullptr;
    QRegExpValidator *m_pApnValidator = nullptr;
    int m_nConnectFlag = 0;
    QString m_strFormerName;
    // One paced re-request after a failed context answer.
    QTimer *m_pPdpRetry = nullptr;
};

#endif // PROFILEWIDGET_H
