/*
 * Runs two kinds of request over one exchange: a billing query sent when the page is shown, and a
 * check or change request sent by the Submit button. m_bQueryPending tells them apart when a
 * result arrives: takeResult writes a query's answer into the page's label and returns false for a
 * submission's. Each sender sets or clears the flag before it calls send, and that order has to be
 * kept.
 */
#include "CBillingWidget.h"

#include "SelfServiceControls.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CLabel.h>
#include <CRadioButton.h>
#include <CTextFormat.h>

#include <QtWidgets/QButtonGroup>

namespace {

CUssdExchange::Config billingConfig()
{
    CUssdExchange::Config config;
    config.owner = QStringLiteral("SelfService_Billing");
    config.view = CUssdExchange::ResultView::MessageDialog;
    config.failedReport = CUssdExchange::FailedReport::Ignored;
    return config;
}

} // namespace

CBillingWidget::CBillingWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CUssdPage(billingConfig(), "IDS_SELFSERVICE_BILLING_STATIC_BILLING_TITLE", strID, pdvModule, parent)
    , m_pGroup(new QButtonGroup(this))
{
    // Installed in the constructor, so the rule is in place before the first onShow can send a
    // query.
    m_exchange.setResultRule([this](CUssdExchange::Outcome outcome, const QString &text) {
        return takeResult(outcome, text);
    });
}

void CBillingWidget::init()
{
    CUssdPage::init();
    m_pBillingLabel = findControl<CLabel>("PLUGINBALANCE_BILLING_CONTENT02_LABEL");
    m_pCheckRadio = findControl<CRadioButton>("PLUGINBALANCE_BILLING_CHECK_RADIO");
    m_pChangeRadio = findControl<CRadioButton>("PLUGINBALANCE_BILLING_CHANGE_RADIO");
    m_terms.find("PLUGINBALANCE_BILLING_READ_CHECK", "PLUGINBALANCE_BILLING_READLINK_LABEL",
                 "PLUGINBALANCE_BILLING_SUBMITWARNING_LABEL");
    m_pSubmitButton = findControl<CButton>("PLUGINBALANCE_BILLING_SUBMIT_BUTTON");
    m_exchange.setActionButtons({m_pSubmitButton.data()});
    m_terms.gate(m_exchange, this);

    if (m_pCheckRadio)
        m_pGroup->addButton(m_pCheckRadio);
    if (m_pChangeRadio)
        m_pGroup->addButton(m_pChangeRadio);
    // The check is preselected, so a user who submits without touching the radios sends the check
    // code and not a change.
    if (m_pCheckRadio)
        m_pCheckRadio->setChecked(true);
    // The label will hold text from a network reply; under Qt's automatic format detection, markup
    // in it would be rendered.
    if (m_pBillingLabel)
        m_pBillingLabel->setTextFormat(Qt::PlainText);
    setBillingLine(localizedString(QStringLiteral("IDS_SELFSERVICE_BILLING_UNKNOWN_LABEL")));
    m_terms.layout();
    if (m_pSubmitButton)
        connect(m_pSubmitButton, &CButton::clicked, this, &CBillingWidget::onbtnClickSubmit);
    connect(this, &CWidget::onShow, this, &CBillingWidget::onPageShow);
    if (m_terms.link())
        connect(m_terms.link(), &CLabel::click, this, &CBillingWidget::onlbClickLink);
}

void CBillingWidget::setBillingLine(const QString &text)
{
    // The translation is filled, never used as a printf format; the line is plain text.
    if (m_pBillingLabel)
        m_pBillingLabel->setText(
            CTextFormat::fill(localizedString(QStringLiteral("IDS_SELFSERVICE_BILLING_CONTENT02_LABEL")), {text}));
}

bool CBillingWidget::takeResult(CUssdExchange::Outcome outcome, const QString &text)
{
    // Read and cleared ahead of every return, so one result uses the flag up and a later
    // submission's answer is not taken for a query's.
    const bool query = m_bQueryPending;
    m_bQueryPending = false;
    if (!query || outcome == CUssdExchange::Outcome::Cancelled)
        return false;
    if (outcome == CUssdExchange::Outcome::Reply) {
        QString billed = text;
        // For example, "W'iffo, you are currently billed in seconds" leaves "seconds" for the
        // label; a reply without the phrase is shown whole.
        billed.remove(QStringLiteral("W'iffo, you are currently billed in "), Qt::CaseInsensitive);
        setBillingLine(billed);
    } else {
        setBillingLine(localizedString(QStringLiteral("IDS_SELFSERVICE_BILLING_UNKNOWN_LABEL")));
    }
    return true;
}

void CBillingWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
    m_terms.refreshLanguage();
}

void CBillingWidget::onPageShow()
{
    // A skipped query is not queued; the next one is tried when the page is shown again. The flag
    // is set only past this test, so a running submission is not marked as a query.
    if (m_exchange.isBusy() || m_exchange.isSent() || !m_exchange.isReady())
        return;
    m_bQueryPending = true;
    m_exchange.send(QStringLiteral("*141*6*5*2*1#"));
}

void CBillingWidget::onbtnClickSubmit()
{
    if (m_exchange.isBusy() || m_exchange.isSent())
        return;
    if (!m_terms.accepted())
        return;
    // Stays empty when neither radio is present and checked, and then nothing is sent.
    QString code;
    if (m_pCheckRadio && m_pCheckRadio->isChecked())
        code = QStringLiteral("*141*6*5*1*1#");
    else if (m_pChangeRadio && m_pChangeRadio->isChecked())
        code = QStringLiteral("*141*6*5*1*#");
    if (code.isEmpty())
        return;
    // A submission's answer belongs in the message dialog, even after a reset left a query pending.
    m_bQueryPending = false;
    m_exchange.send(code);
}

void CBillingWidget::onlbClickLink()
{
    openTermsDialog();
}

