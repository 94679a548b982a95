/*
 * Brings up the SMS page for a test and gives it the device, settings and main window it expects.
 * start() loads the plug-ins and shows the page, freshScript() supplies the service answers, and
 * announce() then triggers the loading of the lists. The free functions help tests to read tool
 * tips and select table rows.
 */
#include "SmsPageHost.h"

#include "MainWindowDouble.h"
#include "PluginTestHost.h"
#include "csmsmainwidget.h"

#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CLabel.h>
#include <CTableWidget.h>
#include <MessageCenter.h>

#include <QtCore/QDir>
#include <QtGui/QTextDocument>

SmsPageHost::SmsPageHost() : m_device(new FakeDeviceHost), m_settings(new ServiceRecorder)
{
    m_settings->provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(2));
}

SmsPageHost::~SmsPageHost() = default;

bool SmsPageHost::start(QString *error, const QStringList &otherPlugins)
{
    // Any earlier host is replaced, so pointers taken from host() before this call are no longer
    // valid.
    m_host.reset(new PluginTestHost);
    for (const QString &file : otherPlugins) {
        if (!m_host->addPluginFile(file)) {
            *error = QStringLiteral("cannot add ") + file;
            return false;
        }
    }
    m_host->addPlugin(&m_plugin);
    if (!m_host->start(error))
        return false;
    if (!page()) {
        *error = QStringLiteral("the plug-in made no page");
        return false;
    }
    // The current folder belongs to the whole process, and it changes before the page is shown so
    // that relative icon paths resolve.
    if (!QDir::setCurrent(m_env.resourcePath())) {
        *error = QStringLiteral("cannot enter ") + m_env.resourcePath();
        return false;
    }
    m_host->mainWindow()->showPage(page());
    return true;
}

SmsServiceScript *SmsPageHost::freshScript()
{
    // Lists, codes and reference counters start again at their defaults, and pointers from an
    // earlier freshScript() become invalid.
    m_sms.reset(new SmsServiceScript(m_device.get()));
    m_sms->install();
    m_device->hold(false);
    return m_sms.get();
}

void SmsPageHost::announce(const QString &imsi)
{
    const CDataValue value(imsi);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_SYSTEM_IMSI_READY", &value);
    // settle() goes through the current script, so freshScript() must have run before this.
    settle();
}

SmsPageHost::Indicators SmsPageHost::addIndicatorLabels()
{
    QWidget *main = m_host->mainWindow()->dialog();
    Indicators labels{new CLabel(QString(), nullptr, main), new CLabel(QString(), nullptr, main),
                      new CLabel(QString(), nullptr, main)};
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_SMSINCOMING_LABEL"), labels.incoming);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_SMSINCOMINGNUMBER_LABEL"), labels.count);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN_SMSFULL_LABEL"), labels.full);
    return labels;
}

QString asPlainText(const QString &toolTip)
{
    QTextDocument doc;
    doc.setHtml(toolTip);
    return doc.toPlainText();
}

void selectRows(CTableWidget *table, const QList<int> &rows)
{
    table->clearSelection();
    // Rows 2 and 5 leave row 5 current and both selected; an empty list only clears the selection.
    if (!rows.isEmpty())
        table->setCurrentCell(rows.last(), 0, QItemSelectionModel::NoUpdate);
    for (int r : rows)
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}
