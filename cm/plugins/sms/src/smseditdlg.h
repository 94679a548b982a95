#ifndef SMSEDITDLG_H
#define SMSEDITDLG_H

#include <CZULDialog.h>

#include <records/SmsRecords.h>

#include <QtCore/QPointer>
#include <QtCore/QVector>

class CButton;
class CLabel;
class CLimitLenTextEdit;
class CLineEdit;
class CMMessageBox;
class CTableWidget;
class MessageCenter;
class QTableWidget;
class QTableWidgetItem;

// One recipient of the compose dialog.
struct smsContactStruct
{
    QString number;
    QString name;
};
typedef QVector<smsContactStruct> SMS_CONTACT_STRUCT_LIST;

// The compose dialog: up to 100 recipients (typed, or picked in the phone book's chooser), a text of
// up to 2048 UTF-16 units with its character and segment counter, and Send, Save and Close. One
// dialog serves the whole page; it empties itself whenever it is hidden.
class SmsEditDlg : public CZULDialog
{
    Q_OBJECT
public:
    static constexpr int MaxRecipients = 100;
    static constexpr int MaxTextLength = 2048;

    Q_INVOKABLE SmsEditDlg(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE SmsEditDlg(QString strID, CDataValue *pdvModule);

    void init() override;
    void refreshLanguage() override {}

    void SetImsi(QString imsi) { m_strImsi = imsi; }
    QString imsi() const { return m_strImsi; }
    // Prefills the dialog with a message to edit, reply to, forward or send from the phone book.
    void InitEditMessages(SmsMessageItem item);
    // The phone book's first name for the number, else empty.
    QString GetNameByNumber(const QString &number);
    // Each recipient's number followed by ";", then a typed number not among them.
    QString getSendNumberList() const;
    // Asks the SMS service to send the text to the numbers (replacing the old message when oldRef
    // is not -1); answered to this process only.
    static void postSend(const QString &imsi, int oldRef, int oldStorage, const QVector<QString> &numbers,
                         int segments, const QString &content);

    const SMS_CONTACT_STRUCT_LIST &recipients() const { return m_lstContacts; }
    int segmentCount() const { return m_nSegments; }
    CMMessageBox *messageBox() const { return m_pMessageBox; }

    // Written by the page before it shows the dialog.
    int m_nOldMsgRef = -1;
    int m_nOldMsgStorage = 2;
    int m_nOldMsgBox = 9;

signals:
    void SignalHandleDeleteOldMsg(int nRef, int nBoxType);
    void SignalInitProgressBarInMain(int nSize);

public slots:
    void AddContactList(SMS_CONTACT_STRUCT_LIST sendNumberList);
    void SetContactLineEditFocus();
    void SmsSetStatisticInfo();
    void onBtnAddContact();
    void onDeleteContactListItem();
    void onChangeButtonStatus();
    void onFinishEditContact();
    void onBtnContact();
    void onBtnSave();
    void onBtnSend();
    // Sends what the dialog holds, without a question.
    void sendMessage();
    void hideWindow();
    void onBtnClose();
    void handleAddContactFromPB(CDataValue *pdvData);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetControlPositionandStyle();
    void onCreateConnections();
    void registerMessages();
    void addRecipient(const QString &number, const QString &name);
    bool hasRecipient(const QString &number) const;
    void showBoxText(const QString &text, int buttons, int focusButton);
    void showCapacityMessage();
    void showRefusedNumbers(const QStringList &numbers);
    void keepRefusedNumbers(const QStringList &numbers);
    void showNumberHint();
    // The number field's text when it is a whole number, else empty.
    QString typedNumber() const;
    // Names a typed text that is no number yet and keeps it; true when it did.
    bool refuseTypedPart();
    void removeRecipientAt(int row);
    bool recipientListKey(QKeyEvent *event);
    static bool isOnClickButton(QWidget *button);
    static void setNameListItemToolTip(QTableWidgetItem *item, const QString &name, const QString &number,
                                       const QTableWidget *table);

    QString m_strImsi;
    QPointer<QWidget> m_pParent;
    CMMessageBox *m_pMessageBox = nullptr;
    CMMessageBox *m_pEmptyTextBox = nullptr;
    CLabel *m_pTitleIcon = nullptr;
    CLabel *m_pTitleText = nullptr;
    CLabel *m_pLabelTo = nullptr;
    CLineEdit *m_pContactEdit = nullptr;
    CButton *m_pBtnContact = nullptr;
    CButton *m_pBtnAddContact = nullptr;
    CLabel *m_pLabelContent = nullptr;
    CLabel *m_pLabelTotal = nullptr;
    CLabel *m_pLabelCurrent = nullptr;
    CLabel *m_pLabelCount = nullptr;
    int m_nSegments = 0;
    CLimitLenTextEdit *m_pTextEdit = nullptr;
    CButton *m_pBtnSend = nullptr;
    CButton *m_pBtnSave = nullptr;
    CButton *m_pBtnClose = nullptr;
    CTableWidget *m_pContactTable = nullptr;
    SMS_CONTACT_STRUCT_LIST m_lstContacts;
    MessageCenter *m_pMessageCenter = nullptr;
};

#endif // SMSEDITDLG_H
