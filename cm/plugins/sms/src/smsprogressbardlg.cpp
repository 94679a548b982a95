/*
 * Shows the progress of one SMS request that handles several messages, and lets the user cancel
 * it. InitProgressDlg sets the dialog up for a request, progress reports then move the bar and the
 * count, and the last report or a close report ends it through accept(). Cancelling only posts a
 * message and freezes the display; the dialog stays open until a report closes it. init() has to
 * run first, since it looks up the controls the other methods use.
 */
#include "smsprogressbardlg.h"

#include "smsmessages.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CProgressBar.h>
#include <CTitleBar.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/SmsRecords.h>
#include <records/SystemRecords.h>

#include <QtGui/QKeyEvent>

namespace {

// Gives null when the control is of another type, which is why each use of the looked-up controls
// is guarded.
template<class T>
T *findControl(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

} // namespace

SmsProgressBarDlg::SmsProgressBarDlg(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    setUp();
}

SmsProgressBarDlg::SmsProgressBarDlg(QString strID, CDataValue *pdvModule)
    : CZULDialog(strID, pdvModule, nullptr)
{
    setUp();
}

void SmsProgressBarDlg::setUp()
{
    // Only the service's reports end a request: nothing on screen may close the dialog early.
    if (titleBar())
        titleBar()->hide();
    if (closeButton())
        closeButton()->hide();
    closeOnAltF4(false);
}

void SmsProgressBarDlg::init()
{
    m_pTextLabel = findControl<CLabel>("SMS_PROGRESS_DIALOG_TEXT_MESSAGE");
    m_pCountLabel = findControl<CLabel>("SMS_PROGRESS_DIALOG_MESSAGE_COUNT");
    m_pProgressBar = findControl<CProgressBar>("SMS_PROGRESS_DIALOG_PROGRESS_BAR");
    m_pBtnCancel = findControl<CButton>("SMS_PROGRESS_DIALOG_BUTTON_CANCEL");
    m_pMessageCenter = MessageCenter::defaultCenter();
    SetControlPositionandStyle();
    onCreateConnections();
}

void SmsProgressBarDlg::SetControlPositionandStyle()
{
    if (m_pTextLabel)
        m_pTextLabel->setAlignment(Qt::AlignCenter);
    if (m_pCountLabel)
        m_pCountLabel->setAlignment(Qt::AlignCenter);
    if (m_pProgressBar)
        m_pProgressBar->setTextVisible(false);
}

void SmsProgressBarDlg::onCreateConnections()
{
    // The unique connection keeps a repeated call from making one click run the slot twice.
    if (m_pBtnCancel)
        connect(m_pBtnCancel, &QAbstractButton::clicked, this, &SmsProgressBarDlg::onBtnCancel, Qt::UniqueConnection);
}

void SmsProgressBarDlg::InitProgressDlg(QString strMessageID, QString strText, int nSize)
{
    m_strMessageID = strMessageID;
    setTitle(strText, QString());
    if (m_pProgressBar) {
        // With nSize 3 the range is 0 to 4 and the bar starts at 1, so some progress shows before
        // the first report.
        m_pProgressBar->setRange(0, nSize + 1);
        m_pProgressBar->setValue(1);
    }
    if (m_pCountLabel)
        m_pCountLabel->setText(QStringLiteral("0/%1").arg(nSize));
    if (m_pBtnCancel)
        m_pBtnCancel->setEnabled(true);
    // The dialog is reused, so a cancel of the previous request must not mute this one's reports.
    m_blCancelled = false;
}

void SmsProgressBarDlg::onHandleControlProgressBar(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    BLSmsProgressBarPos pos;
    GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), pos);
    // nCurrent counts from 0: of 3 messages, reports 0 and 1 show "1/3" and "2/3", and report 2
    // closes the dialog. This test stands before the cancel test so that a last report still
    // closes a cancelled dialog.
    if (pos.nCurrent + 1 == pos.nTotal) {
        accept();
        return;
    }
    if (m_blCancelled)
        return;
    if (m_pProgressBar)
        m_pProgressBar->setValue(m_pProgressBar->value() + 1);
    if (m_pCountLabel)
        m_pCountLabel->setText(QStringLiteral("%1/%2").arg(pos.nCurrent + 1).arg(pos.nTotal));
}

void SmsProgressBarDlg::onHandleColseProgressBar(CDataValue *)
{
    accept();
}

void SmsProgressBarDlg::onBtnCancel()
{
    // Once per request: the service stops, then closes the dialog with its close report.
    if (m_blCancelled)
        return;
    CDataValue value;
    GetDataValueFromStruct(BLCancelMessage{m_strMessageID}, value);
    if (m_pMessageCenter)
        m_pMessageCenter->postDeviceMessage(SmsMsg::Cancel, &value);
    if (m_pBtnCancel)
        m_pBtnCancel->setEnabled(false);
    m_blCancelled = true;
}

void SmsProgressBarDlg::keyPressEvent(QKeyEvent *event)
{
    // Both keys end here and do not reach the base class, where Escape would normally reject a
    // dialog while its request is still running.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F4) {
        event->accept();
        return;
    }
    CZULDialog::keyPressEvent(event);
}
