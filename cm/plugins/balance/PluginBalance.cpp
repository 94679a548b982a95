/*
 * Puts the self-service pages into the host's panel and wires the two dialogs those pages share.
 * registerObject supplies the widget classes to the object factory, init builds the controls from
 * the GUI description into the global control list, and combine looks them up there by identifier.
 * That sets the order of calls: the classes have to be registered before a description naming them
 * is built, and the controls have to exist before combine runs. A missing entry button, group or
 * dialog is passed over, and the remaining steps still run.
 */
#include "PluginBalance.h"

#include "CAirTimeWidget.h"
#include "CBalanceWidget.h"
#include "CBillingWidget.h"
#include "CBundlesWidget.h"
#include "CInternetDurationWidget.h"
#include "CInternetFurtherWidget.h"
#include "CInternetVolumeWidget.h"
#include "CInternetWidget.h"
#include "CSMSWidget.h"
#include "SelfServiceControls.h"

#include <CChildButton.h>
#include <CDialog.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CPageGroupItem.h>
#include <CPersoManager.h>
#include <CScrollbarLargeStyle.h>
#include <CSingleButton.h>
#include <CWebView.h>
#include <CZULDialog.h>
#include <MessageCenter.h>

#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>
#include <QtWebKitWidgets/QWebPage>
#include <QtWidgets/QAbstractButton>

namespace {

// Hands a button or group to the main window's panel 1. The widget travels as a bare address in
// the map, so the receiver has to live in the same process and the widget must outlive its use
// there.
void addEntry(QWidget *button)
{
    CDataValue entry;
    entry.addressMapSet("Index", 1);
    entry.addressMapSet("Button", static_cast<const void *>(button));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &entry);
}

void addSingle(const char *buttonId, const char *pageId)
{
    CSingleButton *button = findControl<CSingleButton>(buttonId);
    if (!button)
        return;
    button->setWidget(findControl<QWidget>(pageId));
    addEntry(button);
}

void addGroup(const char *groupId, const QList<QPair<const char *, const char *>> &children)
{
    CPageGroupItem *group = findControl<CPageGroupItem>(groupId);
    if (!group)
        return;
    for (const auto &child : children) {
        ZUL_PAGESELECT_STRUCT record;
        record.pChildButton = findControl<CChildButton>(child.first);
        record.pWidget = findControl<QWidget>(child.second);
        // A child needs both its button and its page. A pair with one of them missing is left out,
        // the others keep their order, and the group is added even if no child remains.
        if (record.pChildButton && record.pWidget)
            group->addChild(record);
    }
    addEntry(group);
}

} // namespace

PluginBalance::PluginBalance()
{
    m_strTitle = QStringLiteral("PluginBalance");
}

QString PluginBalance::getGUIFileName()
{
    return QStringLiteral("/PluginBalance.xml");
}

QString PluginBalance::title()
{
    return QStringLiteral("PluginBalance");
}

QString PluginBalance::pluginName()
{
    return QStringLiteral("PluginBalance");
}

void PluginBalance::registerObject()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CBalanceWidget>();
    factory->registerObject<CLimitWidget>();
    factory->registerObject<CSMSWidget>();
    factory->registerObject<CBundlesWidget>();
    factory->registerObject<CAirTimeWidget>();
    factory->registerObject<CBillingWidget>();
    factory->registerObject<CInternetWidget>();
    factory->registerObject<CInternetStartWidget>();
    factory->registerObject<CInternetVolumeWidget>();
    factory->registerObject<CInternetDurationWidget>();
    factory->registerObject<CInternetUncappedWidget>();
    factory->registerObject<CInternetFurtherWidget>();
}

void PluginBalance::init()
{
    // The slash between the skin folder and the file name comes from getGUIFileName, so that
    // string must keep its leading slash.
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
}

void PluginBalance::combine()
{
    addSingle("PLUGINBALANCE_BALANCE_BUTTON", "PLUGINBALANCE_BALANCE_PAGE");
    addGroup("PLUGINBALANCE_PURCHASE_BUTTON", {{"PLUGINBALANCE_LIMIT_BUTTON", "PLUGINBALANCE_LIMIT_PAGE"},
                                               {"PLUGINBALANCE_SMS_BUTTON", "PLUGINBALANCE_SMS_PAGE"},
                                               {"PLUGINBALANCE_INTERNET_BUTTON", "PLUGINBALANCE_INTERNET_PAGE"}});
    addGroup("PLUGINBALANCE_ACTIVATE_BUTTON", {{"PLUGINBALANCE_BUNDLES_BUTTON", "PLUGINBALANCE_BUNDLES_PAGE"},
                                               {"PLUGINBALANCE_AIRTIME_BUTTON", "PLUGINBALANCE_AIRTIME_PAGE"}});
    addSingle("PLUGINBALANCE_BILLING_BUTTON", "PLUGINBALANCE_BILLING_PAGE");

    prepareDialog("PLUGINBALANCE_MESSAGE_DIALOG", "IDS_SELFSERVICE_MESSAGE_TITLE_LABEL", "PLUGINBALANCE_MESSAGE_OK_BUTTON");
    prepareDialog("PLUGINBALANCE_TERM_DIALOG", "IDS_SELFSERVICE_TERM_TITLE_LABEL", "PLUGINBALANCE_TERM_OK_BUTTON");
    prepareTermsView();
}

void PluginBalance::prepareDialog(const char *dialogId, const char *titleId, const char *okId)
{
    CZULDialog *dialog = findControl<CZULDialog>(dialogId);
    if (!dialog)
        return;
    dialog->setTitle(localizedString(QString::fromLatin1(titleId)), QString());
    // QWidget::setParent with a flags argument replaces the window's flags by the given ones. The
    // old flags are therefore read first and set again afterwards; otherwise a frameless skinned
    // dialog would get the system's frame.
    const Qt::WindowFlags flags = dialog->windowFlags();
    dialog->setParent(findControl<QDialog>("PLUGINMAIN_MAIN"), Qt::Dialog);
    dialog->setWindowFlags(flags);
    if (QAbstractButton *ok = findControl<QAbstractButton>(okId))
        connect(ok, &QAbstractButton::clicked, dialog, &QDialog::accept);
}

void PluginBalance::prepareTermsView()
{
    CWebView *view = findControl<CWebView>("PLUGINBALANCE_TERM_CONTENT_WEBVIEW");
    if (!view)
        return;
    // A relative path resolves against the current folder, which the host makes the resource folder.
    const QString path = CPersoManager::systemInstance()->getConfigData(QStringLiteral("Term")).asQString();
    // An empty setting, a missing file and a folder all leave the view unloaded, while the scroll
    // bar and the link handling below are set up in each case.
    const QFileInfo file(path);
    if (!path.isEmpty() && file.isFile())
        view->load(QUrl::fromLocalFile(file.absoluteFilePath()));
    (new CScrollbarLargeStyle)->installOn(view);
    // With all links delegated, a click makes the page emit linkClicked instead of navigating. The
    // view stays on the terms document and onLinkClicked passes the address to the system.
    view->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(view, &QWebView::linkClicked, this, &PluginBalance::onLinkClicked);
}

void PluginBalance::onLinkClicked(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
