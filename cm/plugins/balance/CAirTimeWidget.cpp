/*
 * Sends the check and load codes through m_exchange and keeps the two buttons in step with it. The
 * constructor hands the exchange a rule for switching the buttons, and init() later finds the
 * controls and connects them. Typing in the voucher field re-evaluates the load button. Each
 * control is tested before use, since it is null until init() has found it.
 */
#include "CAirTimeWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CLineEdit.h>

#include <QtGui/QRegularExpressionValidator>

namespace {

const int kVoucherMax = 16;
const int kVoucherMin = 5;

CUssdExchange::Config airTimeConfig()
{
    CUssdExchange::Config config;
    config.owner = QStringLiteral("SelfService_AirTime");
    config.view = CUssdExchange::ResultView::MessageDialog;
    config.failedReport = CUssdExchange::FailedReport::Ignored;
    return config;
}

// Both limits are included: 5 and 16 digits pass, while 4, 17 and an empty field do not.
bool validVoucherLength(int length)
{
    return length >= kVoucherMin && length <= kVoucherMax;
}

} // namespace

CAirTimeWidget::CAirTimeWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CUssdPage(airTimeConfig(), "IDS_SELFSERVICE_AIRTIME_STATIC_AIRTIME_TITLE", strID, pdvModule, parent)
{
    m_exchange.setButtonRule([this](bool on) { setButtons(on); });
}

void CAirTimeWidget::init()
{
    CUssdPage::init();
    m_pCheckButton = findControl<CButton>("PLUGINBALANCE_AIRTIME_CHECKBUTTON");
    m_pLoadButton = findControl<CButton>("PLUGINBALANCE_AIRTIME_LOADBUTTON");
    m_pVoucherEdit = findControl<CLineEdit>("PLUGINBALANCE_AIRTIME_CONTENTVIEW");
    if (m_pCheckButton)
        connect(m_pCheckButton, &CButton::clicked, this, &CAirTimeWidget::onbtnClickCheck);
    if (m_pLoadButton)
        connect(m_pLoadButton, &CButton::clicked, this, &CAirTimeWidget::onbtnClickLoad);
    if (m_pVoucherEdit) {
        connect(m_pVoucherEdit, &CLineEdit::textChanged, this, &CAirTimeWidget::ontextChange);
        m_pVoucherEdit->setMaxLength(kVoucherMax);
        // Every run of up to 16 digits is an intermediate match: the field takes digits only.
        m_pVoucherEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{100}")), this));
    }
    m_exchange.enableButtons(false);
}

void CAirTimeWidget::setButtons(bool on)
{
    // Switching on is not a plain enable: the load button also needs a voucher of valid length, so
    // resetButtonStatus() decides.
    if (on) {
        resetButtonStatus();
        return;
    }
    if (m_pCheckButton)
        m_pCheckButton->setEnabled(false);
    if (m_pLoadButton)
        m_pLoadButton->setEnabled(false);
}

void CAirTimeWidget::resetButtonStatus()
{
    if (m_pCheckButton)
        m_pCheckButton->setEnabled(true);
    if (m_pLoadButton && m_pVoucherEdit && validVoucherLength(m_pVoucherEdit->text().size()))
        m_pLoadButton->setEnabled(true);
}

void CAirTimeWidget::ontextChange(QString text)
{
    // Works in both directions, unlike resetButtonStatus(): deleting the fifth digit disables the
    // button again. The isReady() test keeps typing from enabling it while the exchange is not
    // ready.
    if (m_pLoadButton)
        m_pLoadButton->setEnabled(validVoucherLength(text.size()) && m_exchange.isReady());
}

void CAirTimeWidget::onbtnClickCheck()
{
    // Sends a fixed code, so the voucher field plays no part here.
    m_exchange.send(QStringLiteral("*141#"));
}

void CAirTimeWidget::onbtnClickLoad()
{
    if (!m_pVoucherEdit)
        return;
    // Built by concatenation: the voucher is never used as or inside a format.
    m_exchange.send(QStringLiteral("*141*") + m_pVoucherEdit->text() + QLatin1Char('#'));
}

