/*
 * Sets up a running shell for tests: a fake device, a recorded connection service, the real main
 * window plug-in and a fixture plug-in with pages of chosen sizes. start() creates the fixture and
 * then the host that loads both plug-ins; the fixture's pages reach the window by the same message
 * that real pages use. The static helpers then drive the window through module messages and
 * inspect it through the global control list, so they need a started host.
 */
#include "ShellTestWorld.h"

#include <CCreateObject.h>
#include <CMainAppGlobal.h>
#include <CSingleButton.h>
#include <CZULWidget.h>
#include <MessageCenter.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QDialog>

// A page that can refuse to be left. Its onHide handler reports the hide as failed while refusing
// is set, which lets tests check that the window stays on the page.
class VetoPage : public CZULWidget
{
public:
    explicit VetoPage(const QString &id) : CZULWidget(id, nullptr)
    {
        connect(this, &CWidget::onHide, this, [this] { setHideSuccess(!refusing); });
    }
    bool refusing = false;
};

namespace {
const char *const kPanelNames[5] = {"USAGE", "SELFSERVICE", "DEVICE", "SETUP", "HELP"};
}

FixturePages::FixturePages() = default;

FixturePages::~FixturePages()
{
    // The QPointer is null for a button already destroyed with the window, and deleting null does
    // nothing, so no button is deleted twice.
    for (const auto &entry : qAsConst(m_entries))
        delete entry.second;
}

void FixturePages::addPage(int panel, const QString &buttonId, CZULWidget *page, const QSize &size)
{
    auto *button = new CSingleButton(buttonId, nullptr);
    button->resize(140, 28);
    button->setText(buttonId);
    page->resize(size);
    button->setWidget(page);
    m_entries.append(qMakePair(panel, QPointer<CSingleButton>(button)));
    // Listed under its id like a control from a description, so that tests can find it with
    // control().
    globalControlList()->insert(buttonId, button);
}

void FixturePages::init()
{
    // Panel 2 gets the refusing page and a plain one to switch to, panel 0 a single page, and
    // panel 1 pages that are too wide, too tall or both. Panels 3 and 4 get nothing from here.
    m_veto = new VetoPage(QStringLiteral("FIXTURE_VETO_PAGE"));
    addPage(2, QStringLiteral("FIXTURE_VETO_BUTTON"), m_veto, QSize(400, 300));
    addPage(2, QStringLiteral("FIXTURE_PLAIN_BUTTON"), new CZULWidget(QStringLiteral("FIXTURE_PLAIN_PAGE"), nullptr),
            QSize(400, 300));
    addPage(0, QStringLiteral("FIXTURE_USAGE_BUTTON"), new CZULWidget(QStringLiteral("FIXTURE_USAGE_PAGE"), nullptr),
            QSize(400, 300));
    addPage(1, QStringLiteral("FIXTURE_WIDE_BUTTON"), new CZULWidget(QStringLiteral("FIXTURE_WIDE_PAGE"), nullptr),
            QSize(1200, 200));
    addPage(1, QStringLiteral("FIXTURE_TALL_BUTTON"), new CZULWidget(QStringLiteral("FIXTURE_TALL_PAGE"), nullptr),
            QSize(300, 1200));
    addPage(1, QStringLiteral("FIXTURE_BIG_BUTTON"), new CZULWidget(QStringLiteral("FIXTURE_BIG_PAGE"), nullptr),
            QSize(1200, 1200));
}

void FixturePages::combine()
{
    // Sends the pages in the order in which init() added them.
    for (const auto &entry : qAsConst(m_entries)) {
        CDataValue data;
        data.addressMapSet("Index", entry.first);
        data.addressMapSet("Button", static_cast<const void *>(entry.second.data()));
        MessageCenter::defaultCenter()->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &data);
    }
}

CZULWidget *FixturePages::vetoPage() const
{
    return m_veto;
}

void FixturePages::setRefusing(bool refusing)
{
    if (m_veto) {
        m_veto->refusing = refusing;
        // Takes effect at once as well, since the flag alone would be read only at the next
        // onHide.
        m_veto->setHideSuccess(!refusing);
    }
}

QWidget *FixturePages::page(const QString &buttonId) const
{
    for (const auto &entry : m_entries) {
        // Relies on the button's object name being the id it was constructed with; a destroyed
        // button is passed over.
        if (entry.second && entry.second->objectName() == buttonId)
            return entry.second->getWidget();
    }
    return nullptr;
}

ShellTestWorld::ShellTestWorld(double timeScale) : env(timeScale)
{
    device.reset(new FakeDeviceHost);
    connection.reset(new ServiceRecorder);
    connection->provide("MODULE_MESSAGE_CONNECT_CORRESPOND");
}

ShellTestWorld::~ShellTestWorld()
{
    // The host was given a plain pointer to the fixture, so it has to go first, while the fixture
    // still exists.
    host.reset();
    fixture.reset();
}

void ShellTestWorld::setGeneral(const char *key, const CDataValue &value)
{
    CMainAppGlobal::systemMapSet(QStringLiteral("General"), QString::fromLatin1(key), value, true);
}

void ShellTestWorld::removeGeneral(const char *key)
{
    // Works on the stored group itself through the returned reference. Removing differs from
    // storing null or false, because offersEcmAutoConnect() looks at whether the key is present.
    CMainAppGlobal::systemMapGet(QStringLiteral("General"), QString()).mapRemove(key);
}

bool ShellTestWorld::start(QString *error)
{
    fixture.reset(new FixturePages);
    host = startHost(fixture.get(), error);
    // On failure the host is null and shellPlugin() must not be called.
    return host != nullptr;
}

std::unique_ptr<PluginTestHost> ShellTestWorld::startHost(FixturePages *fixture, QString *error)
{
    // The help document is data the installed program has beside the language file.
    QDir().mkpath(CMainAppGlobal::getDataPath() + QStringLiteral("/Help"));
    // QFile::copy() does not overwrite, so a second start in the same data path keeps the document
    // already there.
    QFile::copy(QStringLiteral(SHELL_HELP_DOCUMENT), CMainAppGlobal::getDataPath() + QStringLiteral("/Help/index.html"));
    PluginTestHost::Options options;
    options.mainWindowPlugin = QStringLiteral(SHELL_PANEL_PLUGIN);
    std::unique_ptr<PluginTestHost> host(new PluginTestHost(options));
    host->addPlugin(fixture);
    if (!host->start(error))
        return nullptr;
    return host;
}

CPluginBase *ShellTestWorld::shellPlugin() const
{
    for (CPluginBase *plugin : host->plugins()) {
        if (plugin->pluginName() == QLatin1String("PluginMain"))
            return plugin;
    }
    return nullptr;
}

QWidget *ShellTestWorld::control(const QString &id)
{
    return globalControlList()->value(id);
}

void ShellTestWorld::invoke(const char *name, const CDataValue &data)
{
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(name, &data);
}

void ShellTestWorld::invokeNull(const char *name)
{
    // Hands over a null pointer instead of an empty value, which is a separate case for the
    // receiving handler.
    MessageCenter::defaultCenter()->InvokeModuleServiceByMessage(name, nullptr);
}

QString ShellTestWorld::panelBodyId(int index)
{
    // For example, index 3 gives "PLUGINMAIN_MAIN_MAINPANEL_BODYSETUP". The index must be 0 to 4,
    // as it is not checked.
    return QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BODY") + QLatin1String(kPanelNames[index]);
}

QString ShellTestWorld::panelButtonId(int index)
{
    return QStringLiteral("PLUGINMAIN_MAIN_MAINPANEL_BUTTON") + QLatin1String(kPanelNames[index]);
}

int ShellTestWorld::shownPanel()
{
    int shown = -1;
    for (int i = 0; i < 5; ++i) {
        QWidget *body = control(panelBodyId(i));
        // isHidden() asks about the body itself, so the answer holds even when the window around
        // it is not on screen. With no body shown the result stays -1.
        if (body && !body->isHidden())
            shown = shown < 0 ? i : -2;  // two shown is a fault the tests catch
    }
    return shown;
}

void ShellTestWorld::selectPage(int index, const QString &button)
{
    CDataValue data;
    // The page is chosen by panel index and by its button's id, not by the page's own id.
    data.mapSet("Index", CDataValue(index));
    data.mapSet("ButtonName", CDataValue(button));
    invoke("MODULE_MESSAGE_MAINPLUGIN_SELECTWIDGET", data);
}
