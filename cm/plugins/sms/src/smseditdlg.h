#ifndef SMSEDITDLG_H
#define SMSEDITDLG_H

#include <CZULDialog.h>

#include <records/SmsRecords.h>

// The compose dialog. This holds what the page hands it (the old message, the IMSI, the prefill);
// the dialog's own controls and its send and save come with the compose change.
class SmsEditDlg : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE SmsEditDlg(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE SmsEditDlg(QString strID, CDataValue *pdvModule);

    void init() override;
    void refreshLanguage() override {}

    void SetImsi(QString imsi) { m_strImsi = imsi; }
    QString imsi() const { return m_strImsi; }
    void InitEditMessages(SmsMessageItem item);
    // The prefill last handed in.
    SmsMessageItem editMessage() const { return m_item; }

    int m_nOldMsgRef = -1;
    int m_nOldMsgStorage = 2;
    int m_nOldMsgBox = 9;

public slots:
    void SetContactLineEditFocus();

private:
    QString m_strImsi;
    SmsMessageItem m_item;
};

#endif // SMSEDITDLG_H
