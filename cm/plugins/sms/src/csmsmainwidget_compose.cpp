// Compose entry points, resend, the send and save results, and the progress dialog's start.
#include "csmsmainwidget.h"

#include "smscounter.h"
#include "smseditdlg.h"
#include "smsmessages.h"
#include "smsprogressbardlg.h"
#include "smssendreport.h"

#include <CButton.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>

#include <QtWidgets/QApplication>

namespace {

constexpr int kOkButton = 4;
// The old-message box codes of the delete operation, by box index.
const int kOldBoxOf[] = {0, 1, 3, 4, 5, 0};
constexpr int kNoOldBox = 9;

} // namespace

void CSmsMainWidget::showMessage(const QString &text, bool warning)
{
    if (!m_pMessageBox)
        return;
    m_pMessageBox->setWarning(warning);
    m_pMessageBox->setButtonStyle(kOkButton);
    m_pMessageBox->setText(text);
    if (CButton *ok = m_pMessageBox->getButton(2))
        ok->setFocus(Qt::OtherFocusReason);
    m_pMessageBox->show();
}

void CSmsMainWidget::openEditDialog(QWidget *parent, const SmsMessageItem &item, int oldBox)
{
    const Qt::WindowFlags flags = m_pEditDlg->windowFlags();
    m_pEditDlg->setParent(parent, Qt::Dialog);
    m_pEditDlg->setWindowFlags(flags);
    m_pEditDlg->m_nOldMsgBox = oldBox;
    // In place before it is filled: a refusal the filling shows is centred on it and in front.
    m_pEditDlg->raise();
    m_pEditDlg->show();
    m_pEditDlg->center();
    m_pEditDlg->InitEditMessages(item);
}

CTableWidget *CSmsMainWidget::replyTable(int &oldBox)
{
    oldBox = (m_nCurrentBox >= 0 && m_nCurrentBox < BoxCount) ? kOldBoxOf[m_nCurrentBox] : kNoOldBox;
    return getCurTable(true);
}

void CSmsMainWidget::onBtnNew()
{
    if (!m_pEditDlg)
        return;
    const Qt::WindowFlags flags = m_pEditDlg->windowFlags();
    m_pEditDlg->setParent(this, Qt::Dialog);
    m_pEditDlg->setWindowFlags(flags);
    m_pEditDlg->m_nOldMsgBox = kNoOldBox;
    m_pEditDlg->m_nOldMsgRef = -1;
    m_pEditDlg->center();
    m_pEditDlg->raise();
    m_pEditDlg->SetContactLineEditFocus();
    m_pEditDlg->show();
}

void CSmsMainWidget::onBtnReply()
{
    int oldBox = kNoOldBox;
    CTableWidget *t = replyTable(oldBox);
    if (!m_pEditDlg || !t || t->currentRow() < 0 || isTextSender(cellText(t, t->currentRow(), ColNumber)))
        return;
    const int row = t->currentRow();
    SmsMessageItem item;
    item.index = -1;
    item.box = cellText(t, row, ColStorage).toInt();
    item.receiverCount = 1;
    item.receivers = QStringList{cellText(t, row, ColNumber)};
    openEditDialog(this, item, oldBox);
}

void CSmsMainWidget::onBtnForward()
{
    int oldBox = kNoOldBox;
    CTableWidget *t = replyTable(oldBox);
    if (!m_pEditDlg || !t || t->currentRow() < 0)
        return;
    const int row = t->currentRow();
    SmsMessageItem item;
    item.index = -1;
    item.box = cellText(t, row, ColStorage).toInt();
    item.receiverCount = 0;
    item.text = cellText(t, row, ColContent);
    openEditDialog(this, item, oldBox);
}

void CSmsMainWidget::onDoubleClickTable()
{
    if (m_nCurrentBox != Drafts || !m_pEditDlg)
        return;
    // In search mode the chosen draft is a row of the results.
    CTableWidget *t = getCurTable(true);
    if (!t || t->currentRow() < 0)
        return;
    const int row = t->currentRow();
    const QVector<QString> numbers = devideNumber(cellText(t, row, ColNumber));
    SmsMessageItem item;
    item.index = cellText(t, row, ColRef).toInt();
    item.box = 2;
    item.receiverCount = numbers.size();
    item.receivers = QStringList(numbers.begin(), numbers.end());
    item.text = cellText(t, row, ColContent);
    openEditDialog(this, item, 3);
}

void CSmsMainWidget::onActionResend()
{
    // The row the user chose: a search result in search mode.
    CTableWidget *t = getCurTable(true);
    if (!t || t->currentRow() < 0 || !t->item(t->currentRow(), ColRef) || !t->item(t->currentRow(), ColStorage))
        return;
    const int row = t->currentRow();
    const QVector<QString> numbers = devideNumber(cellText(t, row, ColNumber));
    const QString content = cellText(t, row, ColContent);
    const int ref = cellText(t, row, ColRef).toInt();
    const int storage = cellText(t, row, ColStorage).toInt();
    DeleteRowByRef(m_pTables[Sent], ref, storage);
    if (m_blSearchMode)
        DeleteRowByRef(m_pSearchTable, ref, storage);

    const int segments = getPacketNumber(content);
    m_blResendPending = true;
    SmsEditDlg::postSend(m_strImsi, ref, storage, numbers, segments, content);
    // The service reports every segment to every number.
    onHandleInitProgressBar(segments * qMax(1, int(numbers.size())));
    if (m_pTables[Sent] && !m_pTables[Sent]->isHidden()) {
        m_pTables[Sent]->hide();
        m_pTables[Sent]->show();
    }
}

void CSmsMainWidget::handleSendMessageFromPB(CDataValue *pdvData)
{
    if (!pdvData || !m_pEditDlg)
        return;
    SmsMessageItem item;
    GetStructFromDataValue(pdvData->mapGet(IpcKey::ResponseData), item);
    // A number the dialog cannot take (too long, say) is kept and named there, never cut or lost.
    // The address comes from another page: use it only while it names a live widget.
    const quintptr address = pdvData->addressMapGet("parentWidget");
    QWidget *parent = this;
    if (address) {
        for (QWidget *w : QApplication::allWidgets()) {
            if (reinterpret_cast<quintptr>(w) == address && w != m_pEditDlg) {
                parent = w;
                break;
            }
        }
    }
    openEditDialog(parent, item, kNoOldBox);
}

void CSmsMainWidget::insertResultRow(CTableWidget *table, int nRef, const QString &number, const QString &time,
                                     const QString &content, int status, const char *icon)
{
    QTableWidgetItem *name = nameTimeItem(number, time);
    name->setIcon(stateIcon(icon));
    insertRow(table, 0,
              {name, new QTableWidgetItem(content), new QTableWidgetItem(time),
               new QTableWidgetItem(QString::number(nRef)), new QTableWidgetItem(QString::number(status)),
               new QTableWidgetItem(QStringLiteral("2")), new QTableWidgetItem(number)});
}

void CSmsMainWidget::handleSendMessageResult(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    // The dialog follows the service's reports; a last segment that was refused, or a reply the
    // link made up because DeviceHost was gone, sends no final report.
    if (m_pProgressDlg && !m_pProgressDlg->isHidden() && m_pProgressDlg->requestName() == QLatin1String(SmsMsg::Send))
        m_pProgressDlg->onHandleColseProgressBar(nullptr);

    SMS_SEND_RESULT_TO_UI result;
    int sent = 0;
    int unsent = 0;
    BLSmsMessageItem request;
    const bool withRequest = notificationData->mapContains(IpcKey::UserData)
                             && GetStructFromDataValue(notificationData->mapGet(IpcKey::UserData), request);
    if (notificationData->mapGet(IpcKey::ErrorCode).asInt() == IpcReplyCode::NotDelivered) {
        unsent = request.lstNumbers.size();
        CLogFile("csmsmainwidget.cpp", "handleSendMessageResult")
            << "SMS ERROR+++ send not delivered to the device, " << unsent << " number(s) not sent";
    } else {
        GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), result);
        sent = result.lstSent.size();
        unsent = result.lstFailed.size();
    }
    // Records the store could not keep get no row: a row stands for a stored message. The records
    // of a send made without a SIM belong on the page while there is none; those of a gone SIM do not.
    const bool ours = withRequest ? request.strIMSI == m_strImsi : m_blImsiReceived;
    if (ours && m_pTables[Sent] && result.strError.isEmpty()) {
        for (const BLSmsNumberRefItem &e : result.lstSent)
            insertResultRow(m_pTables[Sent], e.nRef, e.number, result.strTime, result.strContent, 2, "Sent");
        for (const BLSmsNumberRefItem &e : result.lstFailed)
            insertResultRow(m_pTables[Sent], e.nRef, e.number, result.strTime, result.strContent, 3, "Unsent");
    }
    if (m_blSearchMode)
        onSearchResultEditChange();
    m_blPcFullWarning = true;
    m_blSimFullWarning = false;
    postStorageQuery();
    setMainUISmsIcon();
    ResortCurTableByCurSortType(m_pTables[Sent]);
    if (m_blResendPending) {
        // The user chose this message: its new row stays chosen and read, wherever sorting put it.
        m_blResendPending = false;
        const auto rows = result.lstSent + result.lstFailed;
        CTableWidget *t = getCurTable(true);
        for (int row = 0; t && !rows.isEmpty() && row < t->rowCount(); ++row) {
            if (cellText(t, row, ColRef).toInt() == rows.first().nRef && cellText(t, row, ColStorage).toInt() == 2) {
                t->setCurrentCell(row, 0);
                t->selectRow(row);
                break;
            }
        }
    }
    onClickList();
    QString report = smsSendReport(sent, unsent, result.strDeviceError);
    if (!result.strError.isEmpty())
        report += QLatin1Char('\n') + notStoredText(result.strError);
    showMessage(report, unsent > 0 || !result.strError.isEmpty());
}

void CSmsMainWidget::handleSaveMessageResult(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    // The service answers a stored draft with a nonzero code.
    const int code = notificationData->mapGet(IpcKey::ErrorCode).asInt();
    const CDataValue &data = notificationData->mapGet(IpcKey::ResponseData);
    if (code != 0 && data.isNull()) {
        CLogFile("csmsmainwidget.cpp", "handleSaveMessageResult")
            << "SMS ERROR+++ save answered " << code << " without a saved record, nothing stored";
    }
    if (code == 0 || data.isNull()) {
        const QString reason = data.mapGet("strError").asQString();
        if (!reason.isEmpty())
            showMessage(CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_DRAFT_NOT_SAVED")), {reason}));
        m_blPcFullWarning = true;
        m_blSimFullWarning = false;
        postStorageQuery();
        return;
    }
    smsMessageSaveReturnItem saved;
    GetStructFromDataValue(data, saved);
    if (saved.lstItems.isEmpty()) {
        CLogFile("csmsmainwidget.cpp", "handleSaveMessageResult")
            << "SMS ERROR+++ save reply lists no saved draft, no row added";
    }
    if (m_pTables[Drafts]) {
        for (const SmsSaveItemRef &e : saved.lstItems)
            insertResultRow(m_pTables[Drafts], e.nRef, e.number, saved.strTime, saved.strContent, 4, "Draft");
    }
    if (m_blSearchMode)
        onSearchResultEditChange();
    onClickList();
    ResortCurTableByCurSortType(m_pTables[Drafts]);
    if (m_pTables[Drafts] && !m_pTables[Drafts]->isHidden()) {
        m_pTables[Drafts]->hide();
        m_pTables[Drafts]->show();
    }
}

void CSmsMainWidget::OnShowProgressBarDlg(QString strMessageID, QString strText, int nSize)
{
    if (!m_pProgressDlg)
        return;
    m_pProgressDlg->center();
    m_pProgressDlg->InitProgressDlg(strMessageID, strText, nSize);
    m_pProgressDlg->show();
}

void CSmsMainWidget::onHandleInitProgressBar(int nSize)
{
    OnShowProgressBarDlg(QString::fromLatin1(SmsMsg::Send),
                         localizedString(QStringLiteral("IDS_SMS_PROGRESS_STATIC_SENDING_MESSAGE")), nSize);
}
