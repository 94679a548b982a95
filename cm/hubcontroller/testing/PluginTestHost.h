#ifndef PLUGINTESTHOST_H
#define PLUGINTESTHOST_H

#include "CHostLook.h"
#include "CPluginSet.h"

#include <ServiceRecorder.h>

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>

#include <memory>
#include <optional>

class CMMessageBox;
class CPluginBase;
class MainWindowDouble;
class QDialog;
class QFont;

// Hosts page plug-ins in a test program the way Hubcontroller does, through the same code: the
// control classes, the skin and start language, registerObject/loadSkin per plug-in, init and
// combine, and the host's walks and module services. Make it inside a ScopedCmEnvironment, once per
// test program (Qt keeps one root object per loaded library, and a second environment would reset
// the message centre under the loaded plug-ins):
//
//   ScopedCmEnvironment m_env{0.01};                  // members of the test object
//   std::unique_ptr<FakeDeviceHost> m_device;
//   std::unique_ptr<PluginTestHost> m_host;
//
//   void initTestCase() {
//       m_device.reset(new FakeDeviceHost);           // answers the page's device requests
//       m_host.reset(new PluginTestHost);             // with the main-window double
//       QVERIFY(m_host->addPluginFile(PAGE_PLUGIN));  // PAGE_PLUGIN="$<TARGET_FILE:ThePage>"
//       QString error;
//       QVERIFY2(m_host->start(&error), qPrintable(error));
//       QCOMPARE(m_host->mainWindow()->addedEntries(2).size(), 1);
//   }
//
// In CMake: add_qt_test(tst_x ... LIBS HubTestHost), add_dependencies(tst_x ThePage) and the plug-in
// path as a compile definition. Screenshots need add_qt_test(... XVFB).
class PluginTestHost
{
public:
    struct Options {
        // Copied into the environment's skin folder; empty takes the build's shipped default skin.
        QString skinFolder;
        // Copied to the environment's Data/Language.xml; empty takes the shipped one when it exists.
        QString languageFile;
        QString language = QStringLiteral("en");
        // Unset admits every plug-in; a list applies Hubcontroller's allow rule.
        std::optional<QStringList> allowList;
        // Empty: the main-window double. A path: that plug-in is loaded first in its place.
        QString mainWindowPlugin;
    };

    PluginTestHost();
    explicit PluginTestHost(const Options &options);
    ~PluginTestHost();
    PluginTestHost(const PluginTestHost &) = delete;
    PluginTestHost &operator=(const PluginTestHost &) = delete;

    // Queue plug-ins in the order given; false when the file does not exist. Objects stay the caller's.
    bool addPluginFile(const QString &path);
    void addPlugin(CPluginBase *plugin);
    // False, with the reason, when nothing is queued, a file is refused or it was started already.
    bool start(QString *error = nullptr);

    QList<CPluginBase *> plugins() const { return m_plugins.plugins(); }
    QDialog *mainDialog() const { return m_mainDialog; }
    // The message boxes shown as windows of their own over the main window (the stores' notices).
    QList<CMMessageBox *> shownNotices() const;
    MainWindowDouble *mainWindow() const { return m_double.get(); }
    // Calls of the host's own module services, with their data.
    QList<ServiceRecorder::Call> hostCalls() const;

    // The host's walks over plug-ins and controls.
    void reset();
    void deviceReset();
    void closeApp();
    // Selects the language, then refreshes every text.
    void changeLanguage(const QString &code);
    // Copies the skin folder over the environment's skin folder and reloads the skin.
    bool reskin(const QString &folder);
    void changeFont(const QFont &font);

    // Screenshots need a real X server (add_qt_test(... XVFB)).
    static QPixmap grabScreen();
    // The widget's window frame cut out of the screen.
    static QPixmap grabWidget(QWidget *widget);
    // <screenshot folder>/<test program>/<name>.png; false when nothing was written.
    static bool saveScreenshot(QWidget *widget, const QString &name);
    static QString screenshotPath(const QString &name);

private:
    void provideHostServices();

    Options m_options;
    CPluginSet m_plugins;
    CHostLook m_look{&m_plugins};
    std::unique_ptr<ServiceRecorder> m_hostServices;
    std::unique_ptr<MainWindowDouble> m_double;
    QList<QPair<QString, CPluginBase *>> m_queue;  // a path, or an object
    QDialog *m_mainDialog = nullptr;
    bool m_started = false;
};

// Copies every file below from to the same place below to; false when from is no folder or a copy fails.
bool copyFolderContents(const QString &from, const QString &to);

#endif // PLUGINTESTHOST_H
