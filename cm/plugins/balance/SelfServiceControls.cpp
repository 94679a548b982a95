#include "SelfServiceControls.h"

#include "CUssdExchange.h"

#include <CCheckBox.h>
#include <CDialog.h>
#include <CLabel.h>

#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionButton>

void placeRightOf(QWidget *b, const QWidget *a, int top)
{
    b->move(a->geometry().right() + 5, top);
}

void CTermsLine::find(const char *checkId, const char *linkId, const char *warningId)
{
    m_check = findControl<CCheckBox>(checkId);
    m_link = findControl<CLabel>(linkId);
    m_warning = findControl<CLabel>(warningId);
}

void CPeriodChoice::find(const char *onceOffId, const char *recurringId)
{
    m_onceOff = findControl<CRadioButton>(onceOffId);
    m_recurring = findControl<CRadioButton>(recurringId);
    if (m_onceOff)
        m_group.addButton(m_onceOff);
    if (m_recurring)
        m_group.addButton(m_recurring);
    if (m_onceOff)
        m_onceOff->setChecked(true);
}

void CTermsLine::layout()
{
    if (!m_check || !m_link)
        return;
    m_check->adjustSize();
    // The style's size hint leaves room after the text; the link reads as the sentence's end only
    // when the box ends where its text does.
    QStyleOptionButton option;
    option.initFrom(m_check);
    option.text = m_check->text();
    const QRect contents = m_check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, m_check);
    const int textEnd = contents.left() + m_check->fontMetrics().horizontalAdvance(m_check->text()) + 1;
    if (textEnd < m_check->width())
        m_check->resize(textEnd, m_check->height());
    m_link->setWordWrap(false);
    m_link->adjustSize();
    // The link's text on the line of the box's own.
    m_link->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_link->resize(m_link->width(), qMax(m_link->height(), m_check->height()));
    placeRightOf(m_link, m_check, m_check->y());
    m_link->setOpenExternalLinks(true);
    m_link->setText(QStringLiteral("<a href = '#'>%1</a>").arg(localizedString(m_link->textID())));
}

void CTermsLine::refreshLanguage()
{
    if (!m_check || !m_link)
        return;
    m_check->refreshLanguage();
    m_link->refreshLanguage();
    layout();
    // A language change refreshes every control in no fixed order, so the link's own refresh may
    // still come after this one and put its plain text back: the link is laid out once more when
    // the whole pass is over.
    QMetaObject::invokeMethod(m_link, [this] { layout(); }, Qt::QueuedConnection);
}

bool CTermsLine::accepted()
{
    if (m_check && !m_check->isChecked()) {
        if (m_warning)
            m_warning->show();
        return false;
    }
    if (m_warning)
        m_warning->hide();
    return true;
}

void CTermsLine::gate(CUssdExchange &exchange, QObject *context)
{
    if (!m_check)
        return;
    const QPointer<CCheckBox> check = m_check;
    exchange.setButtonGate([check] { return !check || check->isChecked(); });
    QObject::connect(m_check, &QAbstractButton::toggled, context, [&exchange, this](bool ticked) {
        if (ticked && m_warning)
            m_warning->hide();
        exchange.refreshButtons();
    });
}

void openTermsDialog()
{
    if (CDialog *terms = findControl<CDialog>("PLUGINBALANCE_TERM_DIALOG")) {
        terms->center();
        terms->show();
    }
}
