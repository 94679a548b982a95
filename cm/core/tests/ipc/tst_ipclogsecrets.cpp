/*
 * Sends requests through the whole chain in one process: the message centre hands them to an
 * IPCClient, a lambda on the IPCServer answers over the socket, and a recorder collects what comes
 * back. The log is opened before the server starts, so connecting, requests, replies, a push and
 * the loss of the link all happen while it is on. The secrets sit in request data, in echoed and
 * regular replies and in the push. At the end the log file is read back, first for lines that
 * prove it was written, then for each secret.
 */
#include "CDataValue.h"
#include "CLogFile.h"
#include "IPCClient.h"
#include "IPCServer.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"
#include "MessageRecorder.h"
#include "ScopedCmEnvironment.h"
#include "records/SystemRecords.h"
#include "records/UssdRecords.h"

#include <QFile>
#include <QtTest>

// Secrets travel through the message centre, the IPC client and a server with the log on: none of
// them may reach the log file.
class TestIpcLogSecrets : public QObject
{
    Q_OBJECT
private slots:
    void noSecretReachesTheLog()
    {
        const QString pin = "83920571", puk = "61839402", newPin = "57204618";
        const QString ussd = "*100*5511#", ussdAnswer = "Balance 12.34 EUR, code 77310";
        const QString imsi = "262019876543210";

        ScopedCmEnvironment env;
        env.setEnv("CM_LOG", "1");
        InitLog("secrets");
        // With the log off, the search for secrets at the end would pass without having tested
        // anything.
        QVERIFY(IsLogEnabled());

        IPCServer server;
        QVERIFY(server.startListen("secrets_devicehost"));
        // The type decides the answer: equipment info gets a filled record, USSD an empty reply
        // followed by a push, MESSAGE_PIN_HANG nothing at all, and the remaining PIN requests code
        // 1016.
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& text, int sid) {
            CDataValue request;
            QVERIFY(request.parseToDataValue(text));
            const QString type = request.mapGet(IpcKey::Type).asQString();
            if (type == "MESSAGE_SYSTEM_GET_EQUIPMENT_INFO") {
                BLEquipmentInfo info;
                info.strImsi = imsi;
                info.strImei = "356938035643809";
                CDataValue response;
                GetDataValueFromStruct(info, response);
                server.reply(request, 0, &response, sid);
            } else if (type == "MESSAGE_USSD_SENDCMD") {
                // One USSD request thus leads to two posts at the recorder, the reply and then the
                // broadcast that carries the answer text.
                server.reply(request, 0, nullptr, sid);
                BLUssdReport report;
                report.nStatus = 1;
                report.strText = ussdAnswer;
                report.strOwner = "Status";
                CDataValue push, data;
                GetDataValueFromStruct(report, data);
                push.mapSet(IpcKey::Type, CDataValue("MESSAGE_RPT_RECEIVE_USSD"));
                push.mapSet(IpcKey::ResponseData, data);
                server.broadcastMsg(push.parseToQString(0));
            } else if (type != "MESSAGE_PIN_HANG") {
                server.reply(request, 1016, &request.mapGet(IpcKey::UserData), sid);  // a wrong PIN, echoed back
            }
        });

        // Wired as the GUI host wires its link to DeviceHost.
        MessageCenter* mc = MessageCenter::defaultCenter();
        IPCClient client("secrets_devicehost");
        connect(&client, &IPCClient::sigMessageReceived, mc, &MessageCenter::messageReceived);
        connect(mc, &MessageCenter::sigDeviceMessageSend, &client, &IPCClient::messageSend);
        QVERIFY(client.connectToServer());
        MessageRecorder replies;
        const QList<QByteArray> names = {"MESSAGE_PIN_VERIFY", "MESSAGE_PIN_VERIFY_PUK", "MESSAGE_PIN_CHANGE",
                                         "MESSAGE_PIN_ENABLE", "MESSAGE_USSD_SENDCMD", "MESSAGE_RPT_RECEIVE_USSD",
                                         "MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", "MESSAGE_PIN_HANG"};
        for (const QByteArray& n : names)
            QVERIFY(replies.watchDevice(n));

        auto map = [](std::initializer_list<std::pair<const char*, QString>> entries) {
            CDataValue m;
            for (const auto& e : entries)
                m.mapSet(e.first, CDataValue(e.second));
            return m;
        };
        const CDataValue verify = map({{"strPin", pin}});
        const CDataValue verifyPuk = map({{"strPuk", puk}, {"strNewPin", newPin}});
        const CDataValue change = map({{"strOldPin", pin}, {"strNewPin", newPin}});
        CDataValue enable = map({{"strPin", pin}});
        // Added separately because the map helper takes string values only.
        enable.mapSet("blEnable", CDataValue(true));
        BLUssdSendCmd cmd;
        cmd.strCommand = ussd;
        cmd.strOwner = "Status";
        CDataValue ussdRequest;
        GetDataValueFromStruct(cmd, ussdRequest);

        mc->postDeviceMessage("MESSAGE_PIN_VERIFY", &verify, "PinPage_cpp");
        mc->postDeviceMessage("MESSAGE_PIN_VERIFY_PUK", &verifyPuk, "PinPage_cpp");
        mc->postDeviceMessage("MESSAGE_PIN_CHANGE", &change);
        mc->postDeviceMessage("MESSAGE_PIN_ENABLE", &enable);
        mc->postDeviceMessage("MESSAGE_USSD_SENDCMD", &ussdRequest, "Status");
        mc->postDeviceMessage("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO", nullptr, "HubController_cpp");
        // Six requests with one reply each plus the USSD push make 7.
        QTRY_COMPARE(replies.posts().size(), 7);
        // The IMSI must arrive unchanged: it is to be kept out of the log, not out of the data.
        QCOMPARE(replies.postsNamed("MESSAGE_SYSTEM_GET_EQUIPMENT_INFO").first().data.mapGet(IpcKey::ResponseData)
                     .mapGet("strImsi").asQString(),
                 imsi);

        // The lost-link path logs too: a request outstanding when the server goes, and one sent after.
        mc->postDeviceMessage("MESSAGE_PIN_HANG", &verify);
        // The server still has its one client here. The short wait lets the unanswered request
        // reach the server before the close, so it counts as outstanding.
        QTRY_COMPARE(server.socketIds().size(), 1);
        QTest::qWait(20);
        server.close();
        QTRY_VERIFY(!client.isConnected());
        mc->postDeviceMessage("MESSAGE_PIN_VERIFY", &verify);
        // The 7 earlier posts, one for the request left hanging and one for the request posted
        // after the link was lost make 9. The last of them has to carry NotDelivered.
        QTRY_COMPARE(replies.posts().size(), 9);
        QCOMPARE(replies.posts().last().data.mapGet(IpcKey::ErrorCode).asInt(), int(IpcReplyCode::NotDelivered));

        FlushLog();
        // The path is asked for before DestroyLog, because it is empty while no log is being
        // written.
        QFile file(CLogFile::currentFilePath());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString log = QString::fromUtf8(file.readAll());
        DestroyLog();
        // The log was written, with names and codes...
        QVERIFY(log.contains("MESSAGE_PIN_VERIFY answered 2001"));
        // The PUK request was the second one posted, hence id 2.
        QVERIFY(log.contains("reply MESSAGE_PIN_VERIFY_PUK id 2 code 1016"));
        QVERIFY(log.contains("secrets_devicehost"));
        // ...and none of the secrets.
        for (const QString& secret : {pin, puk, newPin, ussd, ussdAnswer, imsi})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }
};

// A QCoreApplication is enough: the sockets and the waits need an event loop but no display.
QTEST_GUILESS_MAIN(TestIpcLogSecrets)
#include "tst_ipclogsecrets.moc"
