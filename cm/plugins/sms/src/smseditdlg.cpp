#include "smseditdlg.h"

#include "smsmessages.h"

#include <CCreateObject.h>
#include <MessageCenter.h>

SmsEditDlg::SmsEditDlg(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
}

SmsEditDlg::SmsEditDlg(QString strID, CDataValue *pdvModule) : CZULDialog(strID, pdvModule, nullptr) {}

void SmsEditDlg::init()
{
    // The outcome of every send and save goes to the page, whoever posted it.
    if (QWidget *page = globalControlList()->value(QStringLiteral("SMS_MAIN_WIDGET"))) {
        MessageCenter *center = MessageCenter::defaultCenter();
        center->registerDeviceMessage(SmsMsg::Send, "handleSendMessageResult", page);
        center->registerDeviceMessage(SmsMsg::Save, "handleSaveMessageResult", page);
    }
}

void SmsEditDlg::InitEditMessages(SmsMessageItem item)
{
    m_nOldMsgRef = item.index;
    m_nOldMsgStorage = item.box;
    m_item = item;
}

void SmsEditDlg::SetContactLineEditFocus() {}
