// The shared plug-in test host: fixture plug-ins by path and in-process, the main-window double's
// services and the host's own services.
#include "MainWindowDouble.h"
#include "PluginTestHost.h"

#include <CCoreBase.h>
#include <CDialog.h>
#include <CMainAppGlobal.h>
#include <MessageCenter.h>
#include <ScopedCmEnvironment.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

// Drives one shared PluginTestHost with three fixture libraries loaded by path and one page object
// from this file, and checks what each was asked to do and in which order. They all write to the
// file named here, the page through trace() and the fixtures through HUB_FIXTURE_TRACE, which
// gives one common order. initTestCase starts the host; the first test reads the start-up lines
// before later tests remove the file, so the order of the slots matters. The last two tests build
// an environment and a host of their own.
QString g_tracePath;

// The file is opened and closed for each line and always appended to, so lines written by the
// fixtures in between keep their place. If it cannot be opened, the line is lost without a word.
void trace(const QString &line)
{
    QFile file(g_tracePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

QStringList readTrace()
{
    QFile file(g_tracePath);
    // A missing file reads as "no calls", which is what a test wants after removing the trace.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // The newline after the last entry leaves an empty piece behind the split.
    lines.removeAll(QString());
    return lines;
}

// Gives the first word of each line whose whole remainder equals the call, in trace order. "page
// loadSkin" counts for "loadSkin", but "page loadSkin null" does not, as its remainder is
// "loadSkin null".
QStringList callers(const QStringList &lines, const QString &call)
{
    QStringList out;
    for (const QString &line : lines) {
        if (line.section(' ', 1) == call)
            out.append(line.section(' ', 0, 0));
    }
    return out;
}

// An in-process page that hands its entries to the main window in combine(), as real pages do.
class PagePlugin : public CPluginBase
{
    Q_OBJECT
public:
    PagePlugin()
    {
        m_bChangeSkin = false;
    }
    void init() override
    {
        trace("page init");
        // The widgets are made here and not in combine(), which hands them on: the host runs init
        // on all plug-ins before the first combine.
        entry = new QPushButton("entry");
        settingButton = new QPushButton("setting");
        settingPage = new QWidget;
    }
    void loadLanguage() override { trace("page loadLanguage"); }
    QString getGUIFileName() override { return "/Page.xml"; }
    QString pluginName() override { return "Page"; }
    void registerObject() override { trace("page registerObject"); }
    void loadSkin(CDataValue *skin) override
    {
        trace(skin && !skin->isNull() ? "page loadSkin" : "page loadSkin null");
    }
    void reset() override { trace("page reset"); }
    void closeApp() override { trace("page closeApp"); }
    void combine() override
    {
        trace("page combine");
        MessageCenter *center = MessageCenter::defaultCenter();
        CDataValue add(VALUE_TYPE_MAP);
        add.addressMapSet("Index", 2);
        // The request carries the widget's address, so the double can be asked later for this very
        // pointer.
        add.addressMapSet("Button", entry);
        center->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET", &add);
        CDataValue setting(VALUE_TYPE_MAP);
        setting.addressMapSet("Button", settingButton);
        setting.addressMapSet("Page", settingPage);
        center->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_ADDSETTINGWIDGET", &setting);
        const CDataValue tip("Connected");
        center->InvokeModuleServiceByMessage("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP", &tip);
    }

    // Null until init() has run. Public so that the tests can compare these pointers with what the
    // window double recorded.
    QPushButton *entry = nullptr;
    QPushButton *settingButton = nullptr;
    QWidget *settingPage = nullptr;
};

} // namespace

class TestHubTestHost : public QObject
{
    Q_OBJECT

    ScopedCmEnvironment m_env{0.01};
    // Members are destroyed in reverse order: first the host, then this page, which the host knows
    // only by raw pointer, and the environment last. Moving the declarations would break that.
    std::unique_ptr<PagePlugin> m_page;
    std::unique_ptr<PluginTestHost> m_host;

private slots:
    void initTestCase();
    void pluginsByPathAndInProcessKeepTheHostOrder();
    void mainWindowServicesAreRecorded();
    void hostServicesAreRecordedAndRunTheirWalks();
    void lookCallsReachEveryPlugin();
    void refusedFileIsReported();
    void mainWindowPluginReplacesTheDouble();
};

void TestHubTestHost::initTestCase()
{
    QVERIFY(m_env.isValid());
    g_tracePath = m_env.rootPath() + "/trace.txt";
    // Set before any library is loaded, so that the fixtures' first lines already go to the trace.
    m_env.setEnv("HUB_FIXTURE_TRACE", QFile::encodeName(g_tracePath));
    m_page.reset(new PagePlugin);
    m_host.reset(new PluginTestHost);
    // The order of adding is deliberately not alphabetical: templateB comes before templateA, with
    // the in-process page between them. Only the queue order can then explain the sequences
    // checked later.
    QVERIFY(m_host->addPluginFile(HUB_TEST_PLUGIN_DIR "/libhubfix_anon.so"));
    QVERIFY(m_host->addPluginFile(HUB_TEST_PLUGIN_DIR "/libhubfix_templateb.so"));
    m_host->addPlugin(m_page.get());
    QVERIFY(m_host->addPluginFile(HUB_TEST_PLUGIN_DIR "/libhubfix_templatea.so"));
    // A path with no file behind it is refused at once, and the host can still be started
    // afterwards.
    QVERIFY(!m_host->addPluginFile(HUB_TEST_PLUGIN_DIR "/libno_such_fixture.so"));
    QString error;
    QVERIFY2(m_host->start(&error), qPrintable(error));
    QVERIFY(!m_host->start(&error));  // once only
}

void TestHubTestHost::pluginsByPathAndInProcessKeepTheHostOrder()
{
    const QStringList lines = readTrace();
    const QStringList order{"anon", "templateB", "page", "templateA"};
    QCOMPARE(callers(lines, "registerObject"), order);
    // The shipped skin was copied in, so every plug-in gets a real tree.
    QCOMPARE(callers(lines, "loadSkin"), order);
    QCOMPARE(callers(lines, "init"), order);
    // The pattern has to match the whole line, so ".* init" takes the lines that end in init. The
    // last line of one phase lying before the first of the next shows that a phase is finished for
    // all plug-ins before another begins.
    QVERIFY(lines.lastIndexOf(QRegularExpression(".* loadSkin")) < lines.indexOf(QRegularExpression(".* init")));
    QVERIFY(lines.lastIndexOf(QRegularExpression(".* init")) < lines.indexOf(QRegularExpression(".* combine")));
    // The first template (in queue order) before all others, the second never.
    QCOMPARE(callers(lines, "combine"), (QStringList{"templateB", "anon", "page"}));

    // The four added plug-ins and the main-window double, which the host puts in front.
    QCOMPARE(m_host->plugins().size(), 5);
    QCOMPARE(m_host->plugins().first(), static_cast<CPluginBase *>(m_host->mainWindow()));
    QCOMPARE(m_host->mainDialog(), m_host->mainWindow()->dialog());
    QCOMPARE(m_host->mainDialog()->objectName(), QString("PLUGINMAIN_MAIN"));
}

void TestHubTestHost::mainWindowServicesAreRecorded()
{
    MainWindowDouble *window = m_host->mainWindow();
    QVERIFY(window);
    for (const QByteArray &name : MainWindowDouble::serviceNames())
        QVERIFY2(MessageCenter::defaultCenter()->hasModuleService(name.constData()), name.constData());
    // A service that the double does not list must be absent, so that code asking for it sees that
    // nobody offers it.
    QVERIFY(!MessageCenter::defaultCenter()->hasModuleService("MODULE_MESSAGE_MAINPLUGIN_OPTIONPANELSHOW"));

    // Index 2 is what the page passed in combine(). The empty list for 3 shows that entries are
    // kept by index.
    QCOMPARE(window->addedEntries(2), QList<QWidget *>{m_page->entry});
    QVERIFY(window->addedEntries(3).isEmpty());
    QCOMPARE(window->settingPages().size(), 1);
    QCOMPARE(window->settingPages().first().first, static_cast<QWidget *>(m_page->settingButton));
    QCOMPARE(window->settingPages().first().second, m_page->settingPage);
    const auto tips = window->callsNamed("MODULE_MESSAGE_MAINPLUGIN_SETTRAYTIP");
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().data.asQString(), QString("Connected"));
    // One call each for the entry, the setting page and the tray tip, all from the page's
    // combine(). The count holds only as long as no earlier test calls the window's services.
    QCOMPARE(window->calls().size(), 3);

    window->showPage(m_page->settingPage);
    QVERIFY(window->dialog()->isVisible());
    // Qt calls a widget visible only if all its ancestors are, so this also covers the containers
    // around the page.
    QVERIFY(m_page->settingPage->isVisible());
    QVERIFY(window->pageArea()->isAncestorOf(m_page->settingPage));
}

void TestHubTestHost::hostServicesAreRecordedAndRunTheirWalks()
{
    MessageCenter *center = MessageCenter::defaultCenter();
    int deviceRequests = 0;
    // Counts the messages to the device; none of the four services below may send one.
    QMetaObject::Connection counting =
        connect(center, &MessageCenter::sigDeviceMessageSend, this, [&] { ++deviceRequests; });
    QFile::remove(g_tracePath);

    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH");
    const QStringList resetting = readTrace();
    QCOMPARE(callers(resetting, "reset"), (QStringList{"anon", "templateB", "page", "templateA"}));
    // The controls follow only after the last plug-in has been reset. Their lines have "control
    // reset" as remainder, so callers() leaves them out above.
    QVERIFY(resetting.indexOf("templateA reset") < resetting.indexOf(QRegularExpression(".* control reset")));

    QFile::remove(g_tracePath);
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE");
    QCOMPARE(callers(readTrace(), "loadLanguage"), (QStringList{"anon", "templateB", "page", "templateA"}));

    const QString before = qApp->styleSheet();
    QFont font("Serif", 11);
    CDataValue request(VALUE_TYPE_MAP);
    // Only the address of the local font travels, and the recorded call keeps that address, so it
    // may be used only while the font lives.
    request.addressMapSet("Font", &font);
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_REFRESHFONT", &request);
    // The rule is added behind the sheet that was in force, which itself stays unchanged.
    QVERIFY(qApp->styleSheet().endsWith(CHostLook::fontRule(font)));
    QVERIFY(qApp->styleSheet().startsWith(before));

    QFile::remove(g_tracePath);
    // Here CLOSE runs the closeApp walk but does not end the process; the test carries on
    // afterwards.
    center->InvokeModuleServiceByMessage("MODULE_MESSAGE_HUBCONTROLLER_CLOSE");
    const QStringList closing = readTrace();
    QCOMPARE(callers(closing, "closeApp"), (QStringList{"anon", "templateB", "page", "templateA"}));
    QVERIFY(closing.indexOf("templateA closeApp") < closing.indexOf(QRegularExpression(".* control closeApp")));

    const QList<QByteArray> expected{"MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH",
                                     "MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE",
                                     "MODULE_MESSAGE_HUBCONTROLLER_REFRESHFONT", "MODULE_MESSAGE_HUBCONTROLLER_CLOSE"};
    QList<QByteArray> names;
    for (const auto &call : m_host->hostCalls())
        names.append(call.name);
    QCOMPARE(names, expected);
    QCOMPARE(reinterpret_cast<QFont *>(m_host->hostCalls().at(2).data.addressMapGet("Font")), &font);
    QCOMPARE(deviceRequests, 0);
    // The lambda refers to a local counter while the message centre and this object live on, so
    // the connection must go before the function returns.
    disconnect(counting);

    // The direct walks.
    QFile::remove(g_tracePath);
    m_host->deviceReset();
    // The page is missing because it does not override deviceReset; its line appears as "page
    // reset" instead.
    QCOMPARE(callers(readTrace(), "deviceReset"), (QStringList{"anon", "templateB", "templateA"}));
    QVERIFY(readTrace().contains("page reset"));  // the base's deviceReset resets
}

void TestHubTestHost::lookCallsReachEveryPlugin()
{
    QFile::remove(g_tracePath);
    m_host->changeLanguage("de");
    QCOMPARE(callers(readTrace(), "loadLanguage"), (QStringList{"anon", "templateB", "page", "templateA"}));

    // A second skin: the fixtures' descriptions are re-read from the environment's skin folder.
    const QString other = m_env.rootPath() + "/other-skin";
    CDataValue skin(VALUE_TYPE_MAP);
    skin.mapSet("UseStyleParam", CDataValue(true));
    QVERIFY(QDir().mkpath(other));
    QVERIFY(skin.saveFileAs(other + "/ExternConfig.xml"));
    QFile::remove(g_tracePath);
    // Takes a folder, not a file, and reads the ExternConfig.xml in it.
    QVERIFY(m_host->reskin(other));
    QCOMPARE(callers(readTrace(), "loadSkin"), (QStringList{"anon", "templateB", "page", "templateA"}));
    CDataValue copied;
    QVERIFY(copied.readFile(CMainAppGlobal::getSkinPath() + "/ExternConfig.xml"));
    // The skin is copied into the environment's own skin folder, so the file there must now equal
    // the one just written.
    QCOMPARE(copied, skin);
    QVERIFY(!m_host->reskin(m_env.rootPath() + "/no-such-skin"));
}

// The last two make hosts of their own: a second environment resets the message centre under the
// shared host, which is not used after them.
void TestHubTestHost::refusedFileIsReported()
{
    ScopedCmEnvironment env;
    PluginTestHost::Options options;
    options.allowList = QStringList{"FixtureMain"};
    PluginTestHost host(options);
    QString error;
    // A start with nothing to load fails but does not use up the one start: the host takes a
    // plug-in afterwards and may be started again.
    QVERIFY(!host.start(&error));
    QVERIFY(error.contains("no plug-in"));
    // An existing library is accepted by path even if it is not on the allow list; the refusal
    // comes only from start().
    QVERIFY(host.addPluginFile(HUB_TEST_PLUGIN_DIR "/libhubfix_unlisted.so"));
    QVERIFY(!host.start(&error));
    // The message must name the refused file, so that a failing test tells which plug-in was
    // meant.
    QVERIFY2(error.contains("libhubfix_unlisted.so") && error.contains("PluginMain"), qPrintable(error));
}

void TestHubTestHost::mainWindowPluginReplacesTheDouble()
{
    ScopedCmEnvironment env;
    // The new environment needs the variable set again before the libraries are loaded.
    env.setEnv("HUB_FIXTURE_TRACE", QFile::encodeName(g_tracePath));
    QFile::remove(g_tracePath);
    PluginTestHost::Options options;
    options.mainWindowPlugin = HUB_TEST_PLUGIN_DIR "/libhubfix_main.so";
    PluginTestHost host(options);
    QVERIFY(host.addPluginFile(HUB_TEST_PLUGIN_DIR "/libhubfix_pin.so"));
    QString error;
    QVERIFY2(host.start(&error), qPrintable(error));
    // With a real main-window plug-in there is no double, so mainWindow() is null and callers have
    // to use mainDialog().
    QVERIFY(!host.mainWindow());
    QCOMPARE(host.plugins().size(), 2);
    // The main-window plug-in is initialised first, although it was named in the options and not
    // added to the queue.
    QCOMPARE(callers(readTrace(), "init"), (QStringList{"main", "pin"}));
    QVERIFY(host.mainDialog());
    QCOMPARE(host.mainDialog()->objectName(), QString("FIXTURE_MAIN"));
    // The double's services must not be registered beside the real plug-in, or its calls could end
    // up with the double.
    QVERIFY(!MessageCenter::defaultCenter()->hasModuleService("MODULE_MESSAGE_MAINPLUGIN_ADDWIDGET"));
}

QTEST_MAIN(TestHubTestHost)
#include "tst_hub_testhost.moc"
