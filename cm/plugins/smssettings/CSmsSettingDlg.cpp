/*
 * Runs the SMS settings page: it fills the controls from the settings file, tracks unsaved edits,
 * and sends applied values to the device. m_applied holds the values last loaded, applied or
 * reported by the device; change handlers compare the controls with it to switch Apply and Cancel.
 * init() must find the controls before it connects signals and registers message handlers. The
 * controls for the service centre number, validity period and delivery report stay disabled until
 * the IMSI message arrives, which also starts the request for the number. Other modules read the
 * current settings through the handlers at the end.
 */
#include "CSmsSettingDlg.h"

#include "SettingsPageHelpers.h"

#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMSound.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CTextFormat.h>
#include <CTimeScale.h>
#include <MessageCenter.h>
#include <records/SmsRecords.h>

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QRegExp>
#include <QtCore/QTimer>
#include <QtGui/QRegExpValidator>
#include <QtWidgets/QFileDialog>

namespace {

const char kSource[] = "csmssettingdlg";
const int kSmscRetryMs = 3000;

// The order is part of the stored format: the position in the combo box is saved as the validity
// index and picks the row in profileOf(). Index 2, for example, is the 30 days text here and {1,
// 0, 30, 0} there, so both lists must change together.
const char *const kPeriodIds[] = {"IDS_SETTINGS_SMS_CLIENT_COMBOX_PERIOD_12_HOURS",
                                  "IDS_SETTINGS_SMS_CLIENT_COMBOX_PERIOD_24_HOURS",
                                  "IDS_SETTINGS_SMS_CLIENT_COMBOX_PERIOD_30_DAYS",
                                  "IDS_SETTINGS_SMS_CLIENT_COMBOX_PERIOD_MAXIMUM"};

template<class T>
T *control(const char *id)
{
    return SettingsPage::control<T>(kSource, id);
}

// A path may hold "<" and "&": the tool tip shows it as it is, never as markup.
QString literalToolTip(const QString &text)
{
    // Escaping alone would not do: Qt shows text without tags as plain text, and the escape codes
    // would become visible. The qt element forces rich text, which turns them back into
    // characters.
    return text.isEmpty() ? QString() : QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

bool isChecked(const QPointer<CCheckBox> &box)
{
    // A box that was not found, or is gone by now, counts as unchecked.
    return box && box->checkState() == Qt::Checked;
}

MessageCenter *center()
{
    return MessageCenter::defaultCenter();
}

} // namespace

CSmsSettingDlg::CSmsSettingDlg(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent), m_smscRetry(new QTimer(this))
{
    // One timeout for each start: handleGetSMSC() starts it again if the next answer fails too.
    m_smscRetry->setSingleShot(true);
    connect(m_smscRetry, &QTimer::timeout, this, &CSmsSettingDlg::handleSlotGetSmscAgain);
}

CSmsSettingDlg::CSmsSettingDlg(QString strID, CDataValue *pdvModule) : CSmsSettingDlg(strID, pdvModule, nullptr)
{
}

CSmsSettingDlg::~CSmsSettingDlg() = default;

QString CSmsSettingDlg::defaultSound()
{
    return CMainAppGlobal::getResourcePath() + QStringLiteral("/Sound/SMSVoice.wav");
}

void CSmsSettingDlg::lookUpControls()
{
    m_titleButton = control<CToolButton>("SMS_SETTING_TITLE_BUTTON");
    m_chkShowNew = control<CCheckBox>("SMS_SETTING_CHECKBOX_SHOW_NEW_MESSAGES");
    m_chkPlaySound = control<CCheckBox>("SMS_SETTING_CHECKBOX_SHOW_PLAY_SOUND");
    m_edtSound = control<CLineEdit>("SMS_SETTING_EDIT_SOUND_NAME");
    m_btnBrowse = control<CButton>("SMS_SETTING_BUTTON_BROWSE");
    m_btnTest = control<CButton>("SMS_SETTING_BUTTON_TEST");
    m_btnStop = control<CButton>("SMS_SETTING_BUTTON_STOP");
    m_rbtSim = control<CRadioButton>("SMS_SETTING_RADIO_SAVE_ON_SIM");
    m_rbtLocal = control<CRadioButton>("SMS_SETTING_RADIO_SAVE_IN_LOCAL");
    m_edtSmsc = control<CLineEdit>("SMS_SETTING_LEDIT_SMSC");
    m_cmbPeriod = control<CComboBox>("SMS_SETTING_COMBOBOX_PERIOD");
    m_chkReport = control<CCheckBox>("SMS_SETTING_CHECKBOX_DELIVERY_REPORT");
    m_btnApply = control<CButton>("SMS_SETTING_BTN_APPLY");
    m_btnCancel = control<CButton>("SMS_SETTING_BTN_CANCEL");
}

void CSmsSettingDlg::init()
{
    CZULWidget::init();
    lookUpControls();
    // The title button is the only control the page can do without. Returning here leaves the
    // slots unconnected and the message handlers unregistered, so the code below may use the other
    // controls without testing them.
    if (!m_chkShowNew || !m_chkPlaySound || !m_edtSound || !m_btnBrowse || !m_btnTest || !m_btnStop || !m_rbtSim
        || !m_rbtLocal || !m_edtSmsc || !m_cmbPeriod || !m_chkReport || !m_btnApply || !m_btnCancel) {
        CLogFile(kSource, __FUNCTION__) << "the page lacks controls and stays inactive";
        return;
    }
    m_btnStop->hide();
    if (m_titleButton) {
        // A heading of the page, no command: it takes neither the pointer nor the keyboard, and it
        // is as wide as its text, from the left edge of the page's groups.
        m_titleButton->setFocusPolicy(Qt::NoFocus);
        m_titleButton->setAttribute(Qt::WA_TransparentForMouseEvents);
        fitTitle();
    }
    // These three settings concern the device, so they wait for handleImsiReady().
    enableDeviceControls(false);
    // Allows at most 21 characters, digits and plus signs, and also the empty text. The field owns
    // the validator and deletes it.
    m_edtSmsc->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[+0123456789]{0,21}")), m_edtSmsc));
    // What the page is for: the title already names it.
    setFunctionTitleID(QStringLiteral("IDS_SETTINGS_SMS_FUNCTION"));

    // stateChanged, textChanged and currentIndexChanged also fire when code sets a value, so
    // showApplied() runs these handlers as well. The clicked signal used for the radio buttons and
    // the report box comes from the user only.
    connect(m_chkShowNew.data(), &QCheckBox::stateChanged, this, &CSmsSettingDlg::onCheckBoxShowNewMsg);
    connect(m_chkPlaySound.data(), &QCheckBox::stateChanged, this, &CSmsSettingDlg::onCheckBoxPalyAlart);
    connect(m_edtSound.data(), &QLineEdit::textChanged, this, &CSmsSettingDlg::onLineEditChange);
    // A line edit has no signal for every loss of focus, so eventFilter() watches for it.
    m_edtSound->installEventFilter(this);
    connect(m_edtSmsc.data(), &QLineEdit::textChanged, this, &CSmsSettingDlg::onLineEditSMSCNumberChange);
    connect(m_btnBrowse.data(), &QPushButton::clicked, this, &CSmsSettingDlg::onBtnBrowser);
    connect(m_btnTest.data(), &QPushButton::clicked, this, &CSmsSettingDlg::onBtnSoundTest);
    connect(m_btnStop.data(), &QPushButton::clicked, this, &CSmsSettingDlg::onBtnSoundStop);
    connect(m_rbtSim.data(), &QAbstractButton::clicked, this, &CSmsSettingDlg::onRadioSaveMode);
    connect(m_rbtLocal.data(), &QAbstractButton::clicked, this, &CSmsSettingDlg::onRadioSaveMode);
    connect(m_chkReport.data(), &QAbstractButton::clicked, this, &CSmsSettingDlg::onCheckBoxDeliverReport);
    connect(m_cmbPeriod.data(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CSmsSettingDlg::onComoBoxValidPeriod);
    connect(m_btnCancel.data(), &QPushButton::clicked, this, &CSmsSettingDlg::onButtonCancel);
    connect(m_btnApply.data(), &QPushButton::clicked, this, &CSmsSettingDlg::onBtnApply);

    MessageCenter *mc = center();
    // The handlers are registered by name as text; a renamed method needs its string changed here
    // too. Service messages expect a returned value, while the module and device handlers return
    // nothing.
    mc->registerModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", "handleImsiReady", this);
    mc->registerDeviceMessage("MESSAGE_SMS_GET_SC", "handleGetSMSC", this);
    mc->registerModuleServiceMessage("MESSAGE_SMS_SMSC_TO_DIAG", "handleSendSMSCtoDiag", this);
    mc->registerModuleServiceMessage("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", "handleSendPreferStorage", this);
    mc->registerModuleServiceMessage("MESSAGE_SMS_SETTING_GET_PLAY_ALERT", "handleGetIsPlayAlert", this);
    mc->registerModuleServiceMessage("MESSAGE_SMS_SETTING_GET_SHOW_NOTIFICATION", "handleGetIsShowNotification", this);
    mc->registerModuleServiceMessage("MESSAGE_SMS_SETTING_GET_PROFILE_INFO", "handleGetPrefileInfo", this);

    // Clearing the box and adding the first item both move the current index. Without the block,
    // onComoBoxValidPeriod() would compare it with settings that are not loaded yet.
    m_cmbPeriod->blockSignals(true);
    m_cmbPeriod->clear();
    for (const char *id : kPeriodIds)
        m_cmbPeriod->addItem(localizedString(QString::fromLatin1(id)));
    m_cmbPeriod->blockSignals(false);
    // Comes last because showApplied() can select a period only once the box has its items.
    onInitSetting();
}

void CSmsSettingDlg::onInitSetting()
{
    m_store.LoadSmsSettingFile();
    CMMessageBox::tellKeptAside(CHandleSmsSettingFile::filePath(),
                                QStringLiteral("IDS_SETTINGS_SMS_CLIENT_MSG_BOX_STORE_SET_ASIDE"));
    m_applied.showNew = m_store.GetShowNewMessageText();
    m_applied.playAlert = m_store.GetPlayAlert();
    m_applied.soundFile = m_store.GetMessageAlertAddress();
    // Without a stored path the page starts from the default sound. It goes into m_applied as
    // well, so showing it does not count as a change.
    if (m_applied.soundFile.isEmpty())
        m_applied.soundFile = defaultSound();
    m_applied.storage = m_store.GetPreferStorage();
    m_applied.deliveryReport = m_store.GetDeliveryReport();
    m_applied.validity = m_store.GetValidPeriod();
    showApplied();
    // Set directly because stateChanged stays silent when the box already has the loaded state:
    // with the alert off and the box unchecked, onCheckBoxPalyAlart() would not run.
    m_btnTest->setEnabled(m_applied.playAlert);
    m_btnBrowse->setEnabled(m_applied.playAlert);
    // Ends the filling with nothing pending, whatever the handlers did to the buttons on the way.
    setChanged(false);
}

void CSmsSettingDlg::showApplied()
{
    m_chkShowNew->setChecked(m_applied.showNew);
    m_chkPlaySound->setChecked(m_applied.playAlert);
    m_edtSound->setText(m_applied.soundFile);
    // Storage 1 selects the SIM; every other value, 4 or an unexpected 0, shows as local.
    if (m_applied.storage == 1)
        m_rbtSim->setChecked(true);
    else
        m_rbtLocal->setChecked(true);
    m_edtSmsc->setText(m_applied.smsc);
    m_chkReport->setChecked(m_applied.deliveryReport);
    // Qt answers an index outside the list by clearing the selection, so currentIndex() is then
    // -1.
    m_cmbPeriod->setCurrentIndex(m_applied.validity);
}

void CSmsSettingDlg::setChanged(bool changed)
{
    m_btnApply->setEnabled(changed);
    m_btnCancel->setEnabled(changed);
}

int CSmsSettingDlg::shownStorage() const
{
    return m_rbtSim->isChecked() ? 1 : 4;
}

void CSmsSettingDlg::enableDeviceControls(bool on)
{
    m_cmbPeriod->setEnabled(on);
    m_chkReport->setEnabled(on);
    m_edtSmsc->setEnabled(on);
}

// Only ever switches buttons off. A change handler first calls setChanged(true) if its own control
// differs, then calls this to take that back when the whole page matches m_applied or when Apply
// is not allowed.
void CSmsSettingDlg::resetButtonStatus()
{
    if (!m_btnApply)
        return;
    // A stored storage other than 1 or 4 never counts as the same. A stored 0 shows as local,
    // which shownStorage() reports as 4, so the page differs until Apply has stored one of the two
    // values.
    const bool same = isChecked(m_chkShowNew) == m_applied.showNew && isChecked(m_chkPlaySound) == m_applied.playAlert
        && m_edtSound->text() == m_applied.soundFile && m_edtSmsc->text() == m_applied.smsc
        && (m_applied.storage == 1 || m_applied.storage == 4) && shownStorage() == m_applied.storage
        && isChecked(m_chkReport) == m_applied.deliveryReport && m_cmbPeriod->currentIndex() == m_applied.validity;
    if (same)
        setChanged(false);
    // With the IMSI known, an empty service centre number must not be sent, so Apply goes off
    // while Cancel keeps its state. Without it the field is empty and disabled anyway, and the
    // other settings can still be applied.
    if (m_edtSmsc->text().isEmpty() && m_bImsiReady)
        m_btnApply->setEnabled(false);
}

void CSmsSettingDlg::onCheckBoxShowNewMsg()
{
    // Say the applied value is off. Ticking the box enables both buttons; unticking it skips this
    // call, and resetButtonStatus() finds everything equal and disables them again.
    if (isChecked(m_chkShowNew) != m_applied.showNew)
        setChanged(true);
    resetButtonStatus();
}

void CSmsSettingDlg::onCheckBoxPalyAlart()
{
    const bool on = isChecked(m_chkPlaySound);
    if (on != m_applied.playAlert)
        setChanged(true);
    // Testing and browsing make sense only with the alert on, so both buttons follow the box at
    // once, before Apply.
    m_btnTest->setEnabled(on);
    m_btnBrowse->setEnabled(on);
    resetButtonStatus();
}

void CSmsSettingDlg::showSoundPathStart()
{
    // A path longer than the field shows where it begins (the folder tells which file it is);
    // the tool tip holds all of it. While the user edits, the field follows the cursor.
    m_edtSound->setToolTip(literalToolTip(m_edtSound->text()));
    if (!m_edtSound->hasFocus())
        m_edtSound->setCursorPosition(0);
}

bool CSmsSettingDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Once editing ends, the field goes back to showing the start of the path. The event is passed
    // on to the base class, so the field still handles its own loss of focus.
    if (watched == m_edtSound && event->type() == QEvent::FocusOut)
        m_edtSound->setCursorPosition(0);
    return CZULWidget::eventFilter(watched, event);
}

void CSmsSettingDlg::onLineEditChange()
{
    showSoundPathStart();
    if (m_edtSound->text() != m_applied.soundFile)
        setChanged(true);
    // An empty path disables Test and the field itself. A path set by code, from the file dialog
    // or from Cancel, enables them again, provided the alert box is ticked.
    if (m_edtSound->text().isEmpty()) {
        m_btnTest->setEnabled(false);
        m_edtSound->setEnabled(false);
    } else if (isChecked(m_chkPlaySound)) {
        m_btnTest->setEnabled(true);
        m_edtSound->setEnabled(true);
    }
    resetButtonStatus();
}

void CSmsSettingDlg::onLineEditSMSCNumberChange(const QString &strSMSC)
{
    if (strSMSC != m_applied.smsc)
        setChanged(true);
    resetButtonStatus();
}

void CSmsSettingDlg::onRadioSaveMode()
{
    if (shownStorage() != m_applied.storage)
        setChanged(true);
    resetButtonStatus();
}

void CSmsSettingDlg::onCheckBoxDeliverReport()
{
    if (isChecked(m_chkReport) != m_applied.deliveryReport)
        setChanged(true);
    resetButtonStatus();
}

void CSmsSettingDlg::onComoBoxValidPeriod()
{
    if (m_cmbPeriod->currentIndex() != m_applied.validity)
        setChanged(true);
    resetButtonStatus();
}

void CSmsSettingDlg::showWarning(const QString &text)
{
    CMMessageBox box(localizedString(QStringLiteral("IDS_APP_NAME")), text, QString(), this);
    box.setModal(true);
    box.setWarning(true);
    box.setButtonStyle(4);
    // exec() blocks the caller but runs an event loop, so timers such as the SMSC retry can still
    // fire while the box is open.
    box.exec();
}

void CSmsSettingDlg::showSoundInvalid()
{
    showWarning(localizedString(QStringLiteral("IDS_SETTINGS_SMS_CLIENT_MSG_BOX_STATIC_SOUND_FILE_INVALID")));
}

void CSmsSettingDlg::showSaveFailed()
{
    showWarning(CTextFormat::fill(localizedString(QStringLiteral("IDS_SETTINGS_SMS_CLIENT_MSG_BOX_STATIC_SAVE_FAILED")),
                                  {m_store.lastSaveError()}));
}

void CSmsSettingDlg::onBtnApply()
{
    // Checked whether or not the alert is on: an empty path, a missing file or a folder stops the
    // whole Apply before anything is saved or sent.
    if (!QFileInfo(m_edtSound->text()).isFile()) {
        showSoundInvalid();
        return;
    }
    CHandleSmsSettingFile::Applied next;
    next.showNew = isChecked(m_chkShowNew);
    next.playAlert = isChecked(m_chkPlaySound);
    next.soundFile = m_edtSound->text();
    next.storage = shownStorage();
    next.deliveryReport = isChecked(m_chkReport);
    next.validity = m_cmbPeriod->currentIndex();
    // One write for all: a refused one applies and sends nothing, and Apply stays on for another try.
    if (!m_store.SetApplied(next)) {
        showSaveFailed();
        return;
    }
    // Copied only after the save succeeded, and field by field, because m_applied also holds the
    // service centre number, which is not part of the saved set.
    m_applied.showNew = next.showNew;
    m_applied.playAlert = next.playAlert;
    m_applied.soundFile = next.soundFile;
    m_applied.storage = next.storage;
    m_applied.deliveryReport = next.deliveryReport;
    m_applied.validity = next.validity;

    const CDataValue storage(m_applied.storage);
    center()->postDeviceMessage("MESSAGE_SMS_SET_PREFERRED_STORAGE", &storage);

    // The number goes to the device and not into the settings file. It counts as applied at once,
    // without waiting for an answer.
    m_applied.smsc = m_edtSmsc->text();
    CDataValue sc;
    GetDataValueFromStruct(BLSmsSetScReq{m_applied.smsc}, sc);
    center()->postDeviceMessage("MESSAGE_SMS_SET_SC", &sc);

    CDataValue request;
    // Built from the values just applied: index 0 with the report ticked gives {1, 0, 0, 12,
    // true}.
    GetDataValueFromStruct(CHandleSmsSettingFile::profileOf(m_applied.validity, m_applied.deliveryReport), request);
    setChanged(false);
    center()->postDeviceMessage("MESSAGE_SMS_SET_PROFILE", &request);
}

void CSmsSettingDlg::onButtonCancel()
{
    showApplied();
    // Needed even though the handlers ran during showApplied(): with a stored storage other than 1
    // or 4, resetButtonStatus() never sees a match and would leave the buttons on.
    setChanged(false);
}

void CSmsSettingDlg::onBtnBrowser()
{
    const QString file = QFileDialog::getOpenFileName(this, tr("Open"), m_edtSound->text(), tr("WAV Files (*.wav)"));
    // The dialog returns an empty string when the user cancels it; the current path then stays.
    if (file.isEmpty())
        return;
    // Setting the text runs onLineEditChange(), which updates the tool tip and the Test button.
    m_edtSound->setText(file);
    if (!m_store.SetMessageAlertAddress(file))
        showSaveFailed();
    if (file != m_applied.soundFile)
        setChanged(true);
}

void CSmsSettingDlg::onBtnSoundTest()
{
    const QString file = m_edtSound->text();
    if (!QFileInfo(file).isFile()) {
        showSoundInvalid();
        return;
    }
    // Deleting the previous player also drops its connection, so a late finishPlay from it cannot
    // switch the buttons during the new playback.
    delete m_sound;
    m_sound = new CMSound(file, this);
    connect(m_sound, &CMSound::finishPlay, this, &CSmsSettingDlg::onSoundPlayFinished);
    m_btnTest->hide();
    m_btnStop->show();
    // Started last, so that even a finishPlay sent from within play() finds the slot connected and
    // the Stop button showing, and the buttons end up right.
    m_sound->play();
}

void CSmsSettingDlg::onBtnSoundStop()
{
    if (m_sound)
        m_sound->stop();
    // Restores the buttons without relying on stop() to send finishPlay. If it does send it, the
    // second run changes nothing.
    onSoundPlayFinished();
}

void CSmsSettingDlg::onSoundPlayFinished()
{
    m_btnTest->show();
    m_btnStop->hide();
}

void CSmsSettingDlg::handleImsiReady(CDataValue *notificationData)
{
    // Handled once for each connected period: a repeated announcement ends here until
    // handleModemUnplugin() clears the flag, so the number is not requested twice.
    if (!notificationData || notificationData->isNull() || m_bImsiReady) {
        CLogFile(kSource, __FUNCTION__) << "Imsi ready handle error in SMS Setting Moudle!  parameter is empty";
        return;
    }
    if (!m_btnApply)
        return;
    m_bImsiReady = true;
    enableDeviceControls(true);
    // The answer arrives later in handleGetSMSC().
    center()->postDeviceMessage("MESSAGE_SMS_GET_SC");
}

void CSmsSettingDlg::handleGetSMSC(CDataValue *notificationData)
{
    if (!m_btnApply)
        return;
    // A missing answer and a nonzero error code are treated alike: both lead to a new request
    // after the retry delay.
    if (!notificationData || notificationData->mapGet("IPCMSG_ERROR_CODE").asInt() != 0) {
        // One retry timer: a new announcement while a retry is pending never starts a second chain.
        m_smscRetry->start(CTimeScale::interval(kSmscRetryMs));
        return;
    }
    BLSmsAddress address;
    GetStructFromDataValue(notificationData->mapGet("IPCMSG_RESPONSE_DATA"), address);
    // An empty address without an error code is a valid answer: the field keeps its text and no
    // retry follows.
    if (address.strAddress.isEmpty())
        return;
    // Must come before setText(): the text handler compares the field with m_applied, and in the
    // other order a number read from the device would look like a user's edit and enable Apply.
    m_applied.smsc = address.strAddress;
    m_edtSmsc->setText(address.strAddress);
}

void CSmsSettingDlg::handleSlotGetSmscAgain()
{
    CLogFile(kSource, __FUNCTION__) << "Get SMSC error and require again!";
    // A failed answer starts the timer again, so requests go on at the retry interval until one
    // answer has no error; the tries are not counted.
    center()->postDeviceMessage("MESSAGE_SMS_GET_SC");
}

void CSmsSettingDlg::handleModemUnplugin()
{
    if (!m_btnApply)
        return;
    // Cleared first, because resetButtonStatus() disables Apply for an empty number while the flag
    // is set, and the next line empties the field.
    m_bImsiReady = false;
    m_edtSmsc->clear();
    m_applied.smsc.clear();
    enableDeviceControls(false);
    // clear() ran while m_applied still had the old number, so its handler enabled Apply and
    // Cancel. With both sides empty now, this call disables them again unless another control
    // holds an edit.
    resetButtonStatus();
}

void CSmsSettingDlg::fitTitle()
{
    if (!m_titleButton)
        return;
    // The size hint depends on the font from the style, which Qt may not have applied to a widget
    // that has not been shown yet. Only the width changes; the height stays.
    m_titleButton->ensurePolished();
    m_titleButton->resize(m_titleButton->sizeHint().width(), m_titleButton->height());
}

void CSmsSettingDlg::refreshLanguage()
{
    CZULWidget::refreshLanguage();
    // After the base call, so that the width fits the text as that call leaves it.
    fitTitle();
    if (!m_cmbPeriod)
        return;
    // Replaces the texts in place, which keeps the selected index and marks no change. Clearing
    // and refilling would lose the selection. The count test covers a box that init() has not
    // filled yet.
    for (int i = 0; i < 4 && i < m_cmbPeriod->count(); ++i)
        m_cmbPeriod->setItemText(i, localizedString(QString::fromLatin1(kPeriodIds[i])));
}

CDataValue CSmsSettingDlg::handleSendSMSCtoDiag(CDataValue *)
{
    return CDataValue(m_applied.smsc);
}

CDataValue CSmsSettingDlg::handleSendPreferStorage(CDataValue *)
{
    // Answers with the stored number as it is, without the mapping to 1 or 4 that shownStorage()
    // makes.
    return CDataValue(m_store.GetPreferStorage());
}

CDataValue CSmsSettingDlg::handleGetIsPlayAlert(CDataValue *)
{
    CDataValue answer;
    // The flag is the applied one and the path is the text now in the field, or empty if the page
    // has no such field.
    GetDataValueFromStruct(BLSmsPlayAlertItem{m_applied.playAlert, m_edtSound ? m_edtSound->text() : QString()}, answer);
    return answer;
}

CDataValue CSmsSettingDlg::handleGetIsShowNotification(CDataValue *)
{
    return CDataValue(m_applied.showNew);
}

CDataValue CSmsSettingDlg::handleGetPrefileInfo(CDataValue *)
{
    CDataValue answer;
    // Uses the same function and the same two values as onBtnApply(), so a module that asks gets
    // the profile that Apply sends to the device.
    GetDataValueFromStruct(CHandleSmsSettingFile::profileOf(m_applied.validity, m_applied.deliveryReport), answer);
    return answer;
}
