/*
 * Lets the user pick a day of the month from a table of numbered cells. A click either takes the
 * day at once or holds it in m_nAskedDay while the question box is open. The box's answer then
 * moves it into m_nCurrentDay and emits afterClickDay, or puts the mark back without a signal.
 */
#include "cbilldatewidget.h"

#include <CButton.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>

#include <QtWidgets/QHeaderView>

namespace {

const int CELL_SIZE = 50;
const int YES_NO_BUTTONS = 1 | 2;
const int YES_BUTTON = 0;

} // namespace

CBillDateWidget::CBillDateWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CTableWidget(strID, pdvModule, parent)
{
}

CBillDateWidget::CBillDateWidget(QString strID, CDataValue *pdvModule)
    : CTableWidget(strID, pdvModule, nullptr)
{
}

void CBillDateWidget::init()
{
    // The box doubles as the sign that init has run; a second pass would connect the slots again,
    // so that one click was handled twice.
    if (m_pMessageBox)
        return;
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setRowCount(ROWS);
    setColumnCount(COLUMNS);
    setFixedSize(355, 255);
    for (int row = 0; row < ROWS; ++row)
        setRowHeight(row, CELL_SIZE);
    for (int column = 0; column < COLUMNS; ++column)
        setColumnWidth(column, CELL_SIZE);
    // Day 31 lands in row 4, column 2; the four cells after it get no item.
    for (int day = 1; day <= LAST_DAY; ++day)
        setItem((day - 1) / COLUMNS, (day - 1) % COLUMNS, new QTableWidgetItem(QStringLiteral("%1").arg(day)));
    connect(this, &QTableWidget::cellClicked, this, &CBillDateWidget::onCellClicked);

    m_pMessageBox = new CMMessageBox(QString(), QString(), QString(), this);
    m_pMessageBox->setModal(true);
    m_pMessageBox->setButtonStyle(YES_NO_BUTTONS);
    connect(m_pMessageBox, &CMMessageBox::buttonClicked, this, &CBillDateWidget::onMessageBoxAnswered);
    connect(m_pMessageBox, &QDialog::rejected, this, &CBillDateWidget::keepChoice);
}

void CBillDateWidget::setCurrentSelected(int day)
{
    if (day < 1 || day > LAST_DAY)
        return;
    m_nCurrentDay = day;
    setCurrentCell((day - 1) / COLUMNS, (day - 1) % COLUMNS);
}

void CBillDateWidget::onCellClicked(int row, int column)
{
    // Cells past day 31 hold no item, so clicks there do nothing.
    if (!item(row, column))
        return;
    // Reverses the placement in init: row 4, column 0 is day 29.
    const int day = row * COLUMNS + column + 1;
    if (day <= LAST_SAFE_DAY || !m_pMessageBox) {
        m_nCurrentDay = day;
        emit afterClickDay();
        return;
    }
    // m_nCurrentDay stays untouched until the answer, so that keepChoice still has the earlier day
    // to return to.
    m_nAskedDay = day;
    m_pMessageBox->setTitle(localizedString(QStringLiteral("IDS_APP_NAME")), QString());
    m_pMessageBox->setText(localizedString(QStringLiteral("IDS_STATISTICS_BILL_DATE_MSG_CONFIRM")).arg(day));
    m_pMessageBox->show();
    m_pMessageBox->center();
}

void CBillDateWidget::onMessageBoxAnswered(QAbstractButton *button)
{
    // Whatever button is not Yes counts as a refusal.
    if (button != m_pMessageBox->getButton(YES_BUTTON)) {
        keepChoice();
        return;
    }
    m_nCurrentDay = m_nAskedDay;
    emit afterClickDay();
}

void CBillDateWidget::keepChoice()
{
    // No, the close button or Escape: the day chosen before stays marked, and the grid stays open
    // for another day.
    setCurrentSelected(m_nCurrentDay);
}
