#ifndef CPINUI_H
#define CPINUI_H

#include <CButton.h>
#include <CChildButton.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CRadioButton.h>
#include <CZULDialog.h>
#include <CZULWidget.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class QRegExpValidator;
class QWidget;

// The PIN settings page and the code-entry dialog. Holds no SIM logic: it shows what the plug-in asks
// for, checks what the user types and reports the user's actions through its signals. The controls
// come from the plug-in's GUI description and are looked up by identifier.
class CPinUI : public QObject
{
    Q_OBJECT
public:
    explicit CPinUI(QObject *parent = nullptr);
    ~CPinUI() override;

    // Opens the code-entry dialog for a purpose (0 verify, 1 PUK, 2 change, 3 on, 4 off); above 4 it
    // stays closed. The third argument is not read.
    void showCheckDlg(int remaining, int purpose, int unused);
    void closeCheckDlg();
    void setPinState(bool simReady, bool pinEnabled, bool pukBlocked);
    void enableSettingWidget(bool on);
    // The code the SIM demands (the PUK, or else the PIN): the page's unblock button, the way
    // back to entering it after a cancel, is labelled with the dialog it opens.
    void setDemandedCode(bool puk);
    // A refusal or failure carries the warning sign, a done change the information sign.
    void showMessage(const QString &text, bool warning = true);
    void showDeviceUnplugTip();
    // The device is back: the removal notice no longer holds.
    void hideDeviceUnplugTip();
    void reset();
    QWidget *topWindow() const;
    void changeLanguage() {}

    CZULWidget *page() const { return m_page; }
    CChildButton *pageButton() const { return m_pageButton; }
    CZULDialog *dialog() const { return m_dialog; }
    CMMessageBox *messageBox() const { return m_messageBox; }
    CMMessageBox *cancelWarningBox() const { return m_warningBox; }
    CMMessageBox *unplugTip() const { return m_unplugTip; }

signals:
    void activePin(bool on);
    void modifyPin();
    void inputPin();
    void msgBoxClosed();
    void verifyPinCode(QString strFirst, QString strSecond);
    void dlgCancel();

public slots:
    void onOK();
    void onCancel();
    void onEditTextChanged(const QString &strText);
    void onRbtActClick();
    void onRbtDeaClick();
    void onBtnModify();
    void onBtnUnblock();
    void onBtnInput();

private:
    void lookUpControls();
    // Shows the dialog as showCheckDlg set it up, unless it was closed meanwhile.
    void openCheckDlg();
    void useTwoCodeLayout(bool twoCodes);
    void clearCodes();
    // The form's rule: enough digits in the first edit, and a new PIN and its confirmation of the
    // same length, at least the form's minimum.
    bool codesComplete() const;
    void followCodeRule();
    void disablePage();
    void showBox(CMMessageBox *box);

    int m_nMinFirst = 0;
    int m_nMinNew = 0;
    int m_nRemaining = 0;
    int m_nPurpose = 0;
    QString m_strTitleId;
    QString m_strFirstLabelId;
    QString m_strIncorrectId;
    bool m_bSimReady = false;
    bool m_bPinEnabled = true;
    bool m_bPukBlocked = false;
    // Asked for by the plug-in and not closed since, though it may still wait for the notices.
    bool m_bDialogWanted = false;

    QPointer<CZULWidget> m_page;
    QPointer<CChildButton> m_pageButton;
    QPointer<CRadioButton> m_rbtAct;
    QPointer<CRadioButton> m_rbtDea;
    QPointer<CButton> m_btnModify;
    QPointer<CButton> m_btnUnblock;
    QPointer<CZULDialog> m_dialog;
    QPointer<CLabel> m_lbeMain;
    QPointer<CLineEdit> m_edtMain;
    QPointer<CLabel> m_lbeNew;
    QPointer<CLineEdit> m_edtNew;
    QPointer<CLabel> m_lbeConfirm;
    QPointer<CLineEdit> m_edtConfirm;
    QPointer<CLabel> m_lbeRemain;
    QPointer<CLabel> m_lbeRemainDetail;
    QPointer<CButton> m_btnOk;
    QPointer<CButton> m_btnCancel;

    // Owned; they move under the top window while shown, so they are guarded.
    QPointer<CMMessageBox> m_messageBox;
    QPointer<CMMessageBox> m_warningBox;
    QPointer<CMMessageBox> m_unplugTip;
    QRegExpValidator *m_validator;
};

#endif // CPINUI_H
