#include "smsprogressbardlg.h"

#include <RecordConverter.h>
#include <records/SmsRecords.h>

SmsProgressBarDlg::SmsProgressBarDlg(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
}

SmsProgressBarDlg::SmsProgressBarDlg(QString strID, CDataValue *pdvModule)
    : CZULDialog(strID, pdvModule, nullptr)
{
}

void SmsProgressBarDlg::InitProgressDlg(QString strMessageID, QString strText, int nSize)
{
    m_strMessageID = strMessageID;
    m_strText = strText;
    m_nTotal = nSize;
    m_nCurrent = -1;
}

void SmsProgressBarDlg::onHandleControlProgressBar(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    BLSmsProgressBarPos pos;
    GetStructFromDataValue(notificationData->mapGet("IPCMSG_RESPONSE_DATA"), pos);
    m_nCurrent = pos.nCurrent;
}

void SmsProgressBarDlg::onHandleColseProgressBar(CDataValue *)
{
    hide();
}
