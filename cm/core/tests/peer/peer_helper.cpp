// One start of a single-instance program, for the peer tests:
//   peer_helper <id> [delay before listening, ms]
// A second instance prints "client sent=<0|1>" and exits 0. The first prints "locked", then
// "listening" once it serves, and "received: <text>" for every text.
#include "QtLocalPeer.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QtLocalPeer peer(nullptr, QString::fromLocal8Bit(argv[1]));
    if (peer.isClient()) {
        // As the GUI does it: no application object on this path.
        const bool sent = peer.sendMessage(QStringLiteral("raises"), 5000);
        std::printf("client sent=%d\n", sent ? 1 : 0);
        return 0;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    QCoreApplication app(argc, argv);
    if (argc > 2)
        QThread::msleep(QByteArray(argv[2]).toULong());
    if (!peer.startListen())
        return 1;
    QObject::connect(&peer, &QtLocalPeer::messageReceived, [](const QString& text) {
        std::printf("received: %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    std::printf("listening\n");
    std::fflush(stdout);
    return app.exec();
}
