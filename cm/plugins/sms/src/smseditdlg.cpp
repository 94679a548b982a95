#include "smseditdlg.h"

#include "smscounter.h"
#include "smsmessages.h"
#include "smsnumber.h"

#include <CButton.h>
#include <CCleanlooksStyle.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLimitLenTextEdit.h>
#include <CLineEdit.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CScrollbarSmallStyle.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CZULMessageLabel.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/PhoneBookRecords.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QCursor>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolTip>

#include <initializer_list>

namespace {

// A plain grey cross: "remove this recipient", not the red sign of an error.
constexpr const char kDeleteIcon[] = "./Skin/default/PictureResource/RemoveRecipient.png";
constexpr const char kCapacityKey[] = "Receiver capacity exceeds. The maximum number of receivers is 100.";
constexpr const char kNotANumberKey[] = "IDS_SMS_NOT_A_NUMBER";
constexpr const char kNumberHintKey[] = "IDS_SMS_EDIT_NUMBER_HINT";
constexpr const char kNumberTooLongKey[] = "IDS_SMS_EDIT_NUMBER_TOO_LONG";
constexpr const char kTooLongNumberKey[] = "IDS_SMS_NUMBER_TOO_LONG";
constexpr int kRowHeight = 20;
constexpr int kYesNo = 3;
constexpr int kOkOnly = 4;
constexpr int kYesNoCancel = 11;
enum { kYes = 0, kNo = 1, kOk = 2 };
enum { ColDelete = 0, ColDisplay = 1, ColNumber = 2 };

template<class T>
T *findControl(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

// Qt guesses whether a tool tip is markup; outside text is wrapped so that it shows as typed.
QString literalToolTip(const QString &text)
{
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

} // namespace

SmsEditDlg::SmsEditDlg(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent), m_pParent(parent)
{
}

SmsEditDlg::SmsEditDlg(QString strID, CDataValue *pdvModule) : CZULDialog(strID, pdvModule, nullptr) {}

void SmsEditDlg::init()
{
    m_pTitleIcon = findControl<CLabel>("SMS_EDIT_DIAOG_TITLE_ICON");
    m_pTitleText = findControl<CLabel>("SMS_EDIT_DIAOG_TITLE_TEXT");
    m_pLabelTo = findControl<CLabel>("SMS_EDIT_DIAOG_LABEL_TO");
    m_pContactEdit = findControl<CLineEdit>("SMS_EDIT_DIAOG_LINEEDIT_CONTACT");
    m_pBtnContact = findControl<CButton>("SMS_EDIT_DIAOG_BUTTON_CONTACT");
    m_pBtnAddContact = findControl<CButton>("SMS_EDIT_DIAOG_BUTTON_ADD_CONTACT");
    m_pLabelContent = findControl<CLabel>("SMS_EDIT_DIAOG_LABEL_CONTENT");
    m_pLabelTotal = findControl<CLabel>("SMS_EDIT_DIAOG_LABEL_STATIC_TOTAL");
    m_pLabelCurrent = findControl<CLabel>("SMS_EDIT_DIAOG_LABEL_STATIC_CURRENT");
    m_pLabelCount = findControl<CLabel>("SMS_EDIT_DIAOG_LABEL_MESSAGE_COUNT");
    m_pTextEdit = findControl<CLimitLenTextEdit>("SMS_EDIT_DIAOG_TEXTEDIT_CONTENT");
    m_pBtnSend = findControl<CButton>("SMS_EDIT_DIAOG_BUTTON_SEND");
    m_pBtnSave = findControl<CButton>("SMS_EDIT_DIAOG_BUTTON_SAVE");
    m_pBtnClose = findControl<CButton>("SMS_EDIT_DIAOG_BUTTON_CLOSE");
    m_pContactTable = findControl<CTableWidget>("SMS_EDIT_DIAOG_TABLEWIDGET_CONTACTLIST");

    for (CButton *b : {m_pBtnSend, m_pBtnSave, m_pBtnClose}) {
        if (b) {
            auto *style = new CCleanlooksStyle;
            style->setParent(this);
            b->setStyle(style);
        }
    }
    SetControlPositionandStyle();
    onCreateConnections();
    onChangeButtonStatus();
    registerMessages();

    setTitle(QStringLiteral("SMS"), QString());
    if (m_pBtnAddContact)
        m_pBtnAddContact->setText(QLatin1Char('+') + m_pBtnAddContact->text());
    // The edit carries its own small scroll-bar style.
    if (m_pTextEdit)
        m_pTextEdit->setMaxLength(MaxTextLength);
}

void SmsEditDlg::SetControlPositionandStyle()
{
    if (m_pContactEdit)
        m_pContactEdit->setValidator(new SmsNumberValidator(m_pContactEdit));
    if (m_pLabelTotal)
        m_pLabelTotal->setText(QStringLiteral("/ %1").arg(MaxTextLength));
    if (m_pLabelCurrent) {
        m_pLabelCurrent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The two labels read as one "168 / 2048": a blank before the slash, as after it.
        m_pLabelCurrent->setIndent(m_pLabelCurrent->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
        m_pLabelCurrent->setText(QStringLiteral("0"));
    }
    if (m_pLabelCount) {
        m_pLabelCount->setAlignment(Qt::AlignCenter);
        m_pLabelCount->setText(QStringLiteral("1 SMS"));
    }
    if (CTableWidget *t = m_pContactTable) {
        t->setColumnCount(3);
        t->setRowCount(0);
        // The headers' font-based minimums would widen the 20-pixel column and rows.
        t->horizontalHeader()->setMinimumSectionSize(1);
        t->verticalHeader()->setMinimumSectionSize(1);
        t->setColumnWidth(ColDelete, 20);
        t->setColumnWidth(ColDisplay, 300);
        t->setColumnHidden(ColNumber, true);
        t->verticalHeader()->setDefaultSectionSize(kRowHeight);
        t->setSortingEnabled(false);
        t->setShowGrid(false);
        t->setFrameShape(QFrame::NoFrame);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tab leaves the list as it leaves every other field; the arrows move in it, and
        // Delete or Return on a remove cell removes that recipient (eventFilter).
        t->setTabKeyNavigation(false);
        t->installEventFilter(this);
        t->horizontalHeader()->hide();
        t->verticalHeader()->hide();
        auto *style = new CScrollbarSmallStyle;
        style->setParent(this);
        style->installOn(t);
        QPalette palette = t->palette();
        palette.setColor(QPalette::All, QPalette::Base, QColor(253, 254, 254, 100));
        t->setPalette(palette);
    }
    // Tab leaves the number for the text; the buttons and the list follow, and from the list it
    // goes round to the number again.
    QWidget *previous = nullptr;
    for (QWidget *w : std::initializer_list<QWidget *>{m_pContactEdit, m_pTextEdit, m_pBtnSend, m_pBtnSave, m_pBtnClose,
                                                       m_pBtnAddContact, m_pBtnContact, m_pContactTable,
                                                       closeButton()}) {
        if (!w)
            continue;
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
}

void SmsEditDlg::onCreateConnections()
{
    if (m_pBtnAddContact)
        connect(m_pBtnAddContact, SIGNAL(clicked()), this, SLOT(onBtnAddContact()));
    if (m_pContactTable)
        connect(m_pContactTable, SIGNAL(cellClicked(int, int)), this, SLOT(onDeleteContactListItem()));
    if (m_pContactEdit) {
        connect(m_pContactEdit, SIGNAL(textChanged(QString)), this, SLOT(onChangeButtonStatus()));
        connect(m_pContactEdit, SIGNAL(editingFinished()), this, SLOT(onFinishEditContact()));
        // A refused key or paste says what a number holds, where the user looks.
        connect(m_pContactEdit, &QLineEdit::inputRejected, this, &SmsEditDlg::showNumberHint);
    }
    if (m_pTextEdit)
        connect(m_pTextEdit, SIGNAL(textChanged()), this, SLOT(onChangeButtonStatus()));
    if (m_pBtnSave)
        connect(m_pBtnSave, SIGNAL(clicked()), this, SLOT(onBtnSave()));
    if (m_pParent) {
        connect(this, SIGNAL(SignalHandleDeleteOldMsg(int, int)), m_pParent, SLOT(onHandleDeleteOldUIMsg(int, int)));
        connect(this, SIGNAL(SignalInitProgressBarInMain(int)), m_pParent, SLOT(onHandleInitProgressBar(int)));
    }
    if (CButton *close = closeButton()) {
        // The title-bar close button asks before a typed message goes, as Close does.
        disconnect(close, &QPushButton::clicked, this, nullptr);
        connect(close, SIGNAL(clicked()), this, SLOT(onBtnClose()));
    }
    if (m_pBtnClose)
        connect(m_pBtnClose, SIGNAL(clicked()), this, SLOT(onBtnClose()));
    if (m_pBtnContact)
        connect(m_pBtnContact, SIGNAL(clicked()), this, SLOT(onBtnContact()));
    if (m_pBtnSend)
        connect(m_pBtnSend, SIGNAL(clicked()), this, SLOT(onBtnSend()));
    // No button is the default: Return in the number field ends the number, as leaving the field
    // does, and sends nothing; Return on a button presses that button (keyPressEvent).
    for (CButton *button : {m_pBtnSend, m_pBtnSave, m_pBtnClose, m_pBtnAddContact, m_pBtnContact}) {
        if (button) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    }
    // Escape leaves like the title-bar close button: it asks before a typed message goes.
    closeOnEsc(false);
    connect(this, SIGNAL(onEsc()), this, SLOT(onBtnClose()));

    m_pMessageBox = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), this);
    m_pMessageBox->setModal(true);
    // Its messages are refusals and the question before a typed message is dropped. They name
    // numbers from drafts and contacts: shown as written, never read as markup.
    m_pMessageBox->setWarning(true);
    m_pMessageBox->getTextLabel()->setTextFormat(Qt::PlainText);
    connect(m_pMessageBox->getButton(kYes), SIGNAL(clicked()), this, SLOT(onBtnSave()));
    connect(m_pMessageBox->getButton(kNo), SIGNAL(clicked()), this, SLOT(hideWindow()));

    // Send without a text asks first; No goes back to the text.
    m_pEmptyTextBox = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), this);
    m_pEmptyTextBox->setModal(true);
    m_pEmptyTextBox->setButtonStyle(kYesNo);
    connect(m_pEmptyTextBox->getButton(kYes), &QPushButton::clicked, this, &SmsEditDlg::sendMessage);
}

void SmsEditDlg::registerMessages()
{
    m_pMessageCenter = MessageCenter::defaultCenter();
    // The outcome of every send and save goes to the page, whoever posted it.
    if (m_pParent) {
        m_pMessageCenter->registerDeviceMessage(SmsMsg::Send, "handleSendMessageResult", m_pParent);
        m_pMessageCenter->registerDeviceMessage(SmsMsg::Save, "handleSaveMessageResult", m_pParent);
    }
    m_pMessageCenter->registerModuleMessage(SmsMsg::PhoneBookSendList, "handleAddContactFromPB", this);
}

// ---- recipients ----

bool SmsEditDlg::hasRecipient(const QString &number) const
{
    for (const smsContactStruct &c : m_lstContacts) {
        if (c.number == number)
            return true;
    }
    return false;
}

void SmsEditDlg::setNameListItemToolTip(QTableWidgetItem *item, const QString &name, const QString &number,
                                        const QTableWidget *table)
{
    // A name too long for the column is cut short, with an ellipsis; the number is what the
    // message goes to and stays whole. The whole text is the tool tip.
    // A number without a name stands alone.
    const QString text = name.isEmpty() ? number : name + QLatin1Char(' ') + number;
    QString shown = text;
    if (table && !name.isEmpty()) {
        const QFontMetrics metrics(table->font());
        // The room a cell gives its text inside the item's margins.
        const int room = table->columnWidth(ColDisplay) - 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
        if (metrics.horizontalAdvance(text) > room) {
            const int forName = room - metrics.horizontalAdvance(QLatin1Char(' ') + number);
            shown = metrics.elidedText(name, Qt::ElideRight, qMax(forName, 0)) + QLatin1Char(' ') + number;
        }
    }
    item->setText(shown);
    item->setToolTip(shown == text ? QString() : literalToolTip(text));
}

void SmsEditDlg::addRecipient(const QString &number, const QString &name)
{
    m_lstContacts.append({number, name});
    CTableWidget *t = m_pContactTable;
    if (!t)
        return;
    const int row = t->rowCount();
    t->insertRow(row);
    t->setRowHeight(row, kRowHeight);
    auto *remove = new QTableWidgetItem(QIcon(QString::fromLatin1(kDeleteIcon)), QString());
    remove->setToolTip(localizedString(QStringLiteral("IDS_SMS_EDIT_REMOVE_RECIPIENT")));
    t->setItem(row, ColDelete, remove);
    auto *display = new QTableWidgetItem;
    setNameListItemToolTip(display, name, number, t);
    t->setItem(row, ColDisplay, display);
    t->setItem(row, ColNumber, new QTableWidgetItem(number));
    // The newest recipient in view once the list scrolls.
    t->scrollToBottom();
}

void SmsEditDlg::showBoxText(const QString &text, int buttons, int focusButton)
{
    m_pMessageBox->setButtonStyle(buttons);
    m_pMessageBox->setText(text);
    if (CButton *b = m_pMessageBox->getButton(focusButton))
        b->setFocus(Qt::OtherFocusReason);
    m_pMessageBox->show();
    m_pMessageBox->center();
}

void SmsEditDlg::showCapacityMessage()
{
    showBoxText(localizedString(QString::fromLatin1(kCapacityKey)), kOkOnly, kOk);
}

void SmsEditDlg::showRefusedNumbers(const QStringList &numbers)
{
    // Each is named with its reason: too long (a "+" and country code are never cut off to make
    // it fit), or holding what no number holds.
    QStringList tooLong;
    QStringList notANumber;
    for (const QString &n : numbers) {
        if (SmsNumber::check(SmsNumber::withoutSeparators(n)) == SmsNumber::Check::TooLong)
            tooLong.append(n);
        else
            notANumber.append(n);
    }
    QStringList lines;
    const QString separator = QStringLiteral(", ");
    if (!notANumber.isEmpty())
        lines.append(CTextFormat::fill(localizedString(QString::fromLatin1(kNotANumberKey)), {notANumber.join(separator)}));
    if (!tooLong.isEmpty())
        lines.append(CTextFormat::fill(localizedString(QString::fromLatin1(kTooLongNumberKey)), {tooLong.join(separator)}));
    showBoxText(lines.join(QLatin1Char('\n')), kOkOnly, kOk);
}

void SmsEditDlg::keepRefusedNumbers(const QStringList &numbers)
{
    if (numbers.isEmpty())
        return;
    showRefusedNumbers(numbers);
    // A number no message can go to is not dropped: it waits in the number field to be mended or
    // removed, and Send and Save name it till then.
    if (m_pContactEdit && m_pContactEdit->text().isEmpty())
        m_pContactEdit->setText(numbers.join(QLatin1Char(';')));
}

void SmsEditDlg::showNumberHint()
{
    if (!m_pContactEdit || !m_pContactEdit->isVisible())
        return;
    // A digit beyond the longest number is refused for its length, not for what it is.
    const auto *validator = qobject_cast<const SmsNumberValidator *>(m_pContactEdit->validator());
    const bool tooLong = validator && validator->lastRefusal() == SmsNumber::Check::TooLong;
    QToolTip::showText(m_pContactEdit->mapToGlobal(QPoint(0, m_pContactEdit->height())),
                       localizedString(QString::fromLatin1(tooLong ? kNumberTooLongKey : kNumberHintKey)),
                       m_pContactEdit);
}

QString SmsEditDlg::typedNumber() const
{
    const QString typed = m_pContactEdit ? m_pContactEdit->text() : QString();
    return SmsNumber::isNumber(typed) ? typed : QString();
}

bool SmsEditDlg::refuseTypedPart()
{
    const QString typed = m_pContactEdit ? m_pContactEdit->text() : QString();
    if (typed.isEmpty() || SmsNumber::isNumber(typed))
        return false;
    // "+" or "*#" alone, or a number kept from a message: what is there is named, and stays for
    // the user to finish or mend.
    const QStringList parts = typed.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    showRefusedNumbers(parts.isEmpty() ? QStringList{typed} : parts);
    SetContactLineEditFocus();
    return true;
}

void SmsEditDlg::onBtnAddContact()
{
    if (!m_pContactEdit)
        return;
    const QString number = m_pContactEdit->text();
    if (number.isEmpty()) {
        SetContactLineEditFocus();
        return;
    }
    if (refuseTypedPart())
        return;
    if (m_lstContacts.size() >= MaxRecipients && !hasRecipient(number)) {
        showCapacityMessage();
        return;
    }
    if (!hasRecipient(number))
        addRecipient(number, GetNameByNumber(number));
    m_pContactEdit->clear();
    // After a click on the button the next number goes into the field; Tab out of the field
    // keeps its own way.
    if (m_pBtnAddContact && sender() == m_pBtnAddContact)
        SetContactLineEditFocus();
}

bool SmsEditDlg::isOnClickButton(QWidget *button)
{
    if (!button)
        return false;
    const QPoint p = button->mapFromGlobal(QCursor::pos());
    return p.x() >= 0 && p.x() <= button->width() && p.y() >= 0 && p.y() <= button->height();
}

void SmsEditDlg::onFinishEditContact()
{
    if (!m_pContactEdit || m_pContactEdit->text().isEmpty())
        return;
    // The button under the pointer acts on its own click.
    for (QWidget *b : {static_cast<QWidget *>(m_pBtnAddContact), static_cast<QWidget *>(m_pBtnSend),
                       static_cast<QWidget *>(m_pBtnSave), static_cast<QWidget *>(m_pBtnClose),
                       static_cast<QWidget *>(m_pBtnContact)}) {
        if (isOnClickButton(b))
            return;
    }
    onBtnAddContact();
}

QString SmsEditDlg::GetNameByNumber(const QString &number)
{
    if (number.isEmpty())
        return QString();
    const CDataValue arg(number);
    const CDataValue answer = MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(SmsMsg::FindNameByNumber, &arg);
    PBFindMessageCnf found;
    GetStructFromDataValue(answer, found);
    return found.results.isEmpty() ? QString() : found.results.first();
}

void SmsEditDlg::onBtnContact()
{
    CDataValue request(VALUE_TYPE_MAP);
    request.mapSet("isMultiSelect", CDataValue(true));
    request.addressMapSet("parentWidget", static_cast<const void *>(this));
    MessageCenter::defaultCenter()->postModuleMessage(SmsMsg::SelectFromPhoneBook, &request);
}

void SmsEditDlg::handleAddContactFromPB(CDataValue *pdvData)
{
    PBSendListMessageCnf answer;
    if (pdvData)
        GetStructFromDataValue(*pdvData, answer);
    // Every page's chooser answers through the same message; only the list for this dialog counts.
    if (pdvData && answer.parentWidget == reinterpret_cast<quintptr>(this)) {
        SMS_CONTACT_STRUCT_LIST chosen;
        for (const PBItemExternal &item : qAsConst(answer.items)) {
            bool known = hasRecipient(item.number);
            for (const smsContactStruct &c : qAsConst(chosen))
                known = known || c.number == item.number;
            if (!known)
                chosen.append({item.number, item.name});
        }
        if (!chosen.isEmpty())
            AddContactList(chosen);
        onChangeButtonStatus();
    }
    SetContactLineEditFocus();
}

void SmsEditDlg::AddContactList(SMS_CONTACT_STRUCT_LIST sendNumberList)
{
    if (sendNumberList.isEmpty())
        return;
    if (m_lstContacts.size() >= MaxRecipients) {
        showCapacityMessage();
        return;
    }
    QStringList refused;
    for (int i = 0; i < sendNumberList.size(); ++i) {
        const smsContactStruct &c = sendNumberList.at(i);
        // A contact's number as it is written ("0170 123 45-67") is the number without the blanks.
        const QString number = SmsNumber::withoutSeparators(c.number);
        if (!SmsNumber::isNumber(number))
            refused.append(c.number);
        else if (!hasRecipient(number))
            addRecipient(number, c.name);
        if (m_lstContacts.size() >= MaxRecipients && i + 1 < sendNumberList.size()) {
            showCapacityMessage();
            return;
        }
    }
    keepRefusedNumbers(refused);
}

void SmsEditDlg::onDeleteContactListItem()
{
    CTableWidget *t = m_pContactTable;
    if (!t || t->currentColumn() != ColDelete || t->currentRow() < 0)
        return;
    removeRecipientAt(t->currentRow());
}

void SmsEditDlg::removeRecipientAt(int row)
{
    CTableWidget *t = m_pContactTable;
    const QTableWidgetItem *numberItem = t->item(row, ColNumber);
    const QString number = numberItem ? numberItem->text() : QString();
    for (int i = 0; i < m_lstContacts.size(); ++i) {
        if (m_lstContacts.at(i).number == number) {
            m_lstContacts.removeAt(i);
            break;
        }
    }
    t->removeRow(row);
    onChangeButtonStatus();
    // The keyboard stays on the list while it holds someone, else goes to the next number.
    if (t->rowCount() == 0 && t->hasFocus())
        SetContactLineEditFocus();
}

bool SmsEditDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pContactTable && m_pContactTable && event->type() == QEvent::KeyPress)
        return recipientListKey(static_cast<QKeyEvent *>(event));
    return CZULDialog::eventFilter(watched, event);
}

bool SmsEditDlg::recipientListKey(QKeyEvent *event)
{
    CTableWidget *t = m_pContactTable;
    const int row = t->currentRow();
    const int key = event->key();
    const bool removeKey = key == Qt::Key_Delete || key == Qt::Key_Backspace
        || ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && t->currentColumn() == ColDelete);
    if (removeKey && row >= 0 && row < t->rowCount()) {
        removeRecipientAt(row);
        return true;
    }
    // What is typed over the list is the next number: the number field takes it, or refuses it
    // and says why.
    const QString text = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!m_pContactEdit || !m_pContactEdit->isVisible() || text.isEmpty() || !text.at(0).isPrint() || command)
        return false;
    m_pContactEdit->setFocus(Qt::OtherFocusReason);
    m_pContactEdit->end(false);
    QCoreApplication::sendEvent(m_pContactEdit, event);
    return true;
}

void SmsEditDlg::InitEditMessages(SmsMessageItem item)
{
    m_nOldMsgRef = item.index;
    m_nOldMsgStorage = item.box;
    // Outside text: shown as it is, never read as markup.
    if (!item.text.isEmpty() && m_pTextEdit) {
        m_pTextEdit->setPlainText(item.text);
        m_pTextEdit->moveCursor(QTextCursor::End);
    }
    // A stored number text may list several numbers; each is taken as a number is typed.
    QStringList receivers;
    for (const QString &receiver : qAsConst(item.receivers)) {
        if (receiver.contains(QLatin1Char(';'))) {
            for (const QString &one : devideNumber(receiver))
                receivers.append(one);
        } else {
            receivers.append(receiver);
        }
    }
    QStringList refused;
    for (const QString &receiver : qAsConst(receivers)) {
        const QString number = SmsNumber::withoutSeparators(receiver);
        if (number.isEmpty() || hasRecipient(number))
            continue;
        if (!SmsNumber::isNumber(number)) {
            refused.append(receiver);
            continue;
        }
        if (m_lstContacts.size() >= MaxRecipients) {
            showCapacityMessage();
            // The buttons follow what was added before the limit.
            onChangeButtonStatus();
            return;
        }
        addRecipient(number, GetNameByNumber(receiver));
    }
    keepRefusedNumbers(refused);
    onChangeButtonStatus();
    // With someone to write to, what the user types next is the message; a number to mend first.
    if (!m_lstContacts.isEmpty() && m_pTextEdit && refused.isEmpty())
        m_pTextEdit->setFocus(Qt::OtherFocusReason);
    else
        SetContactLineEditFocus();
}

void SmsEditDlg::SetContactLineEditFocus()
{
    if (m_pContactEdit)
        m_pContactEdit->setFocus(Qt::OtherFocusReason);
}

// ---- counter and buttons ----

void SmsEditDlg::onChangeButtonStatus()
{
    const QString text = m_pTextEdit ? m_pTextEdit->toPlainText() : QString();
    const bool noTarget = m_lstContacts.isEmpty() && typedNumber().isEmpty();
    if (m_pBtnSend)
        m_pBtnSend->setEnabled(!noTarget && !m_strImsi.isEmpty());
    if (m_pBtnSave)
        m_pBtnSave->setEnabled(!noTarget || !text.isEmpty());
    SmsSetStatisticInfo();
}

void SmsEditDlg::SmsSetStatisticInfo()
{
    if (!m_pTextEdit)
        return;
    QString text = m_pTextEdit->toPlainText();
    if (text.size() > MaxTextLength) {
        // Never half a surrogate pair: that would corrupt the last character sent and stored.
        const int cut = text.at(MaxTextLength - 1).isHighSurrogate() ? MaxTextLength - 1 : MaxTextLength;
        text.truncate(cut);
        m_pTextEdit->setPlainText(text);
        QTextCursor cursor = m_pTextEdit->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_pTextEdit->setTextCursor(cursor);
    }
    m_nSegments = getPacketNumber(text);
    if (m_pLabelCurrent)
        m_pLabelCurrent->setText(QString::number(text.size()));
    if (m_pLabelCount) {
        m_pLabelCount->setText(CTextFormat::fill(localizedString(QStringLiteral("IDS_SMS_EDIT_STATIC_MESSAGE_COUNT")),
                                                 {QString::number(m_nSegments)}));
    }
    QWidget *next = m_pBtnClose;
    if (m_pBtnSend && m_pBtnSend->isEnabled())
        next = m_pBtnSend;
    else if (m_pBtnSave && m_pBtnSave->isEnabled())
        next = m_pBtnSave;
    m_pTextEdit->setNextWidget(next);
}

// ---- send, save, close ----

QString SmsEditDlg::getSendNumberList() const
{
    QString list;
    int taken = 0;
    for (const smsContactStruct &c : m_lstContacts) {
        if (taken == MaxRecipients)
            break;
        list += c.number + QLatin1Char(';');
        ++taken;
    }
    const QString typed = typedNumber();
    if (!typed.isEmpty() && !hasRecipient(typed) && taken < MaxRecipients)
        list += typed + QLatin1Char(';');
    return list;
}

void SmsEditDlg::onBtnSend()
{
    if (refuseTypedPart())
        return;
    if (m_pTextEdit && m_pTextEdit->toPlainText().isEmpty()) {
        m_pEmptyTextBox->setText(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_SEND_EMPTY_CONFIRM")));
        m_pEmptyTextBox->getButton(kNo)->setFocus(Qt::OtherFocusReason);
        m_pEmptyTextBox->show();
        m_pEmptyTextBox->center();
        return;
    }
    sendMessage();
}

void SmsEditDlg::sendMessage()
{
    if (m_nOldMsgRef != -1)
        emit SignalHandleDeleteOldMsg(m_nOldMsgRef, m_nOldMsgBox);
    const QVector<QString> numbers = devideNumber(getSendNumberList());
    const int segments = m_nSegments;
    postSend(m_strImsi, m_nOldMsgRef, m_nOldMsgStorage, numbers, segments,
             m_pTextEdit ? m_pTextEdit->toPlainText() : QString());
    hideWindow();
    // The service reports every segment to every number.
    emit SignalInitProgressBarInMain(segments * numbers.size());
}

void SmsEditDlg::postSend(const QString &imsi, int oldRef, int oldStorage, const QVector<QString> &numbers,
                          int segments, const QString &content)
{
    BLSmsMessageItem item;
    item.strIMSI = imsi;
    item.nOldRef = oldRef;
    item.nOldStorage = oldStorage;
    item.nRecipients = numbers.size();
    item.nSegments = segments;
    item.lstNumbers = QStringList(numbers.begin(), numbers.end());
    item.strContent = content;
    CDataValue value;
    GetDataValueFromStruct(item, value);
    value.mapSet(IpcKey::JustLocal, CDataValue(true), true);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::Send, &value);
}

void SmsEditDlg::onBtnSave()
{
    if (refuseTypedPart())
        return;
    if (m_nOldMsgRef != -1)
        emit SignalHandleDeleteOldMsg(m_nOldMsgRef, m_nOldMsgBox);
    // One draft keeps all its recipients in one ";"-separated number.
    SmsMesageSaveItem item;
    item.nOldRef = m_nOldMsgRef;
    item.strIMSI = m_strImsi;
    item.lstNumbers = QStringList{getSendNumberList()};
    item.strContent = m_pTextEdit ? m_pTextEdit->toPlainText() : QString();
    CDataValue value;
    GetDataValueFromStruct(item, value);
    MessageCenter::defaultCenter()->postDeviceMessage(SmsMsg::Save, &value);
    hideWindow();
}

void SmsEditDlg::onBtnClose()
{
    const bool empty = m_lstContacts.isEmpty() && (!m_pContactEdit || m_pContactEdit->text().isEmpty())
        && (!m_pTextEdit || m_pTextEdit->toPlainText().isEmpty());
    if (empty) {
        hideWindow();
        return;
    }
    // Cancel goes back to the text.
    showBoxText(localizedString(QStringLiteral("IDS_SMS_MSG_BOX_CLOSE_EDIT_CONFIRM")), kYesNoCancel, kYes);
    m_pMessageBox->center();
}

void SmsEditDlg::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(focusWidget()); button && button->isVisible() && button->isEnabled())
            button->click();
        // A whole number was taken by the field itself; what is left there ("+") is named.
        else if (m_pContactEdit && focusWidget() == m_pContactEdit)
            refuseTypedPart();
        event->accept();
        return;
    }
    CZULDialog::keyPressEvent(event);
}

void SmsEditDlg::hideWindow()
{
    m_lstContacts.clear();
    if (m_pTextEdit)
        m_pTextEdit->clear();
    if (m_pContactEdit)
        m_pContactEdit->clear();
    if (m_pContactTable)
        m_pContactTable->setRowCount(0);
    hide();
}
