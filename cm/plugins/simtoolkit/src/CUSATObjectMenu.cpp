/*
 * Shows the SIM's main menu on a page and its SELECT ITEM lists in a dialog, and sends the user's
 * choice back in encoded form. In both cases a request is decoded into m_req, and its items become
 * numbered rows plus an array of maps in the same order. The selected row number is then looked up
 * in that array to find the id the SIM knows the item by. The main menu reports a choice or a help
 * request as an envelope and stays on its page. SELECT ITEM sends its response through answer,
 * which also ends the time-out that init started. The first main menu arrives by decode and then
 * initFirst, a later one by init, which decodes for itself.
 */
#include "CUSATObjectMenu.h"

#include "CUSATMainWidget.h"

#include <CButton.h>
#include <CLabel.h>
#include <CListWidget.h>
#include <CScrollbarSmallStyle.h>
#include <CZULDialog.h>
#include <CZULFunctionLabel.h>
#include <CZULWidget.h>
#include <MessageCenter.h>


namespace {

// Thirty seconds to choose; after that selectItemTimeout answers in the user's place.
const int kSelectItemTimeoutMs = 30000;

// The service gets a pointer to a value on this stack frame, so the pointer is good only until the
// call returns.
void invoke(const char *service, const QString &title)
{
    const CDataValue data(title);
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(service, &data);
}

void styleList(QListWidget *list)
{
    if (!list)
        return;
    // Only the selected row stands out, as in every other list of the skin.
    list->setAlternatingRowColors(false);
    // The list becomes the style's parent, so the style is deleted together with the list.
    auto *style = new CScrollbarSmallStyle;
    style->setParent(list);
    style->installOn(list);
}

} // namespace

// Keeps texts, array and the list rows in step: position i is the same item in all three. Items
// with the ids 5 and 9 give array entry 1 the menu_index 9, while its row is numbered 2. The
// choice handlers depend on this when they turn a row back into an id, so the rows must not be
// sorted or filtered on their own.
void initMenuArrayWithList(const std::list<TSTKMenuItem> &items, QStringList &texts, CDataValue &array)
{
    texts.clear();
    // A fresh array drops the entries of the previous menu; appending to the old one would shift
    // every row's id.
    array = CDataValue(VALUE_TYPE_ARRAY);
    for (const TSTKMenuItem &item : items) {
        const QString text = QString::fromStdWString(item.text);
        texts << text;
        CDataValue map(VALUE_TYPE_MAP);
        map.mapSet("menu_index", CDataValue(item.id));
        map.mapSet("menu_item", CDataValue(text));
        array.arrayAppend(map);
    }
}

void fillNumberedRows(QListWidget *list, const QStringList &texts)
{
    if (!list)
        return;
    list->clear();
    // The number is the position counted from 1, not the SIM's id. The item's text is joined on
    // after arg() has run, so a "%1" inside the text stays as it is.
    for (int i = 0; i < texts.size(); ++i)
        list->addItem(QStringLiteral("%1. ").arg(i + 1) + texts.at(i));
}

// ---- the main menu ----

CUSATObjectSetupMenu::CUSATObjectSetupMenu(QObject *parent) : CUSATObject(parent)
{
    m_pList = control<CListWidget>("PLUGINUSAT_MAIN_LIST_MENU");
    m_pOK = control<CButton>("PLUGINUSAT_MAIN_BUTTON_OK");
    m_pHelp = control<CButton>("PLUGINUSAT_MAIN_BUTTON_HELP");
    m_pPageButton = control<QAbstractButton>("PLUGINUSAT_BUTTON");
    m_pPage = control<CUSATMainWidget>("PLUGINUSAT_MAIN");
    m_itemArray = CDataValue(VALUE_TYPE_ARRAY);
    if (m_pOK) {
        // OK stays off until initFirst or init turns it on.
        m_pOK->setEnabled(false);
        connect(m_pOK.data(), &QAbstractButton::clicked, this, &CUSATObjectSetupMenu::clickBtnOK);
    }
    if (m_pHelp)
        connect(m_pHelp.data(), &QAbstractButton::clicked, this, &CUSATObjectSetupMenu::clickBtnHelp);
    if (m_pList) {
        styleList(m_pList);
        m_pList->clear();
        connect(m_pList.data(), &QListWidget::itemDoubleClicked, this, &CUSATObjectSetupMenu::doubleClickList);
    }
    // As plain text, a title that contains tags is shown literally and not rendered as markup.
    if (m_pPage && m_pPage->functionLabel())
        m_pPage->functionLabel()->setTextFormat(Qt::PlainText);
}

// The page button is the condition for everything here: without it the page's own titles are left
// alone too.
void CUSATObjectSetupMenu::setTitle(const QString &title)
{
    if (!m_pPageButton)
        return;
    m_pPageButton->setText(title);
    if (m_pPage) {
        m_pPage->setFunctionTitleID(title);
        m_pPage->setMenuTitle(title);
    }
}

void CUSATObjectSetupMenu::fillRows()
{
    initMenuArrayWithList(m_req.items, m_items, m_itemArray);
    fillNumberedRows(m_pList, m_items);
    // Selects the first row so that OK and Help have an item to act on; both do nothing while no
    // row is current.
    if (m_pList && m_pList->count() > 0)
        m_pList->setCurrentRow(0);
}

void CUSATObjectSetupMenu::announce(const QString &title)
{
    invoke("MODULE_USAT_MESSAGE_ADD_ITEM", title);
    invoke("MODULE_USAT_MESSAGE_SET_TOOLTIPS", title);
}

void CUSATObjectSetupMenu::decode(const char *text)
{
    // Empties the old items first, so none of them is left even if the decoder adds nothing.
    m_req.items.clear();
    m_codec.DecodeSetupMenuReq(text, m_req);
}

// Works on the m_req that decode has filled, so decode must run first. Unlike init it closes no
// windows.
void CUSATObjectSetupMenu::initFirst()
{
    setTitle(QString());
    initMenuArrayWithList(m_req.items, m_items, m_itemArray);
    // Asks the device for the current proactive command once; further calls skip this until reset
    // clears m_bInited.
    if (!m_bInited) {
        m_bInited = true;
        MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SAT_GET_CURRENT_PROACTIVE_COMMAND");
    }
    fillNumberedRows(m_pList, m_items);
    const QString title = QString::fromStdWString(m_req.title);
    // An empty title with fewer than two items counts as no menu and hides the page button. A
    // title with one item shows it, and so do two items without a title. A title without items
    // fits neither branch and leaves the button as it was.
    if (title.isEmpty() && m_req.items.size() < 2) {
        if (m_pPageButton)
            m_pPageButton->hide();
    } else if (!m_req.items.empty()) {
        if (m_pList)
            m_pList->setCurrentRow(0);
        if (m_pPageButton)
            m_pPageButton->show();
    }
    setTitle(title);
    if (m_pOK)
        m_pOK->show();
    announce(title);
    if (m_pHelp)
        m_pHelp->setVisible(m_req.helpAvailable != 0);
    if (m_pOK)
        m_pOK->setEnabled(true);
}

// Takes a new main menu while the program runs. Open windows are closed first, then the request
// either removes the menu or replaces its rows and title.
void CUSATObjectSetupMenu::init(QString text)
{
    closeAllWindows();
    if (m_pOK)
        m_pOK->setEnabled(true);
    // Allows one choice from this menu: doubleClickList clears the flag once it has sent the
    // envelope.
    m_isSetupMenuOk = true;
    setTitle(QString());
    decode(text.toUtf8().constData());
    const QString title = QString::fromStdWString(m_req.title);
    if (title.isEmpty() && m_req.items.size() < 2) {
        // The SIM takes its menu away.
        m_items.clear();
        if (m_pList)
            m_pList->clear();
        announce(QString());
        closeAllWindows();
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_USAT_MESSAGE_REMOVE_TOOLTIPS");
        if (m_pPageButton)
            m_pPageButton->hide();
        return;
    }
    if (m_pPageButton)
        m_pPageButton->show();
    fillRows();
    setTitle(title);
    if (m_pHelp)
        m_pHelp->setVisible(m_req.helpAvailable != 0);
    announce(title);
}

// Sends the choice for both the double click and the OK button. The argument is only tested for
// null; the id comes from the list's current row, so row 1 of a menu with the ids 5 and 9 sends 9.
void CUSATObjectSetupMenu::doubleClickList(QListWidgetItem *item)
{
    if (!item || !m_isSetupMenuOk || !m_pOK || !m_pOK->isEnabled() || !m_pList || m_pList->currentRow() < 0)
        return;
    // Switched off before sending, so a second click sends no second envelope. This stops the
    // double click as well, because the guard above tests the same button.
    m_pOK->setEnabled(false);
    TSTKMenuSelectionEnvelope envelope;
    envelope.item = m_itemArray.arrayGet(unsigned(m_pList->currentRow())).mapGet("menu_index").asInt();
    envelope.helpAvailable = m_req.helpAvailable;
    envelope.helpRequested = 0;
    std::string out;
    m_codec.EncodeMenuSelectionEnvelope(envelope, out);
    postTerminalResponse(out);
    m_isSetupMenuOk = false;
}

void CUSATObjectSetupMenu::clickBtnOK()
{
    if (m_pList)
        doubleClickList(m_pList->currentItem());
}

// Sends the envelope for the current row with helpRequested set. OK and m_isSetupMenuOk stay
// untouched, so the user can still choose an item after reading the help.
void CUSATObjectSetupMenu::clickBtnHelp()
{
    if (!m_pList || m_pList->currentRow() < 0)
        return;
    TSTKMenuSelectionEnvelope envelope;
    envelope.item = m_itemArray.arrayGet(unsigned(m_pList->currentRow())).mapGet("menu_index").asInt();
    envelope.helpAvailable = m_req.helpAvailable;
    envelope.helpRequested = 1;
    std::string out;
    m_codec.EncodeMenuSelectionEnvelope(envelope, out);
    postTerminalResponse(out);
}

// Returns the page to its state before the first menu; with m_bInited cleared, the next initFirst
// asks the device for its current command again.
void CUSATObjectSetupMenu::reset()
{
    m_bInited = false;
    if (m_pOK)
        m_pOK->setEnabled(false);
    if (m_pList) {
        m_pList->setCurrentRow(-1);
        m_pList->clear();
    }
    setTitle(QString());
    if (m_pOK)
        m_pOK->hide();
    if (m_pHelp)
        m_pHelp->hide();
}

// ---- SELECT ITEM ----

CUSATObjectSelectItem::CUSATObjectSelectItem(QObject *parent) : CUSATObject(parent)
{
    m_pDialog = control<CZULDialog>("PLUGINUSAT_SELECTITEM_DIALOG");
    m_pList = control<CListWidget>("PLUGINUSAT_SELECTITEM_LIST_MENU");
    m_pPrompt = control<CLabel>("PLUGINUSAT_SELECTITEM_LABEL_CONTENT");
    m_pOK = control<CButton>("PLUGINUSAT_SELECTITEM_BUTTON_OK");
    m_pHelp = control<CButton>("PLUGINUSAT_SELECTITEM_BUTTON_HELP");
    m_pBack = control<CButton>("PLUGINUSAT_SELECTITEM_BUTTON_BACK");
    m_pExit = control<CButton>("PLUGINUSAT_SELECTITEM_BUTTON_EXIT");
    m_itemArray = CDataValue(VALUE_TYPE_ARRAY);
    if (m_pList) {
        styleList(m_pList);
        connect(m_pList.data(), &QListWidget::itemDoubleClicked, this, &CUSATObjectSelectItem::doubleClickList);
        // Measures the room for list and prompt before showPrompt changes the list's geometry;
        // measured later, it would depend on the last prompt shown.
        m_listArea = m_pList->geometry();
    }
    if (m_pPrompt) {
        m_pPrompt->setTextFormat(Qt::PlainText);
        m_pPrompt->setWordWrap(true);
        m_pPrompt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (m_pList)
            m_listArea = m_listArea.united(m_pPrompt->geometry());
    }
    // The handler is the Exit answer, so the SIM gets the same result as from the Exit button.
    answerOnLeave(m_pDialog, [this] { clickBtnExit(); });
    if (m_pOK)
        connect(m_pOK.data(), &QAbstractButton::clicked, this, &CUSATObjectSelectItem::clickBtnOK);
    if (m_pHelp)
        connect(m_pHelp.data(), &QAbstractButton::clicked, this, &CUSATObjectSelectItem::clickBtnHelp);
    if (m_pBack)
        connect(m_pBack.data(), &QAbstractButton::clicked, this, &CUSATObjectSelectItem::clickBtnBack);
    if (m_pExit)
        connect(m_pExit.data(), &QAbstractButton::clicked, this, &CUSATObjectSelectItem::clickBtnExit);
}

void CUSATObjectSelectItem::init(QString text)
{
    if (!m_isInited)
        return;
    closeAllWindows();
    // Starts from an empty request, so a default item or icon flag of the previous command cannot
    // carry over into this one.
    m_req = TSTKSelectItemReq();
    m_codec.DecodeSelectItemReq(text.toUtf8().constData(), m_req);
    setMenuTitle(m_pDialog);
    showPrompt(QString::fromStdWString(m_req.title));
    initMenuArrayWithList(m_req.items, m_items, m_itemArray);
    if (m_pHelp)
        m_pHelp->setVisible(m_req.helpAvailable == 1);
    if (m_pList) {
        m_pList->clear();
        m_pList->setCurrentRow(-1);
        fillNumberedRows(m_pList, m_items);
        if (m_pList->count() > 0)
            m_pList->setCurrentRow(0);
        // The default is given as an item id, not as a row: with the ids 3, 7 and 9, a default of
        // 7 selects row 1. An id that is not in the list leaves row at -1, which also undoes the
        // selection of the first row, and OK then does nothing until the user picks one.
        if (m_req.defaultItemPresent) {
            int row = -1;
            for (unsigned i = 0; i < m_itemArray.arrayCount(); ++i) {
                if (m_itemArray.arrayGet(i).mapGet("menu_index").asInt() == m_req.defaultItem) {
                    row = int(i);
                    break;
                }
            }
            m_pList->setCurrentRow(row);
        }
    }
    startTimeout(kSelectItemTimeoutMs, &CUSATObjectSelectItem::selectItemTimeout);
    showCentred(m_pDialog);
}

void CUSATObjectSelectItem::showPrompt(const QString &text)
{
    // The SIM's question above its items; without one the list takes its room too.
    if (m_pPrompt) {
        m_pPrompt->setText(text);
        m_pPrompt->setToolTip(text);
        m_pPrompt->setVisible(!text.isEmpty());
    }
    if (m_pList && m_pPrompt) {
        const QRect prompt = m_pPrompt->geometry();
        // Computed from m_listArea and not from the list's present geometry, so repeated prompts
        // do not shrink the list step by step. With an area starting at 10 and a prompt whose
        // bottom is 39, the top moves by 39 + 6 - 10 = 35 to 45, six pixels below the prompt.
        m_pList->setGeometry(text.isEmpty() ? m_listArea
                                            : m_listArea.adjusted(0, prompt.bottom() + 6 - m_listArea.top(), 0, 0));
    }
}

void CUSATObjectSelectItem::closeUI()
{
    // The command is over: its time-out must not answer the next one.
    stopTimeout();
    acceptIfVisible(m_pDialog);
}

// Gives the SIM's id of the current row, or 0 when no row is selected.
int CUSATObjectSelectItem::currentItem() const
{
    const int row = m_pList ? m_pList->currentRow() : -1;
    if (row < 0)
        return 0;
    return m_itemArray.arrayGet(unsigned(row)).mapGet("menu_index").asInt();
}

// The single way out for this command's answers. The time-out is stopped before anything is sent,
// so it cannot add a second answer, and the item id is read while the list still holds its
// selection. Without withItem the item is marked absent and set to 0.
void CUSATObjectSelectItem::answer(int result, bool withItem, bool byUser)
{
    stopTimeout();
    TSTKSelectItemCnf cnf;
    cnf.result = result;
    cnf.itemPresent = withItem ? 1 : 0;
    cnf.item = withItem ? currentItem() : 0;
    std::string out;
    m_codec.EncodeSelectItemResponse(cnf, out);
    if (byUser)
        answerAndClose(out, m_pDialog);
    else
        postTerminalResponse(out);
}

void CUSATObjectSelectItem::doubleClickList(QListWidgetItem *item)
{
    if (!item)
        return;
    // A request for an icon changes the plain OK into the result that says no icon was shown.
    answer(m_req.iconRequested == 1 ? STK_RESULT_OK_NO_ICON : STK_RESULT_OK, true);
}

// Without a selected row nothing is sent; the dialog stays open and the time-out keeps running.
void CUSATObjectSelectItem::clickBtnOK()
{
    if (m_pList && m_pList->currentItem())
        doubleClickList(m_pList->currentItem());
}

void CUSATObjectSelectItem::clickBtnHelp()
{
    const int item = currentItem();
    if (item < 0 || item > int(m_req.items.size()))
        return;
    answer(STK_RESULT_HELP, true);
}

void CUSATObjectSelectItem::clickBtnBack()
{
    answer(STK_RESULT_BACKWARD, false);
}

void CUSATObjectSelectItem::clickBtnExit()
{
    answer(STK_RESULT_SESSION_ENDED, false);
}

void CUSATObjectSelectItem::selectItemTimeout()
{
    answer(STK_RESULT_NO_RESPONSE, false, false);
}
