/*
 * Connects the usage controls to the main window. registerObject() makes the control classes known
 * to the factory, init() builds the controls from the XML description, and combine() looks them up
 * by identifier, links them and passes them to the usage panel. The steps depend on each other in
 * that order. Device removal is left to the statistics manager.
 */
#include "pluginstatistic.h"

#include "cavailablevolumewidget.h"
#include "controllookup.h"
#include "cbilldatewidget.h"
#include "cstatisticchartwidget.h"
#include "cstatisticsavailablewidget.h"
#include "cstatisticsbilldateselectdialog.h"
#include "cstatisticsmanager.h"
#include "cstatisticsnetmonitorwidget.h"
#include "cstatisticsusagewidget.h"
#include "ctransferdatatable.h"
#include "cvolumerecordwidget.h"

#include <CChildButton.h>
#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CObjectFactory.h>
#include <CPageGroupItem.h>
#include <CSingleButton.h>
#include <MessageCenter.h>

using UsagePanel::control;

namespace {

const char kAddWidget[] = "MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET";
// The usage panel of the main window.
const int kUsagePanel = 0;

// The service receives the widget as an untyped address. It is converted to QWidget* before that,
// so the receiver must cast it back to QWidget* and not to the button's own class. The map lives
// only until this function returns.
void addToUsagePanel(QWidget *button)
{
    CDataValue map;
    map.addressMapSet("Index", kUsagePanel);
    map.addressMapSet("Button", static_cast<const void *>(button));
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(kAddWidget, &map);
}

} // namespace

PluginStatistic::PluginStatistic(QObject *parent) : CPluginBase(parent) {}

QString PluginStatistic::getGUIFileName()
{
    // The leading slash separates the name from the skin path, to which init() appends it
    // directly.
    return QStringLiteral("/PluginStatistic.xml");
}

QString PluginStatistic::title()
{
    return QStringLiteral("PluginStatistic");
}

QString PluginStatistic::pluginName()
{
    return QStringLiteral("PluginStatistic");
}

// A control class named in the description needs its registration here, before init() builds the
// controls.
void PluginStatistic::registerObject()
{
    CObjectFactory *factory = CObjectFactory::getInstance();
    factory->registerObject<CStatisticsAvailableWidget>();
    factory->registerObject<CStatisticsNetMonitorWidget>();
    factory->registerObject<CStatisticsUsageWidget>();
    factory->registerObject<CTransferDataTable>();
    factory->registerObject<CAvailableVolumeWidget>();
    factory->registerObject<CStatisticChartWidget>();
    factory->registerObject<CBillDateWidget>();
    factory->registerObject<CStatisticsBillDateSelectDialog>();
    factory->registerObject<CVolumeRecordWidget>();
}

void PluginStatistic::init()
{
    createControl(&m_dvGUI, CMainAppGlobal::getSkinPath() + getGUIFileName(), globalControlList(), &m_ctrlList);
    CStatisticsManager::getInstance()->initExternWidget();
}

// Intended for one call per set of controls: a second call would connect the period buttons again,
// and each click would then run its slot twice.
void PluginStatistic::combine()
{
    // Every lookup may fail on a partial description: only the step that needs the missing control goes.
    auto *group = control<CPageGroupItem>("USAGE_STATISTICS_GROUP_ITEM");
    auto *usagePage = control<CStatisticsUsageWidget>("STATISTICS_USAGE_MAIN_WIDGET");
    if (group) {
        auto *availableButton = control<CChildButton>("STATISTICS_GROUP_CHILD_BUTTON_AVAILABLE");
        auto *availablePage = control<QWidget>("STATISTICS_AVAILABLE_WIDGET");
        if (availableButton && availablePage)
            group->addChild({availableButton, availablePage});
        // All three buttons open the same page; the slot run by the click is what tells the page
        // which period to show.
        const struct
        {
            const char *id;
            void (CStatisticsUsageWidget::*slot)();
        } periods[] = {
            {"STATISTICS_GROUP_CHILD_BUTTON_DAILY", &CStatisticsUsageWidget::onDailyBtnClick},
            {"STATISTICS_GROUP_CHILD_BUTTON_MONTHLY", &CStatisticsUsageWidget::onMonthlyBtnClick},
            {"STATISTICS_GROUP_CHILD_BUTTON_YEARLY", &CStatisticsUsageWidget::onYearlyBtnClick},
        };
        for (const auto &period : periods) {
            auto *button = control<CChildButton>(period.id);
            // A missing button costs only its own period, while a missing usage page leaves out
            // all three.
            if (!button || !usagePage)
                continue;
            // With the page as receiver, Qt drops the connection when either the button or the
            // page is deleted.
            connect(button, &QAbstractButton::clicked, usagePage, period.slot);
            group->addChild({button, usagePage});
        }
        // The group is added even if some or all of its children were not found.
        addToUsagePanel(group);
    }

    auto *monitorButton = control<CSingleButton>("STATISTICS_NET_MONITOR_BUTTON");
    auto *monitorPage = control<QWidget>("STATISTICS_NET_MONITOR_WIDGET");
    // Independent of the group above, so the monitor button still appears when the group is
    // missing, and it appears without a page if only that is absent.
    if (monitorButton) {
        if (monitorPage)
            monitorButton->setWidget(monitorPage);
        addToUsagePanel(monitorButton);
    }
}

void PluginStatistic::reset()
{
    CStatisticsManager::getInstance()->handleUnpluginDevice();
}
