#ifndef PROFILEADVANCED_H
#define PROFILEADVANCED_H

#include <CDataValue.h>
#include <CZULDialog.h>

#include <QtCore/QPointer>

class CButton;
class CCheckBox;
class CGroupBox;
class CLineEdit;
class CMMessageBox;
class CRadioButton;

// The advanced settings of one profile: how the address and the name servers are obtained and which
// authentication protocols are allowed. Editable only while the profile page enters or edits a
// profile; the page reads the result back with getControlData when it saves.
class CProfileAdvanced : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CProfileAdvanced(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CProfileAdvanced(QString strID, CDataValue *pdvModule);

    void refreshLanguage() override;
    void initControl();
    void setProDataToControl(CDataValue data);
    void getControlData(CDataValue &out);

    // Four decimal numbers of 0 to 255 separated by dots; leading zeros allowed, anything after the
    // fourth number not examined.
    static bool isVaildAddress(QString text);
    // The same address as a plain dotted quad ("010.001.000.009" gives "10.1.0.9"); empty when invalid.
    static QString canonicalAddress(const QString &text);

    // True at the first setting that differs from the saved data; a key the saved data lacks never differs.
    bool checkIsModified();
    // Checks the static fields in page states 3 and 5; the first bad one is reported and focused.
    bool checkAddressAddress();
    void startTimeEvent();
    void stopTimeEvent();

    int pageState() const { return m_nPageState; }
    bool isEcmMode() const { return m_bEcmMode; }
    bool isPolling() const { return m_nTimerId != 0; }
    CDataValue savedData() const { return m_dvSaved; }
    CMMessageBox *messageBox() const { return m_pMessageBox; }
    // The change poll's interval, unscaled.
    static const int kPollMs = 100;

public slots:
    void onShowDialog(int nState, bool bChanged);
    void onIPRadioClicked();
    void onDNSRadioClicked();
    void onButtonOK();
    void onButtonCancel();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void construct();
    void initTabOrder();
    void setEditable(bool on);
    void placeButtons();
    void canonicalizeStaticFields();
    bool failAddress(CLineEdit *field, const char *textId);

    QPointer<CCheckBox> m_pChapCheck;
    QPointer<CCheckBox> m_pPapCheck;
    QPointer<CCheckBox> m_pMschap2Check;
    QPointer<CButton> m_pOkBtn;
    QPointer<CButton> m_pCancelBtn;
    QPointer<CLineEdit> m_pIpEdit;
    QPointer<CLineEdit> m_pPrimaryDnsEdit;
    QPointer<CLineEdit> m_pSecondaryDnsEdit;
    QPointer<CRadioButton> m_pIpDynamicRadio;
    QPointer<CRadioButton> m_pIpStaticRadio;
    QPointer<CRadioButton> m_pDnsDynamicRadio;
    QPointer<CRadioButton> m_pDnsStaticRadio;
    QPointer<CGroupBox> m_pIpGroup;
    QPointer<CGroupBox> m_pDnsGroup;
    CDataValue m_dvSaved{VALUE_TYPE_MAP};
    int m_nPageState = 1;
    int m_nTimerId = 0;
    bool m_bEcmMode = false;
    CMMessageBox *m_pMessageBox = nullptr;
};

#endif // PROFILEADVANCED_H
