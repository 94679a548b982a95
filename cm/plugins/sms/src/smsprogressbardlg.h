#ifndef SMSPROGRESSBARDLG_H
#define SMSPROGRESSBARDLG_H

#include <CZULDialog.h>

class CButton;
class CLabel;
class CProgressBar;
class MessageCenter;

// The one progress dialog of the page's long requests (send, delete, recover, archive, move, copy).
// It follows the service's progress reports, remembers the request it shows so that Cancel can name
// it, and closes on the last step, on the close report, or when the page says the request ended.
// It has no title bar and no close button, and no key closes it.
class SmsProgressBarDlg : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE SmsProgressBarDlg(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE SmsProgressBarDlg(QString strID, CDataValue *pdvModule);

    void init() override;
    void SetControlPositionandStyle();
    void onCreateConnections();

    // Prepares the dialog for a request of nSize steps; does not show it.
    void InitProgressDlg(QString strMessageID, QString strText, int nSize);
    QString requestName() const { return m_strMessageID; }
    bool isCancelled() const { return m_blCancelled; }

    CLabel *countLabel() const { return m_pCountLabel; }
    CProgressBar *progressBar() const { return m_pProgressBar; }
    CButton *cancelButton() const { return m_pBtnCancel; }

public slots:
    void onHandleControlProgressBar(CDataValue *notificationData);
    void onHandleColseProgressBar(CDataValue *notificationData);
    void onBtnCancel();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setUp();

    bool m_blCancelled = false;
    QString m_strMessageID;
    CLabel *m_pTextLabel = nullptr;
    CLabel *m_pCountLabel = nullptr;
    CProgressBar *m_pProgressBar = nullptr;
    CButton *m_pBtnCancel = nullptr;
    MessageCenter *m_pMessageCenter = nullptr;
};

#endif // SMSPROGRESSBARDLG_H
