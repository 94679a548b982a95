/*
 * Lets the user list, add, edit, delete and choose a default among connection profiles, and in ECM
 * mode pick the modem's IP type. Construction opens the store and registers message handlers;
 * init() then finds the controls and fills the table. A click sets a flag, setControlState() turns
 * record type and flag into enabled buttons, and setProDataToControl() fills the fields from the
 * store. Saving runs back through setControlDataToPro(), and the table changes once the store has
 * accepted. The IP type travels apart from the profiles, as device messages. m_pCurrentBtn
 * identifies the selected row throughout, and its index is looked up when needed.
 */
#include "profilewidget.h"

#include "profilemanage.h"

#include <CButton.h>
#include <CCheckBox.h>
#include <CCleanlooksStyle.h>
#include <CCreateObject.h>
#include <CGroupBox.h>
#include <CLabel.h>
#include <CLineEdit.h>
#include <CLogFile.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CRadioButton.h>
#include <CScrollbarSmallStyle.h>
#include <CTableWidget.h>
#include <CTextFormat.h>
#include <CToolButton.h>
#include <CTimeScale.h>
#include <DeviceHost_Global.h>
#include <IpcReplyCodes.h>
#include <MessageCenter.h>
#include <RecordConverter.h>
#include <records/ConnectionRecords.h>

#include <QtCore/QTimer>
#include <QtGui/QRegExpValidator>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHeaderView>

namespace {

// Set apart from the name by a space, as a user writes it.
const QString kDefaultMark = QStringLiteral(" (Default)");
// Marks the page's own type writes: the connection page writes the type too, before it dials.
const char kPdpTypeTag[] = "profilewidget.pdptype";
// Operator and user rows count together: with 20 rows in the table onNewProfileClicked shows the
// overflow box instead of opening an entry.
const int kMaxRows = 20;
const int kRowHeight = 30;
const int kOkFlag = 4;
const int kOkCancelFlags = 12;
const int kOkButton = 2;

// Keys the advanced dialog fills, in the order a saved record carries them.
const char *const kAdvancedKeys[] = {"AutoIP", "AutoDns", "IP", "Primary DNS", "Secondary DNS", "CHAP", "PAP", "MSCHAP2"};

// Gives null when the control has another class than T, because qobject_cast checks the type. The
// page keeps the results in guarded pointers and tests them before use.
template <class T>
T *findControl(const char *id)
{
    return qobject_cast<T *>(globalControlList()->value(QLatin1String(id)));
}

// QPointer turns null by itself when its widget is destroyed, so a control that is absent or
// already gone is skipped here and in setVisibleIf.
template <class W>
void setEnabledIf(const QPointer<W> &w, bool on)
{
    if (w)
        w->setEnabled(on);
}

template <class W>
void setVisibleIf(const QPointer<W> &w, bool on)
{
    if (w)
        w->setVisible(on);
}

} // namespace

CConnectRadioBtn::CConnectRadioBtn(QWidget *parent)
    : QRadioButton(parent)
{
}

// QAbstractButton::setText is not virtual, so the tooltip follows the text when the call is made
// through CConnectRadioBtn. Row code therefore casts a cell widget to this type before it changes
// the label.
void CConnectRadioBtn::setText(const QString &text)
{
    QRadioButton::setText(text);
    setToolTip(text);
}

CProfileWidget::CProfileWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULWidget(strID, pdvModule, parent)
{
    construct();
}

CProfileWidget::CProfileWidget(QString strID, CDataValue *pdvModule)
    : CZULWidget(strID, pdvModule)
{
    construct();
}

// Defined here, where profilemanage.h is included, so that the smart pointer to the store deletes
// a complete type.
CProfileWidget::~CProfileWidget() = default;

// Shared by both constructors and limited to what needs none of the page's controls; those are
// looked up in init().
void CProfileWidget::construct()
{
    setFunctionTitleID(localizedString(QStringLiteral("IDS_PROFILE_MENU_BUTTON")));
    const QString title = localizedString(QStringLiteral("IDS_APP_NAME"));
    m_pDeleteBox = new CMMessageBox(title, QString(), QString(), this);
    m_pWarningBox = new CMMessageBox(title, QString(), QString(), this);
    m_pOverflowBox = new CMMessageBox(title, QString(), QString(), this);
    m_pDeleteBox->setWarning(true);
    m_pWarningBox->setWarning(true);
    m_pOverflowBox->setWarning(true);
    // The validator caps the APN at 100 characters from this set. Anything shorter counts as
    // intermediate input, which a line edit lets the user type and text() still returns, so the
    // length is no minimum for saving.
    m_pApnValidator = new QRegExpValidator(QRegExp(QStringLiteral("[-.a-zA-Z0-9]{100}")), this);

    m_pMessageCenter = MessageCenter::defaultCenter();
    // Handlers are registered by their method name as text. Renaming one of these methods means
    // changing the string here as well, and the compiler will not point out a mismatch.
    if (m_pMessageCenter) {
        m_pMessageCenter->registerModuleServiceMessage("MODULE_MESSAGE_CONNECT_APN", "getAPN", this);
        m_pMessageCenter->registerModuleMessage("MODULE_MESSAGE_CONNECT_STATE", "handleUIAfterChanged", this);
        m_pMessageCenter->registerModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", "handleImsiReady", this);
        m_pMessageCenter->registerModuleServiceMessage("MODULE_MESSAGE_GET_CURRENT_PDP_TYPE", "ReturnCurrentPdpType", this);
    }
    m_pProfileManage.reset(new CProfileManage);
    CMMessageBox::tellKeptAside(m_pProfileManage->filePath(), QStringLiteral("IDS_PROFILE_STORE_SET_ASIDE"));
    // Single shot, so one failed query leads to one more attempt. HandleGetPDPContext starts the
    // timer again if that attempt fails too.
    m_pPdpRetry = new QTimer(this);
    m_pPdpRetry->setSingleShot(true);
    connect(m_pPdpRetry, &QTimer::timeout, this, &CProfileWidget::GetPDPType);
}

void CProfileWidget::lookUpControls()
{
    m_pTable = findControl<CTableWidget>("PLUGINCONNECT_PROFILE_NAME_TABLE");
    m_pApnLabel = findControl<CLabel>("PLUGINCONNECT_PROFILE_APN_LABEL");
    m_pApnEditLabel = findControl<CLabel>("PLUGINCONNECT_PROFILE_APNEDIT_LABEL");
    m_pNumberLabel = findControl<CLabel>("PLUGINCONNECT_PROFILE_ACCESSNUMBER_LABEL");
    m_pUserNameLabel = findControl<CLabel>("PLUGINCONNECT_PROFILE_USERNAME_LABEL");
    m_pPasswordLabel = findControl<CLabel>("PLUGINCONNECT_PROFILE_PASSWORD_LABEL");
    m_pDynamicRadio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_DYNAMIC_RADIO");
    m_pStaticRadio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_STATIC_RADIO");
    m_pNameEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_NEW_PROFILE_LINEEDIT");
    m_pApnEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_APN_LINEEDIT");
    m_pNumberEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_ACCESSNUMBER_LINEEDIT");
    m_pUserNameEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_USERNAME_LINEEDIT");
    m_pPasswordEdit = findControl<CLineEdit>("PLUGINCONNECT_PROFILE_PASSWORD_LINEEDIT");
    m_pDefaultCheck = findControl<CCheckBox>("PLUGINCONNECT_PROFILE_DEFAULT_CHECKBOX");
    m_pAddBtn = findControl<CToolButton>("PLUGINCONNECT_PROFILE_ADDPROFILE_BTN");
    m_pDeleteBtn = findControl<CToolButton>("PLUGINCONNECT_PROFILE_DELETE_BTN");
    m_pEditBtn = findControl<CToolButton>("PLUGINCONNECT_PROFILE_EDIT_BTN");
    m_pSaveBtn = findControl<CToolButton>("PLUGINCONNECT_PROFILE_SAVE_BTN");
    m_pAdvancedBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_ADVANCED_BTN");
    m_pListTabBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_TABLE_BTN");
    m_pApnTabBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_APN_BTN");
    m_pAuthTabBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_AUTHENTICATION_BTN");
    m_pCancelBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_CANCEL_BTN");
    m_pApplyBtn = findControl<CButton>("PLUGINCONNECT_PROFILE_APPLY_BTN");
    m_pPdpGroup = findControl<CGroupBox>("PLUGINCONNECT_PROFILE_IP_SET_GROUP");
    m_pIpv4Radio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_IPV_SET_IPV4_RADIO");
    m_pIpv6Radio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_IPV_SET_IPV6_RADIO");
    m_pIpv4v6Radio = findControl<CRadioButton>("PLUGINCONNECT_PROFILE_IPV_SET_IPV4_AND_IPV6_RADIO");
}

// The order matters: controls are found first, the ECM mode is known before anything is shown,
// placed or chained by it, and the profiles are loaded last because that writes into the prepared
// controls.
void CProfileWidget::init()
{
    lookUpControls();

    if (m_pTable) {
        m_pTable->setColumnCount(2);
        // The name column takes the list's width, less the room of its scroll bar.
        m_pTable->setColumnWidth(0, m_pTable->width() - 18);
        // Cell widgets are put into column 0 alone; the second column stays empty, without width
        // and hidden.
        m_pTable->setColumnWidth(1, 0);
        m_pTable->setColumnHidden(1, true);
        m_pTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pTable->horizontalHeader()->hide();
        m_pTable->verticalHeader()->hide();
        m_pTable->setShowGrid(false);
        // A style set on the list does not reach its scroll bars; installOn does.
        auto *scrollStyle = new CScrollbarSmallStyle;
        scrollStyle->setParent(this);
        scrollStyle->installOn(m_pTable);
        // The highlight stays on the row whose profile is shown, whatever else makes another row
        // current: a row's radio button that takes the focus (as when the default box is switched
        // off under it) makes its row current without showing its profile.
        connect(m_pTable.data(), &QTableWidget::currentCellChanged, this, [this](int row) {
            // setCurrentCell emits this signal again, this time with row equal to shown, so the
            // nesting ends after one step. Code that selects another row must set m_pCurrentBtn
            // before it calls setCurrentCell, or this handler moves the highlight back to the old
            // row.
            const int shown = rowOfCurrentButton();
            if (shown >= 0 && row != shown)
                m_pTable->setCurrentCell(shown, 0);
        });
    }
    for (const QPointer<CRadioButton> &radio : {m_pDynamicRadio, m_pStaticRadio}) {
        if (!radio)
            continue;
        connect(radio.data(), &QAbstractButton::clicked, this, &CProfileWidget::onAPNRadioClicked);
        // The fields start locked, here and below. setControlState opens them for a new or edited
        // profile and locks them again afterwards.
        radio->setEnabled(false);
    }
    if (m_pApnEdit) {
        m_pApnEdit->setValidator(m_pApnValidator);
        m_pApnEdit->setEnabled(false);
    }
    if (m_pNumberEdit) {
        m_pNumberEdit->setEnabled(false);
        m_pNumberEdit->setMaxLength(24);
    }
    if (m_pUserNameEdit) {
        m_pUserNameEdit->setEnabled(false);
        m_pUserNameEdit->setMaxLength(48);
    }
    if (m_pPasswordEdit) {
        m_pPasswordEdit->setEchoMode(QLineEdit::Password);
        m_pPasswordEdit->setEnabled(false);
        m_pPasswordEdit->setMaxLength(48);
    }
    // The first character may not be a space and up to 47 more may follow, which makes 48 at most.
    // Parentheses are in neither set, so a name typed here cannot end in the default mark that
    // rowName() strips.
    if (m_pNameEdit) {
        // QRegExp's \w takes letters of every script, so names in any language pass.
        m_pNameEdit->setValidator(new QRegExpValidator(
            QRegExp(QStringLiteral("^([\\w\\+=\\-\\!@#\\$\\%\\^\\&])([\\w\\s\\+=\\-\\!@#\\$\\%\\^\\&]){0,47}$")), this));
        m_pNameEdit->hide();
    }
    if (m_pDefaultCheck) {
        m_pDefaultCheck->setChecked(true);
        // The signal is clicked, which setChecked does not emit. The state rules can therefore
        // tick and untick the box without coming back through onBtnDefaultCheck and opening Apply.
        connect(m_pDefaultCheck.data(), &QAbstractButton::clicked, this, &CProfileWidget::onBtnDefaultCheck);
    }
    const QList<QPair<QPointer<CToolButton>, void (CProfileWidget::*)()>> tools = {
        {m_pAddBtn, &CProfileWidget::onNewProfileClicked},
        {m_pDeleteBtn, &CProfileWidget::onDeleteProfileClicked},
        {m_pEditBtn, &CProfileWidget::onEditProfileClicked},
        {m_pSaveBtn, &CProfileWidget::onSaveProfileClicked}};
    for (const auto &tool : tools) {
        if (tool.first)
            connect(tool.first.data(), &QAbstractButton::clicked, this, tool.second);
    }

    // QWidget::setStyle does not take ownership, so the page becomes the parent of each style.
    // QObject deletes children in the order they were added, which is what the order described
    // below relies on.
    auto cleanlooks = [this](QWidget *w) {
        // Created after the description's controls, so deleted after them.
        auto *style = new CCleanlooksStyle;
        style->setParent(this);
        w->setStyle(style);
    };
    // A QButtonGroup is exclusive by default. The list button has a group to itself, so switching
    // between the APN and authentication tabs never unchecks it, and as the sole member it cannot
    // be unchecked by a click either.
    m_pListTabGroup = new QButtonGroup(this);
    m_pTabGroup = new QButtonGroup(this);
    if (m_pListTabBtn) {
        m_pListTabBtn->setCheckable(true);
        m_pListTabBtn->setChecked(true);
        m_pListTabBtn->setAutoExclusive(true);
        m_pListTabBtn->raise();
        cleanlooks(m_pListTabBtn);
        m_pListTabGroup->addButton(m_pListTabBtn);
    }
    const QList<QPair<QPointer<CButton>, void (CProfileWidget::*)()>> tabs = {
        {m_pApnTabBtn, &CProfileWidget::onApnClicked}, {m_pAuthTabBtn, &CProfileWidget::onAuthClicked}};
    for (const auto &tab : tabs) {
        if (!tab.first)
            continue;
        cleanlooks(tab.first);
        tab.first->setCheckable(true);
        tab.first->setChecked(tab.first == m_pApnTabBtn);
        tab.first->setAutoExclusive(true);
        tab.first->raise();
        connect(tab.first.data(), &QAbstractButton::clicked, this, tab.second);
        m_pTabGroup->addButton(tab.first);
    }
    if (m_pCancelBtn) {
        cleanlooks(m_pCancelBtn);
        m_pCancelBtn->setEnabled(false);
        connect(m_pCancelBtn.data(), &QAbstractButton::clicked, this, &CProfileWidget::onCancelClicked);
    }
    if (m_pApplyBtn) {
        cleanlooks(m_pApplyBtn);
        m_pApplyBtn->setEnabled(false);
        connect(m_pApplyBtn.data(), &QAbstractButton::clicked, this, &CProfileWidget::onApplyClicked);
    }
    if (m_pAdvancedBtn) {
        m_pAdvancedBtn->show();
        connect(m_pAdvancedBtn.data(), &QAbstractButton::clicked, this, &CProfileWidget::onAdvancedProfileClicked);
        cleanlooks(m_pAdvancedBtn);
    }
    m_pAdvanced = findControl<CProfileAdvanced>("PLUGINCONNECT_PROFILE_MACADVANCED_DLG");
    if (m_pAdvanced) {
        m_pAdvanced->setTitle(localizedString(QStringLiteral("IDS_PROFILE_ADVANCED_STATIC_PAGE_TITLE")), QString());
        m_pAdvanced->setModal(true);
        m_pAdvanced->initControl();
        connect(this, &CProfileWidget::onShowDialog, m_pAdvanced.data(), &CProfileAdvanced::onShowDialog);
    }

    for (CMMessageBox *box : {m_pDeleteBox, m_pWarningBox, m_pOverflowBox})
        box->setModal(true);
    m_pOverflowBox->setText(localizedString(QStringLiteral("IDS_PROFILE_ADD_OVERFLOW")));
    m_pOverflowBox->setButtonStyle(kOkFlag);
    m_pOverflowBox->setDefaultButton(kOkButton);

    // Decided once, here. A missing setting counts as not ECM. The mode governs the IP type
    // controls, the access number's visibility, the tab chain and what Apply does.
    m_bEcmMode = CMainAppGlobal::systemMapContains(QStringLiteral("General"), QStringLiteral("MacConnectionType"))
                 && CMainAppGlobal::systemMapGet(QStringLiteral("General"), QStringLiteral("MacConnectionType")).asQString()
                        == QLatin1String("ECM");
    setVisibleIf(m_pPdpGroup, m_bEcmMode);
    setVisibleIf(m_pNumberLabel, !m_bEcmMode);
    setVisibleIf(m_pNumberEdit, !m_bEcmMode);
    if (m_bEcmMode) {
        // The IP type replies are wanted in ECM mode alone, so the other mode does not register
        // for them.
        if (m_pMessageCenter) {
            m_pMessageCenter->registerDeviceMessage("MESSAGE_GET_PDP_TYPE", "HandleGetPDPContext", this);
            m_pMessageCenter->registerDeviceMessage("MESSAGE_SET_PDP_TYPE", "HandleSetPDPContext", this);
        }
        for (const QPointer<CRadioButton> &radio : {m_pIpv4Radio, m_pIpv6Radio, m_pIpv4v6Radio}) {
            if (radio)
                connect(radio.data(), &QAbstractButton::clicked, this, &CProfileWidget::OnIpSetChanged);
        }
    }
    // ECM mode shows the IP type group and hides the access number, so the buttons sit 61 pixels
    // lower (338 against 277) and the user name row 20 pixels higher (30 against 50).
    const int buttonY = m_bEcmMode ? 338 : 277;
    const int userY = m_bEcmMode ? 30 : 50;
    if (m_pCancelBtn)
        m_pCancelBtn->move(20, buttonY);
    if (m_pApplyBtn)
        m_pApplyBtn->move(160, buttonY);
    if (m_pUserNameLabel)
        m_pUserNameLabel->move(10, userY);
    if (m_pUserNameEdit)
        m_pUserNameEdit->move(135, userY);

    // IPv4 is the starting choice, in line with selectedPdpType(), which falls back to "IP". The
    // refresh below leaves the three radios disabled as long as the modem has not named its
    // context id.
    if (m_pIpv4Radio)
        m_pIpv4Radio->setChecked(true);
    refreshPdpRadios();

    refreshLanguage();
    initProfileData();
    initTabOrder();
}

void CProfileWidget::refreshLanguage()
{
    CZULWidget::refreshLanguage();
}

// Links the fields pairwise. A null entry is left out, and its neighbours are joined: in ECM mode
// the chain runs name, APN, user name, password.
void CProfileWidget::initTabOrder()
{
    QList<QWidget *> chain;
    for (QWidget *w : {static_cast<QWidget *>(m_pNameEdit), static_cast<QWidget *>(m_pApnEdit),
                       m_bEcmMode ? nullptr : static_cast<QWidget *>(m_pNumberEdit),
                       static_cast<QWidget *>(m_pUserNameEdit), static_cast<QWidget *>(m_pPasswordEdit)}) {
        if (w)
            chain << w;
    }
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// The default mark lives in the button's label and not in the stored name, so a label must pass
// through here before it is used for a store lookup. "Home (Default)" has 14 characters, the mark
// 10, which leaves "Home" and sets isDefault.
QString CProfileWidget::rowName(const QString &text, bool *isDefault)
{
    const bool marked = text.endsWith(kDefaultMark);
    if (isDefault)
        *isDefault = marked;
    return marked ? text.left(text.size() - kDefaultMark.size()) : text;
}

void CProfileWidget::initProfileData()
{
    clearProfileTable();
    addProfilesTable();
}

// Removes the buttons but keeps the table's rows. The selection pointer is cleared when its button
// goes, so it never points at a deleted widget.
void CProfileWidget::clearProfileTable()
{
    if (!m_pTable)
        return;
    for (int row = 0; row < m_pTable->rowCount(); ++row) {
        QWidget *button = m_pTable->cellWidget(row, 0);
        m_pTable->removeCellWidget(row, 0);
        if (button == m_pCurrentBtn)
            m_pCurrentBtn = nullptr;
        // removeCellWidget merely schedules the widget's deletion. Deleting it here completes that
        // at once, and the QObject destructor discards the pending event.
        delete button;
    }
}

// Operator rows must come first, because initUserProfile starts at the count they leave. With 2
// operator and 3 user profiles the rows are 0 to 1 and 2 to 4, and m_nRowCount ends 5 higher. The
// default is searched last, over the finished rows.
void CProfileWidget::addProfilesTable()
{
    initRuvoruProfile();
    initUserProfile();
    setDefaultProfile();
}

void CProfileWidget::addRowButton(int row, const QString &text)
{
    auto *button = new CConnectRadioBtn(this);
    connect(button, &QAbstractButton::clicked, this, &CProfileWidget::onTableClicked);
    button->setText(text);
    m_pTable->setRowHeight(row, kRowHeight);
    // The table takes ownership and moves the button onto its viewport. That makes the row buttons
    // siblings, and radio buttons with the same parent exclude one another, so checking one
    // unchecks the others.
    m_pTable->setCellWidget(row, 0, button);
}

void CProfileWidget::initRuvoruProfile()
{
    CDataValue list;
    if (!m_pTable || !m_pProfileManage->getRuvoruProfile(list) || list.arrayCount() == 0)
        return;
    const int count = int(list.arrayCount());
    m_nRowCount += count;
    m_pTable->setRowCount(m_nRowCount);
    for (int i = 0; i < count; ++i)
        addRowButton(i, list.arrayGet(i).mapGet("Account").asQString());
}

// The rows go below those already counted, so m_nRowCount must stay at its old value until the
// loop is through. An empty list leaves table and count untouched.
void CProfileWidget::initUserProfile()
{
    CDataValue list;
    if (!m_pTable || !m_pProfileManage->getUserProfile(list) || list.arrayCount() == 0)
        return;
    const int count = int(list.arrayCount());
    m_pTable->setRowCount(m_nRowCount + count);
    for (int i = 0; i < count; ++i)
        addRowButton(m_nRowCount + i, list.arrayGet(i).mapGet("Account").asQString());
    m_nRowCount += count;
}

// Selects the default profile's row and marks it. Without a default the first row is selected
// unmarked, and a default whose name is in no row leaves nothing selected.
void CProfileWidget::setDefaultProfile()
{
    // The reset opens all the profile buttons first; the branches below then close those the
    // selected profile does not allow.
    setControlState(2, false);
    if (!m_pTable)
        return;
    CDataValue record;
    if (m_pProfileManage->getDefaultProRecord(record)) {
        const QString defaultName = record.mapGet("Account").asQString();
        for (int row = 0; row < m_nRowCount; ++row) {
            auto *button = qobject_cast<CConnectRadioBtn *>(m_pTable->cellWidget(row, 0));
            if (!button || rowName(button->text()) != defaultName)
                continue;
            // The default profile cannot be deleted, so the store's default keeps naming an
            // existing record.
            setEnabledIf(m_pDeleteBtn, false);
            defaultMarkRule();
            // Set before setCurrentCell, whose change signal is answered with the row of this
            // button.
            m_pCurrentBtn = button;
            m_pTable->setCurrentCell(row, 0);
            button->setChecked(true);
            CDataValue config;
            if (m_pProfileManage->getConfigProfile(config)) {
                setEnabledIf(m_pSaveBtn, false);
                // The configuration tells which of the two lists holds the default. An operator
                // profile may be neither deleted nor edited.
                if (config.mapGet("IsUserDefined").asBool()) {
                    setProDataToControl(defaultName, CProfileManage::UserRecord);
                } else {
                    setEnabledIf(m_pDeleteBtn, false);
                    setEnabledIf(m_pEditBtn, false);
                    setProDataToControl(defaultName, CProfileManage::OperatorRecord);
                }
            }
            // The mark is added after the store lookups, which need the bare name.
            button->setText(defaultName + kDefaultMark);
            return;
        }
        return;
    }
    // An empty table has no widget in cell 0,0; the cast then gives null and the page stays
    // without a selection.
    auto *first = qobject_cast<CConnectRadioBtn *>(m_pTable->cellWidget(0, 0));
    if (!first)
        return;
    m_pCurrentBtn = first;
    m_pTable->setCurrentCell(0, 0);
    first->setChecked(true);
    int type = 0;
    m_pProfileManage->getProRecordTypeByAccount(first->text(), type);
    if (type == CProfileManage::OperatorRecord) {
        setEnabledIf(m_pDeleteBtn, false);
        setEnabledIf(m_pEditBtn, false);
    }
    setEnabledIf(m_pSaveBtn, false);
    setProDataToControl(first->text(), type);
}

// Shows one stored profile in the fields and in the advanced dialog. The type says which list the
// name is looked up in, and when no record is found the controls keep their previous content.
void CProfileWidget::setProDataToControl(QString name, int type)
{
    CDataValue record;
    if (!m_pProfileManage->getProRecordByAccountType(name, type, record))
        return;
    const bool autoApn = record.mapGet("AutoApn").asBool();
    if (m_pDynamicRadio && autoApn)
        m_pDynamicRadio->setChecked(true);
    if (m_pStaticRadio && !autoApn)
        m_pStaticRadio->setChecked(true);
    const QList<QPair<QPointer<CLineEdit>, const char *>> fields = {
        {m_pApnEdit, "APN"}, {m_pNumberEdit, "Number"}, {m_pUserNameEdit, "UserName"}, {m_pPasswordEdit, "Password"}};
    for (const auto &field : fields) {
        if (field.first)
            field.first->setText(record.mapGet(field.second).asQString());
    }
    if (m_pAdvanced)
        m_pAdvanced->setProDataToControl(record);
}

void CProfileWidget::setFieldsEnabled(bool on)
{
    setEnabledIf(m_pDynamicRadio, on);
    setEnabledIf(m_pStaticRadio, on);
    setEnabledIf(m_pApnEdit, on);
    setEnabledIf(m_pNumberEdit, on);
    setEnabledIf(m_pUserNameEdit, on);
    setEnabledIf(m_pPasswordEdit, on);
}

// The type can be changed when the modem has reported the context id a write must name and the
// page is not busy. An unplug empties the id and so locks the choice.
bool CProfileWidget::pdpTypeChangeable() const
{
    return m_bEcmMode && !m_strPdpCid.isEmpty() && !isBusy();
}

// Must run whenever one of those conditions changes, since SetPDPType takes the enabled state of
// the IPv4 radio as its permission to write.
void CProfileWidget::refreshPdpRadios()
{
    const bool on = pdpTypeChangeable();
    setEnabledIf(m_pIpv4Radio, on);
    setEnabledIf(m_pIpv6Radio, on);
    setEnabledIf(m_pIpv4v6Radio, on);
}

// For a profile that is not the default: the box is open for ticking, and Apply waits until it is
// ticked.
void CProfileWidget::plainDefaultRule()
{
    if (m_pDefaultCheck) {
        m_pDefaultCheck->setChecked(false);
        m_pDefaultCheck->setEnabled(!isBusy());
    }
    setEnabledIf(m_pApplyBtn, false);
}

// For the default profile the box is ticked and locked. The default is moved by applying another
// profile, never simply switched off.
void CProfileWidget::defaultMarkRule()
{
    if (m_pDefaultCheck) {
        m_pDefaultCheck->setChecked(true);
        m_pDefaultCheck->setEnabled(false);
    }
    setEnabledIf(m_pApplyBtn, false);
}

// The type is a CProfileManage record type, 3 for operator and 4 for user, or 2 to reset the page.
// For a record the first flag found set picks the rules, so callers set their flag before the
// call. Show, deleted and saved are used up here; new and edit stay set until the entry is saved
// or cancelled.
void CProfileWidget::setControlState(int type, bool isDefault)
{
    if (type == 2) {
        m_nPageState = 1;
        m_bShow = m_bNew = m_bDeleted = m_bEdit = m_bSaved = false;
        setVisibleIf(m_pTable, true);
        if (m_pNameEdit) {
            m_pNameEdit->clearFocus();
            m_pNameEdit->clear();
            m_pNameEdit->hide();
        }
        setEnabledIf(m_pAddBtn, true);
        setEnabledIf(m_pDeleteBtn, true);
        setEnabledIf(m_pEditBtn, true);
        setEnabledIf(m_pSaveBtn, true);
        setEnabledIf(m_pDefaultCheck, !isBusy());
        setEnabledIf(m_pApplyBtn, false);
        setEnabledIf(m_pAdvancedBtn, true);
        setFieldsEnabled(false);
        return;
    }
    if (type == 3) {
        // Operator profiles cannot be changed, so a row of this type is either being shown or has
        // become the selection after a deletion. Delete, Edit and Save stay closed in both cases.
        if (m_bShow) {
            isDefault ? defaultMarkRule() : plainDefaultRule();
            setFieldsEnabled(false);
            setEnabledIf(m_pAddBtn, true);
            setEnabledIf(m_pDeleteBtn, false);
            setEnabledIf(m_pEditBtn, false);
            setEnabledIf(m_pSaveBtn, false);
            setEnabledIf(m_pCancelBtn, false);
            m_bShow = false;
        } else if (m_bDeleted) {
            isDefault ? defaultMarkRule() : plainDefaultRule();
            setEnabledIf(m_pDeleteBtn, false);
            setEnabledIf(m_pEditBtn, false);
            setEnabledIf(m_pSaveBtn, false);
            m_bDeleted = false;
        }
        return;
    }
    if (type != 4)
        return;
    if (m_bShow) {
        if (isDefault) {
            setEnabledIf(m_pDeleteBtn, false);
            defaultMarkRule();
            // Matches handleUIAfterChanged, which closes Edit on the default profile in connection
            // states 1 and 2. Other user profiles stay editable.
            setEnabledIf(m_pEditBtn, !isBusy());
        } else {
            setEnabledIf(m_pDeleteBtn, true);
            setEnabledIf(m_pEditBtn, true);
            plainDefaultRule();
        }
        setFieldsEnabled(false);
        setEnabledIf(m_pAddBtn, true);
        setEnabledIf(m_pSaveBtn, false);
        setEnabledIf(m_pCancelBtn, false);
        m_bShow = false;
    } else if (m_bNew) {
        setEnabledIf(m_pDynamicRadio, true);
        setEnabledIf(m_pStaticRadio, true);
        // A new profile starts with an automatic APN, so the APN field is empty and locked until
        // the static radio is clicked.
        if (m_pDynamicRadio)
            m_pDynamicRadio->setChecked(true);
        if (m_pApnEdit) {
            m_pApnEdit->clear();
            m_pApnEdit->setEnabled(false);
        }
        if (m_pNumberEdit) {
            m_pNumberEdit->setEnabled(true);
            // The usual dial string for packet data. In ECM mode the field is hidden, yet the
            // saved record still carries this number.
            m_pNumberEdit->setText(QStringLiteral("*99#"));
        }
        for (const QPointer<CLineEdit> &edit : {m_pUserNameEdit, m_pPasswordEdit}) {
            if (edit) {
                edit->setEnabled(true);
                edit->clear();
            }
        }
        setEnabledIf(m_pAddBtn, false);
        setEnabledIf(m_pDeleteBtn, false);
        setEnabledIf(m_pEditBtn, false);
        setEnabledIf(m_pSaveBtn, true);
        if (m_pDefaultCheck) {
            m_pDefaultCheck->setChecked(false);
            m_pDefaultCheck->setEnabled(false);
        }
        setEnabledIf(m_pApplyBtn, false);
        setEnabledIf(m_pCancelBtn, true);
    } else if (m_bDeleted) {
        setEnabledIf(m_pDeleteBtn, true);
        setEnabledIf(m_pEditBtn, true);
        m_bDeleted = false;
    } else if (m_bEdit) {
        setEnabledIf(m_pDynamicRadio, true);
        setEnabledIf(m_pStaticRadio, true);
        if (m_pApnEdit) {
            // An automatic APN has no text of its own, so the field is emptied and locked; a
            // static one can be edited straight away.
            const bool dynamic = m_pDynamicRadio && m_pDynamicRadio->isChecked();
            if (dynamic)
                m_pApnEdit->clear();
            m_pApnEdit->setEnabled(!dynamic);
        }
        setEnabledIf(m_pNumberEdit, true);
        setEnabledIf(m_pUserNameEdit, true);
        setEnabledIf(m_pPasswordEdit, true);
        setEnabledIf(m_pAddBtn, false);
        setEnabledIf(m_pDeleteBtn, false);
        setEnabledIf(m_pEditBtn, false);
        setEnabledIf(m_pSaveBtn, true);
        setEnabledIf(m_pDefaultCheck, false);
        setEnabledIf(m_pApplyBtn, false);
        setEnabledIf(m_pCancelBtn, true);
    } else if (m_bSaved) {
        setFieldsEnabled(false);
        refreshPdpRadios();
        setEnabledIf(m_pAddBtn, true);
        setEnabledIf(m_pDeleteBtn, true);
        setEnabledIf(m_pEditBtn, true);
        setEnabledIf(m_pDefaultCheck, true);
        setEnabledIf(m_pSaveBtn, false);
        setEnabledIf(m_pCancelBtn, false);
        // Comes after the general release above and narrows it again. In the opposite order the
        // default profile would end up with an open Delete button and an open default box.
        if (isDefault) {
            setEnabledIf(m_pDeleteBtn, false);
            defaultMarkRule();
        } else {
            setEnabledIf(m_pDeleteBtn, true);
            plainDefaultRule();
        }
        m_bSaved = false;
    }
}

// Searches by pointer because deleting a row shifts the ones below it, which would make a
// remembered index wrong. Gives -1 without a table or selection, or when the button is no longer
// in a cell.
int CProfileWidget::rowOfCurrentButton() const
{
    if (!m_pTable || !m_pCurrentBtn)
        return -1;
    for (int row = 0; row < m_nRowCount; ++row) {
        if (m_pTable->cellWidget(row, 0) == m_pCurrentBtn)
            return row;
    }
    return -1;
}

// Called after setControlState, whose rules close Apply. Run earlier, its release of Apply for a
// waiting IP type would be undone.
void CProfileWidget::enablePdpAfterChange()
{
    refreshPdpRadios();
    // A type chosen while a profile was entered is applied once the entry is over.
    if (m_bPdpTypePending && pdpTypeChangeable() && !isEntering())
        setEnabledIf(m_pApplyBtn, true);
}

void CProfileWidget::onTableClicked()
{
    auto *sender = qobject_cast<CConnectRadioBtn *>(QObject::sender());
    if (!sender)
        return;
    // A click on the row already shown changes nothing: fields, pending default and Apply stay as
    // they are.
    if (sender == m_pCurrentBtn) {
        sender->setChecked(true);
        return;
    }
    m_pCurrentBtn = sender;
    const int row = rowOfCurrentButton();
    if (row >= 0)
        m_pTable->setCurrentCell(row, 0);
    bool isDefault = false;
    const QString name = rowName(sender->text(), &isDefault);
    int type = 0;
    if (!name.isEmpty() && m_pProfileManage->getProRecordTypeByAccount(name, type)) {
        m_nPageState = 2;
        // One-shot flag, consumed by the call below, which then applies the rules for a freshly
        // shown record.
        m_bShow = true;
        setControlState(type, isDefault);
        setProDataToControl(name, type);
    }
    // The tick belonged to the row just left and does not carry over. An IP type waiting to be
    // applied is independent of the row, so the next call may open Apply for it again.
    m_bDefaultPending = false;
    enablePdpAfterChange();
}

void CProfileWidget::onApnClicked()
{
    showTab(true);
}

void CProfileWidget::onAuthClicked()
{
    showTab(false);
}

// Both sides are switched on each click, so exactly one set is visible. Entries that were not
// found are null and skipped.
void CProfileWidget::showTab(bool apn)
{
    const QList<QWidget *> apnSide = {globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_APN_WIDGET")),
                                      m_pApnLabel, m_pApnEditLabel, m_pApnEdit, m_pDynamicRadio, m_pStaticRadio};
    const QList<QWidget *> authSide = {globalControlList()->value(QStringLiteral("PLUGINCONNECT_PROFILE_AUTHENTIFICATION_WIDGET")),
                                       m_pUserNameLabel, m_pPasswordLabel, m_pUserNameEdit, m_pPasswordEdit};
    for (QWidget *w : apnSide) {
        if (w)
            w->setVisible(apn);
    }
    for (QWidget *w : authSide) {
        if (w)
            w->setVisible(!apn);
    }
    // In ECM mode the access number stays hidden.
    if (!m_bEcmMode) {
        setVisibleIf(m_pNumberLabel, !apn);
        setVisibleIf(m_pNumberEdit, !apn);
    }
}

// Tells the radios apart by label: the text of the dynamic one must equal the localized
// IDS_PROFILE_RADIO_DYNAMIC_APN, otherwise it would open the APN field like the static one.
void CProfileWidget::onAPNRadioClicked()
{
    auto *radio = qobject_cast<QAbstractButton *>(QObject::sender());
    if (!radio || !m_pApnEdit)
        return;
    m_pApnEdit->clear();
    m_pApnEdit->setEnabled(radio->text() != localizedString(QStringLiteral("IDS_PROFILE_RADIO_DYNAMIC_APN")));
}

void CProfileWidget::onNewProfileClicked()
{
    if (m_pTable && m_pTable->rowCount() >= kMaxRows) {
        m_pOverflowBox->show();
        m_pOverflowBox->center();
        return;
    }
    const QString name = m_pProfileManage->getNewAccountName(localizedString(QStringLiteral("IDS_PROFILE_EDIT_NEW_PROFILE_PREFIX")));
    m_nPageState = 3;
    emit onShowDialog(3, true);
    m_bNew = true;
    // With the table hidden no other row can be clicked during the entry. m_pCurrentBtn keeps the
    // previous row, to which Cancel returns.
    setVisibleIf(m_pTable, false);
    if (m_pNameEdit) {
        m_pNameEdit->setText(name);
        m_pNameEdit->show();
        m_pNameEdit->setFocus();
        m_pNameEdit->selectAll();
    }
    setControlState(4, false);
}

void CProfileWidget::onEditProfileClicked()
{
    const QString name = m_pCurrentBtn ? rowName(m_pCurrentBtn->text()) : QString();
    m_nPageState = 5;
    m_bEdit = true;
    setVisibleIf(m_pTable, false);
    if (m_pNameEdit) {
        m_pNameEdit->setText(name);
        m_pNameEdit->show();
        m_pNameEdit->setFocus();
        m_pNameEdit->selectAll();
    }
    // Remembered so that saving under the unchanged name is not refused as a duplicate of the
    // record being edited.
    m_strFormerName = name;
    setControlState(4, false);
}

// Empties the name field, so whatever is typed there must be read before this runs.
void CProfileWidget::leaveEntering()
{
    setVisibleIf(m_pTable, true);
    if (m_pNameEdit) {
        m_pNameEdit->clearFocus();
        m_pNameEdit->clear();
        m_pNameEdit->hide();
    }
}

// Serves both a new entry and an edit. The selection did not move during either, so its record is
// read from the store again and replaces what was typed.
void CProfileWidget::onCancelClicked()
{
    const int row = rowOfCurrentButton();
    if (row >= 0)
        m_pTable->setCurrentCell(row, 0);
    bool isDefault = false;
    const QString name = m_pCurrentBtn ? rowName(m_pCurrentBtn->text(), &isDefault) : QString();
    int type = 0;
    if (!name.isEmpty() && m_pProfileManage->getProRecordTypeByAccount(name, type)) {
        // Left set, these flags would win over the deleted and saved ones in later setControlState
        // calls, and m_bNew would turn the next save into an add.
        m_bEdit = m_bNew = false;
        leaveEntering();
        m_nPageState = 2;
        m_bShow = true;
        setControlState(type, isDefault);
        setProDataToControl(name, type);
    }
    enablePdpAfterChange();
}

// Only asks the question; the deletion happens in onMsgDlgDeleteOKBtn once OK is clicked.
void CProfileWidget::onDeleteProfileClicked()
{
    if (!m_pDeleteBox)
        return;
    m_pDeleteBox->setText(localizedString(QStringLiteral("IDS_PROFILE_WARNING_STATIC_PROMPT_DELETE")));
    m_pDeleteBox->setButtonStyle(kOkCancelFlags);
    m_pDeleteBox->disconnectDefault(kOkFlag);
    CButton *ok = m_pDeleteBox->getButton(kOkButton);
    // The box is reused. Without this disconnect each opening would add another connection, and
    // one click on OK would run the deletion several times.
    disconnect(ok, &QAbstractButton::clicked, this, &CProfileWidget::onMsgDlgDeleteOKBtn);
    connect(ok, &QAbstractButton::clicked, this, &CProfileWidget::onMsgDlgDeleteOKBtn);
    m_pDeleteBox->setDefaultButton(kOkButton);
    m_pDeleteBox->show();
    m_pDeleteBox->center();
}

void CProfileWidget::onMsgDlgDeleteOKBtn()
{
    const int row = rowOfCurrentButton();
    if (row >= 0) {
        CConnectRadioBtn *removed = m_pCurrentBtn;
        // A profile the store could not delete stays listed, as it stays in the file.
        if (!m_pProfileManage->delUserProRecord(rowName(removed->text()))) {
            m_pDeleteBox->accept();
            reportStoreFailure("delete");
            return;
        }
        --m_nRowCount;
        // Taken out of its cell before the row goes. From here rowOfCurrentButton() finds no row
        // for the old selection and gives -1, so the highlight may move to row 0 without being
        // pulled back.
        m_pTable->removeCellWidget(row, 0);
        m_pTable->removeRow(row);
        m_pTable->setCurrentCell(0, 0);
        // Null when the table has become empty; otherwise the first row becomes the selection,
        // whichever list it comes from.
        m_pCurrentBtn = qobject_cast<CConnectRadioBtn *>(m_pTable->cellWidget(0, 0));
        if (m_pCurrentBtn) {
            m_pCurrentBtn->setChecked(true);
            bool isDefault = false;
            const QString name = rowName(m_pCurrentBtn->text(), &isDefault);
            int type = 0;
            if (m_pProfileManage->getProRecordTypeByAccount(name, type)) {
                m_nPageState = 4;
                m_bDeleted = true;
                setControlState(type, isDefault);
                setProDataToControl(name, type);
            }
        }
        // Deleted last, after m_pCurrentBtn has been pointed elsewhere.
        delete removed;
    }
    m_pDeleteBox->accept();
}

// In ECM mode Apply serves the default tick and the IP type alike, so the tick is recorded as a
// pending change of its own. Unticking leaves Apply open just when a type is still waiting and the
// IMSI is ready; outside ECM mode Apply simply follows the box.
void CProfileWidget::onBtnDefaultCheck()
{
    if (!m_pDefaultCheck)
        return;
    if (m_pDefaultCheck->isChecked()) {
        if (m_bEcmMode)
            m_bDefaultPending = true;
        setEnabledIf(m_pApplyBtn, true);
        return;
    }
    if (m_bEcmMode)
        m_bDefaultPending = false;
    setEnabledIf(m_pApplyBtn, m_bEcmMode && m_bPdpTypePending && m_bImsiReady);
}

void CProfileWidget::onApplyClicked()
{
    if (!m_bEcmMode) {
        onDefaultProfileClicked();
        return;
    }
    // The box is also ticked, and locked, when the profile already is the default. Applying a type
    // alone then sets the same default again and puts the mark back on the same row.
    if (m_pDefaultCheck && m_pDefaultCheck->isChecked())
        onDefaultProfileClicked();
    if (m_bPdpTypePending) {
        m_bDefaultPending = false;
        m_bPdpTypePending = false;
        SetPDPType();
        setEnabledIf(m_pApplyBtn, false);
    }
}

void CProfileWidget::onDefaultProfileClicked()
{
    if (!m_pTable || !m_pCurrentBtn)
        return;
    const QString name = rowName(m_pCurrentBtn->text());
    // The mark moves only with the store's default.
    if (!m_pProfileManage->setConfigProfilebyAccount(name)) {
        reportStoreFailure("set default");
        return;
    }
    // Stripping the mark from all rows before adding it to one keeps at most one row marked.
    // Unmarked labels come back from rowName() unchanged.
    for (int row = 0; row < m_nRowCount; ++row) {
        if (auto *button = qobject_cast<CConnectRadioBtn *>(m_pTable->cellWidget(row, 0)))
            button->setText(rowName(button->text()));
    }
    setEnabledIf(m_pDeleteBtn, false);
    // Applied: nothing of it is left for Apply, which a later unplug or connection state would
    // otherwise offer again.
    m_bDefaultPending = false;
    defaultMarkRule();
    m_pCurrentBtn->setText(name + kDefaultMark);
}

void CProfileWidget::onAdvancedProfileClicked()
{
    // Sent before the dialog is shown so that it can prepare itself. The page state is 1 after a
    // reset, 2 with a row shown, 3 for a new entry, 4 after a deletion, 5 while editing and 6
    // after a save.
    emit onShowDialog(m_nPageState, false);
    if (m_pAdvanced) {
        m_pAdvanced->show();
        m_pAdvanced->center();
    }
}

void CProfileWidget::showWarning(const QString &textId)
{
    m_pWarningBox->setText(localizedString(textId));
    m_pWarningBox->show();
    m_pWarningBox->center();
}

// The operation word goes into the log alone; the user gets the same sentence for all operations.
// It is shown first and then replaced by one with the reason, if the store has one, so a failure
// without a reason still says something.
void CProfileWidget::reportStoreFailure(const char *operation)
{
    CLogFile("profilewidget", "reportStoreFailure") << "Profile store could not " << operation << " the profile!";
    m_pWarningBox->setButtonStyle(kOkFlag);
    showWarning(QStringLiteral("IDS_PROFILE_WARNING_SAVE_FAILED"));
    const QString reason = m_pProfileManage ? m_pProfileManage->lastSaveError() : QString();
    if (!reason.isEmpty())
        m_pWarningBox->setText(localizedString(QStringLiteral("IDS_PROFILE_WARNING_SAVE_FAILED")) + QLatin1Char(' ')
                               + CTextFormat::fill(localizedString(QStringLiteral("IDS_PROFILE_WARNING_SAVE_REASON")),
                                                   {reason}));
}

// Checks the entry, writes it to the store and then updates the table. Each failed check warns and
// returns with the flags unchanged, so the user can correct the entry and save again.
void CProfileWidget::onSaveProfileClicked()
{
    const QString apn = m_pApnEdit ? m_pApnEdit->text() : QString();
    const QString number = m_pNumberEdit ? m_pNumberEdit->text() : QString();
    const QString typed = m_pNameEdit ? m_pNameEdit->text() : QString();
    m_pWarningBox->setButtonStyle(kOkFlag);
    if (typed.isEmpty()) {
        showWarning(QStringLiteral("IDS_PROFILE_WARNING_STATIC_PROMPT_PROFILE_NAME_EMPTY"));
        if (m_pNameEdit) {
            m_pNameEdit->setFocus();
            m_pNameEdit->setCursorPosition(0);
        }
        return;
    }
    // A new profile may not take any existing name. An edit may keep its own: with "Home" being
    // edited, "Home" passes, while a name held by another record is refused.
    if ((!m_bEdit || typed != m_strFormerName) && m_pProfileManage->isExistInRecord(typed)) {
        showWarning(QStringLiteral("IDS_PROFILE_WARNING_STATIC_PROMPT_PROFILE_NAME_SAME"));
        if (m_pNameEdit) {
            m_pNameEdit->setFocus();
            m_pNameEdit->selectAll();
        }
        return;
    }
    // The validator allows dots and hyphens anywhere, so the ending is checked here: "internet."
    // is refused. A text with such an ending implies that the APN field exists, which is why it is
    // used below without a test.
    if (apn.endsWith(QLatin1Char('.')) || apn.endsWith(QLatin1Char('-'))) {
        showWarning(QStringLiteral("IDS_PROFILE_WARNING_STATIC_PROMPT_APN_ERROR"));
        m_pApnEdit->setFocus();
        m_pApnEdit->selectAll();
        return;
    }
    // In ECM mode the number field is hidden, so an empty one cannot be held against the user.
    if (!m_bEcmMode && number.isEmpty()) {
        showWarning(QStringLiteral("IDS_PROFILE_WARNING_STATIC_PROMPT_NUMBER_EMPTY"));
        if (m_pNumberEdit)
            m_pNumberEdit->setFocus();
        return;
    }
    if (!m_pTable)
        return;

    int row = -1;
    bool isDefault = false;
    QString name = typed;
    // Copied now because setControlDataToPro clears m_bNew, while the code below still has to know
    // which case it is in.
    const bool adding = m_bNew;
    if (!adding) {
        row = rowOfCurrentButton();
        if (row < 0)
            return;
        // The name the store knows the record by. When "Home" is renamed to "Work", this is "Home"
        // and finds the record, while the new record carries "Work".
        name = rowName(m_pCurrentBtn->text(), &isDefault);
    }
    // The store first: a profile it could not write is neither listed nor renamed, and the entry
    // stays open with what was typed, to be saved again or cancelled.
    if (!setControlDataToPro(name)) {
        // setControlDataToPro has cleared the flag; putting it back lets another try at saving add
        // the profile instead of modifying the selected one.
        m_bNew = adding;
        return;
    }
    m_nPageState = 6;
    m_bSaved = true;
    if (!adding) {
        m_pCurrentBtn->setText(isDefault ? typed + kDefaultMark : typed);
    } else {
        // The new row is appended at the old count, behind all the others, so no existing row
        // shifts.
        row = m_nRowCount;
        auto *button = new CConnectRadioBtn(this);
        button->setText(typed);
        m_pCurrentBtn = button;
        connect(button, &QAbstractButton::clicked, this, &CProfileWidget::onTableClicked);
        ++m_nRowCount;
        m_pTable->setRowCount(m_nRowCount);
        m_pTable->setRowHeight(row, kRowHeight);
        m_pTable->setCellWidget(row, 0, button);
        // Checked after it has entered the table, since only among its sibling buttons does this
        // uncheck the previous row.
        button->setChecked(true);
    }
    // Must be cleared before setControlState, which tests the edit flag ahead of the saved flag
    // and would otherwise reopen the fields.
    m_bEdit = false;
    m_pTable->setCurrentCell(row, 0);
    setControlState(4, isDefault);
    leaveEntering();
    enablePdpAfterChange();
}

// Builds a record from the page and the advanced dialog and adds or modifies it, depending on
// m_bNew. The name argument is the record's old name and matters for modifying alone. Returns
// whether the store accepted the record.
bool CProfileWidget::setControlDataToPro(QString name)
{
    bool autoApn = true;
    QString apn;
    if (m_pDynamicRadio && !m_pDynamicRadio->isChecked()) {
        apn = m_pApnEdit ? m_pApnEdit->text() : QString();
        // A static APN without text is stored as automatic, and the radios are switched to show
        // it. With "internet" typed, AutoApn is false and APN is "internet"; with nothing typed,
        // AutoApn is true and APN is empty.
        if (apn.isEmpty()) {
            m_pDynamicRadio->setChecked(true);
            if (m_pStaticRadio)
                m_pStaticRadio->setChecked(false);
        } else {
            autoApn = false;
        }
    } else if (m_pApnEdit) {
        m_pApnEdit->clear();
    }

    CDataValue advanced(VALUE_TYPE_MAP);
    if (m_pAdvanced)
        m_pAdvanced->getControlData(advanced);
    CDataValue record(VALUE_TYPE_MAP);
    for (const char *key : kAdvancedKeys) {
        // Three of the keys are addresses and stored as text, the other five as booleans. A
        // further text key in kAdvancedKeys must be named here too, or its value would be reduced
        // to true or false.
        const bool isText = qstrcmp(key, "IP") == 0 || qstrcmp(key, "Primary DNS") == 0 || qstrcmp(key, "Secondary DNS") == 0;
        if (isText)
            record.mapSet(key, CDataValue(advanced.mapGet(key).asQString()));
        else
            record.mapSet(key, CDataValue(advanced.mapGet(key).asBool()));
    }
    record.mapSet("AutoApn", CDataValue(autoApn));
    record.mapSet("APN", CDataValue(autoApn ? QString() : apn));
    // Taken from the name field, so modifying a record under its old name also renames it.
    record.mapSet("Account", CDataValue(m_pNameEdit ? m_pNameEdit->text() : QString()));
    record.mapSet("Number", CDataValue(m_pNumberEdit ? m_pNumberEdit->text() : QString()));
    record.mapSet("UserName", CDataValue(m_pUserNameEdit ? m_pUserNameEdit->text() : QString()));
    record.mapSet("Password", CDataValue(m_pPasswordEdit ? m_pPasswordEdit->text() : QString()));

    bool stored;
    if (m_bNew) {
        // Cleared before the result is known; after a failure the caller sets it again.
        m_bNew = false;
        stored = m_pProfileManage->addUserProRecord(record);
        if (!stored)
            reportStoreFailure("add");
    } else {
        stored = m_pProfileManage->modifyUserProRecord(name, record);
        if (!stored)
            reportStoreFailure("modify");
    }
    return stored;
}

void CProfileWidget::handleUIAfterChanged(CDataValue *pData)
{
    if (!pData)
        return;
    const int state = pData->mapGet("state").asInt();
    // States 1 and 2 lock what would change the default or the IP type; any other state releases
    // them.
    if (state == 1 || state == 2) {
        m_nConnectFlag = 2;
        setEnabledIf(m_pDefaultCheck, false);
        setEnabledIf(m_pApplyBtn, false);
        refreshPdpRadios();
        // The default profile is the one locked against editing here. If another row is selected,
        // its Edit button stays as it was.
        if (m_pCurrentBtn && m_pCurrentBtn->text().endsWith(kDefaultMark))
            setEnabledIf(m_pEditBtn, false);
        return;
    }
    m_nConnectFlag = 0;
    refreshPdpRadios();
    if (!m_pCurrentBtn)
        return;
    bool isDefault = false;
    const QString name = rowName(m_pCurrentBtn->text(), &isDefault);
    // The default profile keeps its locked box. For another one Apply opens again if its tick was
    // set before the lock.
    if (!isDefault && m_pDefaultCheck) {
        m_pDefaultCheck->setEnabled(true);
        setEnabledIf(m_pApplyBtn, m_pDefaultCheck->isChecked());
    }
    int type = 0;
    if (m_pProfileManage->getProRecordTypeByAccount(name, type) && type == CProfileManage::UserRecord)
        setEnabledIf(m_pEditBtn, true);
    enablePdpAfterChange();
}

// Drops everything tied to the modem that left. Clearing the ready and writing flags makes late
// replies to earlier messages ignored, and emptying the context id locks the radios.
void CProfileWidget::handleModemUnplugin()
{
    m_bImsiReady = false;
    if (!m_bEcmMode)
        return;
    m_pPdpRetry->stop();
    m_strPdpCid.clear();
    refreshPdpRadios();
    m_bPdpTypePending = false;
    m_bPdpWriting = false;
    // An IP type chosen but not applied is given up, so the radio returns to the recorded type. A
    // pending default concerns the store and not the modem, and therefore keeps Apply open.
    checkPdpRadio(m_strPdpType);
    setEnabledIf(m_pApplyBtn, m_bDefaultPending);
}

void CProfileWidget::handleImsiReady(CDataValue *data)
{
    if (!data)
        return;
    m_bImsiReady = true;
    CLogFile("profilewidget", "handleImsiReady") << "CProfileWidget::handleImsiReady:: IMSI is ready.\r\n";
    if (m_bEcmMode)
        GetPDPType();
}

// Reached from the IMSI announcement, from the retry timer and after a refused write. The answer
// arrives later in HandleGetPDPContext.
void CProfileWidget::GetPDPType()
{
    if (!m_pMessageCenter)
        return;
    // A request on its way makes a pending retry needless; a failure will start it again.
    m_pPdpRetry->stop();
    if (!m_bEcmMode)
        return;
    const CDataValue none;
    m_pMessageCenter->postDeviceMessage("MESSAGE_GET_PDP_TYPE", &none);
}

void CProfileWidget::HandleGetPDPContext(CDataValue *reply)
{
    // After an unplug the answer is stale: the next IMSI announcement asks again.
    if (!reply || !m_bImsiReady || !m_bEcmMode)
        return;
    if (reply->mapGet("IPCMSG_ERROR_CODE").asInt() != 0) {
        // Asked again after a pause rather than at once, so a modem that keeps failing is not flooded.
        m_pPdpRetry->start(CTimeScale::interval(kPdpRetryMs));
        return;
    }
    m_pPdpRetry->stop();
    // Asked before the page's write that is on its way: the type it names is no longer the modem's.
    if (m_bPdpWriting)
        return;
    BLGetPDPContext context;
    GetStructFromDataValue(reply->mapGet("IPCMSG_RESPONSE_DATA"), context);
    CLogFile("profilewidget", "HandleGetPDPContext")
        << QStringLiteral("CProfileWidget::HandleGetPDPContext::Pdp type = %1.\r\n").arg(context.strPdpType);
    // Knowing the context id is what unlocks the type radios, so it is stored before the refresh
    // below.
    m_strPdpCid = context.strPdpId;
    m_strPdpType = context.strPdpType;
    checkPdpRadio(m_strPdpType);
    refreshPdpRadios();
}

// The counterpart of checkPdpRadio: "IP", "IPV6" and "IPV4V6" survive the way to a radio and back.
// If neither of the other radios is checked the answer is "IP", even when no radio exists.
QString CProfileWidget::selectedPdpType() const
{
    if (m_pIpv6Radio && m_pIpv6Radio->isChecked())
        return QStringLiteral("IPV6");
    if (m_pIpv4v6Radio && m_pIpv4v6Radio->isChecked())
        return QStringLiteral("IPV4V6");
    return QStringLiteral("IP");
}

// Any other type, the empty one included, falls to the IPv4 radio. setChecked emits no clicked
// signal, so OnIpSetChanged does not run from here.
void CProfileWidget::checkPdpRadio(const QString &type)
{
    QPointer<CRadioButton> radio = type == QLatin1String("IPV6")     ? m_pIpv6Radio
                                   : type == QLatin1String("IPV4V6") ? m_pIpv4v6Radio
                                                                     : m_pIpv4Radio;
    if (radio)
        radio->setChecked(true);
}

// Compares the choice with the recorded type. With "IP" recorded, choosing IPv6 makes a change
// pending and opens Apply; going back to IPv4 withdraws it, and Apply stays open just for a
// pending default.
void CProfileWidget::OnIpSetChanged()
{
    if (selectedPdpType() != m_strPdpType) {
        m_bPdpTypePending = true;
        // While a profile is entered, Save and Cancel are the page's answers; Apply follows them.
        setEnabledIf(m_pApplyBtn, !isEntering());
    } else {
        m_bPdpTypePending = false;
        setEnabledIf(m_pApplyBtn, m_bDefaultPending && !isEntering());
    }
}

void CProfileWidget::SetPDPType()
{
    if (!m_pMessageCenter || m_strPdpCid.isEmpty() || !m_pIpv4Radio || !m_pIpv4Radio->isEnabled())
        return;
    // The held type is what a refusal returns to, so it is taken when no write is under way. If
    // "IPV6" and then "IPV4V6" are written over "IP" before an answer comes, "IP" stays held.
    if (!m_bPdpWriting)
        m_strPdpTypeHeld = m_strPdpType;
    m_bPdpWriting = true;
    // Recorded before the modem has agreed, so ReturnCurrentPdpType already answers with the
    // requested type. HandleSetPDPContext takes it back on a refusal.
    m_strPdpType = selectedPdpType();
    BLSetPDPContext context;
    context.strPdpId = m_strPdpCid;
    context.strPdpType = m_strPdpType;
    CDataValue data;
    GetDataValueFromStruct(context, data);
    m_pMessageCenter->postDeviceMessage("MESSAGE_SET_PDP_TYPE", &data, kPdpTypeTag);
}

void CProfileWidget::HandleSetPDPContext(CDataValue *reply)
{
    // The answer to the page's own write, and to the type it wrote last.
    if (!reply || !m_bPdpWriting || reply->mapGet(IpcKey::Sender).asQString() != QLatin1String(kPdpTypeTag))
        return;
    BLSetPDPContext written;
    GetStructFromDataValue(reply->mapGet("IPCMSG_USER_DATA"), written);
    // The reply carries the request it answers. After two quick writes the answer to the first
    // names an older type and is passed over; the answer to the last one decides.
    if (written.strPdpType != m_strPdpType)
        return;
    // Must be cleared before GetPDPType is called below, since HandleGetPDPContext discards
    // answers while a write is under way.
    m_bPdpWriting = false;
    const int code = reply->mapGet("IPCMSG_ERROR_CODE").asInt();
    // On success nothing is left to do: the requested type was recorded when it was sent.
    if (code == 0)
        return;
    CLogFile("profilewidget", "HandleSetPDPContext")
        << QStringLiteral("The modem kept its PDP type %1, code %2.\r\n").arg(m_strPdpTypeHeld).arg(code);
    // The type shown is the modem's: its radio comes back, nothing is left to apply for it, and
    // the modem is asked once more in case its type is another by now.
    m_strPdpType = m_strPdpTypeHeld;
    checkPdpRadio(m_strPdpType);
    // With radio and recorded type equal again, this clears the pending change and closes Apply,
    // unless a default is still waiting.
    OnIpSetChanged();
    const int atError = DeviceHost_Global::atErrorOfReply(code);
    const QString reason = atError ? DeviceHost_Global::atErrorReason(atError)
                                     : QStringLiteral("the modem is not reachable");
    m_pWarningBox->setButtonStyle(kOkFlag);
    m_pWarningBox->setText(CTextFormat::fill(localizedString(QStringLiteral("IDS_PROFILE_WARNING_PDP_TYPE_REFUSED")), {reason}));
    m_pWarningBox->show();
    m_pWarningBox->center();
    GetPDPType();
}

// Answers with the default profile's fixed APN. An automatic APN and a missing default both give
// an empty string, so the asker cannot tell them apart.
CDataValue CProfileWidget::getAPN(CDataValue *)
{
    CDataValue record;
    if (m_pProfileManage->getDefaultProRecord(record) && !record.mapGet("AutoApn").asBool())
        return CDataValue(record.mapGet("APN").asQString());
    return CDataValue(QString());
}

CDataValue CProfileWidget::ReturnCurrentPdpType(CDataValue *)
{
    return CDataValue(m_strPdpType);
}
