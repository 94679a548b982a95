/*
 * Drives the USSD page by switching it between the log, the code being typed and the network's
 * text, and by turning input into signals for the plugin. The controls come by id from the global
 * control list, so they must exist before a CUssdUI is built. Screen buttons and keyboard meet in
 * the same slots, collect in m_typed and leave through send; the plugin answers with enableInput,
 * showWaitting and setResponse. Leaving the page is put to the plugin as well: onHide goes out,
 * and rejectHide or acceptHide comes back.
 */
#include "CUssdUI.h"

#include "UssdWidgets.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CDataValue.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CScrollbarLargeStyle.h>
#include <CScrollbarSmallStyle.h>
#include <CSingleButton.h>
#include <CTextFormat.h>
#include <CTableWidget.h>
#include <CTextEdit.h>
#include <CZULDialog.h>
#include <MessageCenter.h>

#include <QtCore/QDateTime>
#include <QtCore/QTimer>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollArea>

namespace {

// The result is null both for an id the list lacks and for a control of another class, so callers
// test it before use.
template <class T>
T *control(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
}

// Paired by index with kKeyChars: kKeys[3] types '3', kKeys[10] '*' and kKeys[11] '#'. A new key
// goes at the same place in both, and the bound of 12 in onBtnNumber grows with them.
const char *const kKeys[] = {"USSD_WDT_BTN0", "USSD_WDT_BTN1", "USSD_WDT_BTN2", "USSD_WDT_BTN3",
                             "USSD_WDT_BTN4", "USSD_WDT_BTN5", "USSD_WDT_BTN6", "USSD_WDT_BTN7",
                             "USSD_WDT_BTN8", "USSD_WDT_BTN9", "USSD_WDT_BTN_ASTERISK", "USSD_WDT_BTN_SHARP"};
const char kKeyChars[] = "0123456789*#";

void setVisible(QWidget *widget, bool visible)
{
    if (widget)
        widget->setVisible(visible);
}

} // namespace

CUssdUI::CUssdUI(QObject *parent) : QObject(parent)
{
    m_pageButton = control<CSingleButton>("USSD_BTN_PAGE");
    m_page = control<CUssdWidget>("USSD_WDT");
    m_title = control<CLabel>("USSD_WDT_LBE_TITLE");
    m_response = control<CTextEdit>("USSD_WDT_LBE_RESPONSE");
    m_typedLabel = control<CMultiLineLabel>("USSD_WDT_LBE_USSD");
    m_status = control<CLabel>("USSD_WDT_LBE_STATUS");
    m_log = control<CUssdLogWidget>("USSD_WDT_WDT_LOG");
    m_detail = control<CZULDialog>("USSD_DLG_LOG_ITEM");
    m_detailText = control<CTextEdit>("USSD_DLG_LOG_ITEM_TEXT");
    m_detailTable = control<CTableWidget>("USSD_DLG_LOG_ITEM_TAB");

    if (m_pageButton && m_page)
        m_pageButton->setWidget(m_page);
    if (m_title)
        m_title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (m_response) {
        m_response->setReadOnly(true);
        m_response->setContextMenuPolicy(Qt::NoContextMenu);
        m_response->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *bars = new CScrollbarLargeStyle;
        bars->setParent(m_response);
        bars->installOn(m_response);
        m_response->hide();
    }
    setVisible(m_typedLabel, false);
    if (m_status) {
        // It repeats the typed code, which is never markup.
        m_status->setTextFormat(Qt::PlainText);
        m_status->setAlignment(Qt::AlignCenter);
        m_status->setWordWrap(true);
        m_status->hide();
    }
    // The area the two text views share is remembered before placeViews moves either of them.
    // Every split is computed from it, so repeated splits do not shrink the views. With neither
    // control it stays empty and placeViews does nothing.
    if (m_response)
        m_viewArea = m_response->geometry();
    else if (m_typedLabel)
        m_viewArea = m_typedLabel->geometry();
    if (m_detailText) {
        m_detailText->setReadOnly(true);
        auto *bars = new CScrollbarSmallStyle;
        bars->setParent(m_detailText);
        bars->installOn(m_detailText);
    }
    if (m_detail) {
        m_detail->setModal(true);
        if (auto *ok = control<CButton>("USSD_DLG_LOG_ITEM_BTN_OK")) {
            ok->setDefault(true);
            connect(ok, &QPushButton::clicked, m_detail, &QDialog::close);
        }
    }
    setupTable();

    if (m_page) {
        m_logArea = new QScrollArea(m_page);
        auto *bars = new CScrollbarLargeStyle;
        bars->setParent(m_logArea);
        bars->installOn(m_logArea);
        m_logArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_logArea->setStyleSheet(
            QStringLiteral("QScrollArea{border-image:url(./Skin/default/PictureResource/blank.png);}"));
        if (m_log) {
            // The log's place on the page is copied before setWidget, which makes the log a child
            // of the scroll area with coordinates of its own there.
            m_logArea->setGeometry(m_log->geometry());
            m_logArea->setWidget(m_log);
        }
        m_logArea->show();

        m_cancelQuestion = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), m_page);
        m_cancelQuestion->setModal(true);
        m_cancelQuestion->setButtonStyle(1 | 2);
        // Button 0 closes the box first and then runs onAcceptCancel, as Qt calls slots in the
        // order of their connection. Button 1 just closes the box, and the request goes on
        // waiting.
        connect(m_cancelQuestion->getButton(0), &QPushButton::clicked, m_cancelQuestion, &QDialog::accept);
        connect(m_cancelQuestion->getButton(0), &QPushButton::clicked, this, &CUssdUI::onAcceptCancel);
        connect(m_cancelQuestion->getButton(1), &QPushButton::clicked, m_cancelQuestion, &QDialog::reject);

        connect(m_page, &CWidget::onHide, this, &CUssdUI::onHide);
        connect(m_page, &CWidget::onShow, this, &CUssdUI::onMainWidgetShow);
        connect(m_page, &CUssdWidget::keyPress, this, &CUssdUI::onInputNumber);
        connect(m_page, &CUssdWidget::back, this, &CUssdUI::onBtnBack);
        connect(m_page, &CUssdWidget::escape, this, &CUssdUI::onBtnCancel);
        connect(m_page, &CUssdWidget::enter, this, &CUssdUI::onBtnSend);
        if (m_log)
            connect(m_page, &CUssdWidget::del, m_log, &CUssdLogWidget::onDeleteLogItem);
    }
    if (m_log) {
        connect(m_log, &CUssdLogWidget::deleteItem, this, &CUssdUI::deleteItem);
        connect(m_log, &CUssdLogWidget::clearItem, this, &CUssdUI::clearItem);
        connect(m_log, &CUssdLogWidget::showItemDetail, this, &CUssdUI::showItemDetail);
    }
    for (const char *id : kKeys) {
        if (auto *button = control<CButton>(id)) {
            button->setDefault(false);
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, &CUssdUI::onBtnNumber);
        }
    }
    // An auto-default button is drawn inside a frame for the default mark, a size smaller than the
    // others: no key is one, and Send is the default button all the same.
    if (auto *button = control<CButton>("USSD_WDT_BTN_BACK")) {
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, &CUssdUI::onBtnBack);
    }
    if (auto *button = control<CButton>("USSD_WDT_BTN_SEND")) {
        button->setAutoDefault(false);
        button->setDefault(true);
        connect(button, &QPushButton::clicked, this, &CUssdUI::onBtnSend);
    }
    if (auto *button = control<CButton>("USSD_WDT_BTN_CANCEL")) {
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, &CUssdUI::onBtnCancel);
    }

    // Single shot, because onTitleTimer works out a new delay each time.
    m_titleTimer = new QTimer(this);
    m_titleTimer->setSingleShot(true);
    connect(m_titleTimer, &QTimer::timeout, this, &CUssdUI::onTitleTimer);
    updateKeys();
}

// The plugin turns input off when it sends a request and on again when a report, a refusal or a
// cancel ends the wait. The typing slots test the flag too, since keyboard input does not pass
// through the disabled buttons.
void CUssdUI::enableInput(bool enable)
{
    m_inputEnabled = enable;
    updateKeys();
}

void CUssdUI::setNetworkAvailable(bool available)
{
    m_networkAvailable = available;
    updateKeys();
}

void CUssdUI::updateKeys()
{
    for (const char *id : kKeys) {
        if (auto *button = control<CButton>(id))
            button->setEnabled(m_inputEnabled);
    }
    if (auto *button = control<CButton>("USSD_WDT_BTN_BACK"))
        button->setEnabled(m_inputEnabled);
    // Send needs a network as well as input, while the other keys need input alone: a code can be
    // typed before the network is there.
    if (auto *button = control<CButton>("USSD_WDT_BTN_SEND"))
        button->setEnabled(m_inputEnabled && m_networkAvailable);
    showStatus();
}

void CUssdUI::showStatus()
{
    // Below the keys: what the page waits for, or why Send is out of use.
    if (!m_status)
        return;
    // Waiting wins over a missing network when both hold. With neither, the old text stays in the
    // label, but the label is hidden.
    if (!m_waitingFor.isEmpty())
        m_status->setText(CTextFormat::fill(localizedString(QStringLiteral("IDS_USSD_WAITING")), {m_waitingFor}));
    else if (!m_networkAvailable)
        m_status->setText(localizedString(QStringLiteral("IDS_USSD_NO_NETWORK")));
    m_status->setVisible(!m_waitingFor.isEmpty() || !m_networkAvailable);
}

// The controls, the cancel question included, belong to their Qt parents.
CUssdUI::~CUssdUI() = default;

void CUssdUI::setupTable()
{
    if (!m_detailTable)
        return;
    CTableWidget *t = m_detailTable;
    t->setShowGrid(true);
    t->setSortingEnabled(false);
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setColumnCount(3);
    t->setRowCount(3);
    // Whole-number division can leave up to two pixels over: a width of 200 gives three columns of
    // 66, 198 in all.
    for (int c = 0; c < 3; ++c)
        t->setColumnWidth(c, t->width() / 3);
    t->horizontalHeader()->setFixedHeight(19);
    for (int r = 0; r < 3; ++r)
        t->setRowHeight(r, 37);
    const char *const headers[] = {"IDS_STATISTICS_TABLE_TITLE_TRANSFER_RATE", "IDS_STATISTICS_TABLE_TITLE_SPEED",
                                   "IDS_STATISTICS_TABLE_TITLE_DATA"};
    const char *const rows[] = {"IDS_STATISTICS_TABLE_UPLOAD", "IDS_STATISTICS_TABLE_DOWNLOAD",
                                "IDS_STATISTICS_TABLE_TIME"};
    for (int i = 0; i < 3; ++i) {
        auto *header = new QTableWidgetItem(localizedString(QString::fromLatin1(headers[i])));
        header->setTextAlignment(Qt::AlignCenter);
        t->setHorizontalHeaderItem(i, header);
        t->setItem(i, 0, new QTableWidgetItem(localizedString(QString::fromLatin1(rows[i]))));
        // These cells get empty items now because showConnectDetail calls setText on item()
        // without a null test, and item() is null for a cell that was never set.
        for (int c = 1; c < 3; ++c)
            t->setItem(i, c, new QTableWidgetItem);
    }
}

void CUssdUI::combine()
{
    CDataValue data(VALUE_TYPE_MAP);
    data.addressMapSet("Button", static_cast<const void *>(m_pageButton));
    data.addressMapSet("Index", 2);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &data);
}

// Split, the typed code gets the lower third and the network's text the rest, less a gap of 6. For
// a height of 120 the code takes 40, starting at 80, and the text takes 120 - 46 = 74. Unsplit,
// both get the whole area, so the caller must show just one of them.
void CUssdUI::placeViews(bool split)
{
    if (m_viewArea.isEmpty())
        return;
    if (!split) {
        if (m_response)
            m_response->setGeometry(m_viewArea);
        if (m_typedLabel)
            m_typedLabel->setGeometry(m_viewArea);
        return;
    }
    const int gap = 6;
    const int typedHeight = m_viewArea.height() / 3;
    if (m_response)
        m_response->setGeometry(m_viewArea.adjusted(0, 0, 0, -(typedHeight + gap)));
    if (m_typedLabel)
        m_typedLabel->setGeometry(m_viewArea.adjusted(0, m_viewArea.height() - typedHeight, 0, 0));
}

// Also runs when Back has removed the last character: the page then stays in the typing view with
// an empty label, and the log returns when showLog runs.
void CUssdUI::showTyped()
{
    setVisible(m_logArea, false);
    // A reply is typed below the network's text, so that its menu stays readable while the user
    // answers it.
    const bool withResponse = m_awaitsReply && m_response && !m_response->toPlainText().isEmpty();
    placeViews(withResponse);
    setVisible(m_response, withResponse);
    if (m_typedLabel) {
        m_typedLabel->show();
        m_typedLabel->setText(m_typed);
    }
}

// The reply flag and the old text go together, so that a new code typed from the log is not shown
// beneath a finished session's menu. m_typed is left to the callers.
void CUssdUI::showLog()
{
    m_awaitsReply = false;
    setVisible(m_typedLabel, false);
    if (m_response) {
        m_response->clear();
        m_response->hide();
    }
    setVisible(m_logArea, true);
}

void CUssdUI::onInputNumber(char c)
{
    if (!m_inputEnabled || m_typed.size() >= kMaxLength)
        return;
    m_typed.append(QLatin1Char(c));
    showTyped();
    // A click can leave the focus on the key's button; giving it back to the page lets keyboard
    // input go on arriving there.
    if (m_page)
        m_page->setFocus();
}

void CUssdUI::onBtnNumber()
{
    QObject *button = sender();
    for (int i = 0; i < 12; ++i) {
        // A missing control is null in the list, and sender() is null outside a signal. Without
        // the test of button the two would match and type a character.
        if (button && button == globalControlList()->value(QString::fromLatin1(kKeys[i]))) {
            onInputNumber(kKeyChars[i]);
            return;
        }
    }
}

void CUssdUI::onBtnBack()
{
    if (!m_inputEnabled || m_typed.isEmpty())
        return;
    m_typed.chop(1);
    showTyped();
}

// The network is not tested here: Enter arrives even while the Send button is disabled, and
// CPluginUSSD::send then answers with the no-network text. m_typed is kept until setResponse or
// onBtnCancel clears it.
void CUssdUI::onBtnSend()
{
    if (m_inputEnabled && !m_typed.isEmpty())
        emit send(m_typed);
}

void CUssdUI::onBtnCancel()
{
    // With the log on show no cancel goes out. isVisible is also false while the page around the
    // log is hidden, so a call made then runs on to the signal.
    if (m_logArea && m_logArea->isVisible())
        return;
    m_typed.clear();
    showLog();
    // Comes last because the plugin's slot runs inside this emit and calls back into enableInput
    // and showWaitting; by then the typed code is gone and the log is the current view.
    emit cancel();
}

// awaitsReply takes effect at the next key press, when showTyped splits the area to keep this text
// in sight. Dropping the typed code here makes a reply start from empty.
void CUssdUI::setResponse(const QString &text, bool awaitsReply)
{
    m_awaitsReply = awaitsReply;
    m_typed.clear();
    setVisible(m_logArea, false);
    setVisible(m_typedLabel, false);
    placeViews(false);
    if (m_response) {
        // A network text is shown as written, never as markup.
        m_response->setPlainText(text);
        m_response->show();
    }
}

void CUssdUI::showWaitting(bool show, const QString &code)
{
    // The code doubles as the flag for the status line: with show true but no code, the icon is
    // requested and no waiting text appears.
    m_waitingFor = show ? code : QString();
    showStatus();
    const CDataValue value(show);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", &value);
}

void CUssdUI::addItem(QString title, QString second, QString time, QString data)
{
    if (m_log)
        m_log->addItem(title, second, time, data);
}

void CUssdUI::removeAllItems()
{
    if (m_log)
        m_log->removeAllItems();
}

void CUssdUI::showLogNotSaved(const QString &reason, const QString &textId)
{
    if (!m_page)
        return;
    // Built at first need and then reused, so a second failure while the box is open replaces the
    // first one's reason.
    if (!m_notSaved) {
        m_notSaved = new CMMessageBox(localizedString(QStringLiteral("IDS_APP_NAME")), QString(), QString(), m_page);
        m_notSaved->setModal(true);
        m_notSaved->setWarning(true);
        m_notSaved->setButtonStyle(4);  // OK
    }
    m_notSaved->setText(CTextFormat::fill(localizedString(textId), {reason}));
    m_notSaved->show();
    m_notSaved->center();
}

void CUssdUI::showUSSDDetail(const QString &text)
{
    if (!m_detail)
        return;
    // Text and table share one dialog, so each detail method hides the other's control before
    // showing its own.
    setVisible(m_detailTable, false);
    if (m_detailText) {
        m_detailText->setPlainText(text);
        m_detailText->show();
    }
    m_detail->show();
    m_detail->center();
}

void CUssdUI::showConnectDetail(QString a, QString b, QString c, QString d, QString e)
{
    if (!m_detail)
        return;
    setVisible(m_detailText, false);
    if (m_detailTable) {
        m_detailTable->show();
        // The plugin passes upload peak, download peak, upload, download and duration. The peaks
        // fill column 1 and the amounts column 2, rows 0 and 1; the duration goes to row 2, column
        // 1, and the cell beside it stays empty.
        const struct { int row, column; QString text; } cells[] = {{0, 1, a}, {1, 1, b}, {0, 2, c}, {1, 2, d}, {2, 1, e}};
        for (const auto &cell : cells)
            m_detailTable->item(cell.row, cell.column)->setText(cell.text);
    }
    m_detail->show();
    m_detail->center();
}

void CUssdUI::onTitleTimer()
{
    // Returning without a restart lets the clock stop while the page is hidden; onMainWidgetShow
    // sets it going again.
    if (!m_page || m_page->isHidden())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (m_title)
        m_title->setText(now.toString(QStringLiteral("d MMM yyyy")) + QStringLiteral("  ")
                         + now.toString(QStringLiteral("hh:mm")));
    // Waits for the next full minute: 15 s at 12:34:45, and 60 s at second 0. Milliseconds already
    // gone are not counted, so the change can come almost a second late.
    m_titleTimer->start((60 - now.time().second()) * 1000);
}

void CUssdUI::onMainWidgetShow()
{
    onTitleTimer();
}

void CUssdUI::rejectHide()
{
    if (m_page)
        m_page->setHideSuccess(false);
    if (m_cancelQuestion) {
        // Read when asked: the table in use then is the one the user reads.
        m_cancelQuestion->setText(localizedString(QStringLiteral("IDS_USSD_CANCEL_SESSION")));
        m_cancelQuestion->show();
        m_cancelQuestion->center();
        // The focus starts on the button that keeps the session, so pressing Enter at once does
        // not end it.
        m_cancelQuestion->getButton(1)->setFocus();
    }
}

// The cancel comes first, since it clears the plugin's waiting state; a hide asked about after
// that is accepted and not questioned again. The refusal left by rejectHide is then lifted before
// the page change is requested.
void CUssdUI::onAcceptCancel()
{
    onBtnCancel();
    if (m_page)
        m_page->setHideSuccess(true);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_TAB_CHANGEPAGE");
}

void CUssdUI::acceptHide()
{
    onBtnCancel();
    if (m_page)
        m_page->setHideSuccess(true);
    // Needed because onBtnCancel returns early when the log is already visible; this way the flag
    // and the old response are cleared in that case too.
    showLog();
}

void CUssdUI::reset()
{
    // A question still open would ask about a session that the reset ends.
    if (m_cancelQuestion)
        m_cancelQuestion->close();
    if (m_page)
        m_page->setHideSuccess(true);
    // This can emit cancel, and the plugin's slot then stops the answer timer and stores the
    // session. CPluginUSSD::reset therefore reads the timer before it calls here, and sets its
    // closing text afterwards, since showLog would wipe it.
    onBtnCancel();
}
