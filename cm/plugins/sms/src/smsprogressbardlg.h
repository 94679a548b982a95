#ifndef SMSPROGRESSBARDLG_H
#define SMSPROGRESSBARDLG_H

#include <CZULDialog.h>

// The progress dialog of the page's long requests. This keeps the request it shows and closes on the
// close report; its controls and Cancel come with the batch-operation change.
class SmsProgressBarDlg : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE SmsProgressBarDlg(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE SmsProgressBarDlg(QString strID, CDataValue *pdvModule);

    void InitProgressDlg(QString strMessageID, QString strText, int nSize);
    QString requestName() const { return m_strMessageID; }
    QString title() const { return m_strText; }
    int total() const { return m_nTotal; }
    int current() const { return m_nCurrent; }

public slots:
    void onHandleControlProgressBar(CDataValue *notificationData);
    void onHandleColseProgressBar(CDataValue *notificationData);

private:
    QString m_strMessageID;
    QString m_strText;
    int m_nTotal = 0;
    int m_nCurrent = -1;
};

#endif // SMSPROGRESSBARDLG_H
