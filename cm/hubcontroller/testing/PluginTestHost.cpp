/*
 * Plays the hub's part in a test program: start() copies skin and language files into the
 * environment, provides the host's module services, then loads, initialises and combines the
 * queued plug-ins behind a main window. Plug-ins must be queued before start(), which gets past
 * its first checks only once. m_plugins runs the walks over the plug-ins and m_look handles skin,
 * language and font; the public methods and the recorded services both lead to these two. The
 * static screenshot functions need no started host.
 */
#include "PluginTestHost.h"

#include "HubHostClasses.h"
#include "MainWindowDouble.h"

#include <CCoreBase.h>
#include <CDataValue.h>
#include <CMMessageBox.h>
#include <CMainAppGlobal.h>
#include <CPluginBase.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

bool copyFolderContents(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isDir())
        return false;
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        const QString source = it.next();
        // The part after from keeps its leading slash: with from "/a/skin" and source
        // "/a/skin/img/x.png" the target is to + "/img/x.png".
        const QString target = to + source.mid(from.size());
        // QFile::copy() neither makes folders nor overwrites, so the folder is made and an old
        // target removed first.
        ok = ok && QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        ok = ok && QFile::copy(source, target);
    }
    return ok;
}

PluginTestHost::PluginTestHost() : PluginTestHost(Options())
{
}

PluginTestHost::PluginTestHost(const Options &options) : m_options(options)
{
}

PluginTestHost::~PluginTestHost()
{
    // The double's services go with it; loaded plug-ins stay, as in the host.
    m_double.reset();
}

bool PluginTestHost::addPluginFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return false;
    // Only queued: the null object tells start() to load the path.
    m_queue.append(qMakePair(path, static_cast<CPluginBase *>(nullptr)));
    return true;
}

void PluginTestHost::addPlugin(CPluginBase *plugin)
{
    if (plugin)
        m_queue.append(qMakePair(QString(), plugin));
}

QList<ServiceRecorder::Call> PluginTestHost::hostCalls() const
{
    return m_hostServices ? m_hostServices->calls() : QList<ServiceRecorder::Call>();
}

QList<CMMessageBox *> PluginTestHost::shownNotices() const
{
    QList<CMMessageBox *> shown;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<CMMessageBox *>(window);
        // Hidden boxes and boxes with another parent are left out; without a main dialog the list
        // stays empty.
        if (box && box->isVisible() && m_mainDialog && box->parentWidget() == m_mainDialog)
            shown.append(box);
    }
    return shown;
}

void PluginTestHost::provideHostServices()
{
    m_hostServices.reset(new ServiceRecorder);
    // The handlers reach m_look and m_plugins through this. The recorder is declared after both
    // and so is destroyed before them.
    m_hostServices->provide("MODULE_MESSAGE_HUBCONTROLLER_REFRESHSKIN", [this](const CDataValue *data) {
        m_look.loadSkin(data ? data->mapGet("FilePath").asQString() : QString());
        return CDataValue();
    });
    m_hostServices->provide("MODULE_MESSAGE_HUBCONTROLLER_REFRESHLANGUAGE", [this](const CDataValue *) {
        m_look.refreshLanguage();
        return CDataValue();
    });
    m_hostServices->provide("MODULE_MESSAGE_HUBCONTROLLER_REFRESHFONT", [this](const CDataValue *data) {
        m_look.changeFont(data ? reinterpret_cast<const QFont *>(data->addressMapGet("Font")) : nullptr);
        return CDataValue();
    });
    // The test's event loop goes on: only the close walk runs.
    m_hostServices->provide("MODULE_MESSAGE_HUBCONTROLLER_CLOSE", [this](const CDataValue *) {
        m_plugins.closeWalk();
        return CDataValue();
    });
    // No device here: only the reset walk.
    m_hostServices->provide("MODULE_MESSAGE_HUBCONTROLLER_USAT_IDLE_REFREASH", [this](const CDataValue *) {
        m_plugins.resetWalk();
        return CDataValue();
    });
}

bool PluginTestHost::start(QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_started)
        return fail(QStringLiteral("the host has been started already"));
    if (m_queue.isEmpty())
        return fail(QStringLiteral("no plug-in queued"));
    // Set before anything is copied or loaded: a start that fails from here on cannot be repeated,
    // while one refused above for an empty queue can.
    m_started = true;

    const QString skinFolder =
        m_options.skinFolder.isEmpty() ? QStringLiteral(HUB_TEST_SHIPPED_SKIN) : m_options.skinFolder;
    if (!copyFolderContents(skinFolder, CMainAppGlobal::getSkinPath()))
        return fail(QStringLiteral("cannot copy the skin folder %1").arg(skinFolder));
    const QString languageFile = m_options.languageFile.isEmpty()
                                     ? QStringLiteral(HUB_TEST_SHIPPED_DATA "/Language.xml")
                                     : m_options.languageFile;
    const QString languageTarget = CMainAppGlobal::getDataPath() + QStringLiteral("/Language.xml");
    // A missing file is an error only when the options name it; without the shipped one start()
    // goes on.
    if (QFileInfo(languageFile).isFile()) {
        QFile::remove(languageTarget);
        if (!QFile::copy(languageFile, languageTarget))
            return fail(QStringLiteral("cannot copy the language file %1").arg(languageFile));
    } else if (!m_options.languageFile.isEmpty()) {
        return fail(QStringLiteral("language file not found: %1").arg(languageFile));
    }

    // As Hubcontroller's construction: classes, services, then the skin and the start language.
    registerHostClasses();
    provideHostServices();
    const QString skinFile = CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml");
    m_look.loadSkin(skinFile);
    CMainAppGlobal::systemMapSet(QStringLiteral("General"), QStringLiteral("CurrentLanguage"),
                                 CDataValue(m_options.language));
    CHostLook::loadStartLanguage();

    CDataValue skin;
    // An unreadable skin file is replaced by a fresh value, so the plug-ins get a valid pointer
    // and nothing half read.
    if (!skin.readFile(skinFile))
        skin = CDataValue();
    QString why;
    if (!m_options.mainWindowPlugin.isEmpty()) {
        if (m_plugins.loadFile(m_options.mainWindowPlugin, m_options.allowList, &skin, &why)
            != CPluginSet::LoadResult::Added)
            return fail(m_options.mainWindowPlugin + QStringLiteral(": ") + why);
    } else {
        // The main window goes in ahead of the queue, be it a plug-in file or the double, which
        // this host owns.
        m_double.reset(new MainWindowDouble);
        m_plugins.add(m_double.get(), &skin);
    }
    for (const auto &entry : qAsConst(m_queue)) {
        // Objects are added directly; the allow list is passed for files only.
        if (entry.second) {
            m_plugins.add(entry.second, &skin);
        } else if (m_plugins.loadFile(entry.first, m_options.allowList, &skin, &why)
                   != CPluginSet::LoadResult::Added) {
            return fail(entry.first + QStringLiteral(": ") + why);
        }
    }
    // The order counts: the main window's init() provides the services that pages may call in
    // combine(), and combineAll() takes the dialog found here.
    m_mainDialog = m_plugins.initAll();
    m_look.setMainDialog(m_mainDialog);
    m_plugins.combineAll(m_mainDialog);
    return true;
}

void PluginTestHost::reset()
{
    m_plugins.resetWalk();
}

void PluginTestHost::deviceReset()
{
    m_plugins.deviceResetWalk();
}

void PluginTestHost::closeApp()
{
    m_plugins.closeWalk();
}

void PluginTestHost::changeLanguage(const QString &code)
{
    // Selected first, so that the refresh reads the new language's texts.
    CCoreBase::selectLanguage(code);
    m_look.refreshLanguage();
}

bool PluginTestHost::reskin(const QString &folder)
{
    // Files the folder does not hold stay from the earlier skin. After a failed copy the skin is
    // not reloaded.
    if (!copyFolderContents(folder, CMainAppGlobal::getSkinPath()))
        return false;
    m_look.loadSkin(CMainAppGlobal::getSkinPath() + QStringLiteral("/ExternConfig.xml"));
    return true;
}

void PluginTestHost::changeFont(const QFont &font)
{
    m_look.changeFont(&font);
}

QPixmap PluginTestHost::grabScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Window 0 is the whole screen. Without a screen the pixmap is null, which makes
    // saveScreenshot() return false.
    return screen ? screen->grabWindow(0) : QPixmap();
}

QPixmap PluginTestHost::grabWidget(QWidget *widget)
{
    if (!widget)
        return QPixmap();
    // The picture is cut from the screen, so the widget's window has to be on it; a hidden one is
    // shown and stays so.
    QWidget *window = widget->window();
    if (!window->isVisible())
        window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return QPixmap();
    // Painted and flushed to the X server before the root window is read back.
    window->repaint();
    QCoreApplication::processEvents();
    // In screen coordinates: a window counts with its frame, while a child at (20, 30) in a window
    // whose contents start at (100, 100) is cut from (120, 130).
    const QRect frame = widget->isWindow()
                            ? widget->frameGeometry()
                            : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    return grabScreen().copy(frame);
}

QString PluginTestHost::screenshotPath(const QString &name)
{
    // For the program tst_page the name "dark/usage" gives tst_page/dark/usage.png below the
    // screenshot folder.
    return QStringLiteral(HUB_TEST_SCREENSHOT_DIR "/%1/%2.png").arg(QCoreApplication::applicationName(), name);
}

bool PluginTestHost::saveScreenshot(QWidget *widget, const QString &name)
{
    const QPixmap shot = grabWidget(widget);
    const QString path = screenshotPath(name);
    // Stops at the first failure, so a null picture makes no folder. mkpath() also makes
    // sub-folders given in the name.
    return !shot.isNull() && QDir().mkpath(QFileInfo(path).path()) && shot.save(path, "PNG");
}
