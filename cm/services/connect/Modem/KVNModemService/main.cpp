// The service tool of the PPP back end: given a modem port twice, it writes the pppd options file
// of that port (the port's PPP service) and marks it enabled. Exit 0 on success; bad input or a
// failed write exits 1 with a message on stderr.

#include "PppServiceFile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2 || args.at(0) != args.at(1)) {
        err << "usage: KVNModemService <port> <port>\n";
        return 1;
    }
    const QString port = args.at(0);
    if (!PppServiceFile::isPlainPortName(port)) {
        err << "KVNModemService: not a device name: " << port << '\n';
        return 1;
    }
    const QString folder = PppServiceFile::folder();
    if (folder.isEmpty()) {
        err << "KVNModemService: cannot make the PPP folder\n";
        return 1;
    }
    const QString path = PppServiceFile::filePath(folder, port);
    const QByteArray data = PppServiceFile::contents(port);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() || !file.commit()) {
        err << "KVNModemService: cannot write " << path << ": " << file.errorString() << '\n';
        return 1;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return 0;
}
