// Phone-book names on the page's rows, and handing a message's number to the phone book.
#include "csmsmainwidget.h"

#include "smscounter.h"
#include "smsmessages.h"

#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/PhoneBookRecords.h>

void CSmsMainWidget::handlePhoneBookReady(CDataValue *)
{
    // Every announcement counts, whatever it carries: after an unplug the refresh turns names back
    // into numbers.
    m_blPhoneBookReady = true;
    refreshSmsNameNumber();
}

void CSmsMainWidget::refreshSmsNameNumber()
{
    // The search results keep their names until the next search.
    for (CTableWidget *t : m_pTables)
        refreshTableNumber(t);
    onClickList();
}

void CSmsMainWidget::onActionSaveNumber()
{
    CTableWidget *t = getCurTable(true);
    const QTableWidgetItem *cell = t && t->currentRow() >= 0 ? t->item(t->currentRow(), ColNumber) : nullptr;
    if (!cell || isTextSender(cell->text()))
        return;
    const QVector<QString> numbers = devideNumber(cell->text());
    if (numbers.size() != 1) {
        showMessage(localizedString(numbers.isEmpty() ? QStringLiteral("IDS_SMS_MSG_BOX_NUMBER_NOT_NULL")
                                                       : QStringLiteral("IDS_SMS_MSG_BOX_ONLY_SAVE_ONE_NUMBER")));
        if (m_pMessageBox)
            m_pMessageBox->center();
        return;
    }
    QString number = cell->text();
    if (number.endsWith(QLatin1Char(';')))
        number.chop(1);
    CDataValue value;
    GetDataValueFromStruct(SmsSaveNumberToPB{reinterpret_cast<quintptr>(this), number}, value);
    MessageCenter::defaultCenter()->postModuleMessage(SmsMsg::SaveNumberToPhoneBook, &value);
}
