// skinhost: loads page plug-ins and drives them in the order the GUI host does, for tests and for
// looking at skins. Loading, admission and the walks are the GUI host's own code (HubPluginHost).
#include <CCoreBase.h>
#include <CCreateObject.h>
#include <CDialog.h>
#include <CHostLook.h>
#include <CMirror.h>
#include <CPluginBase.h>
#include <CPluginSet.h>
#include <HubHostClasses.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>
#include <cstdio>
#include <optional>

namespace {

// Takes the plug-in host through its start-up from the command line: check the paths, register
// classes, read language and skin, load the plug-ins, initialise and combine them, show the main
// widget. The optional passes follow in a fixed order, language, re-skin, mirror, reset, whatever
// order the options were typed in. Progress goes to standard output through say, and errors go to
// standard error through fail, whose result serves as the exit code during start-up. At the end
// the event loop runs until the user or a timer stops it.
int fail(const QString &message)
{
    std::fprintf(stderr, "skinhost: %s\n", qPrintable(message));
    return 2;
}

void say(const QString &line)
{
    std::printf("skinhost: %s\n", qPrintable(line));
    // Standard output to a pipe is buffered in blocks; flushing each line lets a reader follow
    // along and keeps the lines printed before a crash.
    std::fflush(stdout);
}

// Position (relative to the parent, or on the screen for a window) and size of every control.
void printControls(const QString &when)
{
    QStringList ids = globalControlList()->keys();
    // Sorting makes the order depend on the ids alone, so the outputs of two runs can be compared
    // line by line.
    ids.sort();
    for (const QString &id : qAsConst(ids)) {
        const QWidget *w = globalControlList()->value(id);
        if (!w)
            continue;
        // With the prefix this makes nine fields separated by spaces. The test splits the line
        // that way, so an extra field or an id containing a space would upset it.
        say(QStringLiteral("control %1 %2 %3 %4 %5 %6 %7")
                .arg(when, id, w->metaObject()->className())
                .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height()));
    }
}

void printWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        const QRect r = w->geometry();
        // An unnamed window gets "-" so that the number of fields stays the same. The geometry
        // leaves out any frame added by the window manager.
        say(QStringLiteral("window %1 %2 %3 %4 %5")
                .arg(w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName())
                .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Loads page plug-ins and drives them as the GUI host does.");
    parser.addHelpOption();
    const QCommandLineOption resourcesOpt("resources", "Resource folder; skin paths are relative to it.", "dir");
    const QCommandLineOption pluginsOpt("plugins", "Plug-in folder (default: <resources>/Plugin).", "dir");
    const QCommandLineOption operatorOpt("operator-config", "Operator configuration (default: Data/OperatorConfig.xml).", "file");
    const QCommandLineOption languageFileOpt("language-file", "Language file (default: Data/Language.xml).", "file");
    const QCommandLineOption languageOpt("language", "Language to select at start.", "code", "en");
    const QCommandLineOption skinOpt("skin", "Skin folder (default: Skin/default).", "dir", "Skin/default");
    const QCommandLineOption allowOpt("allow", "Comma-separated plug-in names to keep (default: all).", "names");
    const QCommandLineOption switchOpt("switch-language", "Switch to this language after start.", "code");
    const QCommandLineOption reskinOpt("reskin", "Re-skin from this skin folder.", "dir");
    const QCommandLineOption mirrorOpt("mirror", "Switch the layout direction (mirror the application).");
    const QCommandLineOption resetOpt("reset-pass", "Run reset, deviceReset and closeApp on plug-ins and controls.");
    const QCommandLineOption shotOpt("screenshot", "Save a PNG of the screen before quitting.", "file");
    const QCommandLineOption quitOpt("quit-after", "Quit after this many milliseconds.", "ms");
    const QCommandLineOption controlsOpt("print-controls", "Print every control's geometry when shown and at the end.");
    parser.addOptions({resourcesOpt, pluginsOpt, operatorOpt, languageFileOpt, languageOpt, skinOpt, allowOpt,
                       switchOpt, reskinOpt, mirrorOpt, resetOpt, shotOpt, quitOpt, controlsOpt});
    // process() ends the program itself on --help, an unknown option or a missing value.
    parser.process(app);

    if (!parser.isSet(resourcesOpt))
        return fail("--resources is required");
    const QString resources = parser.value(resourcesOpt);
    if (!QFileInfo(resources).isDir())
        return fail(QStringLiteral("resource folder not found: %1").arg(resources));
    // Paths of the host's own options are taken from where it was started; the rest from the
    // resource folder.
    const QString pluginDir = parser.isSet(pluginsOpt) ? QFileInfo(parser.value(pluginsOpt)).absoluteFilePath()
                                                       : QDir(resources).absoluteFilePath("Plugin");
    const QString shot = parser.isSet(shotOpt) ? QFileInfo(parser.value(shotOpt)).absoluteFilePath() : QString();
    // Relative paths mean the resource folder from here on, so the plug-in and screenshot paths
    // must be made absolute above this line. Started in /work with --screenshot out.png, the
    // picture still goes to /work/out.png.
    QDir::setCurrent(resources);

    // Returns an empty string if the file exists and otherwise the message to print, which lets
    // the list below mix file and folder checks.
    const auto requireFile = [](const QString &what, const QString &path) {
        return QFileInfo(path).isFile() ? QString() : QStringLiteral("%1 not found: %2").arg(what, path);
    };
    const QString operatorConfig = parser.isSet(operatorOpt) ? parser.value(operatorOpt) : "Data/OperatorConfig.xml";
    const QString languageFile = parser.isSet(languageFileOpt) ? parser.value(languageFileOpt) : "Data/Language.xml";
    const QString skinFolder = parser.value(skinOpt);
    const QString reskinFolder = parser.value(reskinOpt);
    // All the checks run while the list is built, and the first problem in list order is reported.
    // This stays ahead of registration, so a wrong path ends the run before any "register" line.
    for (const QString &problem : {requireFile("operator configuration", operatorConfig),
                                   requireFile("language file", languageFile),
                                   requireFile("skin file", skinFolder + "/ExternConfig.xml"),
                                   QFileInfo(pluginDir).isDir() ? QString() : "plug-in folder not found: " + pluginDir,
                                   reskinFolder.isEmpty() || QFileInfo(reskinFolder).isDir()
                                       ? QString() : "re-skin folder not found: " + reskinFolder}) {
        if (!problem.isEmpty())
            return fail(problem);
    }
    // Set before the first plug-in is loaded, so that plug-in code finds it from the start.
    qputenv("CM_OPERATOR_CONFIG", QFileInfo(operatorConfig).absoluteFilePath().toUtf8());

    registerHostClasses();
    say("register");

    if (!CCoreBase::loadLanguageFile(languageFile, false))
        return fail("cannot read language file " + languageFile);
    CCoreBase::selectLanguage(parser.value(languageOpt));

    CDataValue skin;
    if (!skin.readFile(skinFolder + "/ExternConfig.xml"))
        return fail("cannot read skin file " + skinFolder + "/ExternConfig.xml: " + CDataValue::lastError());

    // No list and an empty list are different things: without --allow the optional has no value,
    // while --allow "" sets a list with no names.
    std::optional<QStringList> allowed;
    if (parser.isSet(allowOpt))
        allowed = parser.value(allowOpt).split(',', Qt::SkipEmptyParts);
    CPluginSet plugins;
    for (const QFileInfo &file : CPluginSet::folderEntries(pluginDir)) {
        QString why;
        // A plug-in that is turned away does not stop the start-up. The words differ from the
        // enum: LoadResult::Refused is printed as "skipped", for example when the name is not
        // allowed, and "refused" is printed for the remaining results, such as a foreign
        // interface.
        switch (plugins.loadFile(file.filePath(), allowed, &skin, &why)) {
        case CPluginSet::LoadResult::Added:
            say(QStringLiteral("loaded %1").arg(file.fileName()));
            break;
        case CPluginSet::LoadResult::Refused:
            say(QStringLiteral("skipped %1: %2").arg(file.fileName(), why));
            break;
        default:
            say(QStringLiteral("refused %1: %2").arg(file.fileName(), why));
            break;
        }
    }

    // The process-wide dialog look comes from the skin before any page builds its dialogs.
    CDialog::setTitleButtonImage(skin);
    plugins.initAll();
    // Unlike the GUI host, any main-frame widget will do, and the first one wins.
    QWidget *mainWidget = nullptr;
    for (CPluginBase *plugin : plugins.plugins()) {
        if (plugin->isMainFrame()) {
            mainWidget = plugin->getWidget();
            break;
        }
    }
    // The cast gives null for a main widget that is not a QDialog as well as for no widget at all,
    // so plug-ins are combined in either case, even if the next check then ends the run.
    plugins.combineAll(qobject_cast<QDialog *>(mainWidget));
    if (!mainWidget)
        return fail("no main-frame plug-in with a widget");
    mainWidget->show();
    // Handles the events queued by show(), so that the geometry printed next reflects them.
    QCoreApplication::processEvents();
    say("shown");
    printWindows();
    if (parser.isSet(controlsOpt))
        printControls("shown");

    if (parser.isSet(switchOpt)) {
        CCoreBase::selectLanguage(parser.value(switchOpt));
        // Comes after selectLanguage so that the plug-ins are refreshed with the new language
        // already current.
        CHostLook(&plugins).refreshLanguage();
        say("language " + parser.value(switchOpt));
    }
    if (!reskinFolder.isEmpty()) {
        plugins.refreshGUIConfigAll(reskinFolder);
        say("reskin " + reskinFolder);
    }
    if (parser.isSet(mirrorOpt)) {
        CMirror::mirrorApp();
        // mirrorApp is given no target direction, so the result is read back from Qt.
        say(QApplication::layoutDirection() == Qt::RightToLeft ? "mirror right-to-left" : "mirror left-to-right");
    }
    if (parser.isSet(resetOpt)) {
        // The process goes on after the close walk: the final control list, the window list and
        // the screenshot are still taken from the same widgets.
        plugins.resetWalk();
        plugins.deviceResetWalk();
        plugins.closeWalk();
        say("reset pass");
    }
    if (parser.isSet(controlsOpt))
        printControls("end");

    if (!parser.isSet(quitOpt) && shot.isEmpty())
        return app.exec();
    // With a screenshot but no --quit-after, the event loop gets 300 ms to paint before the
    // picture is taken.
    const int delay = parser.isSet(quitOpt) ? parser.value(quitOpt).toInt() : 300;
    int status = 0;
    // The lambda refers to locals of main; they are still alive because it runs inside exec()
    // below.
    QTimer::singleShot(delay, &app, [&] {
        printWindows();
        if (!shot.isEmpty()) {
            // Window id 0 stands for the whole screen; a failed grab gives a null pixmap.
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            if (screen.isNull() || !screen.save(shot, "PNG")) {
                fail("cannot save screenshot " + shot);
                // quit() makes exec() return 0, so the failure is carried out through status. The
                // 2 returned by fail is dropped here and the program ends with 1.
                status = 1;
            } else {
                say("screenshot " + shot);
            }
        }
        app.quit();
    });
    app.exec();
    return status;
}
