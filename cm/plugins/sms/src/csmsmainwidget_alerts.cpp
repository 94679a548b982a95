// New messages and status reports from the device: the row, the alert sound, the corner dialog and
// its View; the storage-state reply and its full-store warnings.
#include "csmsmainwidget.h"

#include "smsmessages.h"

#include <CButton.h>
#include <CLabel.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMSound.h>
#include <CMutiLanguage.h>
#include <CTableWidget.h>
#include <CTimeScale.h>
#include <CZULDialog.h>
#include <CZULMessageLabel.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace {

// Time the corner dialog stays up. The wait starts when a hidden dialog is shown, so a message
// that arrives while it is visible changes its text but does not lengthen its stay.
constexpr int kNotifyMs = 5000;
constexpr int kNameChars = 15;
// Storage codes as the device report gives them. Table rows use other codes: a report's 1 stays 1
// for the SIM, but its 4 becomes 3 in a received PC row.
constexpr int kSimStorage = 1;
constexpr int kPcInboxStorage = 4;
constexpr int kStatusReport = 2;
constexpr int kOkButton = 2;

// The first digit of the new-message key: where View looks for the message.
enum KeyKind { KeyPcInbox = 0, KeySim = 1, KeyPcReport = 2, KeySimReport = 3 };

} // namespace

// Turns one device report into a table row, an alert and a storage query. The report's storage and
// type pick the table and the View key first. Messages in several parts then go through
// takeMessagePart(), and the rest are inserted here according to nArrival.
void CSmsMainWidget::handleNewMessageRecived(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    BLNewSmsReport report;
    GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), report);
    const bool statusReport = report.nType == kStatusReport;

    TPageSmsItem item;
    int kind = KeyPcInbox;
    if (report.nStorage == kSimStorage) {
        item.nStorage = 1;
        // A report kept on the SIM lies in the reports box, not in the inbox.
        kind = statusReport ? KeySimReport : KeySim;
    } else if (report.nStorage == kPcInboxStorage) {
        item.nStorage = 3;
        kind = statusReport ? KeyPcReport : KeyPcInbox;
    } else {
        // An unknown storage is refused before the View key is written, so the key goes on naming
        // the previous message.
        CLogFile("csmsmainwidget.cpp", "handleNewMessageRecived")
            << "SMS ERROR+++ handleNewMessageRecived: report with storage " << report.nStorage << " ignored";
        return;
    }
    item.nStatus = 0;
    item.nRef = report.nIndex;
    item.nUnread = 1;
    item.strNumber = report.strNumber;
    item.strContent = report.strContent;
    item.strDateTime = report.strDateTime;
    // The key is one kind digit followed by the reference: a SIM inbox message with index 27 gives
    // "127". The kind must stay a single digit, because onBtnViewNewMessage() splits the text
    // after its first character. A later report overwrites the key.
    if (m_pStoreLabel)
        m_pStoreLabel->setText(QString::number(kind) + QString::number(report.nIndex));

    CTableWidget *target = m_pTables[Inbox];
    if (statusReport) {
        // Status 5 is the unread state of a report, as 0 is for a message. The row shows a
        // localized success or failure text in place of the report's own content.
        item.nStatus = 5;
        item.strContent = localizedString(report.nReportStatus == 0 ? QStringLiteral("IDS_SMS_MSG_BOX_SENT_SUCCESS")
                                                                    : QStringLiteral("IDS_SMS_MSG_BOX_SENT_FAILED"));
        target = m_pTables[Reports];
    }
    if (report.nHandle == 0)
        return;

    // The parts of a longer message: the report carries the message so far (nReserved9 parts in
    // all, nReserved11 of them in).
    if (!statusReport && report.nReserved9 > 1) {
        // With nReserved9 at 3, reports with nReserved11 at 1 and 2 are incomplete and the one
        // with 3 completes the message. The storage query below goes out for a part as well, even
        // when nShow keeps it off the page.
        item.nPartCount = report.nReserved9;
        item.nPartsPresent = report.nReserved11;
        if (report.nShow)
            takeMessagePart(item, report.nReserved11 >= report.nReserved9);
        m_blSimFullWarning = report.nStorage == kSimStorage;
        m_blPcFullWarning = !m_blSimFullWarning;
        postStorageQuery();
        return;
    }
    // Both lambdas work on the table chosen above. The sort comes after the insertion, so that the
    // new row ends up in its place.
    const auto insert = [&] {
        if (target)
            InsertMessageToInboxorOutbox(target, item, false);
    };
    const auto notify = [&] {
        NotificationsWhenNewMessageArrive(GetNameByNumber(report.strNumber));
        ResortCurTableByCurSortType(target);
    };
    // nArrival decides what happens to the row: 0 to 2 add one, 3 replaces the one with the same
    // reference, and another value alerts without touching the rows. Without nShow nothing
    // appears; the storage query is still sent, except for 3.
    if (report.nArrival >= 0 && report.nArrival <= 2) {
        if (report.nShow) {
            insert();
            notify();
        }
    } else if (report.nArrival == 3) {
        if (!report.nShow)
            return;
        // The message replaces its own inbox row; SIM and PC references never meet.
        if (CTableWidget *inbox = m_pTables[Inbox]) {
            for (int row = 0; row < inbox->rowCount(); ++row) {
                const QTableWidgetItem *ref = inbox->item(row, ColRef);
                if (ref && ref->text().toInt() == report.nIndex) {
                    // The search ends with the removal, since the rows below have moved up and the
                    // loop's row number no longer fits them.
                    inbox->removeRow(row);
                    break;
                }
            }
            // A box that is not on screen must stay hidden, so just a visible table goes through
            // the hide and show.
            if (!inbox->isHidden()) {
                inbox->hide();
                inbox->show();
            }
        }
        insert();
        notify();
    } else if (report.nShow) {
        notify();
    }
    // handleGetStorageStateCnf() reads these flags when the answer arrives, so they are set before
    // the query. They limit the warning to the store this message went into.
    m_blSimFullWarning = report.nStorage == kSimStorage;
    m_blPcFullWarning = !m_blSimFullWarning;
    postStorageQuery();
}

// Holds a message in parts until it is complete or its wait runs out. A report brings the text so
// far, so a later one replaces the held item and nothing is joined here. Once the message has a
// row, further parts just replace that row.
void CSmsMainWidget::takeMessagePart(const TPageSmsItem &item, bool complete)
{
    CTableWidget *inbox = m_pTables[Inbox];
    if (!inbox)
        return;
    // The storage belongs to the key: reference 5 on the SIM and reference 5 in the PC store are
    // two messages.
    const QPair<int, int> key(item.nStorage, item.nRef);
    bool shown = false;
    for (int row = 0; row < inbox->rowCount() && !shown; ++row)
        shown = cellText(inbox, row, ColRef).toInt() == item.nRef && cellText(inbox, row, ColStorage).toInt() == item.nStorage;
    if (shown) {
        // Announced already (its wait ran out): the row takes the longer text, without a new notice.
        DeleteRowByRef(inbox, item.nRef, item.nStorage);
        InsertMessageToInboxorOutbox(inbox, item, false);
        ResortCurTableByCurSortType(inbox);
        return;
    }
    // The first part creates the entry here. A message that is complete at once passes through
    // too, and its entry is removed again below.
    HeldMessage &held = m_heldParts[key];
    held.item = item;
    if (complete) {
        // The timer goes before the entry, because held refers into the map and is invalid after
        // remove(). For the same reason the message is shown from item, not from held.item.
        delete held.timer;
        m_heldParts.remove(key);
        showNewMessage(item);
        return;
    }
    // The wait counts from the first part; later parts do not restart it.
    if (!held.timer) {
        held.timer = new QTimer(this);
        held.timer->setSingleShot(true);
        // Taking the entry out before showing it means that a part arriving later finds the row
        // and lengthens it. The timer is deleted later because this code runs inside its own
        // timeout signal.
        connect(held.timer, &QTimer::timeout, this, [this, key] {
            const HeldMessage waited = m_heldParts.take(key);
            waited.timer->deleteLater();
            CLogFile("csmsmainwidget.cpp", "takeMessagePart")
                << "a message in parts is still incomplete; shown as far as it came";
            showNewMessage(waited.item);
        });
        held.timer->start(CTimeScale::interval(LongMessageWaitMs));
    }
}

// Inserts the row, alerts and then sorts, for a message from takeMessagePart(), whether complete
// or timed out. The View key was already set when the report came in.
void CSmsMainWidget::showNewMessage(const TPageSmsItem &item)
{
    CTableWidget *inbox = m_pTables[Inbox];
    if (!inbox)
        return;
    InsertMessageToInboxorOutbox(inbox, item, false);
    NotificationsWhenNewMessageArrive(GetNameByNumber(item.strNumber));
    ResortCurTableByCurSortType(inbox);
}

// Discards the waiting messages without showing them. The timers are deleted first, since clearing
// the map would lose the pointers and leave the timeouts to fire for entries that are gone.
void CSmsMainWidget::dropHeldParts()
{
    for (const HeldMessage &held : qAsConst(m_heldParts))
        delete held.timer;
    m_heldParts.clear();
}

// Asks the settings anew for every arrival. Sound and dialog are independent: either can be off
// without affecting the other, and the page and the main icon are updated in any case.
void CSmsMainWidget::NotificationsWhenNewMessageArrive(QString name)
{
    MessageCenter *center = MessageCenter::defaultCenter();
    BLSmsPlayAlertItem alert;
    GetStructFromDataValue(center->InvokeModuleServiceByMessage(SmsMsg::SettingPlayAlert), alert);
    if (alert.blPlayAlert && QFileInfo(alert.strSoundFile).isFile()) {
        // One sound object exists at a time; the previous one is replaced, not collected under
        // this widget with every message.
        delete m_pAlertSound;
        m_pAlertSound = new CMSound(alert.strSoundFile, this);
        m_pAlertSound->play();
    }

    if (center->InvokeModuleServiceByMessage(SmsMsg::SettingShowNotification).asBool()) {
        if (m_pNumberLabel) {
            // A sender's name or number is outside text: shown as typed, never as markup.
            m_pNumberLabel->setTextFormat(Qt::PlainText);
            // A name of 15 characters is shown whole. One of 16 shows its first 15 and three dots,
            // with the full name in the tooltip; the short case clears a tooltip left by an
            // earlier long name.
            if (name.size() <= kNameChars) {
                m_pNumberLabel->setText(name);
                m_pNumberLabel->setToolTip(QString());
            } else {
                m_pNumberLabel->setText(name.left(kNameChars) + QStringLiteral("..."));
                // A tooltip decides by itself whether its text is markup, so the name is escaped
                // and passed as rich text on purpose. An angle bracket in it then appears as
                // typed.
                m_pNumberLabel->setToolTip(QStringLiteral("<qt>") + name.toHtmlEscaped() + QStringLiteral("</qt>"));
            }
        }
        if (m_pNewMessageDlg) {
            // The size must follow the new name before the position is worked out from width and
            // height.
            m_pNewMessageDlg->adjustSize();
            if (QScreen *screen = QGuiApplication::primaryScreen()) {
                // The available area leaves out a taskbar. With its top at 0, a height of 1040 and
                // a dialog 120 high, the dialog's y is 920.
                const QRect area = screen->availableGeometry();
                m_pNewMessageDlg->move(screen->virtualGeometry().width() - m_pNewMessageDlg->width(),
                                       area.top() + area.height() - m_pNewMessageDlg->height());
            }
            if (!m_pNewMessageDlg->isVisible()) {
                m_pNewMessageTimer->stop();
                m_pNewMessageDlg->raise();
                m_pNewMessageDlg->show();
                m_pNewMessageTimer->start(CTimeScale::interval(kNotifyMs));
            }
        }
    }
    onClickList();
    setMainUISmsIcon();
}

void CSmsMainWidget::onTimerHideNewMessageNotifyDlg()
{
    if (m_pNewMessageDlg)
        m_pNewMessageDlg->hide();
}

// The hide timer is left running. Its timeout finds the dialog hidden already, and the next
// showing stops and restarts it.
void CSmsMainWidget::onBtnCancelNewMessageView()
{
    if (m_pNewMessageDlg)
        m_pNewMessageDlg->hide();
}

// Takes the key apart again and selects the row it names: "2105" means kind 2 and reference 105, a
// report in the PC store. An empty key gives kind -1, which opens the page without choosing a row.
void CSmsMainWidget::onBtnViewNewMessage()
{
    const QString key = m_pStoreLabel ? m_pStoreLabel->text() : QString();
    const int reference = key.mid(1).toInt();
    const int kind = key.isEmpty() ? -1 : key.left(1).toInt();
    showSmsInboxUI();
    CTableWidget *table = nullptr;
    int storage = 0;
    // The box is opened before the row is looked for, so the selection happens in the table the
    // user then sees.
    switch (kind) {
    case KeySim: onBtnInbox(); table = m_pTables[Inbox]; storage = 1; break;
    case KeyPcInbox: onBtnInbox(); table = m_pTables[Inbox]; storage = 3; break;
    case KeyPcReport: onBtnReport(); table = m_pTables[Reports]; storage = 3; break;
    case KeySimReport: onBtnReport(); table = m_pTables[Reports]; storage = 1; break;
    default: break;
    }
    if (table) {
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem *ref = table->item(row, ColRef);
            const QTableWidgetItem *store = table->item(row, ColStorage);
            // Reference and storage must both match, since one table can hold SIM and PC rows with
            // the same reference. If the row is gone, nothing is selected.
            if (ref && store && ref->text().toInt() == reference && store->text().toInt() == storage) {
                table->selectRow(row);
                break;
            }
        }
    }
    if (m_pNewMessageDlg)
        m_pNewMessageDlg->hide();
}

void CSmsMainWidget::handleGetStorageStateCnf(CDataValue *notificationData)
{
    // The status page asks the same request: its replies reach this page too and are no error here.
    if (!notificationData || notificationData->mapGet(IpcKey::Sender).asQString() != QLatin1String(SmsMsg::StorageTag))
        return;
    if (notificationData->mapGet(IpcKey::ErrorCode).asInt() != 0) {
        CLogFile("csmsmainwidget.cpp", "handleGetStorageStateCnf") << "Error occured or the sender is not myself.";
        return;
    }
    BLSmsStorageState state;
    GetStructFromDataValue(notificationData->mapGet(IpcKey::ResponseData), state);
    // A store is full when its used count reaches its total. The SIM is looked at first, and the
    // full state is cleared when both stores have room.
    if (state.nSimUsed < state.nSimTotal) {
        if (state.nPcUsed < state.nPcTotal) {
            m_blStorageFull = false;
            return;
        }
        if (m_blPcFullWarning)
            warnStorageFull("IDS_SMS_PC_STORAGE_FULL", "IDS_SMS_MSG_BOX_PC_FULL");
        return;
    }
    if (m_blSimFullWarning)
        warnStorageFull("IDS_SMS_SIM_STORAGE_FULL", "IDS_SMS_MSG_BOX_SIM_FULL");
}

// Shows the warning in the shared message box and marks the storage as full. A message already on
// display is kept and put back by slotShowMessageText().
void CSmsMainWidget::warnStorageFull(const char *toolTipId, const char *textId)
{
    if (!m_pMessageBox)
        return;
    m_pMessageBox->setButtonStyle(4);
    CButton *ok = m_pMessageBox->getButton(kOkButton);
    if (!m_pMessageBox->isHidden()) {
        // The warning takes the place of what the box shows; that comes back after the warning.
        m_strPendingMessage = m_pMessageBox->getTextLabel()->text();
        m_blPendingWarning = m_pMessageBox->isWarning();
        // Closing the box is made to press OK, so both ways of dismissing the warning bring the
        // kept message back. The unique connections keep a second warning from doubling this.
        connect(m_pMessageBox->closeButton(), SIGNAL(clicked()), ok, SLOT(click()), Qt::UniqueConnection);
        connect(ok, SIGNAL(clicked()), this, SLOT(slotShowMessageText()), Qt::UniqueConnection);
    }
    m_blStorageFull = true;
    if (m_pSmsFullLabel)
        m_pSmsFullLabel->setToolTip(localizedString(QString::fromLatin1(toolTipId)));
    m_pMessageBox->setWarning(true);
    m_pMessageBox->setText(localizedString(QString::fromLatin1(textId)));
    ok->setFocus(Qt::OtherFocusReason);
    m_pMessageBox->show();
}

// Puts the displaced message back, then removes both connections. Left in place, they would reopen
// the box at the next OK, with a text that has been cleared by then.
void CSmsMainWidget::slotShowMessageText()
{
    CButton *ok = m_pMessageBox->getButton(kOkButton);
    m_pMessageBox->setWarning(m_blPendingWarning);
    m_pMessageBox->setText(m_strPendingMessage);
    ok->setFocus(Qt::OtherFocusReason);
    m_pMessageBox->show();
    disconnect(m_pMessageBox->closeButton(), SIGNAL(clicked()), ok, SLOT(click()));
    disconnect(ok, SIGNAL(clicked()), this, SLOT(slotShowMessageText()));
    m_strPendingMessage.clear();
}

// The same text View works from: the kind digit and the reference. It is empty when there is no
// label to hold it.
QString CSmsMainWidget::newMessageKey() const
{
    return m_pStoreLabel ? m_pStoreLabel->text() : QString();
}
