/*
 * Offers six volume bundles as three usage levels with a left and a right bundle each, and buys
 * the chosen one through a dialog. A click on a level fills both sides from a table and shows
 * their summaries, and each side can flip to a detail text and back. A side's purchase button
 * records the side in m_bLeft and opens the dialog, whose own Purchase button combines level, side
 * and period into a code for the exchange. The average value is fetched again whenever the page is
 * shown.
 */
#include "CInternetFurtherWidget.h"

#include <CButton.h>
#include <CLabel.h>
#include <CRadioButton.h>
#include <CScrollbarSmallStyle.h>
#include <CTextEdit.h>
#include <CTextFormat.h>
#include <CZULDialog.h>
#include <MessageCenter.h>

#include <QtWidgets/QButtonGroup>

namespace {

// Holds text identifiers, not texts; they are looked up on each level click.
struct Level {
    const char *leftSize;
    const char *rightSize;
    const char *detail;
};

// The row index is the id of the level button: 0 low, 1 medium, 2 high. Row r also stands for
// volumes 2r and 2r + 1 of volumeCode, so row 1 is volumes 2 and 3, 300 MB and 500 MB. Reordering
// the rows alone would show one bundle and buy another.
const Level kLevels[3] = {
    {"IDS_SELFSERVICE_INTERNETFURTHER_10MB_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_75MB_LABEL",
     "IDS_SELFSERVICE_INTERNETFURTHER_LOWDETAIL_CONTENT"},
    {"IDS_SELFSERVICE_INTERNETFURTHER_300MB_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_500MB_LABEL",
     "IDS_SELFSERVICE_INTERNETFURTHER_MEDIUMDETAIL_CONTENT"},
    {"IDS_SELFSERVICE_INTERNETFURTHER_1GB_LABEL", "IDS_SELFSERVICE_INTERNETFURTHER_2GB_LABEL",
     "IDS_SELFSERVICE_INTERNETFURTHER_HIGHDETAIL_CONTENT"},
};


// Accepts null, so callers can pass a control that was not found.
void setShown(QWidget *widget, bool shown)
{
    if (widget)
        widget->setVisible(shown);
}

// The second label fitted and placed right of the first, fitted, at the first's top.
void placePair(QLabel *first, QLabel *second)
{
    // Wrapping is turned off so that adjustSize fits each text on one line. The first label must
    // have its final width before the second is placed beside it.
    first->setWordWrap(false);
    second->setWordWrap(false);
    first->adjustSize();
    second->adjustSize();
    placeRightOf(second, first, first->y());
}

} // namespace

CInternetFurtherWidget::CInternetFurtherWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CInternetBundlePage("SelfService_InternetFurther", strID, pdvModule, parent)
    , m_pLevelGroup(new QButtonGroup(this))
{
}

CInternetFurtherWidget::CInternetFurtherWidget(QString strID, CDataValue *pdvModule)
    : CInternetFurtherWidget(strID, pdvModule, nullptr)
{
}

void CInternetFurtherWidget::init()
{
    CInternetBundlePage::init();
    m_pBackgroundLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_BACKGROUND_LABEL");
    m_pAverageLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_AVERAGE_LABEL");
    m_pAverageValueLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_AVERAGEVALUE_LABEL");
    m_pLevelButton[0] = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_LOW_BUTTON");
    m_pLevelButton[1] = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_MEDIUM_BUTTON");
    m_pLevelButton[2] = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_HIGH_BUTTON");
    m_pLeftViewLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTVIEW_LABEL");
    m_pLeftSizeLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTVIEW2_LABEL");
    m_pLeftAfterLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTVIEW3_LABEL");
    m_pRightViewLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEW_LABEL");
    m_pRightSizeLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEW2_LABEL");
    m_pRightAfterLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEW3_LABEL");
    m_pLeftText = findControl<CTextEdit>("PLUGINBALANCE_INTERNETFURTHER_LEFT_TEXTEDIT");
    m_pRightText = findControl<CTextEdit>("PLUGINBALANCE_INTERNETFURTHER_RIGHT_TEXTEDIT");
    // The last value is iconFirst: the two view buttons have the caption before the icon, the two
    // back buttons the icon before the caption.
    m_leftView = {findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_LEFTVIEW_BUTTON"),
                  findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTVIEWICON_LABEL"),
                  findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTVIEWTEXT_LABEL"), false};
    m_rightView = {findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEW_BUTTON"),
                   findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEWICON_LABEL"),
                   findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTVIEWTEXT_LABEL"), false};
    m_leftBack = {findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_LEFTBACK_BUTTON"),
                  findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTBACKICON_LABEL"),
                  findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_LEFTBACKTEXT_LABEL"), true};
    m_rightBack = {findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_RIGHTBACK_BUTTON"),
                   findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTBACKICON_LABEL"),
                   findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_RIGHTBACKTEXT_LABEL"), true};
    m_pLeftPurchaseButton = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_LEFTPURCHASE_BUTTON");
    m_pRightPurchaseButton = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_RIGHTPURCHASE_BUTTON");
    m_pBackButton = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_BACK_BUTTON");
    m_pPurchaseDialog = findControl<CZULDialog>("PLUGINBALANCE_INTERNETFURTHER_PURCHASE_DIALOG");
    m_pBundleLabel = findControl<CLabel>("PLUGINBALANCE_INTERNETFURTHER_BUNDLE_LABEL");
    m_pCancelButton = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_CANCEL_BUTTON");
    m_pPurchaseButton = findControl<CButton>("PLUGINBALANCE_INTERNETFURTHER_PURCHASE_BUTTON");
    m_terms.find("PLUGINBALANCE_INTERNETFURTHER_READ_CHECK", "PLUGINBALANCE_INTERNETFURTHER_READLINK_LABEL",
                 "PLUGINBALANCE_INTERNETFURTHER_WARNING_LABEL");

    for (int i = 0; i < 3; ++i) {
        if (!m_pLevelButton[i])
            continue;
        m_pLevelButton[i]->setCheckable(true);
        m_pLevelButton[i]->setChecked(false);
        m_pLevelButton[i]->setAutoExclusive(true);
        // The explicit id is the index into kLevels. Without it QButtonGroup would assign a
        // negative id, which onbtnClickLevel rejects.
        m_pLevelGroup->addButton(m_pLevelButton[i], i);
    }
    m_period.find("PLUGINBALANCE_INTERNETFURTHER_ONCEOFF_RADIO", "PLUGINBALANCE_INTERNETFURTHER_RECURRING_RADIO");
    for (CLabel *label : {m_pLeftSizeLabel.data(), m_pLeftAfterLabel.data(), m_pRightSizeLabel.data(),
                          m_pRightAfterLabel.data()})
        if (label)
            label->setWordWrap(false);
    // Moves the background to the bottom of the stacking order, so it does not cover its sibling
    // controls.
    if (m_pBackgroundLabel)
        m_pBackgroundLabel->lower();
    for (FlipButton *flip : {&m_leftView, &m_leftBack, &m_rightView, &m_rightBack})
        layoutFlipButton(*flip);
    if (m_pPurchaseDialog)
        m_pPurchaseDialog->setTitle(CUssdExchange::textOf("IDS_SELFSERVICE_INTERNETFURTHER_DLGTITLE_LABEL"), QString());
    layoutAverage();
    for (CTextEdit *text : {m_pLeftText.data(), m_pRightText.data()}) {
        if (!text)
            continue;
        // A zero width hides the text cursor in these display-only views.
        text->setCursorWidth(0);
        text->setReadOnly(true);
        (new CScrollbarSmallStyle)->installOn(text);
    }
    // The value comes from another module, so it is shown literally and markup in it is not
    // rendered.
    if (m_pAverageValueLabel)
        m_pAverageValueLabel->setTextFormat(Qt::PlainText);
    refreshViewButtonLayout();

    // Back, the dialog's Purchase and the terms link.
    connectControls(m_pBackButton, m_pPurchaseButton);
    for (CButton *level : m_pLevelButton)
        if (level)
            connect(level, &CButton::clicked, this, &CInternetFurtherWidget::onbtnClickLevel);
    // A button that was not found stays in the list as null and is skipped by the loop below.
    const QList<QPair<CButton *, void (CInternetFurtherWidget::*)()>> buttons = {
        {m_leftView.button, &CInternetFurtherWidget::onbtnClickLeftView},
        {m_rightView.button, &CInternetFurtherWidget::onbtnClickRightView},
        {m_leftBack.button, &CInternetFurtherWidget::onbtnClickLeftBack},
        {m_rightBack.button, &CInternetFurtherWidget::onbtnClickRightBack},
        {m_pLeftPurchaseButton, &CInternetFurtherWidget::onbtnClickLeftPurchase},
        {m_pRightPurchaseButton, &CInternetFurtherWidget::onbtnClickRightPurchase},
        {m_pCancelButton, &CInternetFurtherWidget::onbtnClickCancel},
    };
    for (const auto &button : buttons)
        if (button.first)
            connect(button.first, &CButton::clicked, this, button.second);
    connect(this, &CWidget::onShow, this, &CInternetFurtherWidget::refreshParam);

    // A real click rather than a direct call of the slot: it checks the button and makes it the
    // sender that onbtnClickLevel looks up. It has to follow the connections, or the page would
    // open with no level loaded.
    if (m_pLevelButton[0])
        m_pLevelButton[0]->click();
}

void CInternetFurtherWidget::layoutFlipButton(FlipButton &flip)
{
    if (!flip.icon || !flip.caption)
        return;
    flip.caption->setWordWrap(false);
    // Fitted before placing, because the icon's position depends on the caption's width when the
    // caption comes first.
    flip.caption->adjustSize();
    // The part that moves keeps its own top, unlike in placePair, where the second label takes the
    // top of the first.
    if (flip.iconFirst)
        placeRightOf(flip.caption, flip.icon, flip.caption->y());
    else
        placeRightOf(flip.icon, flip.caption, flip.icon->y());
}

void CInternetFurtherWidget::layoutAverage()
{
    if (m_pAverageLabel && m_pAverageValueLabel)
        placePair(m_pAverageLabel, m_pAverageValueLabel);
}

// Has to run after each change of a size text, since the label behind it is placed by that text's
// width.
void CInternetFurtherWidget::refreshViewButtonLayout()
{
    if (m_pLeftSizeLabel && m_pLeftAfterLabel)
        placePair(m_pLeftSizeLabel, m_pLeftAfterLabel);
    if (m_pRightSizeLabel && m_pRightAfterLabel)
        placePair(m_pRightSizeLabel, m_pRightAfterLabel);
}

void CInternetFurtherWidget::refreshLanguage()
{
    m_terms.refreshLanguage();
    if (m_pAverageLabel && m_pAverageValueLabel) {
        // A new translation can have a different width, so the text changes first and the pair is
        // placed again afterwards.
        m_pAverageLabel->refreshLanguage();
        layoutAverage();
    }
    for (FlipButton *flip : {&m_leftView, &m_leftBack, &m_rightView, &m_rightBack}) {
        if (flip->icon && flip->caption) {
            flip->caption->refreshLanguage();
            layoutFlipButton(*flip);
        }
    }
}

// With detail true the side shows its text and Back button and hides its summary and view button;
// false does the reverse. The sides are independent, so the left can show details while the right
// shows its summary.
void CInternetFurtherWidget::showSide(bool left, bool detail)
{
    setShown(left ? m_pLeftText : m_pRightText, detail);
    setShown((left ? m_leftBack : m_rightBack).button, detail);
    setShown(left ? m_pLeftViewLabel : m_pRightViewLabel, !detail);
    setShown((left ? m_leftView : m_rightView).button, !detail);
}

void CInternetFurtherWidget::onbtnClickLevel()
{
    // Both sides return to their summaries, so a detail view opened for the previous level does
    // not stay open over the new one.
    showSide(true, false);
    showSide(false, false);
    // Works only when a level button's signal started the call. Otherwise sender() gives no button
    // of the group, the id is -1, and the texts stay as they are.
    const int level = m_pLevelGroup->id(qobject_cast<CButton *>(sender()));
    if (level < 0)
        return;
    const Level &texts = kLevels[level];
    if (m_pLeftSizeLabel)
        m_pLeftSizeLabel->setText(CUssdExchange::textOf(texts.leftSize));
    if (m_pRightSizeLabel)
        m_pRightSizeLabel->setText(CUssdExchange::textOf(texts.rightSize));
    // Both sides get the same text, because the detail belongs to the level and not to one bundle.
    for (CTextEdit *text : {m_pLeftText.data(), m_pRightText.data()})
        if (text)
            text->setText(CUssdExchange::textOf(texts.detail));
    refreshViewButtonLayout();
}

void CInternetFurtherWidget::onbtnClickLeftView()
{
    showSide(true, true);
}

void CInternetFurtherWidget::onbtnClickLeftBack()
{
    showSide(true, false);
}

void CInternetFurtherWidget::onbtnClickRightView()
{
    showSide(false, true);
}

void CInternetFurtherWidget::onbtnClickRightBack()
{
    showSide(false, false);
}

void CInternetFurtherWidget::openPurchase(bool left)
{
    // Stored because the code is sent later, from the dialog's Purchase button, which serves both
    // sides.
    m_bLeft = left;
    // Clears an acceptance left from an earlier opening, so the terms have to be accepted for each
    // purchase.
    if (m_terms.check())
        m_terms.check()->setChecked(false);
    // The dialog says which of the two bundles it buys, as its side of the page names it.
    if (m_pBundleLabel) {
        QStringList name;
        for (CLabel *part : {left ? m_pLeftSizeLabel.data() : m_pRightSizeLabel.data(),
                             left ? m_pLeftAfterLabel.data() : m_pRightAfterLabel.data()}) {
            // Blank parts are left out, so " 300MB " followed by an empty label gives "300MB" with
            // no trailing space.
            if (part && !part->text().trimmed().isEmpty())
                name << part->text().trimmed();
        }
        m_pBundleLabel->setTextFormat(Qt::PlainText);
        m_pBundleLabel->setText(name.join(QLatin1Char(' ')));
    }
    if (m_pPurchaseDialog) {
        m_pPurchaseDialog->center();
        m_pPurchaseDialog->show();
    }
}

void CInternetFurtherWidget::onbtnClickLeftPurchase()
{
    openPurchase(true);
}

void CInternetFurtherWidget::onbtnClickRightPurchase()
{
    openPurchase(false);
}

void CInternetFurtherWidget::onbtnClickCancel()
{
    // Closes the dialog without sending anything; the exchange is not touched.
    if (m_pPurchaseDialog)
        m_pPurchaseDialog->accept();
}

void CInternetFurtherWidget::onbtnClickPurchase()
{
    // A refusal returns before the dialog is closed, so the user can accept the terms and press
    // Purchase again.
    if (!mayPurchase())
        return;
    const bool onceOff = m_period.onceOff();
    // With neither period chosen nothing is sent and the dialog stays open; without this test the
    // purchase would go out as recurring.
    if (!onceOff && !m_period.recurring())
        return;
    // High whenever neither low nor medium is checked.
    int level = 2;
    for (int i = 0; i < 2; ++i) {
        if (m_pLevelButton[i] && m_pLevelButton[i]->isChecked()) {
            level = i;
            break;
        }
    }
    // Medium and right give 1 * 2 + 1 = 3, so a once-off purchase sends "*141*6*2*500#"; low and
    // left give 0, so a recurring one sends "*141*6*10#". The largest result is 2 * 2 + 1 = 5, the
    // last volume that volumeCode accepts.
    m_exchange.send(volumeCode(level * 2 + (m_bLeft ? 0 : 1), onceOff));
    if (m_pPurchaseDialog)
        m_pPurchaseDialog->accept();
}

void CInternetFurtherWidget::refreshParam()
{
    // A null answer (no usage page) reads as an empty string. The translation is filled, never used
    // as a printf format; the value is shown as plain text.
    const QString value =
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_STATISTICS_MONTH_AVERAGE").asQString();
    if (!m_pAverageValueLabel)
        return;
    m_pAverageValueLabel->setText(
        CTextFormat::fill(CUssdExchange::textOf("IDS_SELFSERVICE_INTERNETFURTHER_AVERAGEVALUE_LABEL"), {value}));
    // Only the width is fitted again: the label stands to the right of the average caption, whose
    // text has not changed, so its position still holds.
    m_pAverageValueLabel->adjustSize();
}
