#include "CPinUI.h"

#include "SettingsPageHelpers.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CRadioButton.h>
#include <CTextFormat.h>
#include <CZULDialog.h>
#include <CZULWidget.h>

#include <QtCore/QRegExp>
#include <QtGui/QRegExpValidator>

namespace {


struct DialogForm
{
    const char *titleId;
    const char *firstLabelId;
    const char *incorrectId;
    int minFirst;
    int minNew;      // 0: the one-code layout
    int detailAtOrBelow;
};

// By purpose 0 verify, 1 PUK, 2 change, 3 switch on, 4 switch off.
const DialogForm kForms[] = {
    {"IDS_PIN_STATIC_TITLE_VERIFY", "IDS_PIN_STATIC_CURRENT_PIN", "IDS_PIN_STATIC_INCORRECT_PIN", 4, 0, 2},
    {"IDS_PIN_STATIC_TITLE_UNLOCK", "IDS_PIN_STATIC_CURRENT_PUK", "IDS_PIN_STATIC_INCORRECT_PUK", 8, 4, 9},
    {"IDS_PIN_STATIC_TITLE_CHANGE", "IDS_PIN_STATIC_CURRENT_PIN", "IDS_PIN_STATIC_INCORRECT_PIN", 4, 4, 2},
    {"IDS_PIN_STATIC_TITLE_ENABLE", "IDS_PIN_STATIC_CURRENT_PIN", "IDS_PIN_STATIC_INCORRECT_PIN", 4, 0, 2},
    {"IDS_PIN_STATIC_TITLE_DISABLE", "IDS_PIN_STATIC_CURRENT_PIN", "IDS_PIN_STATIC_INCORRECT_PIN", 4, 0, 2},
};

using SettingsPage::adoptBy;
using SettingsPage::giveOwnStyle;

template<class T>
T *control(const char *id)
{
    return SettingsPage::control<T>("cpinui", id);
}

template<class W>
void setEnabledIf(const QPointer<W> &widget, bool on)
{
    if (widget)
        widget->setEnabled(on);
}

} // namespace

CPinUI::CPinUI(QObject *parent) : QObject(parent)
{
    lookUpControls();
    if (m_page)
        m_page->setFunctionTitleID(QStringLiteral("PIN Code"));
    if (m_dialog) {
        m_dialog->setModal(true);
        m_dialog->closeOnEsc(false);
        // The code the user is typing is answered before any notice comes over it.
        CMMessageBox::holdNoticesWhileShown(m_dialog);
    }
    if (m_edtMain && m_edtNew)
        QWidget::setTabOrder(m_edtMain, m_edtNew);
    if (m_edtNew && m_edtConfirm)
        QWidget::setTabOrder(m_edtNew, m_edtConfirm);
    if (m_edtConfirm && m_btnOk)
        QWidget::setTabOrder(m_edtConfirm, m_btnOk);
    if (m_btnOk && m_btnCancel)
        QWidget::setTabOrder(m_btnOk, m_btnCancel);
    if (m_btnOk)
        m_btnOk->setDefault(true);
    if (m_btnCancel)
        m_btnCancel->setDefault(false);
    giveOwnStyle(m_btnOk);
    giveOwnStyle(m_btnCancel);
    giveOwnStyle(m_btnModify);
    giveOwnStyle(m_btnUnblock);

    m_validator = new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{1,8}")), this);
    for (CLineEdit *edit : {m_edtMain.data(), m_edtNew.data(), m_edtConfirm.data()}) {
        if (!edit)
            continue;
        edit->setValidator(m_validator);
        edit->setEchoMode(QLineEdit::Password);
        // Every change, typed or cleared by the dialog itself, so that OK never outlives its rule.
        connect(edit, &QLineEdit::textChanged, this, &CPinUI::onEditTextChanged);
    }

    m_messageBox = new CMMessageBox(QString(), nullptr, nullptr);
    m_messageBox->setModal(true);
    m_messageBox->setButtonStyle(4);
    connect(m_messageBox->getButton(2), &QPushButton::clicked, this, &CPinUI::msgBoxClosed);
    connect(m_messageBox.data(), &QDialog::rejected, this, &CPinUI::msgBoxClosed);

    m_warningBox = new CMMessageBox(QString(), nullptr, nullptr);
    m_warningBox->setModal(true);
    m_warningBox->setButtonStyle(1 | 2);
    m_warningBox->setWarning(true);
    connect(m_warningBox->getButton(0), &QPushButton::clicked, this, &CPinUI::dlgCancel);

    m_unplugTip = new CMMessageBox(QString(), nullptr, nullptr);
    m_unplugTip->setModal(true);
    // Stays until the user has read it and pressed OK, as every other box of the program does.
    m_unplugTip->setButtonStyle(4);
    m_unplugTip->setWarning(true);  // the device has been removed

    if (m_dialog) {
        connect(m_btnOk.data(), &QPushButton::clicked, this, &CPinUI::onOK);
        connect(m_btnCancel.data(), &QPushButton::clicked, this, &CPinUI::onCancel);
        if (CButton *close = m_dialog->closeButton()) {
            disconnect(close, nullptr, m_dialog.data(), nullptr);
            connect(close, &QPushButton::clicked, this, &CPinUI::onCancel);
        }
        connect(m_dialog.data(), &CDialog::onEsc, this, &CPinUI::onCancel);
    }
    if (m_btnModify)
        connect(m_btnModify.data(), &QPushButton::clicked, this, &CPinUI::onBtnModify);
    if (m_btnUnblock)
        connect(m_btnUnblock.data(), &QPushButton::clicked, this, &CPinUI::onBtnUnblock);
    if (m_rbtAct)
        connect(m_rbtAct.data(), &QAbstractButton::clicked, this, &CPinUI::onRbtActClick);
    if (m_rbtDea)
        connect(m_rbtDea.data(), &QAbstractButton::clicked, this, &CPinUI::onRbtDeaClick);

    // Labelled by the code the SIM demands, from the first state on: the skin's own label would
    // stand for no state at all.
    setDemandedCode(false);
    enableSettingWidget(false);
}

CPinUI::~CPinUI()
{
    delete m_messageBox.data();
    delete m_warningBox.data();
    delete m_unplugTip.data();
}

void CPinUI::lookUpControls()
{
    m_page = control<CZULWidget>("PIN_WDT");
    m_pageButton = control<CChildButton>("PIN_BTN_PAGE");
    m_rbtAct = control<CRadioButton>("PIN_WDT_RBT_ACT");
    m_rbtDea = control<CRadioButton>("PIN_WDT_RBT_DEA");
    m_btnModify = control<CButton>("PIN_WDT_BTN_MDY");
    m_btnUnblock = control<CButton>("PIN_WDT_BTN_UNB");
    m_dialog = control<CZULDialog>("PIN_DLG");
    m_lbeMain = control<CLabel>("PIN_DLG_LBE_MAIN");
    m_edtMain = control<CLineEdit>("PIN_DLG_EDT_MAIN");
    m_lbeNew = control<CLabel>("PIN_DLG_LBE_NEW");
    m_edtNew = control<CLineEdit>("PIN_DLG_EDT_NEW");
    m_lbeConfirm = control<CLabel>("PIN_DLG_LBE_CONFIRM");
    m_edtConfirm = control<CLineEdit>("PIN_DLG_EDT_CONFIRM");
    m_lbeRemain = control<CLabel>("PIN_DLG_LBE_REMAIN");
    m_lbeRemainDetail = control<CLabel>("PIN_DLG_LBE_REMAIN_DETAIL");
    m_btnOk = control<CButton>("PIN_DLG_BTN_OK");
    m_btnCancel = control<CButton>("PIN_DLG_BTN_CANCEL");
}

QWidget *CPinUI::topWindow() const
{
    return CZULDialog::topWidget();
}

void CPinUI::showCheckDlg(int remaining, int purpose, int)
{
    m_nRemaining = remaining;
    m_nPurpose = purpose;
    m_validator->setRegExp(QRegExp(QStringLiteral("[0-9]{1,8}"), Qt::CaseSensitive));
    if (purpose < 0 || purpose > 4 || !m_dialog)
        return;

    const DialogForm &form = kForms[purpose];
    m_strTitleId = QString::fromLatin1(form.titleId);
    m_strFirstLabelId = QString::fromLatin1(form.firstLabelId);
    m_strIncorrectId = QString::fromLatin1(form.incorrectId);
    m_nMinFirst = form.minFirst;

    m_dialog->setTitle(localizedString(m_strTitleId), QString());
    if (m_lbeMain)
        m_lbeMain->setText(localizedString(m_strFirstLabelId));
    // The translation is filled, never used as a format: a stray "%s" or "%n" only shows as text.
    const QString attempts = CTextFormat::fill(localizedString(QStringLiteral("IDS_PIN_STATIC_REMAIN_TIMES")),
                                               {QString::number(remaining)});
    if (m_lbeRemain)
        m_lbeRemain->setText(attempts);
    if (m_lbeRemainDetail)
        m_lbeRemainDetail->setText(localizedString(m_strIncorrectId) + QStringLiteral("\r\n") + attempts);

    if (form.minNew == 0 && m_nMinNew > 0)
        useTwoCodeLayout(false);
    else if (form.minNew > 0 && m_nMinNew <= 0)
        useTwoCodeLayout(true);
    m_nMinNew = form.minNew;
    clearCodes();
    followCodeRule();

    const bool detail = remaining <= form.detailAtOrBelow;
    if (m_lbeRemain)
        m_lbeRemain->setVisible(!detail);
    if (m_lbeRemainDetail)
        m_lbeRemainDetail->setVisible(detail);

    // Notices of kept files come first: under one the dialog would hide it until the code is in,
    // over one it would stand on a box the user cannot answer. A dialog still up asks again at
    // once: notices wait for it, and it waiting for them would stay disabled for ever.
    m_bDialogWanted = true;
    if (m_dialog->isVisible())
        openCheckDlg();
    else
        CMMessageBox::afterNotices(this, [this] { openCheckDlg(); });
}

void CPinUI::openCheckDlg()
{
    if (!m_bDialogWanted || !m_dialog)
        return;
    if (m_dialog->isHidden()) {
        adoptBy(m_dialog, topWindow());
        m_dialog->show();
        m_dialog->center();
    }
    m_dialog->setEnabled(true);
    m_dialog->raise();
    if (m_btnCancel) {
        m_btnCancel->clearFocus();
        m_btnCancel->setDefault(false);
    }
    if (m_edtMain)
        m_edtMain->setFocus();
}

void CPinUI::useTwoCodeLayout(bool twoCodes)
{
    const QString suffix = twoCodes ? QStringLiteral("2") : QString();
    const QList<QPair<QWidget *, const char *>> renamed = {
        {m_dialog, "PIN_DLG"},
        {m_edtNew, "PIN_DLG_EDT_NEW"},
        {m_edtConfirm, "PIN_DLG_EDT_CONFIRM"},
        {m_lbeNew, "PIN_DLG_LBE_NEW"},
        {m_lbeConfirm, "PIN_DLG_LBE_CONFIRM"},
        {m_lbeRemain, "PIN_DLG_LBE_REMAIN"},
        {m_lbeRemainDetail, "PIN_DLG_LBE_REMAIN_DETAIL"},
        {m_btnOk, "PIN_DLG_BTN_OK"},
        {m_btnCancel, "PIN_DLG_BTN_CANCEL"},
    };
    for (const auto &entry : renamed) {
        if (CCoreBase *core = dynamic_cast<CCoreBase *>(entry.first))
            core->setID(QString::fromLatin1(entry.second) + suffix);
    }
    // A new identifier brings the geometry of its skin node, not its visibility.
    for (QWidget *widget : {static_cast<QWidget *>(m_edtNew), static_cast<QWidget *>(m_edtConfirm),
                            static_cast<QWidget *>(m_lbeNew), static_cast<QWidget *>(m_lbeConfirm)}) {
        if (widget)
            widget->setVisible(twoCodes);
    }
}

void CPinUI::clearCodes()
{
    for (CLineEdit *edit : {m_edtMain.data(), m_edtNew.data(), m_edtConfirm.data()}) {
        if (edit)
            edit->clear();
    }
}

void CPinUI::closeCheckDlg()
{
    m_bDialogWanted = false;
    clearCodes();
    if (m_dialog)
        m_dialog->hide();
}

void CPinUI::setPinState(bool simReady, bool pinEnabled, bool pukBlocked)
{
    m_bSimReady = simReady;
    m_bPinEnabled = pinEnabled;
    m_bPukBlocked = pukBlocked;
    enableSettingWidget(true);
    if (pinEnabled && m_rbtAct)
        m_rbtAct->setChecked(true);
    else if (!pinEnabled && m_rbtDea)
        m_rbtDea->setChecked(true);
}

void CPinUI::setDemandedCode(bool puk)
{
    if (m_btnUnblock)
        m_btnUnblock->setTextID(puk ? QStringLiteral("IDS_PIN_STATIC_TITLE_UNLOCK")
                                    : QStringLiteral("IDS_PIN_STATIC_TITLE_VERIFY"));
}

void CPinUI::enableSettingWidget(bool on)
{
    setEnabledIf(m_rbtAct, on && m_bSimReady);
    setEnabledIf(m_rbtDea, on && m_bSimReady);
    setEnabledIf(m_btnModify, on && m_bSimReady && m_bPinEnabled && !m_bPukBlocked);
    setEnabledIf(m_btnUnblock, on && !m_bSimReady && m_bPinEnabled);
}

void CPinUI::disablePage()
{
    enableSettingWidget(false);
}

bool CPinUI::codesComplete() const
{
    if (!m_edtMain || !m_edtNew || !m_edtConfirm)
        return false;
    const int newLength = m_edtNew->text().size();
    return m_edtMain->text().size() >= m_nMinFirst && newLength == m_edtConfirm->text().size()
        && newLength >= m_nMinNew;
}

void CPinUI::followCodeRule()
{
    if (!m_btnOk)
        return;
    const bool ok = codesComplete();
    m_btnOk->setEnabled(ok);
    if (ok)
        m_btnOk->setDefault(true);
}

void CPinUI::onEditTextChanged(const QString &)
{
    followCodeRule();
}

void CPinUI::onOK()
{
    // The rule itself, not the button's last state: no request leaves with codes it refuses.
    if (!m_btnOk || !m_dialog || !m_dialog->isEnabled() || !codesComplete())
        return;
    if (m_edtNew->text() != m_edtConfirm->text()) {
        showMessage(localizedString(QStringLiteral("IDS_PIN_MSG_BOX_NEW_IS_NOT_SAME")));
        m_edtNew->clear();
        m_edtConfirm->clear();
        // Back in the dialog the user types the new PIN again.
        m_edtNew->setFocus();
        return;
    }
    m_btnOk->setFocus();
    m_dialog->setEnabled(false);
    const QString first = m_edtMain->text();
    const QString second = m_edtNew->text();
    // The codes leave the edits at once; the dialog is opened afresh or closed after the answer.
    clearCodes();
    emit verifyPinCode(first, second);
}

void CPinUI::onCancel()
{
    if (m_nPurpose >= 2 && m_nPurpose <= 4) {
        if (m_btnCancel)
            m_btnCancel->setFocus();
        emit dlgCancel();
        return;
    }
    if (m_nPurpose != 0 && m_nPurpose != 1)
        return;
    adoptBy(m_warningBox, topWindow());
    m_warningBox->setText(localizedString(QStringLiteral("IDS_PIN_MSG_BOX_CANCELING_WARNING")));
    showBox(m_warningBox);
    m_warningBox->getButton(1)->setFocus();
    m_warningBox->setEnabled(true);
}

void CPinUI::onRbtActClick()
{
    if (m_rbtAct && m_rbtAct->isChecked() && !m_bPinEnabled) {
        m_bPinEnabled = true;
        emit activePin(true);
        disablePage();
    }
}

void CPinUI::onRbtDeaClick()
{
    if (m_rbtDea && m_rbtDea->isChecked() && m_bPinEnabled) {
        m_bPinEnabled = false;
        emit activePin(false);
        disablePage();
    }
}

void CPinUI::onBtnModify()
{
    emit modifyPin();
    disablePage();
}

void CPinUI::onBtnUnblock()
{
    emit inputPin();
    disablePage();
}

void CPinUI::onBtnInput()
{
    onBtnUnblock();
}

void CPinUI::showBox(CMMessageBox *box)
{
    // The program's name, as on every other box; looked up here so that it follows the language.
    box->setTitleText(localizedString(QStringLiteral("IDS_APP_NAME")));
    // Return answers a box of one button, wherever the focus was left. Set as it shows, not
    // before: a box never shown goes after the application, when its default can't be read.
    if (box->getButton(2)->isVisibleTo(box))
        box->setDefaultButton(2);
    box->show();
    box->center();
}

void CPinUI::showMessage(const QString &text, bool warning)
{
    if (!m_messageBox)
        return;
    m_messageBox->setWarning(warning);
    if (m_messageBox->isHidden()) {
        adoptBy(m_messageBox, topWindow());
        m_messageBox->setText(text);
        m_messageBox->getButton(2)->setVisible(true);
        showBox(m_messageBox);
    } else {
        m_messageBox->setText(text);
    }
    m_messageBox->setEnabled(true);
}

void CPinUI::showDeviceUnplugTip()
{
    QWidget *top = topWindow();
    if (!top || !m_unplugTip)
        return;
    adoptBy(m_unplugTip, top);
    m_unplugTip->setText(localizedString(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_DEVICE_INVALID")));
    showBox(m_unplugTip);
    m_unplugTip->setEnabled(true);
    if (CButton *ok = m_unplugTip->getButton(2))
        ok->setFocus(Qt::OtherFocusReason);
}

void CPinUI::hideDeviceUnplugTip()
{
    if (m_unplugTip)
        m_unplugTip->hide();
}

void CPinUI::reset()
{
    if (m_messageBox)
        m_messageBox->hide();
    if (m_warningBox)
        m_warningBox->hide();
    closeCheckDlg();
    m_bSimReady = false;
    m_bPinEnabled = false;
    m_bPukBlocked = false;
    // What the SIM demands is asked afresh once the device is back.
    setDemandedCode(false);
    disablePage();
}
