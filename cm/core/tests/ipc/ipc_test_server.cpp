// A device server in its own process, for tests that need a server that can die:
//   ipc_test_server <name> echo|silent
// "echo" answers every request with code 0 and its own data as the response; "silent" answers nothing.
// Prints "ready" once listening.
#include "CDataValue.h"
#include "IPCServer.h"
#include "IpcReplyCodes.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const bool echo = qstrcmp(argv[2], "echo") == 0;
    IPCServer server;
    QObject::connect(&server, &IPCServer::sigMessageReceived, &server, [&](const QString& text, int socketId) {
        CDataValue request;
        if (!echo || !request.parseToDataValue(text))
            return;
        server.reply(request, 0, &request.mapGet(IpcKey::UserData), socketId);
    });
    if (!server.startListen(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
