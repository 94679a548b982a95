/*
 * The editor for one contact, used to add a new one (mode 0) or change a stored one. The chosen
 * store decides its rows: its columns come from the manager, and initControls matches each to a
 * skin control by name and files the control under the column name in maps that the filling,
 * checking and saving methods share. So the manager and the store must be set before values are
 * put in, as a value whose column has no row is dropped. Each text change decides anew whether OK
 * is on; OK checks the entry, writes a changed picture to disk, shows the progress dialog and
 * hands the contact to the manager. The manager's result comes back through the two callbacks,
 * which close the editor or keep it open with a message.
 */
#include "CPhonebookNewDialog.h"

#include "CPhoneBookManager.h"
#include "CPhoneBookModel.h"
#include "CPhonebookPictureDialog.h"
#include "ContactsControls.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLimitLenTextEdit.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CProgressBar.h>
#include <CRadioButton.h>
#include <CTextFormat.h>
#include <CZULProgressDialog.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QButtonGroup>

CPhonebookNewDialog::CPhonebookNewDialog(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    construct();
}

CPhonebookNewDialog::CPhonebookNewDialog(QString strID, CDataValue *pdvModule) : CZULDialog(strID, pdvModule)
{
    construct();
}

CPhonebookNewDialog::~CPhonebookNewDialog() = default;

void CPhonebookNewDialog::construct()
{
    // The dialog itself takes the keyboard by Tab but not by a click on its background. The
    // controls are not looked up until init().
    setFocusPolicy(Qt::TabFocus);
}

// The first character may be a plus sign, the later ones may not. The first is matched on its own,
// so the rest gets one less than the limit: 5 gives {0,4}, one character and up to four more. The
// pattern needs at least one character, so an empty field is not a full match; the field's caller
// compiles it without regard to case.
QString CPhonebookNewDialog::numberPattern(int maxLength)
{
    // A limit of 0 admits no number; a negative one sets no upper bound.
    if (maxLength == 0)
        return QStringLiteral("^$");
    const QString rest = maxLength < 0 ? QStringLiteral("*") : QStringLiteral("{0,%1}").arg(maxLength - 1);
    return QStringLiteral("^([ptw+*#\\d]){1}(\\d|[ptw*#])%1$").arg(rest);
}

// A limit of 20 gives ^(.{0,20})$, so an empty text always matches; 0 admits nothing but the empty
// text, and a negative limit sets no bound.
QString CPhonebookNewDialog::generalPattern(int maxLength)
{
    return maxLength < 0 ? QStringLiteral("^(.*)$") : QStringLiteral("^(.{0,%1})$").arg(maxLength);
}

bool CPhonebookNewDialog::isValidEmail(const QString &text)
{
    static const QRegularExpression email(
        QStringLiteral("^[a-zA-Z0-9_\\-\\.]{1,}@[a-zA-Z0-9_\\-]{1,}\\.[a-zA-Z0-9_\\-.]{1,}$"));
    QRegularExpressionValidator validator(email);
    QString copy = text;
    int pos = 0;
    // For a text that could still grow into a match, such as a@b, the validator answers
    // Intermediate; that counts as invalid here, since the user has finished typing.
    return validator.validate(copy, pos) == QValidator::Acceptable;
}

// Finds the skin's controls, wires them, and creates the message and progress dialogs. The skin
// may lack a control, so pointers are tested before use, here and later. The dialogs made at the
// end are used without a test, so this must run before any save or message.
void CPhonebookNewDialog::init()
{
    m_cropper = findControl<CPhonebookPictureDialog>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_PICTURE_PICKER_DIALOG"));
    if (m_cropper) {
        m_cropper->setModal(true);
        lendDialogTo(m_cropper, this);
        connect(m_cropper, SIGNAL(accepted()), this, SLOT(onPicturePickerAccepted()));
    }
    m_cancelButton = findControl<CButton>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_CANCEL_BTN"));
    m_okButton = findControl<CButton>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_OK_BTN"));
    m_addPictureLabel = findControl<CLabel>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_PICTURE_LABEL"));
    m_pictureLabel = findControl<CLabel>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_SEL_PICTURE_LABEL"));
    m_clearPictureLabel = findControl<CLabel>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_CLEAR_PICTURE_LABEL"));
    m_nameLimitLabel = findControl<CLabel>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_NAME_LIMIT_LABEL"));
    if (m_nameLimitLabel) {
        m_nameLimitLabel->setWordWrap(true);
        m_nameLimitLabel->hide();
    }
    m_pcRadio = findControl<CRadioButton>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_LOCAL_RADIOBTN"));
    m_simRadio = findControl<CRadioButton>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_SIM_RADIOBTN"));
    // Enter is OK's wherever the keyboard is, and does nothing while OK is off. No button takes
    // the default on getting the keyboard: shown again, the dialog gives the keyboard back to the
    // button that last had it (Cancel, or OK before it went off), which would keep the default
    // for good, and Enter would leave without saving.
    for (CButton *button : {m_okButton, m_cancelButton}) {
        if (button)
            button->setAutoDefault(false);
    }
    if (m_cancelButton)
        connect(m_cancelButton, SIGNAL(clicked()), this, SLOT(onCancelButtonClicked()));
    if (m_okButton) {
        m_okButton->setDefault(true);
        connect(m_okButton, SIGNAL(clicked()), this, SLOT(onSaveButtonClicked()));
    }
    if (m_addPictureLabel) {
        // A place to click, framed as a picture's room (the skin's style), with the hand a link takes.
        m_addPictureLabel->setAlignment(Qt::AlignCenter);
        m_addPictureLabel->setWordWrap(true);
        m_addPictureLabel->setCursor(Qt::PointingHandCursor);
        m_addPictureLabel->show();
        connect(m_addPictureLabel, SIGNAL(click()), this, SLOT(onAddPicLabelClicked()));
    }
    if (m_pictureLabel) {
        m_pictureLabel->hide();
        connect(m_pictureLabel, SIGNAL(click()), this, SLOT(onAddPicLabelClicked()));
    }
    if (m_clearPictureLabel) {
        m_clearPictureLabel->hide();
        connect(m_clearPictureLabel, SIGNAL(click()), this, SLOT(onClearPicLabelClicked()));
    }
    // The two stores are one choice of their own. Left to auto-exclusivity, which takes in every
    // radio button inside this dialog, they would share it with the picture dialog's (a child of
    // this one), and a click could leave neither marked.
    auto *stores = new QButtonGroup(this);
    for (CRadioButton *radio : {m_pcRadio, m_simRadio}) {
        if (radio)
            stores->addButton(radio);
    }
    const QString pictures = CMainAppGlobal::getSkinPath() + QStringLiteral("/../default/PictureResource/");
    for (auto radio : {std::make_pair(m_pcRadio, "pb_local.png"), std::make_pair(m_simRadio, "pb_sim.png")}) {
        if (!radio.first)
            continue;
        radio.first->setIcon(QIcon(pictures + QLatin1String(radio.second)));
        // Both stores start unmarked, so the first setChecked(true) from setDlgStatus is a real
        // change and its toggled signal builds the rows.
        radio.first->setChecked(false);
        connect(radio.first, SIGNAL(toggled(bool)), this, SLOT(onStoreTypeChanged(bool)));
    }
    if (auto *home = findControl<CLimitLenTextEdit>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_HOMEADDRESS_EDIT"), true))
        home->setNextWidget(findControl<CLineEdit>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_WORKNUMBER_EDIT"), true));
    if (auto *work = findControl<CLimitLenTextEdit>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_WORKADDRESS_EDIT"), true))
        work->setNextWidget(findControl<CLineEdit>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_EMAIL1_EDIT"), true));

    m_messageBox = new CMMessageBox(QString(), nullptr, this);
    m_messageBox->setModal(true);
    m_messageBox->setButtonStyle(4);
    // Button 2 is OK, 0 is Yes and 1 is No; showMessageBox takes the same numbers for its default
    // button.
    connect(m_messageBox->getButton(2), SIGNAL(clicked()), this, SLOT(onMessageBoxOKBtnClicked()));
    connect(m_messageBox->getButton(0), SIGNAL(clicked()), this, SLOT(onMessageBoxYesBtnClicked()));
    connect(m_messageBox->getButton(1), SIGNAL(clicked()), this, SLOT(onMessageBoxNoBtnClicked()));
    m_progress = new CZULProgressDialog(QString(), nullptr, this);
    m_progress->setModal(true);
    m_progress->resize(425, m_progress->height());
    connect(m_progress->exitbutton(), SIGNAL(clicked()), this, SLOT(onProgressBarExitBtnClicked()));
}

// Keeps the picture area in one of three states: a picture with its clear link; the place to click
// when there is none and the store is the PC; or nothing at all for a SIM contact without one. It
// reads m_storeType, so that must be set first.
void CPhonebookNewDialog::showPictureLabels(bool picture)
{
    if (m_pictureLabel)
        m_pictureLabel->setVisible(picture);
    if (m_clearPictureLabel)
        m_clearPictureLabel->setVisible(picture);
    if (m_addPictureLabel)
        m_addPictureLabel->setVisible(!picture && m_storeType == PB_STORE_PC);
}

// Mode 0 is a new contact; any other mode edits a stored one. While editing, both store buttons
// stay off, as a contact keeps its store; for a new one they go on only while the device is
// available.
void CPhonebookNewDialog::setDlgStatus(int storeType, int mode)
{
    m_mode = mode;
    for (CRadioButton *radio : {m_pcRadio, m_simRadio}) {
        if (radio)
            radio->setEnabled(false);
    }
    if (mode == 0) {
        setTitle(textOf("IDS_CONTACT_NEW_DLG_TITLE"), QString());
        const bool available = m_manager && m_manager->isDeviceAvailable();
        for (CRadioButton *radio : {m_pcRadio, m_simRadio}) {
            if (radio)
                radio->setEnabled(available);
        }
    } else {
        setTitle(textOf("IDS_CONTACT_EDIT_DLG_TITLE"), QString());
    }
    m_storeType = storeType;
    // Marking the button builds the rows through onStoreTypeChanged. If it is already marked, no
    // signal comes and the rows built before stay. Without the button in the skin, initControls is
    // called directly with the store type set above.
    if (CRadioButton *radio = storeType == PB_STORE_PC ? m_pcRadio : m_simRadio)
        radio->setChecked(true);
    else
        initControls();
}

// Rebuilds the rows for m_storeType: hides and forgets the old ones, shows one label and input for
// each column, then moves the limit text and buttons below them and fits the dialog's height.
// Texts are not cleared, so what was typed for one store is still in the fields the other store
// also has.
void CPhonebookNewDialog::initControls()
{
    m_pictureChanged = false;
    const QList<CPhoneBookColumn> columns = m_manager ? *m_manager->getColumnsByStoreType(m_storeType)
                                                      : QList<CPhoneBookColumn>();
    // Every row of the editor goes first, not only those of the last store shown: on the first
    // opening the rows the store lacks (a SIM contact's Home and Work) would stay under OK.
    const QHash<QString, QWidget *> *controls = globalControlList();
    for (auto it = controls->cbegin(); it != controls->cend(); ++it) {
        const QString &id = it.key();
        // The control list reaches beyond this dialog, hence the ancestor test. The suffixes leave
        // out the buttons and the store choice, and the picture labels are left to
        // showPictureLabels. The name limit label is hidden here too and gets its visibility back
        // further down.
        if (it.value() && isAncestorOf(it.value()) && id.startsWith(QLatin1String("PHONEBOOK_NEW_"))
            && !id.contains(QLatin1String("PICTURE")) && (id.endsWith(QLatin1String("_LABEL")) || id.endsWith(QLatin1String("_EDIT"))))
            it.value()->hide();
    }
    for (CLabel *label : qAsConst(m_labels))
        label->hide();
    for (CLineEdit *edit : qAsConst(m_lineEdits)) {
        edit->hide();
        edit->removeEventFilter(this);
        // The same edits are connected again below; without this, each rebuild would add a
        // connection and onTextChanged would run once more for every change.
        disconnect(edit, SIGNAL(textChanged(QString)), this, SLOT(onTextChanged(QString)));
    }
    for (CLimitLenTextEdit *edit : qAsConst(m_textEdits))
        edit->hide();
    if (m_lastInput)
        m_lastInput->removeEventFilter(this);
    m_labels.clear();
    m_lineEdits.clear();
    m_textEdits.clear();
    m_keyTextColumns.clear();
    m_numberColumns.clear();
    m_nameEdit = nullptr;
    m_lastInput = nullptr;
    showPictureLabels(false);

    int bottom = 0;
    QWidget *previous = nullptr;
    for (const CPhoneBookColumn &column : columns) {
        const QString upper = column.columnName.toUpper();
        // The upper-case column name picks the controls: column Name takes
        // PHONEBOOK_NEW_NAME_LABEL and PHONEBOOK_NEW_NAME_EDIT. A column without such controls,
        // like Picture, gets no row here.
        if (auto *label = findControl<CLabel>("CPhonebookNewDialog", QStringLiteral("PHONEBOOK_NEW_%1_LABEL").arg(upper), true)) {
            label->show();
            m_labels.insert(column.columnName, label);
        }
        QWidget *input = globalControlList()->value(QStringLiteral("PHONEBOOK_NEW_%1_EDIT").arg(upper), nullptr);
        if (input) {
            // Chains Tab through the inputs in column order, whatever order the skin created them
            // in.
            if (previous)
                QWidget::setTabOrder(previous, input);
            previous = input;
            m_lastInput = input;
        }
        if (auto *line = qobject_cast<CLineEdit *>(input)) {
            line->show();
            m_lineEdits.insert(column.columnName, line);
            const QString pattern = column.isNumColumn ? numberPattern(column.maxLength) : generalPattern(column.maxLength);
            // The old validator is deleted only after the new one is set, so the edit never holds
            // a pointer to a freed one. Without the delete, each rebuild would leave another
            // validator as the edit's child.
            QValidator *old = const_cast<QValidator *>(line->validator());
            line->setValidator(new QRegularExpressionValidator(
                QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption), line));
            delete old;
            connect(line, SIGNAL(textChanged(QString)), this, SLOT(onTextChanged(QString)));
            bottom = qMax(bottom, line->y() + line->height());
            if (column.columnName == QLatin1String("Name")) {
                m_nameLimit = column.maxLength;
                m_nameEdit = line;
            }
        } else if (auto *text = qobject_cast<CLimitLenTextEdit *>(input)) {
            text->show();
            m_textEdits.insert(column.columnName, text);
            text->setMaxLength(column.maxLength);
            bottom = text->y() + text->height();
        }
        // Two rules feed OK: every key text column must be filled, while of the number columns one
        // filled is enough. A key column that holds a number falls under the second rule alone.
        if (column.isKeyColumn && !column.isNumColumn)
            m_keyTextColumns.append(column.columnName);
        if (column.isNumColumn)
            m_numberColumns.append(column.columnName);
    }
    // A SIM name's limit is told under the fields, before the buttons.
    if (m_nameLimitLabel) {
        m_nameCut = false;
        m_fittedName.clear();
        // The limit text is only for a name that has a limit and goes to a store other than the
        // PC.
        const bool limited = m_nameEdit && m_storeType != PB_STORE_PC && m_nameLimit >= 1;
        m_nameLimitLabel->setVisible(limited);
        if (limited) {
            const CLabel *nameLabel = m_labels.value(QStringLiteral("Name"));
            m_nameLimitLabel->move(nameLabel ? nameLabel->x() : m_nameLimitLabel->x(), bottom + 8);
            showNameLimit();
            // Room for the longer of its two texts, so that neither is cut nor moves the buttons.
            const QFontMetrics metrics(m_nameLimitLabel->font());
            int height = m_nameLimitLabel->height();
            for (const QString &text : nameLimitTexts()) {
                // The width is the label's own and the height is as good as unbounded, so the
                // wrapped text tells how high it really is. The difference between the label's
                // height and its contents' is then added back for the frame.
                const QRect room(0, 0, m_nameLimitLabel->contentsRect().width(), 1 << 16);
                height = qMax(height, metrics.boundingRect(room, Qt::TextWordWrap, text).height()
                                          + m_nameLimitLabel->height() - m_nameLimitLabel->contentsRect().height());
            }
            m_nameLimitLabel->resize(m_nameLimitLabel->width(), height);
            bottom = m_nameLimitLabel->y() + m_nameLimitLabel->height();
        }
    }
    // With the last row ending at 300, the buttons go to 320; an OK button 30 high then makes the
    // dialog 370 high.
    for (CButton *button : {m_okButton, m_cancelButton}) {
        if (button)
            button->move(button->x(), bottom + 20);
    }
    if (m_okButton)
        resize(width(), m_okButton->y() + m_okButton->height() + 20);
    // Only the last input is watched: Tab on it goes back to the first one, see eventFilter.
    if (m_lastInput)
        m_lastInput->installEventFilter(this);
}

void CPhonebookNewDialog::resetContents()
{
    for (CLineEdit *edit : qAsConst(m_lineEdits))
        edit->clear();
    for (CLimitLenTextEdit *edit : qAsConst(m_textEdits))
        edit->clear();
    m_picturePath = QString();
    // Switched off by hand, because clearing a field that is already empty sends no textChanged
    // and so would not bring onTextChanged to do it.
    if (m_okButton)
        m_okButton->setEnabled(false);
    showPictureLabels(false);
}

// The whole item is kept, not just its texts: updatePbItem later replaces the fields but needs the
// index and store type from here to say which contact is changed. The rows for the item's store
// must already be built.
void CPhonebookNewDialog::setPbItem(const BLPbItem &item)
{
    m_item = item;
    for (auto it = item.fields.cbegin(); it != item.fields.cend(); ++it)
        setEditValue(it.key(), it.value());
}

void CPhonebookNewDialog::setEditValue(const QString &columnName, const QString &value)
{
    if (CLineEdit *line = m_lineEdits.value(columnName)) {
        // This sends textChanged, so a loaded name goes through the SIM limit and OK is worked out
        // again just as if the text had been typed.
        line->setText(value);
    } else if (CLimitLenTextEdit *text = m_textEdits.value(columnName)) {
        text->setPlainText(value);
    } else if (columnName == QLatin1String("Picture")) {
        m_picturePath = value;
        if (!value.isEmpty() && m_pictureLabel) {
            // Showing a stored path is harmless; an unreadable file leaves the label empty.
            m_pictureLabel->setPixmap(QPixmap(value).scaled(m_pictureLabel->size(), Qt::IgnoreAspectRatio,
                                                            Qt::SmoothTransformation));
        }
        showPictureLabels(!value.isEmpty());
    }
}

// The counterpart of setEditValue. For Picture it gives the file path, not the image, so a newly
// chosen picture must have been written by savePictureToFile before this is asked. A column with
// neither an input nor a picture gives an empty text.
QString CPhonebookNewDialog::getEditValue(const QString &columnName) const
{
    if (CLineEdit *line = m_lineEdits.value(columnName))
        return line->text();
    if (CLimitLenTextEdit *text = m_textEdits.value(columnName))
        return text->toPlainText();
    if (columnName == QLatin1String("Picture"))
        return m_picturePath;
    return QString();
}

void CPhonebookNewDialog::setFocusToNameEdit()
{
    for (CLineEdit *edit : qAsConst(m_lineEdits))
        edit->clearFocus();
    for (CLimitLenTextEdit *edit : qAsConst(m_textEdits))
        edit->clearFocus();
    if (m_nameEdit)
        m_nameEdit->setFocus();
    activateWindow();
}

// Brings the editor in line with the device's state. When the device is gone and the SIM is the
// chosen store, there is nowhere left to save to, so the progress dialog and the editor both
// close; a PC contact stays open.
void CPhonebookNewDialog::refreshCheckboxStatus()
{
    const bool available = m_manager && m_manager->isDeviceAvailable();
    if (m_mode == 0) {
        for (CRadioButton *radio : {m_pcRadio, m_simRadio}) {
            if (radio)
                radio->setEnabled(available);
        }
    }
    if (m_simRadio && m_simRadio->isChecked() && !available) {
        m_progress->close();
        close();
    }
}

void CPhonebookNewDialog::adjustNameText()
{
    if (!m_nameEdit)
        return;
    // Cut as a save to the SIM cuts, so that what the editor shows is what is stored.
    const QString text = m_nameEdit->text();
    QString fitted = CPhoneBookManager::fitSimName(text, m_nameLimit);
    // A key typed at the limit is refused: the blank the name ended in stays, or the next letter
    // typed would join the word before it.
    if (fitted.size() < m_fittedName.size() && text.startsWith(m_fittedName)
        && CPhoneBookManager::fitSimName(m_fittedName, m_nameLimit) == m_fittedName)
        fitted = m_fittedName;
    m_fittedName = fitted;
    m_nameCut = fitted != text;
    if (m_nameCut) {
        // The caller goes on with the fitted text; its own change is not a new one.
        const QSignalBlocker quiet(m_nameEdit);
        m_nameEdit->setText(fitted);
    }
    showNameLimit();
}

// Gives the plain text first and the one for a reached limit second, the order showNameLimit picks
// from. Both take the same two figures: a limit of 14 bytes gives 14 and (14 - 1) / 2 = 6
// characters.
QStringList CPhonebookNewDialog::nameLimitTexts() const
{
    // The limit is in SIM bytes: a name with a letter outside the SIM's alphabet is stored two
    // bytes a character after a mark byte, so it holds far fewer characters.
    const QStringList figures{QString::number(m_nameLimit), QString::number(qMax(0, (m_nameLimit - 1) / 2))};
    return {CTextFormat::fill(textOf("IDS_CONTACT_NEW_NAME_LIMIT"), figures),
            CTextFormat::fill(textOf("IDS_CONTACT_NEW_NAME_LIMIT_REACHED"), figures)};
}

void CPhonebookNewDialog::showNameLimit()
{
    // Asks whether the label would show once the dialog does. initControls calls this before the
    // dialog may be on screen, when isVisible() would still be false and the text would not be
    // set.
    if (!m_nameLimitLabel || !m_nameLimitLabel->isVisibleTo(this) || !m_nameEdit)
        return;
    // Reached when even one more plain letter would not be kept.
    const QString longer = m_nameEdit->text() + QLatin1Char('a');
    const bool reached = m_nameCut || CPhoneBookManager::fitSimName(longer, m_nameLimit) != longer;
    m_nameLimitLabel->setText(nameLimitTexts().at(reached ? 1 : 0));
    // A reached limit stands out in the warning colour of the skin's texts.
    m_nameLimitLabel->setStyleSheet(reached ? QStringLiteral("QLabel { color: #A4161A; }") : QString());
}

// The text passed in is ignored and all fields are read again, so the method can also be called
// directly to bring OK up to date.
void CPhonebookNewDialog::onTextChanged(QString)
{
    // Sender is tested for null first, because in a direct call it may be null and so may
    // m_nameEdit, and the two would compare equal.
    if (sender() && sender() == m_nameEdit && m_nameLimit >= 1 && m_storeType != PB_STORE_PC)
        adjustNameText();
    // With no rows built there is nothing to save, so OK stays off. Key texts must hold more than
    // blanks; key columns without a line edit are passed over.
    bool ok = !m_lineEdits.isEmpty();
    for (const QString &column : qAsConst(m_keyTextColumns)) {
        if (CLineEdit *line = m_lineEdits.value(column); line && line->text().trimmed().isEmpty())
            ok = false;
    }
    bool number = false;
    for (const QString &column : qAsConst(m_numberColumns)) {
        if (CLineEdit *line = m_lineEdits.value(column); line && !line->text().isEmpty())
            number = true;
    }
    if (m_okButton)
        m_okButton->setEnabled(ok && number);
}

// A change of store toggles both buttons; the one losing its mark is ignored, so the rows are
// rebuilt once.
void CPhonebookNewDialog::onStoreTypeChanged(bool checked)
{
    if (!checked)
        return;
    m_storeType = sender() == m_pcRadio ? PB_STORE_PC : PB_STORE_SIM;
    initControls();
    // Comes after initControls, which sets the new name limit and forgets the last fitted name. A
    // name typed for the PC is still in the field and may be too long for the SIM. onTextChanged
    // below does not do this cut, as its sender is then the radio button.
    if (m_storeType != PB_STORE_PC)
        adjustNameText();
    onTextChanged(QString());
}

// The buttons value is a set of bits: 4 is passed for a message with OK alone, 1 | 2 for a
// question with Yes and No. The default button is a position as in getButton, so 2 goes with 4 and
// 0 is Yes.
void CPhonebookNewDialog::showMessageBox(const char *textId, int defaultButton, int buttons)
{
    m_messageBox->setDefaultButton(defaultButton);
    // Failures and refusals carry the warning sign; a question does not.
    m_messageBox->setWarning(buttons == 4);
    m_messageBox->setButtonStyle(buttons);
    m_messageBox->setTitle(textOf("IDS_APP_NAME"), QString());
    m_messageBox->setText(textOf(textId));
    m_messageBox->show();
    m_messageBox->center();
}

// Call this after showMessageBox with the same text id: that call sets the bare text, and this one
// replaces it with the text, a blank and the manager's reason. With no reason given, the bare text
// stays.
void CPhonebookNewDialog::showSaveFailureReason(const char *textId)
{
    const QString reason = m_manager ? m_manager->lastSaveError() : QString();
    if (!reason.isEmpty())
        m_messageBox->setText(textOf(textId) + QLatin1Char(' ')
                              + CTextFormat::fill(textOf("IDS_CONTACT_MSG_BOX_STATIC_SAVE_REASON"), {reason}));
}

// True means the message is up and the caller must stop; without a manager nothing is reported as
// full.
bool CPhonebookNewDialog::showFullMessageBox(int storeType)
{
    if (!m_manager || !m_manager->isStorageFull(storeType))
        return false;
    showMessageBox(storeType == PB_STORE_PC ? "IDS_CONTACT_MSG_BOX_STATIC_LOCAL_MEMORY_IS_FULL"
                                            : "IDS_CONTACT_MSG_BOX_STATIC_DEVICE_MEMORY_IS_FULL",
                   2, 4);
    return true;
}

void CPhonebookNewDialog::onSaveButtonClicked()
{
    if (m_okButton)
        m_okButton->setFocus();
    // Only a new contact needs a free place; an edited one already has its own.
    if (m_mode == 0 && showFullMessageBox(m_storeType))
        return;
    for (int i = 1; i <= 2; ++i) {
        CLineEdit *line = m_lineEdits.value(QStringLiteral("Email%1").arg(i));
        // An empty or blank e-mail field is allowed, and one the store has no row for is skipped.
        if (line && line->isVisible() && !line->text().trimmed().isEmpty() && !isValidEmail(line->text())) {
            showMessageBox("IDS_CONTACT_MSG_BOX_STATIC_INVALID_EMAIL_ADDRESS", 2, 4);
            return;
        }
    }
    // While editing, the contact's own index is left out of the search, or its unchanged number
    // would be found as a duplicate of itself; -1 leaves out none. False does not always end the
    // save: a Yes to the question carries on in onMessageBoxYesBtnClicked.
    if (validateNumber(m_mode == 1 ? m_item.index : -1))
        saveItemHelper();
}

// Stops at the first number the store already has and asks whether to save anyway. One Yes covers
// the whole contact, since the answer goes straight to saveItemHelper and the other numbers are
// not asked about.
bool CPhonebookNewDialog::validateNumber(int exceptIndex)
{
    if (!m_manager)
        return true;
    for (const QString &column : qAsConst(m_numberColumns)) {
        const QString value = getEditValue(column);
        if (!value.isEmpty() && m_manager->hasNumber(m_storeType, value, exceptIndex)) {
            showMessageBox("IDS_CONTACT_MSG_BOX_STATIC_SAVE_SAME_CONTACT", 0, 1 | 2);
            return false;
        }
    }
    return true;
}

void CPhonebookNewDialog::saveItemHelper()
{
    // The picture is written first, because this sets the path that the add or update below reads
    // for the Picture column. An untouched picture keeps its stored path and is not written again;
    // a cleared one is hidden and so is skipped.
    if (m_pictureChanged && m_pictureLabel && m_pictureLabel->isVisible())
        savePictureToFile();
    // Nothing to count while the modem works on the one contact: the bar shows it busy.
    m_progress->progressbar()->setRange(0, 0);
    m_progress->progressbar()->setValue(0);
    m_progress->exitbutton()->setText(textOf("IDS_CONTACT_PROGRESS_BUTTON_CANCEL"));
    // The save cannot be broken off once the manager has it, so the button is off; the callbacks
    // close this dialog.
    m_progress->exitbutton()->setEnabled(false);
    m_progress->setNumParam(1, 1);
    m_progress->show();
    m_progress->center();
    if (m_mode == 0)
        addPbItem();
    else
        updatePbItem();
}

void CPhonebookNewDialog::addPbItem()
{
    if (!m_manager)
        return;
    BLPbItem item;
    item.storeType = m_storeType;
    // Every column of the store gets an entry, with an empty text where nothing was typed.
    for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(m_storeType))
        item.fields.insert(column.columnName, getEditValue(column.columnName));
    m_progress->setTitle(textOf("IDS_CONTACT_PROGRESS_STATIC_ADDING"), QString());
    QList<BLPbItem> items{item};
    m_manager->addNewPhoneBookItem(items);
}

void CPhonebookNewDialog::updatePbItem()
{
    if (!m_manager)
        return;
    // Index and store type stay as setPbItem left them; only the fields are built anew, so nothing
    // is carried over from columns the store does not list.
    m_item.fields.clear();
    for (const CPhoneBookColumn &column : *m_manager->getColumnsByStoreType(m_storeType))
        m_item.fields.insert(column.columnName, getEditValue(column.columnName));
    m_progress->setTitle(textOf("IDS_CONTACT_PROGRESS_STATIC_MODIFYING"), QString());
    m_manager->updatePhoneBookItem(m_item);
}

// Writes the label's pixmap under the first free name and sets m_picturePath only on success; on
// failure the path stays as it was.
bool CPhonebookNewDialog::savePictureToFile()
{
    const QString folder = contactPictureFolder();
    if (!QDir().mkpath(folder) || !m_pictureLabel || m_pictureLabel->pixmap(Qt::ReturnByValue).isNull()) {
        CLogFile("CPhonebookNewDialog", "savePictureToFile") << "No picture written: no folder" << folder;
        return false;
    }
    const QDate date = today();
    for (int counter = 0; counter <= 9999; ++counter) {
        // Year, month and day are padded to 4, 2 and 2 digits and the counter to 4, so a day's
        // first picture ends in 0000 and the next in 0001. When all 10000 names of a day are
        // taken, the method returns false. The folder text is joined as it is and must end in a
        // separator.
        const QString path = folder + QStringLiteral("%1%2%3%4.png")
                                          .arg(date.year(), 4, 10, QLatin1Char('0'))
                                          .arg(date.month(), 2, 10, QLatin1Char('0'))
                                          .arg(date.day(), 2, 10, QLatin1Char('0'))
                                          .arg(counter, 4, 10, QLatin1Char('0'));
        if (QFileInfo::exists(path))
            continue;
        // Written whole or not at all; the contact names the file only once it is there.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !m_pictureLabel->pixmap(Qt::ReturnByValue).save(&file, "PNG") || !file.commit()) {
            CLogFile("CPhonebookNewDialog", "savePictureToFile") << "Picture could not be written:" << path;
            return false;
        }
        m_picturePath = path;
        return true;
    }
    return false;
}

// On success the editor closes. On failure it stays open with the texts as typed, so the user can
// correct them and press OK again. The progress dialog closes first, leaving the message in front.
void CPhonebookNewDialog::onAddItemsCallBack(int, int failureCount)
{
    m_progress->close();
    if (failureCount < 1) {
        m_pictureChanged = false;
        m_lastSaveSucceeded = true;
        close();
    } else {
        m_lastSaveSucceeded = false;
        showMessageBox("IDS_CONTACT_MSG_BOX_STATIC_ADD_FAILED", 2, 4);
        showSaveFailureReason("IDS_CONTACT_MSG_BOX_STATIC_ADD_FAILED");
    }
}

void CPhonebookNewDialog::onUpdateItemCallBack(bool succeeded)
{
    m_progress->close();
    if (succeeded) {
        m_pictureChanged = false;
        m_lastSaveSucceeded = true;
        close();
    } else {
        m_lastSaveSucceeded = false;
        showMessageBox("IDS_CONTACT_MSG_BOX_STATIC_MODIFY_FAILED", 2, 4);
        showSaveFailureReason("IDS_CONTACT_MSG_BOX_STATIC_MODIFY_FAILED");
    }
}

// Nothing reaches the disk yet; the picture is only marked as changed. It is scaled to the label's
// size without keeping its proportions, and as savePictureToFile writes the label's pixmap, this
// is also the size of the stored file.
void CPhonebookNewDialog::takePicture(const QPixmap &picture)
{
    if (picture.isNull() || !m_pictureLabel)
        return;
    m_pictureChanged = true;
    m_pictureLabel->setPixmap(picture.scaled(m_pictureLabel->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    showPictureLabels(true);
}

void CPhonebookNewDialog::onCancelButtonClicked()
{
    // A picture chosen but not saved is forgotten here and no file is written for it.
    m_pictureChanged = false;
    reject();
}

void CPhonebookNewDialog::onAddPicLabelClicked()
{
    if (!m_cropper)
        return;
    const QPixmap picture = m_pictureLabel ? m_pictureLabel->pixmap(Qt::ReturnByValue) : QPixmap();
    // Clearing a picture only hides the label and leaves its pixmap in place, so visibility has to
    // be asked too, or a cleared picture would come back in the picture dialog.
    const bool shown = m_pictureLabel && m_pictureLabel->isVisible() && !picture.isNull();
    m_cropper->initPixmap(shown ? &picture : nullptr);
    m_cropper->show();
    m_cropper->center();
}

void CPhonebookNewDialog::onPicturePickerAccepted()
{
    if (m_cropper)
        takePicture(m_cropper->getSelectedPixmap());
}

// The empty path is what the next save stores, which takes the picture off the contact. The image
// file is not deleted here, and until that save the contact itself is unchanged.
void CPhonebookNewDialog::onClearPicLabelClicked()
{
    m_picturePath = QString();
    showPictureLabels(false);
}

// Yes is offered only for the number already in the store, and the other checks passed before that
// question, so the save goes on without repeating them.
void CPhonebookNewDialog::onMessageBoxYesBtnClicked()
{
    m_messageBox->close();
    saveItemHelper();
}

void CPhonebookNewDialog::onMessageBoxNoBtnClicked()
{
    m_messageBox->close();
}

void CPhonebookNewDialog::onMessageBoxOKBtnClicked()
{
    m_messageBox->close();
}

void CPhonebookNewDialog::onProgressBarExitBtnClicked()
{
    m_progress->close();
    if (m_lastSaveSucceeded)
        accept();
}

// Does nothing when there is no manager, no column, or no line edit for the first column; the
// keyboard then stays where it is.
void CPhonebookNewDialog::setFocusToFirstEditor()
{
    if (!m_manager || m_manager->getCurrentColumns()->isEmpty())
        return;
    if (CLineEdit *first = m_lineEdits.value(m_manager->getCurrentColumns()->first().columnName))
        first->setFocus();
}

// Makes Tab on the last input wrap to the first field. Returning true swallows the key, otherwise
// Qt would move the keyboard on to the next widget as well. Shift+Tab arrives as a different key
// and goes back as usual, and a last input that is not a line edit keeps its own handling of Tab.
bool CPhonebookNewDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab
        && qobject_cast<CLineEdit *>(watched)) {
        setFocusToFirstEditor();
        return true;
    }
    return CZULDialog::eventFilter(watched, event);
}
