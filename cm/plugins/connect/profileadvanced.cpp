/*
 * Runs the dialog for a profile's advanced settings around one saved map, m_dvSaved, which fills
 * the controls and takes their values back. initControl finds the controls and has to come first;
 * onShowDialog then sets the page state, which decides what can be edited and whether OK stores
 * anything. During editing a timer compares the controls with the map and enables OK only while
 * they differ. OK checks the static addresses, rewrites them in plain form and stores them, while
 * Cancel refills the controls from the map.
 */
#include "profileadvanced.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CCreateObject.h>
#include <CGroupBox.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CRadioButton.h>
#include <CTimeScale.h>

#include <QtCore/QTimerEvent>

namespace {

const int kOkFlag = 4;
const int kOkButton = 2;
const int kButtonMargin = 20;
const int kButtonGap = 20;
// In a Qt input mask, 0 takes an optional digit, so a short part such as "10" fits. The space
// after the semicolon is the blank character, which text() leaves out.
const QString kAddressMask = QStringLiteral("000.000.000.000; ");

// Gives null both for an unknown id and for a control of another type, so the users of the result
// test it first.
template <class T>
T *findControl(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QLatin1String(id)));
}

// Reads the text as the C library reads "%d.%d.%d.%d": blanks before a number and a sign are taken,
// anything after the fourth number is not looked at. False unless all four are read and lie in 0..255.
bool parseAddress(const QString &text, int parts[4])
{
    int pos = 0;
    const int size = text.size();
    for (int i = 0; i < 4; ++i) {
        // A dot is required before the second, third and fourth number. Blanks are skipped only
        // after it, so "1. 2.3.4" is read but "1 .2.3.4" is refused.
        if (i > 0) {
            if (pos >= size || text.at(pos) != QLatin1Char('.'))
                return false;
            ++pos;
        }
        while (pos < size && text.at(pos).isSpace())
            ++pos;
        bool negative = false;
        if (pos < size && (text.at(pos) == QLatin1Char('+') || text.at(pos) == QLatin1Char('-'))) {
            negative = text.at(pos) == QLatin1Char('-');
            ++pos;
        }
        // Remembering the start shows whether any digit followed: "1..2.3" fails at its second
        // number.
        const int start = pos;
        qint64 value = 0;
        while (pos < size && text.at(pos) >= QLatin1Char('0') && text.at(pos) <= QLatin1Char('9')) {
            // Saturates: any long number is out of range anyway.
            value = qMin<qint64>(value * 10 + (text.at(pos).unicode() - '0'), 1000);
            ++pos;
        }
        if (pos == start)
            return false;
        // "-0" counts as 0, while "-1" is refused.
        if (negative && value != 0)
            return false;
        if (value > 255)
            return false;
        // On a later failure the earlier parts are already filled in, so the array is meaningful
        // only when true is returned.
        parts[i] = int(value);
    }
    return true;
}

// The field's address text; a field left empty reads as "..." through its mask, which is no text.
QString addressText(const CLineEdit *field)
{
    if (!field)
        return QString();
    const QString text = field->text();
    return text.count(QLatin1Char('.')) == text.size() ? QString() : text;
}

void setChecked(const QPointer<CRadioButton> &radio, bool on)
{
    if (radio)
        radio->setChecked(on);
}

} // namespace

CProfileAdvanced::CProfileAdvanced(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    construct();
}

CProfileAdvanced::CProfileAdvanced(QString strID, CDataValue *pdvModule)
    : CZULDialog(strID, pdvModule, nullptr)
{
    construct();
}

void CProfileAdvanced::construct()
{
    // Escape leaves as the close button does: it cancels, and the settings go back to what they were.
    closeOnEsc(false);
    connect(this, &CDialog::onEsc, this, &CProfileAdvanced::onButtonCancel);
    // One box serves all address errors; failAddress sets its text each time.
    m_pMessageBox = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), this);
    m_pMessageBox->setModal(true);
    m_pMessageBox->setWarning(true);  // it only refuses an invalid address
}

void CProfileAdvanced::refreshLanguage()
{
}

// Run this once, before the other methods need the controls. A second run would connect the clicks
// again, and each slot would then be called twice.
void CProfileAdvanced::initControl()
{
    // Both the key and the exact value "ECM" are needed; otherwise the address and name server
    // groups are hidden below.
    m_bEcmMode = CMainAppGlobal::systemMapContains(QStringLiteral("General"), QStringLiteral("MacConnectionType"))
                 && CMainAppGlobal::systemMapGet(QStringLiteral("General"), QStringLiteral("MacConnectionType")).asQString()
                        == QLatin1String("ECM");

    m_pChapCheck = findControl<CCheckBox>("PLUGINCONNECT_PROFILE_MACADVANCED_AUTHEN_PROTOCOL_CHAP_CHECKBOX");
    m_pPapCheck = findControl<CCheckBox>("PLUGINCONNECT_PROFILE_MACADVANCED_AUTHEN_PROTOCOL_PAP_CHECKBOX");
    m_pMschap2Check = findControl<CCheckBox>("PLUGINCONNECT_PROFILE_MACADVANCED_AUTHEN_PROTOCOL_MSCHAP2_CHECKBOX");
    m_pOkBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_MACADVANCED_OK_BTN");
    m_pCancelBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_MACADVANCED_CANCEL_BTN");
    m_pIpEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_MACADVANCED_IP_LINEEDIT");
    m_pPrimaryDnsEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_MACADVANCED_DNS_PRI_LINEEDIT");
    m_pSecondaryDnsEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_MACADVANCED_DNS_SEC_LINEEDIT");
    m_pIpDynamicRadio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_MACADVANCED_IP_DYNAMIC_RADIO");
    m_pIpStaticRadio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_MACADVANCED_IP_STATIC_RADIO");
    m_pDnsDynamicRadio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_MACADVANCED_DNS_DYNAMIC_RADIO");
    m_pDnsStaticRadio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_MACADVANCED_DNS_STATIC_RADIO");
    m_pIpGroup = findControl<CGroupBox>("PLUGINCONNECT_PROFILE_MACADVANCED_IP_GROUP");
    m_pDnsGroup = findControl<CGroupBox>("PLUGINCONNECT_PROFILE_MACADVANCED_DNS_GROUP");

    // Without the two groups the dialog shrinks and the buttons move up. This comes before
    // placeButtons, which works out their horizontal places from the new width and keeps the
    // height set here.
    if (!m_bEcmMode) {
        if (m_pIpGroup)
            m_pIpGroup->hide();
        if (m_pDnsGroup)
            m_pDnsGroup->hide();
        resize(433, 171);
        if (m_pOkBtn)
            m_pOkBtn->move(m_pOkBtn->x(), 90);
        if (m_pCancelBtn)
            m_pCancelBtn->move(m_pCancelBtn->x(), 90);
    }
    placeButtons();
    for (const QPointer<CLineEdit> &field : {m_pIpEdit, m_pPrimaryDnsEdit, m_pSecondaryDnsEdit}) {
        if (!field)
            continue;
        field->setInputMask(kAddressMask);
        // The fields start disabled, in line with the dynamic choice made below; a static choice
        // opens them later.
        field->setEnabled(false);
    }
    // Both radios of a pair share one slot, which finds out from the sender which of them was
    // clicked.
    const QList<QPair<QPointer<CRadioButton>, void (CProfileAdvanced::*)()>> radios = {
        {m_pIpDynamicRadio, &CProfileAdvanced::onIPRadioClicked},
        {m_pIpStaticRadio, &CProfileAdvanced::onIPRadioClicked},
        {m_pDnsDynamicRadio, &CProfileAdvanced::onDNSRadioClicked},
        {m_pDnsStaticRadio, &CProfileAdvanced::onDNSRadioClicked}};
    for (const auto &radio : radios) {
        if (!radio.first)
            continue;
        connect(radio.first.data(), &QAbstractButton::clicked, this, radio.second);
        radio.first->setEnabled(false);
    }
    setChecked(m_pIpDynamicRadio, true);
    setChecked(m_pIpStaticRadio, false);
    setChecked(m_pDnsDynamicRadio, true);
    setChecked(m_pDnsStaticRadio, false);
    // CHAP alone is checked by default, the same default that onShowDialog gives a new profile.
    for (const QPointer<CCheckBox> &box : {m_pChapCheck, m_pPapCheck, m_pMschap2Check}) {
        if (!box)
            continue;
        box->setEnabled(false);
        box->setChecked(box == m_pChapCheck);
    }
    if (m_pOkBtn)
        connect(m_pOkBtn.data(), &QAbstractButton::clicked, this, &CProfileAdvanced::onButtonOK);
    if (m_pCancelBtn)
        connect(m_pCancelBtn.data(), &QAbstractButton::clicked, this, &CProfileAdvanced::onButtonCancel);
    // The close button cancels: the settings go back to what they were.
    disconnect(closeButton(), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(closeButton(), &QAbstractButton::clicked, this, &CProfileAdvanced::onButtonCancel);
    initTabOrder();
}

void CProfileAdvanced::initTabOrder()
{
    // The address fields join the chain only in ECM mode, since their groups are hidden otherwise.
    QList<QWidget *> chain = {m_pChapCheck, m_pPapCheck, m_pMschap2Check};
    if (m_bEcmMode)
        chain << m_pIpEdit << m_pPrimaryDnsEdit << m_pSecondaryDnsEdit;
    // Controls that were not found are dropped first, so the loop links real neighbours: without
    // PAP, CHAP is followed directly by MSCHAP2.
    chain.removeAll(nullptr);
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Switches the radios and check boxes between viewing and editing. The address fields are left
// out, because their state also depends on the static radios; onShowDialog sets them itself.
void CProfileAdvanced::setEditable(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(m_pIpDynamicRadio), static_cast<QWidget *>(m_pIpStaticRadio),
                       static_cast<QWidget *>(m_pDnsDynamicRadio), static_cast<QWidget *>(m_pDnsStaticRadio),
                       static_cast<QWidget *>(m_pChapCheck), static_cast<QWidget *>(m_pPapCheck),
                       static_cast<QWidget *>(m_pMschap2Check)}) {
        if (w)
            w->setEnabled(on);
    }
    // When viewing, OK is the way to close and stays enabled. When editing, it starts disabled
    // until the poll finds a change.
    if (m_pOkBtn)
        m_pOkBtn->setEnabled(!on);
    if (m_pCancelBtn)
        m_pCancelBtn->setVisible(on);
    // Has to follow the visibility change, as a hidden Cancel gives its place to OK.
    placeButtons();
}

void CProfileAdvanced::placeButtons()
{
    // At the right edge, as the other dialogs have them: OK beside Cancel, or alone in Cancel's place.
    int right = width() - kButtonMargin;
    // Goes from right to left. With a width of 433 the right edge is 413; a Cancel 80 wide goes to
    // 333 and an OK 80 wide to 233. With Cancel hidden, OK itself goes to 333.
    for (CButton *button : {m_pCancelBtn.data(), m_pOkBtn.data()}) {
        // isHidden tells whether the button itself was hidden. isVisible would also be false for
        // both buttons while the dialog is not yet on screen.
        if (!button || button->isHidden())
            continue;
        button->move(right - button->width(), button->y());
        right -= button->width() + kButtonGap;
    }
}

void CProfileAdvanced::onShowDialog(int nState, bool bChanged)
{
    // Kept for onButtonOK, which stores the controls only in states 3 and 5.
    m_nPageState = nState;
    switch (nState) {
    case 1:
    case 2:
    case 4:
    case 6:
        // These states only show the settings, so the address fields are closed as well.
        setEditable(false);
        for (const QPointer<CLineEdit> &field : {m_pIpEdit, m_pPrimaryDnsEdit, m_pSecondaryDnsEdit}) {
            if (field)
                field->setEnabled(false);
        }
        break;
    case 3:
        // With bChanged false, the settings already held for the new profile are shown again
        // instead of the defaults.
        if (!bChanged) {
            setProDataToControl(m_dvSaved);
            startTimeEvent();
            break;
        }
        // A new profile starts from the defaults, which become the saved settings.
        setEditable(true);
        setChecked(m_pIpDynamicRadio, true);
        setChecked(m_pDnsDynamicRadio, true);
        for (const QPointer<CLineEdit> &field : {m_pIpEdit, m_pPrimaryDnsEdit, m_pSecondaryDnsEdit}) {
            if (field) {
                field->clear();
                field->setEnabled(false);
            }
        }
        for (const QPointer<CCheckBox> &box : {m_pChapCheck, m_pPapCheck, m_pMschap2Check}) {
            if (box)
                box->setChecked(box == m_pChapCheck);
        }
        // Read back after all controls are reset, so that Cancel and the change check compare
        // against these defaults.
        getControlData(m_dvSaved);
        break;
    case 5: {
        setEditable(true);
        // An address field may be edited only while its static radio is on; with the dynamic
        // choice it stays closed even in edit mode.
        const bool staticIp = m_pIpStaticRadio && m_pIpStaticRadio->isChecked();
        const bool staticDns = m_pDnsStaticRadio && m_pDnsStaticRadio->isChecked();
        if (m_pIpEdit)
            m_pIpEdit->setEnabled(staticIp);
        if (m_pPrimaryDnsEdit)
            m_pPrimaryDnsEdit->setEnabled(staticDns);
        if (m_pSecondaryDnsEdit)
            m_pSecondaryDnsEdit->setEnabled(staticDns);
        startTimeEvent();
        break;
    }
    default:
        break;
    }
}

void CProfileAdvanced::setProDataToControl(CDataValue data)
{
    // Anything but a map is replaced by an empty map, so the lookups below have a map to work on.
    m_dvSaved = data.isObject() ? data : CDataValue(VALUE_TYPE_MAP);
    const bool autoIp = m_dvSaved.mapGet("AutoIP").asBool();
    setChecked(autoIp ? m_pIpDynamicRadio : m_pIpStaticRadio, true);
    // With an automatic address the field is emptied, whatever "IP" holds.
    if (m_pIpEdit)
        m_pIpEdit->setText(autoIp ? QString() : m_dvSaved.mapGet("IP").asQString());
    const bool autoDns = m_dvSaved.mapGet("AutoDns").asBool();
    setChecked(autoDns ? m_pDnsDynamicRadio : m_pDnsStaticRadio, true);
    if (m_pPrimaryDnsEdit)
        m_pPrimaryDnsEdit->setText(autoDns ? QString() : m_dvSaved.mapGet("Primary DNS").asQString());
    if (m_pSecondaryDnsEdit)
        m_pSecondaryDnsEdit->setText(autoDns ? QString() : m_dvSaved.mapGet("Secondary DNS").asQString());
    const QList<QPair<QPointer<CCheckBox>, const char *>> boxes = {
        {m_pChapCheck, "CHAP"}, {m_pPapCheck, "PAP"}, {m_pMschap2Check, "MSCHAP2"}};
    for (const auto &box : boxes) {
        if (box.first)
            box.first->setChecked(m_dvSaved.mapGet(box.second).asBool());
    }
}

// Writes the controls into out under the keys setProDataToControl reads. Other keys of an existing
// map stay. It also changes the dialog: fields that belong to a dynamic choice are cleared.
void CProfileAdvanced::getControlData(CDataValue &out)
{
    if (!out.isObject())
        out = CDataValue(VALUE_TYPE_MAP);
    // A missing radio counts as not automatic.
    const bool autoIp = m_pIpDynamicRadio && m_pIpDynamicRadio->isChecked();
    if (autoIp && m_pIpEdit)
        m_pIpEdit->clear();
    // addressText turns an untouched masked field into an empty text, so "..." is not stored.
    out.mapSet("IP", CDataValue(autoIp ? QString() : addressText(m_pIpEdit)));
    out.mapSet("AutoIP", CDataValue(autoIp));
    const bool autoDns = m_pDnsDynamicRadio && m_pDnsDynamicRadio->isChecked();
    if (autoDns) {
        if (m_pPrimaryDnsEdit)
            m_pPrimaryDnsEdit->clear();
        if (m_pSecondaryDnsEdit)
            m_pSecondaryDnsEdit->clear();
    }
    out.mapSet("AutoDns", CDataValue(autoDns));
    out.mapSet("Primary DNS", CDataValue(autoDns ? QString() : addressText(m_pPrimaryDnsEdit)));
    out.mapSet("Secondary DNS", CDataValue(autoDns ? QString() : addressText(m_pSecondaryDnsEdit)));
    // A missing check box is stored as false.
    out.mapSet("CHAP", CDataValue(m_pChapCheck && m_pChapCheck->isChecked()));
    out.mapSet("PAP", CDataValue(m_pPapCheck && m_pPapCheck->isChecked()));
    out.mapSet("MSCHAP2", CDataValue(m_pMschap2Check && m_pMschap2Check->isChecked()));
}

void CProfileAdvanced::onIPRadioClicked()
{
    // sender() is null when the slot is called directly rather than by a signal; nothing changes
    // then.
    auto *radio = qobject_cast<QAbstractButton *>(QObject::sender());
    if (!radio || !m_pIpEdit)
        return;
    // The choice is recognised by the radio's label in the current language, so the label and the
    // looked-up text have to come from the same language.
    const bool dynamic = radio->text() == localizedString(QStringLiteral("IDS_PROFILE_ADVANCED_RADIO_DYNAMIC_IP"));
    m_pIpEdit->setText(dynamic ? QString() : QStringLiteral("0.0.0.0"));
    m_pIpEdit->setEnabled(!dynamic);
}

void CProfileAdvanced::onDNSRadioClicked()
{
    auto *radio = qobject_cast<QAbstractButton *>(QObject::sender());
    if (!radio)
        return;
    const bool dynamic = radio->text() == localizedString(QStringLiteral("IDS_PROFILE_ADVANCED_RADIO_DYNAMIC_DNS"));
    // One radio pair governs both name servers, so they are filled and opened or closed together.
    for (const QPointer<CLineEdit> &field : {m_pPrimaryDnsEdit, m_pSecondaryDnsEdit}) {
        if (!field)
            continue;
        field->setText(dynamic ? QString() : QStringLiteral("0.0.0.0"));
        field->setEnabled(!dynamic);
    }
}

void CProfileAdvanced::startTimeEvent()
{
    // An id of 0 means no timer is running. The test keeps a second call from starting another
    // timer whose id would replace the first, which could then no longer be stopped.
    if (m_nTimerId == 0)
        m_nTimerId = startTimer(CTimeScale::interval(kPollMs));
}

void CProfileAdvanced::stopTimeEvent()
{
    if (m_nTimerId == 0)
        return;
    killTimer(m_nTimerId);
    // Back to 0, so that startTimeEvent can start again and isPolling tells the truth.
    m_nTimerId = 0;
}

void CProfileAdvanced::timerEvent(QTimerEvent *event)
{
    // Timers other than the poll belong to the base class.
    if (event->timerId() != m_nTimerId || m_nTimerId == 0) {
        CZULDialog::timerEvent(event);
        return;
    }
    // Evaluated on each tick, so undoing an edit by hand disables OK again.
    if (m_pOkBtn)
        m_pOkBtn->setEnabled(checkIsModified());
}

// Goes through the check boxes, then the address, then the name servers, and stops at the first
// difference. Texts count only under a static choice.
bool CProfileAdvanced::checkIsModified()
{
    const QList<QPair<QPointer<CCheckBox>, const char *>> boxes = {
        {m_pChapCheck, "CHAP"}, {m_pPapCheck, "PAP"}, {m_pMschap2Check, "MSCHAP2"}};
    for (const auto &box : boxes) {
        if (box.first && m_dvSaved.mapContains(box.second)
            && m_dvSaved.mapGet(box.second).asBool() != box.first->isChecked())
            return true;
    }
    const bool dynamicIp = m_pIpDynamicRadio && m_pIpDynamicRadio->isChecked();
    if (m_dvSaved.mapContains("AutoIP")) {
        // A switch between dynamic and static is a change by itself, even before an address is
        // typed.
        if (m_dvSaved.mapGet("AutoIP").asBool() != dynamicIp)
            return true;
        if (m_pIpStaticRadio && m_pIpStaticRadio->isChecked() && m_dvSaved.mapContains("IP") && m_pIpEdit
            && m_pIpEdit->text() != m_dvSaved.mapGet("IP").asQString())
            return true;
    }
    // Without "AutoDns" the saved data gives no mode to compare, and the server texts are not
    // looked at either.
    if (!m_dvSaved.mapContains("AutoDns"))
        return false;
    const bool dynamicDns = m_pDnsDynamicRadio && m_pDnsDynamicRadio->isChecked();
    if (m_dvSaved.mapGet("AutoDns").asBool() != dynamicDns)
        return true;
    // Both sides are dynamic here, so the server texts have no meaning.
    if (dynamicDns)
        return false;
    if (m_dvSaved.mapContains("Primary DNS") && m_pPrimaryDnsEdit
        && m_pPrimaryDnsEdit->text() != m_dvSaved.mapGet("Primary DNS").asQString())
        return true;
    if (!m_dvSaved.mapContains("Secondary DNS") || !m_pSecondaryDnsEdit)
        return false;
    return m_pSecondaryDnsEdit->text() != m_dvSaved.mapGet("Secondary DNS").asQString();
}

bool CProfileAdvanced::isVaildAddress(QString text)
{
    int parts[4];
    return parseAddress(text, parts);
}

QString CProfileAdvanced::canonicalAddress(const QString &text)
{
    int parts[4];
    if (!parseAddress(text, parts))
        return QString();
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);
}

// The result is false on every path, so checkAddressAddress can report and refuse in one
// statement.
bool CProfileAdvanced::failAddress(CLineEdit *field, const char *textId)
{
    m_pMessageBox->setText(localizedString(QLatin1String(textId)));
    m_pMessageBox->show();
    m_pMessageBox->center();
    if (field) {
        // The whole bad text is selected, so typing replaces it.
        field->setFocus();
        field->selectAll();
    }
    return false;
}

bool CProfileAdvanced::checkAddressAddress()
{
    m_pMessageBox->setButtonStyle(kOkFlag);
    m_pMessageBox->setDefaultButton(kOkButton);
    // The address is checked before the name servers, so only one message appears at a time. A
    // field that was not found is passed over.
    if (m_pIpStaticRadio && m_pIpStaticRadio->isChecked() && m_pIpEdit && !isVaildAddress(m_pIpEdit->text()))
        return failAddress(m_pIpEdit, "IDS_PROFILE_ADVANCED_WARNING_STATIC_IP_ERROR");
    if (m_pDnsStaticRadio && m_pDnsStaticRadio->isChecked()) {
        // A static choice needs both servers: a field left empty reads as "..." and fails, having
        // no digits.
        for (const QPointer<CLineEdit> &field : {m_pPrimaryDnsEdit, m_pSecondaryDnsEdit}) {
            if (field && !isVaildAddress(field->text()))
                return failAddress(field, "IDS_PROFILE_ADVANCED_WARNING_STATIC_DNS_IP_ERROR");
        }
    }
    return true;
}

void CProfileAdvanced::canonicalizeStaticFields()
{
    // A part such as "010" passes the check as 10 but reads as octal 8 to other address readers, so
    // what is kept is the plain form.
    QList<CLineEdit *> fields;
    if (m_pIpStaticRadio && m_pIpStaticRadio->isChecked())
        fields << m_pIpEdit;
    if (m_pDnsStaticRadio && m_pDnsStaticRadio->isChecked())
        fields << m_pPrimaryDnsEdit << m_pSecondaryDnsEdit;
    // Run only after checkAddressAddress has passed. canonicalAddress returns an empty text for an
    // invalid address, which would wipe what was typed.
    for (CLineEdit *field : fields) {
        if (field)
            field->setText(canonicalAddress(field->text()));
    }
}

void CProfileAdvanced::onButtonOK()
{
    stopTimeEvent();
    // In the other states nothing could be edited, so OK just closes the dialog.
    if (m_nPageState == 3 || m_nPageState == 5) {
        if (!checkAddressAddress())
            return;
        // Has to come before getControlData, or the saved map would keep the typed form.
        canonicalizeStaticFields();
        getControlData(m_dvSaved);
    }
    accept();
}

void CProfileAdvanced::onButtonCancel()
{
    stopTimeEvent();
    // m_dvSaved still holds the last accepted settings, because edits reach it only through
    // getControlData.
    setProDataToControl(m_dvSaved);
    // Closes with the same result code as OK, so a caller cannot tell the two apart by it and has
    // to go by the data.
    accept();
}
