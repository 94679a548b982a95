/*
 * Runs the main window: its buttons, tray icon, status labels and the panel that holds the pages.
 * init() registers the window's services with the message centre, collects its controls from the
 * global control list, builds the close question and the tray menu, and connects the signals last.
 * From then on callers reach the window by message name, with their arguments in a CDataValue, and
 * the services return an empty one. The connection state, kept from its own message, decides
 * whether closing asks first. Operator name and idle text are stored apart and joined for one
 * label.
 */
#include "CMainDialog.h"

#include "CMainPanel.h"
#include "MainSettings.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CMutiLanguage.h>
#include <CPageGroupItem.h>
#include <CTitleBar.h>
#include <CWidget.h>
#include <CZULMessageLabel.h>
#include <MessageCenter.h>

#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

namespace {
// By the "ID" of the bearer service; every other ID shows the first.
const char *const kBearerIds[CMainDialog::kBearerCount] = {
    "PLUGINMAIN_MAIN_SYSSRVNONELABEL",    "PLUGINMAIN_MAIN_SYSSRV2GGPRSLABEL",  "PLUGINMAIN_MAIN_SYSSRV2GEDGELABEL",
    "PLUGINMAIN_MAIN_SYSSRV3GUMTSLABEL",  "PLUGINMAIN_MAIN_SYSSRV3GHSDPALABEL", "PLUGINMAIN_MAIN_SYSSRV3GHSPALABEL",
    "PLUGINMAIN_MAIN_SYSSRV3GHSUPALABEL", "PLUGINMAIN_MAIN_SYSSRV3GDCHSPALABEL", "PLUGINMAIN_MAIN_SYSSRV4GLTELABEL",
    "PLUGINMAIN_MAIN_SYSSRV2GGSMLABEL",   "PLUGINMAIN_MAIN_SYSSRV3GHSPAPLUSLABEL"};
// Values of "state" in the connect message: both make onbtnClose() ask first, but only 2 can
// minimise the window.
const int kStateConnecting = 1;
const int kStateConnected = 2;
// Button numbers of the close question, used together with style 12.
const int kMessageBoxOk = 2;
const int kMessageBoxCancel = 3;
const int kOkCancelStyle = 12;

template <class T>
T *control(const QString &id)
{
    // Gives null both for an id the list does not hold and for a control of another class, so
    // callers test the result before they call on it.
    return qobject_cast<T *>(globalControlList()->value(id));
}
} // namespace

CMainDialog::CMainDialog(QString strID, CDataValue *pdvModule, QWidget *parent) : CDialog(strID, pdvModule, parent)
{
}

CMainDialog::CMainDialog(QString strID, CDataValue *pdvModule) : CDialog(strID, pdvModule, nullptr)
{
}

CMainDialog::~CMainDialog() = default;

void CMainDialog::registerServices()
{
    // Slots are named by string: a renamed method needs its string changed too. The services
    // return a CDataValue, while the two notification handlers registered further down return
    // nothing.
    MessageCenter *center = MessageCenter::defaultCenter();
    const struct {
        const char *name;
        const char *slot;
    } services[] = {
        {"MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", "addModuleWidget"},
        {"MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", "addSettingWidget"},
        {"MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", "selectPage"},
        {"MODULE_MESSAGE_MAINPLUGIN_SETSIGNAL", "setSignal"},
        {"MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP", "setTrayTip"},
        {"MODULE_MESSAGE_MAINPLUGIN_SETOPERATORNAME", "setOperatorName"},
        {"MODULE_PARAM_USAT_IDLE_MODE_TEXT", "setUSatIdle"},
        {"MODULE_PARAM_USAT_IDLE_REFREASH", "refreshUSatIdle"},
        {"MODULE_MESSAGE_MAINPLUGIN_SETSYSSRVSTATUS", "setSysSrvStatus"},
        {"MODULE_MESSAGE_MAINPLUGIN_SHOWWAITINGICON", "showWaitingIcon"},
        {"MODULE_MESSAGE_MAINPLUGIN_SETROAMSTATUS", "setRoamStatus"},
    };
    for (const auto &service : services)
        center->registerModuleServiceMessage(service.name, service.slot, this);
    center->registerModuleMessage("MODULE_MESSAGE_CONNECT_STATE", "handleMinWhenConnect", this);
    center->registerDeviceMessage("MESSAGE_DEVICE_INIT", "handleDeviceInit", this);
}

void CMainDialog::init()
{
    // The program's own window on the desktop, with its own entry in the task list: a normal
    // window, transient for nothing, though a dialog class.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
    // Registered before the controls are looked up, so a service can be called while its control
    // is still null; each service tests for that.
    registerServices();
    setFocus(Qt::OtherFocusReason);
    if (titleBar())
        titleBar()->setVisible(false);
    m_strOperatorName.clear();
    m_strUSatIdle.clear();
    m_nConnectState = 0;

    CDataValue skin;
    QString trayIcon;
    // If the file cannot be read, or the entry is missing or no string, the path stays empty and
    // the tray gets an empty icon.
    if (skin.readFile(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml"))) {
        const CDataValue &icon = skin.mapGet("SysTrayIcon");
        if (icon.isString())
            trayIcon = icon.asQString();
    }

    m_pMainPanel = control<CMainPanel>(QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL"));
    m_pTopWidget = control<CLabel>(QStringLiteral("PLUGINMAIN_MAIN_TOPWIDGET"));
    m_pBottomWidget = control<CWidget>(QStringLiteral("PLUGINMAIN_MAIN_BOTTOMWIDGET"));
    m_pMinButton = control<CButton>(QStringLiteral("PLUGINMAIN_MAIN_MINBUTTON"));
    m_pMaxButton = control<CButton>(QStringLiteral("PLUGINMAIN_MAIN_MAXBUTTON"));
    m_pCloseButton = control<CButton>(QStringLiteral("PLUGINMAIN_MAIN_CLOSEBUTTON"));
    m_pConnectButton = control<CButton>(QStringLiteral("PLUGINMAIN_MAIN_CONNECTBUTTON"));
    m_pSignalLabel = control<CLabel>(QStringLiteral("PLUGINMAIN_MAIN_SIGNALNONELABEL"));
    m_pOperatorLabel = control<CLabel>(QStringLiteral("PLUGINMAIN_MAIN_OPERATORNAMELABEL"));
    m_pConnectStatusLabel = control<CLabel>(QStringLiteral("PLUGINMAIN_MAIN_CONNECT_STATUSLABEL"));
    for (int i = 0; i < kBearerCount; ++i)
        m_pBearerLabels[i] = control<CLabel>(QString::fromLatin1(kBearerIds[i]));
    m_pWaitingLabel = control<CLabel>(QStringLiteral("PLUGINMAIN_MAIN_WAITING"));
    m_pSettingGroupItem = control<CPageGroupItem>(QStringLiteral("PLUGINMAIN_SETTINGGROUPITEM"));

    m_pCloseMessage = new CMMessageBox(QStringLiteral("PLUGINMAIN_MAIN_CLOSEMESSAGE"), nullptr, this);
    m_pCloseMessage->setModal(true);
    m_pCloseMessage->setButtonStyle(kOkCancelStyle);
    // The box's own click handler is taken off first, so that OK leads to exit() alone and not to
    // the box's usual handling as well.
    if (CButton *ok = m_pCloseMessage->getButton(kMessageBoxOk)) {
        disconnect(ok, &QAbstractButton::clicked, m_pCloseMessage, &CMMessageBox::onbtnClick);
        connect(ok, &QAbstractButton::clicked, this, &CMainDialog::exit);
    }
    // Cancel only dismisses the question; the window and the connection stay as they are.
    if (CButton *cancel = m_pCloseMessage->getButton(kMessageBoxCancel)) {
        disconnect(cancel, &QAbstractButton::clicked, m_pCloseMessage, &CMMessageBox::onbtnClick);
        connect(cancel, &QAbstractButton::clicked, m_pCloseMessage, &QDialog::reject);
    }
    if (CZULMessageLabel *text = m_pCloseMessage->getTextLabel())
        text->setTextID(QStringLiteral("IDS_MAIN_FRAME_STATIC_PROMPT_CLOSE"));

    m_pTrayIcon = new QSystemTrayIcon(this);
    m_pTrayIcon->setObjectName(QStringLiteral("PLUGINMAIN_MAIN_SYSTRAY"));
    setTrayIcon(trayIcon);

    // The actions must exist before createTrayMenu() adds them and refreshLanguage() gives them
    // their texts. They belong to the window, not to the menu.
    m_pAboutAction = new QAction(this);
    m_pDisplayAction = new QAction(this);
    m_pExitAction = new QAction(this);

    // Push buttons in a dialog are auto-default, so Enter could click one of these; both flags are
    // cleared to prevent that.
    for (CButton *button : {m_pMinButton.data(), m_pMaxButton.data(), m_pCloseButton.data()}) {
        if (button) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    }
    if (m_pConnectStatusLabel) {
        m_pConnectStatusLabel->setTextID(QStringLiteral("IDS_MAIN_FRAME_BOTTOM_DISCONNECTED"));
        // The shift is relative to the present position, so running init() twice would move the
        // label by 8 pixels.
        m_pConnectStatusLabel->move(m_pConnectStatusLabel->pos() + QPoint(0, 4));
    }
    if (m_pOperatorLabel) {
        m_pOperatorLabel->setWordWrap(false);
        // Network and SIM texts are shown as they are, never as markup.
        m_pOperatorLabel->setTextFormat(Qt::PlainText);
        refreshOperatorLabel();
    }
    if (m_pWaitingLabel) {
        // The label lies on top of other controls, so mouse clicks have to pass through it to what
        // is beneath.
        m_pWaitingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_pWaitingLabel->raise();
    }
    if (m_pConnectButton) {
        // Its own style, parented to it, in place of the application's.
        if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion"))) {
            // setStyle() does not take ownership; as a child of the button, the style is deleted
            // along with it.
            style->setParent(m_pConnectButton);
            m_pConnectButton->setStyle(style);
        }
    }

    // The menu comes before the language refresh and the connections, and all three rely on the
    // actions made above.
    createTrayMenu();
    refreshLanguage();

    connect(this, &CDialog::onShow, this, &CMainDialog::onFirstShow);
    if (m_pTopWidget)
        connect(m_pTopWidget.data(), &CLabel::doubleclick, this, &CMainDialog::onbtnMax);
    if (m_pCloseButton)
        connect(m_pCloseButton.data(), &QAbstractButton::clicked, this, &CMainDialog::onbtnClose);
    if (m_pMaxButton)
        connect(m_pMaxButton.data(), &QAbstractButton::clicked, this, &CMainDialog::onbtnMax);
    if (m_pMinButton)
        connect(m_pMinButton.data(), &QAbstractButton::clicked, this, &CMainDialog::onbtnMin);
    connect(m_pAboutAction, &QAction::triggered, this, &CMainDialog::clickTrayAbout);
    connect(m_pDisplayAction, &QAction::triggered, this, &CMainDialog::clickTrayDisplay);
    // Exit in the tray takes the same path as the close button, so it also asks while a connection
    // is up.
    connect(m_pExitAction, &QAction::triggered, this, &CMainDialog::onbtnClose);
    if (m_pConnectButton)
        connect(m_pConnectButton.data(), &QAbstractButton::clicked, this, &CMainDialog::clickBtnConnect);
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &CMainDialog::clickTrayIcon);
    connect(this, &CDialog::onResetTray, this, &CMainDialog::resetTray);
}

void CMainDialog::setTrayIcon(QString icon)
{
    if (!m_pTrayIcon)
        return;
    // The icon is set before it is shown; an empty path gives a null icon.
    m_pTrayIcon->setIcon(QIcon(icon));
    m_pTrayIcon->setVisible(true);
}

void CMainDialog::createTrayMenu()
{
    if (!m_pTrayIcon)
        return;
    // The menu is made once and refilled on later calls. Its aboutToShow() connection is made only
    // with a new menu, so showTrayMenu() is not run twice for one opening.
    QMenu *menu = m_pTrayIcon->contextMenu();
    if (!menu) {
        menu = new QMenu(this);
        connect(menu, &QMenu::aboutToShow, this, &CMainDialog::showTrayMenu);
    }
    // clear() deletes only actions the menu owns; these three have the window as parent and can be
    // added again.
    menu->clear();
    menu->addAction(m_pDisplayAction);
    menu->addAction(m_pAboutAction);
    menu->addAction(m_pExitAction);
    m_pTrayIcon->setContextMenu(menu);
}

void CMainDialog::showTrayMenu()
{
    // Looked up each time the menu opens. While a modal dialog is on screen, About and Exit are
    // greyed out, so neither can start behind it; Display stays usable to bring the window back.
    QWidget *modal = QApplication::activeModalWidget();
    const bool blocked = modal && !modal->isHidden();
    if (m_pAboutAction)
        m_pAboutAction->setEnabled(!blocked);
    if (m_pExitAction)
        m_pExitAction->setEnabled(!blocked);
}

void CMainDialog::clickTrayIcon(QSystemTrayIcon::ActivationReason reason)
{
    // A single click brings a minimised or hidden window back, as a double click does: the desktops
    // take one click on a tray icon for "show me the program".
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        // Triggering the action runs clickTrayDisplay(), just as the menu entry does.
        if (m_pDisplayAction)
            m_pDisplayAction->trigger();
        return;
    }
    // Other reasons, such as a middle click, skip showNormal() and so do not ask for a minimised
    // window to be restored.
    raiseWithDialogs(this);
}

void CMainDialog::clickTrayDisplay()
{
    // Undoes a minimised or hidden state first, since raising alone would not bring such a window
    // back.
    showNormal();
    raiseWithDialogs(this);
}

void CMainDialog::clickTrayAbout()
{
    if (m_pDisplayAction)
        m_pDisplayAction->trigger();
    if (!m_pMainPanel)
        return;
    // The about page lives in the panel, so a folded panel is opened before the page is selected;
    // onbtnMax() is a toggle and must be called only when the panel is hidden.
    if (m_pMainPanel->isHidden())
        onbtnMax();
    m_pMainPanel->selectPage(4, QStringLiteral("PLUGINMAIN_ABOUTBUTTON"));
}

void CMainDialog::clickBtnConnect()
{
    CDataValue data;
    // The button goes along as a bare address, so the receiver must know its type.
    data.addressMapSet("Button", static_cast<const void *>(m_pConnectButton.data()));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_CONNECT_CORRESPOND", &data);
}

void CMainDialog::onbtnMin()
{
    showSmall();
}

void CMainDialog::showSmall()
{
    showMinimized();
}

void CMainDialog::onbtnMax()
{
    // Folding moves or resizes all three parts, so with one missing nothing is changed.
    if (!m_pMainPanel || !m_pTopWidget || !m_pBottomWidget)
        return;
    // Both heights are read before anything moves. With a top of 60, a panel of 400 and a window
    // of 600, folding puts the bottom part at 60 and leaves a height of 200; unfolding puts it at
    // 460 and returns to 600.
    const int top = m_pTopWidget->height();
    const int panel = m_pMainPanel->height();
    // isHidden() tells the panel's own state; isVisible() would also be false whenever the whole
    // window is hidden, and the toggle would then go the wrong way.
    if (!m_pMainPanel->isHidden()) {
        m_pBottomWidget->move(0, top);
        resize(width(), height() - panel);
        m_pMainPanel->hide();
        if (m_pMaxButton)
            m_pMaxButton->setToolTip(localizedString(QStringLiteral("IDS_MAIN_FRAME_BUTTON_RESTORE")));
    } else {
        m_pMainPanel->show();
        m_pBottomWidget->move(0, top + panel);
        resize(width(), height() + panel);
        if (m_pMaxButton)
            m_pMaxButton->setToolTip(localizedString(QStringLiteral("IDS_MAIN_FRAME_BUTTON_SIMPLE")));
    }
}

void CMainDialog::onFirstShow()
{
    // The settings are shared: the launcher, which reads them first and has no window, or DeviceHost
    // may have kept them aside. The notice waits until the window is on screen.
    MainSettings::tellSettingsSetAside();
    // With this setting the window is minimised right after it was shown, not kept from showing.
    if (MainSettings::generalFlag("Shrink"))
        showSmall();
}

void CMainDialog::onbtnClose()
{
    // Other states, such as the 0 set by init(), close without a question. So does a missing
    // message box, which leaves the user a way out.
    if (m_nConnectState == kStateConnecting || m_nConnectState == kStateConnected) {
        if (m_pCloseMessage) {
            // Focus is put on OK at each opening, even if Cancel had it the last time.
            if (CButton *ok = m_pCloseMessage->getButton(kMessageBoxOk))
                ok->setFocus(Qt::OtherFocusReason);
            m_pCloseMessage->show();
            return;
        }
    }
    exit();
}

void CMainDialog::exit()
{
    // The window does not close itself here; it asks the hub to close the whole application.
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_CLOSE");
}

void CMainDialog::closeApp()
{
    // The icon is hidden but not deleted, so resetTray() can show it again.
    if (m_pTrayIcon)
        m_pTrayIcon->hide();
}

void CMainDialog::resetTray()
{
    if (m_pTrayIcon)
        m_pTrayIcon->show();
}

void CMainDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject itself on Escape and click a default button on Enter. Taking these keys
    // here keeps a stray key press from closing the main window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    CDialog::keyPressEvent(event);
}

void CMainDialog::closeEvent(QCloseEvent *event)
{
    onbtnClose();
    event->accept();
}

void CMainDialog::refreshLanguage()
{
    // The desktop's task list names the windows after the product, not after the program file;
    // dialogs without a title of their own take the product's name too.
    const QString product = localizedString(QStringLiteral("IDS_APP_NAME"));
    QGuiApplication::setApplicationDisplayName(product);
    setWindowTitle(product);
    if (m_pAboutAction)
        m_pAboutAction->setText(localizedString(QStringLiteral("IDS_SYS_TRAY_MENU_ABOUT")));
    if (m_pDisplayAction)
        m_pDisplayAction->setText(localizedString(QStringLiteral("IDS_SYS_TRAY_MENU_DISPLAY")));
    if (m_pExitAction)
        m_pExitAction->setText(localizedString(QStringLiteral("IDS_SYS_TRAY_MENU_EXIT")));
    if (m_pMinButton)
        m_pMinButton->setToolTip(localizedString(QStringLiteral("IDS_MAIN_FRAME_BUTTON_MIN")));
    if (m_pCloseButton)
        m_pCloseButton->setToolTip(localizedString(QStringLiteral("IDS_MAIN_FRAME_BUTTON_CLOSE")));
    if (m_pMaxButton) {
        // The tool tip follows the panel's state, so a language change while the panel is folded
        // keeps the "restore" text. A missing panel counts as unfolded.
        const bool compact = m_pMainPanel && m_pMainPanel->isHidden();
        m_pMaxButton->setToolTip(localizedString(compact ? QStringLiteral("IDS_MAIN_FRAME_BUTTON_RESTORE")
                                                         : QStringLiteral("IDS_MAIN_FRAME_BUTTON_SIMPLE")));
    }
}

QString CMainDialog::operatorText() const
{
    const QString name = localizedString(m_strOperatorName).trimmed();
    // Name "Net" and idle text "Hello" give "Net(Hello)"; with one of them empty the other stands
    // alone. Both values go into a single arg() call, so a "%2" inside a network name is left as
    // it is.
    if (!name.isEmpty() && !m_strUSatIdle.isEmpty())
        return QStringLiteral("%1(%2)").arg(name, m_strUSatIdle);
    return name.isEmpty() ? m_strUSatIdle : name;
}

void CMainDialog::refreshOperatorLabel()
{
    if (!m_pOperatorLabel)
        return;
    QString text = operatorText();
    // An empty text must clear the label: a null text id leaves the label showing the last one.
    if (text.isNull())
        text = QStringLiteral("");
    m_pOperatorLabel->setTextID(text);
    // A tool tip is rich text when it looks like markup: escaped, it shows the characters.
    m_pOperatorLabel->setToolTip(text.toHtmlEscaped());
}

CDataValue CMainDialog::addModuleWidget(CDataValue *data)
{
    if (!data || !m_pMainPanel)
        return CDataValue();
    // The address is not checked for its type: the sender must put in a live QWidget. Without a
    // button the call does nothing.
    QWidget *button = reinterpret_cast<QWidget *>(data->addressMapGet("Button"));
    if (button)
        m_pMainPanel->addPage(data->mapGet("Index").asInt(), button);
    return CDataValue();
}

CDataValue CMainDialog::addSettingWidget(CDataValue *data)
{
    if (!data || !m_pMainPanel)
        return CDataValue();
    ZUL_PAGESELECT_STRUCT record;
    // Read as a QObject first, so that qobject_cast can turn a button of another class into null.
    // The address itself must still be that of a live object.
    record.pChildButton = qobject_cast<CChildButton *>(reinterpret_cast<QObject *>(data->addressMapGet("Button")));
    record.pWidget = reinterpret_cast<QWidget *>(data->addressMapGet("Page"));
    // An entry needs both its button and its page; half a pair is dropped without an answer to the
    // caller.
    if (record.pChildButton && record.pWidget)
        m_pMainPanel->addSpecifiedChildButton(m_pSettingGroupItem, record);
    return CDataValue();
}

CDataValue CMainDialog::selectPage(CDataValue *data)
{
    if (data && m_pMainPanel)
        m_pMainPanel->selectPage(data->mapGet("Index").asInt(), data->mapGet("ButtonName").asQString());
    return CDataValue();
}

CDataValue CMainDialog::setSignal(CDataValue *data)
{
    if (!data || !m_pSignalLabel)
        return CDataValue();
    // As unsigned, -1 becomes a huge number, so one comparison catches levels below 0 and above 5,
    // and both show the "none" picture. Level 3 gives PLUGINMAIN_MAIN_SIGNAL3LABEL. It is the same
    // label each time, only under another id.
    const unsigned int level = static_cast<unsigned int>(data->mapGet("Signal").asInt());
    m_pSignalLabel->setID(level <= 5 ? QStringLiteral("PLUGINMAIN_MAIN_SIGNAL%1LABEL").arg(level)
                                     : QStringLiteral("PLUGINMAIN_MAIN_SIGNALNONELABEL"));
    return CDataValue();
}

CDataValue CMainDialog::setTrayTip(CDataValue *data)
{
    // Here the value itself is the text, not an entry in a map as in setOperatorName().
    if (data && m_pTrayIcon)
        m_pTrayIcon->setToolTip(data->asQString());
    return CDataValue();
}

CDataValue CMainDialog::setOperatorName(CDataValue *data)
{
    if (!data)
        return CDataValue();
    // Only the name is replaced; an idle text set earlier stays and is joined to it again.
    m_strOperatorName = data->mapGet("Text").asQString();
    refreshOperatorLabel();
    return CDataValue();
}

CDataValue CMainDialog::setUSatIdle(CDataValue *data)
{
    if (!data)
        return CDataValue();
    m_strUSatIdle = data->asQString();
    refreshOperatorLabel();
    return CDataValue();
}

CDataValue CMainDialog::refreshUSatIdle(CDataValue *)
{
    // Takes no argument: dropping the idle text leaves the operator name alone on the label.
    m_strUSatIdle.clear();
    refreshOperatorLabel();
    return CDataValue();
}

CDataValue CMainDialog::setSysSrvStatus(CDataValue *data)
{
    if (!data)
        return CDataValue();
    const int id = data->mapGet("ID").asInt();
    // All are hidden first, so at most one bearer label is visible afterwards.
    for (const QPointer<CLabel> &label : m_pBearerLabels) {
        if (label)
            label->hide();
    }
    // The ID is an index into kBearerIds: 8 shows PLUGINMAIN_MAIN_SYSSRV4GLTELABEL. An ID of -1,
    // or one past the end, falls back to entry 0, so the array is never read out of range.
    CLabel *shown = m_pBearerLabels[id >= 0 && id < kBearerCount ? id : 0];
    if (shown)
        shown->show();
    return CDataValue();
}

CDataValue CMainDialog::showWaitingIcon(CDataValue *data)
{
    if (!data || !m_pWaitingLabel)
        return CDataValue();
    if (data->asBool()) {
        m_pWaitingLabel->show();
        // Raised at each showing, because controls added or raised since the last time would cover
        // it.
        m_pWaitingLabel->raise();
    } else {
        m_pWaitingLabel->hide();
    }
    return CDataValue();
}

CDataValue CMainDialog::setRoamStatus(CDataValue *data)
{
    if (!data)
        return CDataValue();
    // Looked up on each call instead of being kept as a member; if the label is missing, the
    // status is ignored.
    if (CLabel *roam = control<CLabel>(QStringLiteral("PLUGINMAIN_MAIN_ROAMLABEL")))
        roam->setVisible(data->mapGet("Roam").asBool());
    return CDataValue();
}

void CMainDialog::handleMinWhenConnect(CDataValue *notificationData)
{
    if (!notificationData)
        return;
    // Stored before the test, since onbtnClose() relies on it whatever the setting says.
    m_nConnectState = notificationData->mapGet("state").asInt();
    // The old state is not compared, so a repeated "connected" message minimises the window again.
    if (m_nConnectState == kStateConnected && MainSettings::generalFlag("MinAfterConnect"))
        showSmall();
}

// Only an answer with error code 0 raises the window; a null or failed one leaves it where it is.
void CMainDialog::handleDeviceInit(CDataValue *data)
{
    // Its dialogs come along: raised alone, the window would cover the notices told while it started.
    if (data && data->mapGet("IPCMSG_ERROR_CODE").asInt() == 0)
        raiseWithDialogs(this);
}
