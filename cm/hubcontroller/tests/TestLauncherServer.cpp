/*
 * Plays the launcher's end of the IPC connection inside the test process. Each request that parses
 * is recorded by type and answered with success, and a client init also leaves its user data in
 * the list waitForClient watches. Reports are broadcast, so a test waits for its client before
 * pushing one.
 */
#include "TestLauncherServer.h"

#include <ApplicationContorllerClient.h>
#include <CDataValue.h>
#include <IpcReplyCodes.h>

#include <QtTest/QTest>

TestLauncherServer::TestLauncherServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &IPCServer::sigMessageReceived, this, [this](const QString &text, int socketId) {
        CDataValue request;
        if (!request.parseToDataValue(text))
            return;
        m_requests.append(request.mapGet(IpcKey::Type).asQString());
        if (request.mapGet(IpcKey::Type).asQString() == QLatin1String("KVN_MESSAGE_APPLICATION_CLIENT_INIT"))
            m_clientInits.append(request.mapGet(IpcKey::UserData).asQString());
        m_server.reply(request, IpcReplyCode::Success, nullptr, socketId);
    });
}

bool TestLauncherServer::listen()
{
    return m_server.startListen(QString::fromLatin1(ApplicationContorllerClient::serverName()));
}

bool TestLauncherServer::waitForClient(int timeoutMs)
{
    // The list is never cleared, so after the first announcement later calls return at once.
    return QTest::qWaitFor([this] { return !m_clientInits.isEmpty(); }, timeoutMs);
}

void TestLauncherServer::push(const char *type)
{
    CDataValue report(VALUE_TYPE_MAP);
    report.mapSet(IpcKey::Type, CDataValue(type));
    report.mapSet(IpcKey::ErrorCode, CDataValue(0));
    m_server.broadcastMsg(report.parseToQString(0));
}

void TestLauncherServer::pushUnplug()
{
    push("KVN_MESSAGE_RPT_DEVICE_UNPLUG");
}

void TestLauncherServer::pushQuit()
{
    push("KVN_MESSAGE_QUIT");
}
