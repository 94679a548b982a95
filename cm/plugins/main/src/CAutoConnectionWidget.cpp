/*
 * Lets the user change one modem setting through a check box and an Apply button. The box stays
 * disabled until a state answer arrives and sets m_bStored, the last value known from the modem. A
 * click on the box enables Apply only when the choice differs from that value. Apply opens a
 * question, and its Yes button posts the write and disables both controls. The answer to the write
 * then either adopts the new value or gives the controls back.
 */
#include "CAutoConnectionWidget.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CZULMessageLabel.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/ConnectionRecords.h>

namespace {
// Numbers the message box understands: with style 3, button 0 is the one whose click sends the
// request.
const int kYesNoStyle = 3;
const int kYesButton = 0;
} // namespace

CAutoConnectionWidget::CAutoConnectionWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    setFunctionTitleID(QStringLiteral("IDS_SETTINGS_AUTO_CONNECTION_TITLE"));
}

CAutoConnectionWidget::~CAutoConnectionWidget() = default;

void CAutoConnectionWidget::init()
{
    MessageCenter *center = MessageCenter::defaultCenter();
    // The handlers are named by string, so renaming a slot means changing its string here too.
    center->registerDeviceMessage("MESSAGE_GET_ECM_AUTO_CONNECT_STATE", "handleGetEcmAutoConnect", this);
    center->registerDeviceMessage("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", "handleSetEcmAutoConnect", this);

    m_pMessageBox = new CMMessageBox(QString(), nullptr, this);
    m_pMessageBox->setButtonStyle(kYesNoStyle);
    m_pMessageBox->setModal(true);
    m_pMessageBox->setWarning(true);  // its question restarts the modem, which drops the link
    if (CZULMessageLabel *text = m_pMessageBox->getTextLabel())
        text->setTextID(QStringLiteral("IDS_SETTINGS_GENERAL_LABEL_MESSAGEOK"));
    if (CButton *yes = m_pMessageBox->getButton(kYesButton))
        connect(yes, &QAbstractButton::clicked, this, &CAutoConnectionWidget::onMessageBoxOKBtnClicked);

    QHash<QString, QWidget *> *table = globalControlList();
    m_pCheckBox = qobject_cast<CCheckBox *>(table->value(QStringLiteral("AUTO_CONNECTION_CHECKBOX_AUTO_CONNECT")));
    m_pApply = qobject_cast<CButton *>(table->value(QStringLiteral("AUTO_CONNECTIN_BTN_APPLY")));
    if (m_pCheckBox) {
        // Until the first state answer the stored value is not known, so there is nothing to
        // compare a click with.
        m_pCheckBox->setEnabled(false);
        // clicked() comes from the user only; the setChecked() calls in this class do not emit it,
        // so they never run OnClickAutoConnect().
        connect(m_pCheckBox.data(), &QAbstractButton::clicked, this, &CAutoConnectionWidget::OnClickAutoConnect);
    }
    if (m_pApply) {
        m_pApply->setEnabled(false);
        connect(m_pApply.data(), &QAbstractButton::clicked, this, &CAutoConnectionWidget::OnClickBtnApply);
    }
}

void CAutoConnectionWidget::reset()
{
    // Drops a choice that was not applied and waits for a new state answer before the box can be
    // used again.
    if (m_pCheckBox) {
        m_pCheckBox->setChecked(m_bStored);
        m_pCheckBox->setEnabled(false);
    }
    if (m_pApply)
        m_pApply->setEnabled(false);
}

void CAutoConnectionWidget::handleGetEcmAutoConnect(CDataValue *notificationData)
{
    // A failed answer changes nothing: the stored value and the box stay as they were.
    if (!notificationData || notificationData->mapGet("IPCMSG_ERROR_CODE").asInt() != 0)
        return;
    // 1 on, 0 off, -1 neither: every non-zero answer counts as on.
    m_bStored = notificationData->mapGet("IPCMSG_RESPONSE_DATA").asInt() != 0;
    if (m_pCheckBox) {
        m_pCheckBox->setEnabled(true);
        m_pCheckBox->setChecked(m_bStored);
    }
}

void CAutoConnectionWidget::OnClickAutoConnect()
{
    // With "on" stored, clearing the box enables Apply, and ticking it again disables it.
    if (m_pApply && m_pCheckBox)
        m_pApply->setEnabled(m_pCheckBox->isChecked() != m_bStored);
}

void CAutoConnectionWidget::OnClickBtnApply()
{
    showMessageBox(QStringLiteral("IDS_AUTO_CONNECT_MSG_BOX_RESET_WARN_INFO"), kYesButton, kYesNoStyle);
}

void CAutoConnectionWidget::showMessageBox(const QString &text, int defaultButton, int style)
{
    if (!m_pMessageBox)
        return;
    m_pMessageBox->setDefaultButton(defaultButton);
    m_pMessageBox->setButtonStyle(style);
    m_pMessageBox->setTitle(localizedString(QStringLiteral("IDS_APP_NAME")), QString());
    m_pMessageBox->setText(localizedString(text));
    // show() returns without waiting for the user; the work goes on in onMessageBoxOKBtnClicked()
    // if Yes is clicked.
    m_pMessageBox->show();
    m_pMessageBox->center();
}

void CAutoConnectionWidget::onMessageBoxOKBtnClicked()
{
    SetECMAutoConnect request;
    // The wanted value is read from the box only now, at the Yes click, and a missing box counts
    // as off.
    request.nValue = m_pCheckBox && m_pCheckBox->isChecked() ? 1 : 0;
    request.blFlag = true;
    CDataValue data;
    GetDataValueFromStruct(request, data);
    MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SET_ECM_AUTO_CONNECT_STATE", &data);
    // Both controls are locked while the request is on its way, so a second one cannot be started
    // from here.
    if (m_pApply)
        m_pApply->setEnabled(false);
    if (m_pCheckBox)
        m_pCheckBox->setEnabled(false);
}

void CAutoConnectionWidget::handleSetEcmAutoConnect(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    if (notificationData->mapGet("IPCMSG_ERROR_CODE").asInt() != 0) {
        // Failed, "not delivered" included: the user may try again.
        if (m_pApply)
            m_pApply->setEnabled(true);
        if (m_pCheckBox)
            m_pCheckBox->setEnabled(true);
        return;
    }
    // Both controls stay disabled until the next state answer.
    if (m_pCheckBox)
        m_bStored = m_pCheckBox->isChecked();
}
