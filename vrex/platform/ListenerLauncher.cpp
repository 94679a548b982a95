/*
 * Finds programs in desktop entries and starts them detached. The folder list is taken from the
 * environment at construction, while the entries are read again at each restart. restart() checks
 * the uid first, then passes the matching files through the Exec reader and the program extractor.
 */
#include "ListenerLauncher.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <unistd.h>

namespace {

// The Exec value of the [Desktop Entry] group, or an empty string.
QString execValue(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    // Follows the latest group header, so an Exec key in another group, such as a desktop action,
    // is not taken.
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inEntry && line.startsWith(QLatin1String("Exec"))) {
            const int eq = line.indexOf(QLatin1Char('='));
            // A key that only begins with Exec is passed over, while blanks before the equals sign
            // are accepted.
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
                return line.mid(eq + 1).trimmed();
        }
    }
    return QString();
}

} // namespace

XdgListenerLauncher::XdgListenerLauncher()
    : m_uid([] { return uint(::geteuid()); }),
      m_start([](const QString &program, const QStringList &arguments) {
          return QProcess::startDetached(program, arguments);
      }),
      m_folders(autostartFolders())
{
}

QStringList XdgListenerLauncher::autostartFolders()
{
    QString dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
    // A variable that is set but empty also gets the default; a value of colons alone gives no
    // folders.
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    QStringList folders;
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << QDir(dir).filePath(QStringLiteral("autostart"));
    return folders;
}

QString XdgListenerLauncher::programFromExec(const QString &exec)
{
    const QString text = exec.trimmed();
    const int open = text.indexOf(QLatin1Char('"'));
    if (open >= 0) {
        const int close = text.indexOf(QLatin1Char('"'), open + 1);
        if (close > open)
            return text.mid(open + 1, close - open - 1);
    }
    // A quote that is never closed ends up here too: "/bin/x start with only the opening quote
    // gives /bin/x.
    return text.section(QRegExp(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty).remove(QLatin1Char('"'));
}

QStringList XdgListenerLauncher::listenerPrograms(const QStringList &folders)
{
    QStringList programs;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        const QStringList files = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            // The comparison is case-sensitive.
            if (!name.contains(QLatin1String("Harrowsend")))
                continue;
            const QString program = programFromExec(execValue(dir.filePath(name)));
            if (!program.isEmpty())
                programs << program;
        }
    }
    return programs;
}

void XdgListenerLauncher::restart()
{
    if (m_uid() == 0) {
        qInfo("Running as root: the listener is not started.");
        return;
    }
    for (const QString &program : listenerPrograms(m_folders)) {
        // A failed start does not stop the loop, so the remaining programs still get their turn.
        if (!m_start(program, {QStringLiteral("start")}))
            qDebug("The listener could not be started.");
    }
}
