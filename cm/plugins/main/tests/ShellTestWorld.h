#ifndef SHELLTESTWORLD_H
#define SHELLTESTWORLD_H

#include <CPluginBase.h>
#include <FakeDeviceHost.h>
#include <PluginTestHost.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>
#include <ServiceRecorder.h>

#include <QtCore/QPointer>

#include <memory>

class CSingleButton;
class CZULWidget;

// A page that can refuse to be left: while refusing, its hide operation clears its success flag.
class VetoPage;

// Fixture pages handed to the main window as a page plug-in does: a refusing page and a plain one
// in the DEVICE panel, a page in the USAGE panel, and pages too wide, too tall and too big for the
// page area in the SELFSERVICE panel.
class FixturePages : public CPluginBase
{
    Q_OBJECT
public:
    FixturePages();
    ~FixturePages() override;
    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override { return QString(); }
    QString pluginName() override { return QString(); }
    void combine() override;

    CZULWidget *vetoPage() const;
    void setRefusing(bool refusing);
    QWidget *page(const QString &buttonId) const;

private:
    void addPage(int panel, const QString &buttonId, CZULWidget *page, const QSize &size);
    QList<QPair<int, QPointer<CSingleButton>>> m_entries;
    QPointer<VetoPage> m_veto;
};

// The real main window in the shared test host, with the fixture pages, a scripted device and a
// recorder standing in for the connection page. Make it once per test program, as a member.
class ShellTestWorld
{
public:
    explicit ShellTestWorld(double timeScale = 0.01);
    ~ShellTestWorld();
    // Writes settings before start (they are read at init and combine).
    void setGeneral(const char *key, const CDataValue &value);
    void removeGeneral(const char *key);
    bool start(QString *error);
    // The real main window and the fixture pages in a test host of the current environment, as
    // start() makes them; for tests whose environment is another fixture's.
    static std::unique_ptr<PluginTestHost> startHost(FixturePages *fixture, QString *error);

    ScopedCmEnvironment env;
    std::unique_ptr<FakeDeviceHost> device;
    std::unique_ptr<ServiceRecorder> connection;
    std::unique_ptr<FixturePages> fixture;
    std::unique_ptr<PluginTestHost> host;

    QDialog *dialog() const { return host ? host->mainDialog() : nullptr; }
    CPluginBase *shellPlugin() const;
    static QWidget *control(const QString &id);
    template <class T>
    static T *control(const QString &id) { return qobject_cast<T *>(control(id)); }
    // Module service of the main window.
    static void invoke(const char *name, const CDataValue &data);
    static void invokeNull(const char *name);
    // The panel shown (0 usage ... 4 help), -1 when none is.
    static int shownPanel();
    static QString panelBodyId(int index);
    static QString panelButtonId(int index);
    static void selectPage(int index, const QString &button);
};

// A record as the device link carries it.
template <class R>
CDataValue recordValue(const R &record)
{
    CDataValue data;
    GetDataValueFromStruct(record, data);
    return data;
}

#endif // SHELLTESTWORLD_H
