/*
 * Tests the local-socket IPC layer from the bytes of a frame up to the launcher client. The early
 * tests feed the frame reader and check endpoint names and folders; the later ones run a real
 * IPCServer against a raw client, which shows the wire, or an IPCClient, which shows what an
 * application receives. Most servers live in the test process and so need its event loop to turn,
 * hence the QTRY macros; the test that kills a server starts separate processes.
 */
#include "ApplicationContorllerClient.h"
#include "CDataValue.h"
#include "IPCClient.h"
#include "IPCServer.h"
#include "IpcEndpoint.h"
#include "IpcFrame.h"
#include "IpcPeerCredentials.h"
#include "IpcReplyCodes.h"
#include "IpcTestSupport.h"
#include "LogCapture.h"
#include "RawIpcClient.h"
#include "ScopedCmEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using IpcTestSupport::modeOf;

namespace {

// Builds the 4-byte length prefix of a frame, most significant byte first: 258 gives 0, 0, 1, 2.
// Unlike IpcFrame::encode it takes lengths that are out of range and needs no payload, so tests
// can make broken or unfinished frames.
QByteArray header(quint32 n)
{
    QByteArray h(4, '\0');
    h[0] = char(n >> 24);
    h[1] = char(n >> 16);
    h[2] = char(n >> 8);
    h[3] = char(n);
    return h;
}

CDataValue parse(const QString& text)
{
    CDataValue v;
    v.parseToDataValue(text);
    return v;
}

// Keeps the order in which mapGetKeys returns the keys; the callers compare whole lists, so a
// changed order fails them too.
QList<QByteArray> keys(const CDataValue& v)
{
    const QVector<QByteArray> k = v.mapGetKeys();
    return QList<QByteArray>(k.begin(), k.end());
}

// Presents every peer as another user.
class ForeignPeer : public IpcPeerCredentials
{
public:
    // Returning true says that the credentials could be read, so a refusal comes from the
    // differing uid and not from a failed lookup.
    bool peerUid(qintptr, uint* uid) const override
    {
        *uid = ownUid() + 1;
        return true;
    }
};

} // namespace

// Tests that open an endpoint create their ScopedCmEnvironment first. It is then destroyed last,
// after the servers and clients that use sockets in its runtime folder. Keep that order in new
// tests.
class TestIpc : public QObject
{
    Q_OBJECT
private slots:
    void frameReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<bool>("error");
        const QByteArray a = IpcFrame::encode("a"), bc = IpcFrame::encode("bc");
        QTest::newRow("one frame") << a << QStringList{"a"} << false;
        // Two of the four header bytes are there, so the reader has to wait: both full frames come
        // out and the rest is no error.
        QTest::newRow("two frames, then half a header") << a + bc + header(5).left(2) << QStringList{"a", "bc"} << false;
        QTest::newRow("length 0") << header(0) + QByteArray("x") << QStringList{} << true;
        QTest::newRow("length over 16 MiB") << header(IpcFrame::MaxPayload + 1) << QStringList{} << true;
        // The largest length allowed, with 10 of its bytes present. The reader may report neither
        // a frame nor an error.
        QTest::newRow("length 16 MiB waits for its bytes") << header(IpcFrame::MaxPayload) + QByteArray(10, 'x')
                                                           << QStringList{} << false;
        // The frame before the bad length still counts, but the one behind it must not come out,
        // because the reader has lost its place in the stream.
        QTest::newRow("good frame, then length 0") << a + header(0) + bc << QStringList{"a"} << true;
    }
    void frameReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, frames);
        QFETCH(bool, error);
        // All at once and byte by byte must agree.
        for (int chunk : {bytes.size(), 1}) {
            // A fresh reader for each chunk size, since bytes or an error left from the first pass
            // would spoil the second.
            IpcFrameReader reader;
            QStringList got;
            bool failed = false;
            for (int i = 0; i < bytes.size(); i += chunk) {
                reader.append(bytes.mid(i, chunk));
                QByteArray payload;
                IpcFrameReader::Status s;
                // One append can complete several frames, so the reader is drained each time. With
                // the whole input at once, "a" and "bc" both come out of a single append.
                while ((s = reader.next(&payload)) == IpcFrameReader::Frame)
                    got.append(QString::fromUtf8(payload));
                // The flag stays set while more bytes follow. In the last row, fed byte by byte,
                // "a" takes 5 bytes and the zero length is complete at byte 9; the 6 bytes of "bc"
                // are appended after that and must not yield a frame.
                failed = failed || s == IpcFrameReader::Error;
            }
            QCOMPARE(got, frames);
            QCOMPARE(failed, error);
        }
        // encode reports a payload it cannot frame by returning nothing. The limit itself is
        // allowed: MaxPayload bytes give MaxPayload + 4 with the header.
        QVERIFY(IpcFrame::encode(QByteArray()).isEmpty());
        QVERIFY(IpcFrame::encode(QByteArray(int(IpcFrame::MaxPayload) + 1, 'x')).isEmpty());
        QCOMPARE(IpcFrame::encode(QByteArray(int(IpcFrame::MaxPayload), 'x')).size(), int(IpcFrame::MaxPayload) + 4);
    }

    void badFramesOnTheServer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("length 0") << header(0) << true << QStringList{};
        QTest::newRow("length over the limit") << header(IpcFrame::MaxPayload + 1) << true << QStringList{};
        // The frame layer judges the length alone. A well-framed text that does not parse is
        // passed to the receiver and the link stays open.
        QTest::newRow("text that is no value is handed up") << IpcFrame::encode("<int>12x") << false
                                                            << QStringList{"<int>12x"};
    }
    void badFramesOnTheServer()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, closed);
        QFETCH(QStringList, texts);
        ScopedCmEnvironment env;
        LogCapture log;
        IPCServer server;
        QVERIFY(server.startListen("frames"));
        QStringList got;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& t) { got.append(t); });
        RawIpcClient raw;
        QVERIFY(raw.connect("frames"));
        raw.sendBytes(bytes);
        // A probe behind the tested bytes: on a closed link it must not be delivered, on an open
        // one it proves that the stream is still in step.
        raw.send("<string>after</string>");
        if (closed) {
            QVERIFY(raw.waitClosed());
            QVERIFY(log.contains("out of range"));
            QVERIFY(got.isEmpty());
        } else {
            QTRY_COMPARE(got, texts + QStringList{"<string>after</string>"});
            QCOMPARE(raw.socket().state(), QLocalSocket::ConnectedState);
        }
    }

    void privateFolderAndSocketModes()
    {
        ScopedCmEnvironment env;
        IPCServer server;
        QVERIFY(server.startListen("modes"));
        const QString folder = env.runtimePath() + "/zul-zadizo";
        QCOMPARE(server.serverPath(), folder + "/modes.socket");
        QCOMPARE(modeOf(folder), mode_t(0700));
        // modeOf also returns the set-id and sticky bits; the mask leaves the permission bits for
        // the comparison.
        QCOMPARE(modeOf(server.serverPath()) & 0777, mode_t(0600));
    }

    void endpointNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters, digits, _ . -") << "user_devicehost-2.x" << true;
        // The longest name allowed. The next row is one character longer and has to fail, which
        // pins the limit from both sides.
        QTest::newRow("64 characters") << QString(64, 'a') << true;
        QTest::newRow("65 characters") << QString(65, 'a') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "../escape" << false;
        QTest::newRow("blank") << "two words" << false;
        QTest::newRow("non-ASCII") << QString::fromUtf8("d\xc3\xa9vice") << false;
        // A regular expression ending in $ also matches before a final line feed, so this row
        // catches a name check that is anchored that way.
        QTest::newRow("trailing LF") << "devicehost\n" << false;
        QTest::newRow("trailing CR") << "devicehost\r" << false;
        QTest::newRow("trailing Ctrl-Z") << "devicehost\x1A" << false;
    }
    void endpointNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        ScopedCmEnvironment env;
        QTemporaryDir shortRuntime("/tmp/r-XXXXXX");  // so that 64 characters fit a socket address
        env.setEnv("XDG_RUNTIME_DIR", shortRuntime.path().toLocal8Bit());
        QString error;
        // The name check, the path builder, its error text and the server have to agree on each
        // name, so that no route accepts what another refuses.
        QCOMPARE(IpcEndpoint::isValidName(name), valid);
        QCOMPARE(!IpcEndpoint::socketPath(name, &error).isEmpty(), valid);
        QCOMPARE(error.isEmpty(), valid);
        IPCServer server;
        QCOMPARE(server.startListen(name), valid);
    }

    void pathTooLongForASocket()
    {
        ScopedCmEnvironment env;
        QTemporaryDir base("/tmp/r-XXXXXX");
        // The lengths are chosen around the 108 bytes Linux gives a socket address. The base has
        // 13 characters and this folder makes it 64; "/zul-zadizo" makes 75. A 40-character name
        // with its slash and ".socket" adds 48, giving 123, which is too long; a 4-character name
        // adds 12, giving 87, which fits.
        const QString deep = base.path() + "/" + QString(50, 'd');
        QVERIFY(QDir().mkpath(deep));
        // mkpath leaves the mode to the umask, so the folder is narrowed to its owner explicitly,
        // as a runtime folder should be.
        QVERIFY(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        env.setEnv("XDG_RUNTIME_DIR", deep.toLocal8Bit());
        QString error;
        QVERIFY(IpcEndpoint::socketPath(QString(40, 'n'), &error).isEmpty());
        QVERIFY(error.contains("too long"));
        QVERIFY(!IpcEndpoint::socketPath(QString(4, 'n')).isEmpty());
    }

    void fallbackFolder_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("absent: created 0700") << "absent" << true;
        QTest::newRow("existing 0700") << "0700" << true;
        QTest::newRow("mode 0755") << "0755" << false;
        QTest::newRow("symbolic link to a private folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        // Another uid's folder: tst_ipc_otheruid.
    }
    void fallbackFolder()
    {
        QFETCH(QString, setup);
        QFETCH(bool, accepted);
        ScopedCmEnvironment env;
        // Without a runtime folder the endpoint has to use its fallback, a folder under the given
        // base whose name ends in the effective uid.
        env.setEnv("XDG_RUNTIME_DIR", QByteArray());
        QTemporaryDir base;
        IpcEndpoint::setFallbackBase(base.path());
        const QString folder = base.path() + "/zul-zadizo-" + QString::number(::geteuid());
        const QByteArray f = folder.toLocal8Bit();
        if (setup == "0700" || setup == "0755") {
            QCOMPARE(::mkdir(f.constData(), 0700), 0);
            // mkdir subtracts the umask from its mode, so chmod sets the one the row asks for.
            QCOMPARE(::chmod(f.constData(), setup == "0755" ? 0755 : 0700), 0);
        } else if (setup == "link") {
            // The target is itself private and owned by this user, so the link is the one thing
            // left to refuse.
            const QByteArray target = (base.path() + "/real").toLocal8Bit();
            QCOMPARE(::mkdir(target.constData(), 0700), 0);
            QCOMPARE(::symlink(target.constData(), f.constData()), 0);
        } else if (setup == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString error;
        const QString got = IpcEndpoint::folder(&error);
        QCOMPARE(got.isEmpty(), !accepted);
        if (accepted) {
            QCOMPARE(got, folder);
            // modeOf uses lstat and does not follow a link, so this is the mode of the folder
            // entry itself.
            QCOMPARE(modeOf(folder), mode_t(0700));
        } else {
            QVERIFY2(error.contains(folder) && error.contains("refused"), qPrintable(error));
            IPCServer server;
            // The refusal has to reach the server as well: it must not listen somewhere else when
            // the folder is rejected.
            QVERIFY(!server.startListen("anything"));
        }
    }

    // Through the credential interface; tst_ipc_otheruid checks real processes of another uid.
    void serverRefusesAnotherUid()
    {
        ScopedCmEnvironment env;
        LogCapture log;
        IPCServer server;
        QVERIFY(server.startListen("uidcheck"));
        QStringList got;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& t) { got.append(t); });

        {
            ForeignPeer foreign;
            IpcPeerCredentials::setCurrent(&foreign);
            RawIpcClient raw;
            // Connecting succeeds even for a refused peer. The refusal shows afterwards, when the
            // server closes the link without handing up the text.
            QVERIFY(raw.connect("uidcheck"));
            raw.send("<string>x</string>");
            QVERIFY(raw.waitClosed());
            // Taken out before foreign goes out of scope, since the installed pointer refers to
            // this local object.
            IpcPeerCredentials::setCurrent(nullptr);
            QCOMPARE(log.linesContaining("refused a peer of uid").size(), 1);
        }
        // Gives a late delivery a turn of the event loop, so that the empty list below means
        // something.
        QCoreApplication::processEvents();
        QVERIFY(got.isEmpty());
    }

    // Through the credential interface; tst_ipc_otheruid checks a server run by another uid.
    void clientRefusesAnotherUid()
    {
        ScopedCmEnvironment env;
        LogCapture log;
        {
            IPCServer server;
            QVERIFY(server.startListen("devhost"));
            ForeignPeer foreign;
            IpcPeerCredentials::setCurrent(&foreign);
            IPCClient client("devhost");
            QSignalSpy connected(&client, &IPCClient::sigIPCServerConnected);
            QSignalSpy lost(&client, &IPCClient::sigIPCServerDisconnected);
            // The server is listening and reachable, so the failure comes from the credential
            // check and not from a missing socket.
            QVERIFY(!client.connectToServer());
            IpcPeerCredentials::setCurrent(nullptr);
            QVERIFY(!client.isConnected());
            // Lets queued signals arrive before they are counted. A refused server must cause
            // neither a connected nor a disconnected signal, because to the caller the link did
            // not exist.
            QCoreApplication::processEvents();
            QCOMPARE(connected.count(), 0);
            QCOMPARE(lost.count(), 0);
            QVERIFY(log.contains("refused server devhost"));
        }
    }

    void replyMapsAreBuiltFromTheRequest_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<bool>("withTag");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("withResponse");
        // The expected keys in wire order. Parts that the request or the reply did not have are
        // left out of the map, not sent as null.
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("everything") << true << true << 0 << true
                                    << QStringList{"IPCMSG_ERROR_CODE", "IPCMSG_TYPE", "IPCMSG_USER_DATA",
                                                   "IPCMSG_RESPONSE_DATA", "IPCMSG_MSG_SENDER", "IPCMSG_REQUEST_ID"};
        // A failure code does not suppress the response: 1005 goes out together with the data.
        QTest::newRow("response kept with a failure code") << false << false << 1005 << true
                                                           << QStringList{"IPCMSG_ERROR_CODE", "IPCMSG_TYPE",
                                                                          "IPCMSG_RESPONSE_DATA", "IPCMSG_REQUEST_ID"};
        QTest::newRow("bare") << false << true << 3 << false
                              << QStringList{"IPCMSG_ERROR_CODE", "IPCMSG_TYPE", "IPCMSG_MSG_SENDER",
                                             "IPCMSG_REQUEST_ID"};
    }
    void replyMapsAreBuiltFromTheRequest()
    {
        QFETCH(bool, withData);
        QFETCH(bool, withTag);
        QFETCH(int, code);
        QFETCH(bool, withResponse);
        QFETCH(QStringList, keys);
        ScopedCmEnvironment env;
        IPCServer server;
        QVERIFY(server.startListen("replies"));
        const CDataValue response("resp");
        QList<CDataValue> requests;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& text, int sid) {
            requests.append(parse(text));
            // Replies from inside the signal handler with the code and response of the row. A null
            // pointer, unlike a null value, stands for no response.
            server.reply(requests.last(), code, withResponse ? &response : nullptr, sid);
        });
        CDataValue data;
        data.mapSet("strPin", CDataValue("1234"));
        // A flag inside the user data, which has to come back unchanged with the rest of it; the
        // comparison of the delivered user data below covers it.
        data.mapSet(IpcKey::JustLocal, CDataValue(true));

        // What the server sends, as it is on the wire.
        RawIpcClient raw;
        QVERIFY(raw.connect("replies"));
        CDataValue wireRequest;
        wireRequest.mapSet(IpcKey::Type, CDataValue("MESSAGE_X"));
        if (withData)
            wireRequest.mapSet(IpcKey::UserData, data);
        if (withTag)
            wireRequest.mapSet(IpcKey::Sender, CDataValue("tag_cpp"));
        // 2 to the power 40 does not fit in 32 bits, so an id cut to an int anywhere on the way
        // would fail the comparison below.
        wireRequest.mapSet(IpcKey::RequestId, CDataValue(qint64(1) << 40));
        raw.send(wireRequest.parseToQString(0));
        const CDataValue wireReply = parse(raw.read());
        QStringList got;
        // The qualification is needed: the fetched local variable keys hides the helper of the
        // same name.
        for (const QByteArray& k : ::keys(wireReply))
            got.append(QString::fromLatin1(k));
        QCOMPARE(got, keys);
        QCOMPARE(wireReply.mapGet(IpcKey::RequestId).asInt64(), qint64(1) << 40);
        QCOMPARE(wireReply.mapGet(IpcKey::ErrorCode).asInt(), code);

        // What the client sends and what it delivers.
        IPCClient client("replies");
        QVERIFY(client.connectToServer());
        QList<CDataValue> delivered;
        connect(&client, &IPCClient::sigMessageReceived, this, [&](CDataValue* m) { delivered.append(*m); });
        client.messageSend("MESSAGE_X", withData ? &data : nullptr, withTag ? "tag_cpp" : nullptr);
        QTRY_COMPARE(delivered.size(), 1);
        // The raw client's request is first in the list, so the last one is what IPCClient sent.
        const CDataValue& sent = requests.last();
        QCOMPARE(sent.mapGet(IpcKey::Type).asQString(), QStringLiteral("MESSAGE_X"));
        // messageSend takes no id, so the client has to add one of its own, and as a 64-bit value.
        QVERIFY(sent.mapGet(IpcKey::RequestId).isInt64());
        QCOMPARE(sent.mapContains(IpcKey::UserData), withData);
        QCOMPARE(sent.mapContains(IpcKey::Sender), withTag);
        const CDataValue& reply = delivered.first();
        QCOMPARE(reply.mapGet(IpcKey::Type).asQString(), QStringLiteral("MESSAGE_X"));
        QCOMPARE(reply.mapGet(IpcKey::ErrorCode).asInt(), code);
        QCOMPARE(reply.mapContains(IpcKey::UserData), withData);
        if (withData)
            QCOMPARE(reply.mapGet(IpcKey::UserData), data);  // the local flag travels with it
        QCOMPARE(reply.mapGet(IpcKey::Sender).asQString(), withTag ? QStringLiteral("tag_cpp") : QString());
        // A response that was not sent reads as a null value, so one comparison serves both cases.
        QCOMPARE(reply.mapGet(IpcKey::ResponseData), withResponse ? response : CDataValue());
        // The reply has to settle its request; an entry left here would be answered again as
        // undelivered when the link is lost.
        QCOMPARE(client.outstandingCount(), 0);
    }

    void clientKeepsItsOwnEchoAndDropsStrayFrames()
    {
        ScopedCmEnvironment env;
        LogCapture log;
        IPCServer server;
        QVERIFY(server.startListen("stray"));
        CDataValue request;
        int sid = -1;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& text, int socketId) {
            // The handler just keeps the request and does not reply, so the request stays
            // outstanding while the test sends its own frames.
            request = parse(text);
            sid = socketId;
        });
        IPCClient client("stray");
        QVERIFY(client.connectToServer());
        QList<CDataValue> delivered;
        connect(&client, &IPCClient::sigMessageReceived, this, [&](CDataValue* m) { delivered.append(*m); });
        const CDataValue data("mine");
        client.messageSend("MESSAGE_ECHO", &data, "owner_cpp");
        QTRY_VERIFY(sid > 0);

        // Copied from the real request, so the id matches while data and sender are wrong. The
        // client must match by id and deliver the data and sender it kept itself.
        CDataValue forged = request;
        forged.mapSet(IpcKey::UserData, CDataValue("forged"));
        forged.mapSet(IpcKey::Sender, CDataValue("someone_else"));
        forged.mapSet(IpcKey::ErrorCode, CDataValue(0));
        CDataValue unknown = forged;
        unknown.mapSet(IpcKey::RequestId, CDataValue(qint64(999999)));
        // A report has no request id. It is a push and has to be delivered, in contrast to a frame
        // whose id is unknown.
        CDataValue report;
        report.mapSet(IpcKey::Type, CDataValue("MESSAGE_RPT_RECEIVE_SMS"));
        report.mapSet(IpcKey::ResponseData, CDataValue(7));
        server.sendResponse(unknown.parseToQString(0), sid);
        server.sendResponse("<int>not a number</int>", sid);
        server.sendResponse(forged.parseToQString(0), sid);
        server.sendResponse(forged.parseToQString(0), sid);  // a second reply to the same id is stray too
        // The report goes last on purpose. Frames arrive in order, so once it is delivered the
        // four before it have been handled. Of the five frames, two may come through: the first
        // forged reply and this report.
        server.sendResponse(report.parseToQString(0), sid);
        QTRY_COMPARE(delivered.size(), 2);
        // Waits a little longer, because the macro above stops as soon as the count is 2 and would
        // miss a third delivery.
        QTest::qWait(20);
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(delivered[0].mapGet(IpcKey::UserData), data);
        QCOMPARE(delivered[0].mapGet(IpcKey::Sender).asQString(), QStringLiteral("owner_cpp"));
        QCOMPARE(delivered[1].mapGet(IpcKey::Type).asQString(), QStringLiteral("MESSAGE_RPT_RECEIVE_SMS"));
        // The report was sent without an error code; the client fills in 0 so that receivers can
        // read the field in pushes too.
        QCOMPARE(delivered[1].mapGet(IpcKey::ErrorCode), CDataValue(0));
        QCOMPARE(delivered[1].mapGet(IpcKey::ResponseData).asInt(), 7);
        QCOMPARE(log.linesContaining("unknown request id 999999").size(), 1);
        QCOMPARE(log.linesContaining("not a message").size(), 1);
        // A stray or unreadable message inside a good frame is dropped and logged, but does not
        // end the link.
        QVERIFY(client.isConnected());
    }

    void socketIdsAreNeverReused()
    {
        ScopedCmEnvironment env;
        IPCServer server;
        QVERIFY(server.startListen("ids"));
        QSignalSpy left(&server, &IPCServer::sigIPCServerDisconnected);
        auto* first = new IPCClient("ids");
        QVERIFY(first->connectToServer());
        QTRY_COMPARE(server.socketIds().size(), 1);
        const int firstId = server.socketIds().first();
        delete first;
        // The server learns of the departure through its event loop. Without this wait the second
        // client could connect while the first is still listed.
        QTRY_COMPARE(left.count(), 1);
        QCOMPARE(left.first().first().toInt(), firstId);

        IPCClient second("ids");
        QList<CDataValue> got;
        connect(&second, &IPCClient::sigMessageReceived, this, [&](CDataValue* m) { got.append(*m); });
        QVERIFY(second.connectToServer());
        QTRY_COMPARE(server.socketIds().size(), 1);
        // A larger id, not merely a different one: a late answer meant for the first client must
        // not find the second.
        QVERIFY(server.socketIds().first() > firstId);
        // A push kept for the gone id reaches nobody; the same push to the live id arrives.
        const QString push = "<map><string key=\"IPCMSG_TYPE\">KVN_MESSAGE_RPT_DEVICE_UNPLUG</string></map>";
        server.sendResponse(push, firstId);
        server.sendResponse(push, server.socketIds().first());
        QTRY_COMPARE(got.size(), 1);
        // Leaves time for a wrongly delivered second copy to arrive before the count is checked
        // again.
        QTest::qWait(10);
        QCOMPARE(got.size(), 1);

        IPCServer other;  // ids are counted across the whole process
        QVERIFY(other.startListen("ids2"));
        IPCClient third("ids2");
        QVERIFY(third.connectToServer());
        QTRY_COMPARE(other.socketIds().size(), 1);
        QVERIFY(other.socketIds().first() > server.socketIds().first());
    }

    // A client that sends its last requests and leaves at once (the GUI's exit notice): the answer
    // to the first goes to a socket that is gone, and the ones after it are still delivered, before
    // the departure is.
    void lastFramesOfALeavingClientAreDelivered()
    {
        ScopedCmEnvironment env;
        IPCServer server;
        QVERIFY(server.startListen("leaving"));
        QStringList events;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& text, int id) {
            const CDataValue request = parse(text);
            events.append(request.mapGet(IpcKey::Type).asQString());
            // The reply to FIRST can fail because the client has gone. That failure must not throw
            // away SECOND and THIRD, which may already be waiting in the receive buffer.
            server.reply(request, 0, nullptr, id);
        });
        connect(&server, &IPCServer::sigIPCServerDisconnected, this, [&](int) { events.append("left"); });

        RawIpcClient client;
        QVERIFY(client.connect("leaving"));
        // Waits until the server has accepted the client, so that the test is about a known client
        // leaving and not about one that was still pending.
        QTRY_COMPARE(server.socketIds().size(), 1);
        for (const char* type : {"FIRST", "SECOND", "THIRD"})
            client.send(QStringLiteral("<map><string key=\"IPCMSG_TYPE\">%1</string></map>").arg(type));
        // waitForBytesWritten also returns false when nothing is left to write, so an empty buffer
        // counts as success.
        QVERIFY(client.socket().waitForBytesWritten(5000) || client.socket().bytesToWrite() == 0);
        client.close();
        // One comparison checks delivery and order together: "left" has to follow the last
        // request.
        QTRY_COMPARE(events, (QStringList{"FIRST", "SECOND", "THIRD", "left"}));
        QTest::qWait(10);
        QCOMPARE(events.size(), 4);
        QVERIFY(server.socketIds().isEmpty());
    }

    void listeningOnATakenOrStaleName()
    {
        ScopedCmEnvironment env;
        IPCServer first;
        QVERIFY(first.startListen("taken"));
        IPCServer second;
        QVERIFY(!second.startListen("taken"));
        IPCClient client("taken");
        QVERIFY(client.connectToServer());  // the first server was left alone

        // A socket file whose server died.
        const QByteArray stale = IpcEndpoint::socketPath("stale").toLocal8Bit();
        // Closing a bound Unix socket does not remove its file. Binding and closing by hand
        // therefore leaves what a killed server would: a path that exists with nobody behind it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, stale.constData(), size_t(stale.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
        QVERIFY(QFile::exists(QString::fromLocal8Bit(stale)));
        // The server that was refused the taken name can still be used for another one. It has to
        // replace the dead file, where a plain bind would fail because the address is in use.
        QVERIFY(second.startListen("stale"));
        IPCClient staleClient("stale");
        QVERIFY(staleClient.connectToServer());
    }

    void undeliverableRequestsAreAnswered2001()
    {
        ScopedCmEnvironment env;
        IPCClient client("nobody_listens");
        QSignalSpy lost(&client, &IPCClient::sigIPCServerDisconnected);
        QVERIFY(!client.connectToServer());
        QList<CDataValue> got;
        connect(&client, &IPCClient::sigMessageReceived, this, [&](CDataValue* m) { got.append(*m); });
        const CDataValue data("d");
        client.messageSend("MESSAGE_A", &data, "tag_a");
        // Neither data nor sender, to check below that the made-up reply leaves both keys out.
        client.messageSend("MESSAGE_B", nullptr, nullptr);
        QVERIFY(got.isEmpty());  // never inside the send
        QTRY_COMPARE(got.size(), 2);
        // The whole map is compared, so a request id or response data in the client's own reply
        // would fail the test. The receiver gets its data and sender back and can handle this like
        // any other failed reply.
        CDataValue expected;
        expected.mapSet(IpcKey::Type, CDataValue("MESSAGE_A"));
        expected.mapSet(IpcKey::ErrorCode, CDataValue(int(IpcReplyCode::NotDelivered)));
        expected.mapSet(IpcKey::UserData, data);
        expected.mapSet(IpcKey::Sender, CDataValue("tag_a"));
        QCOMPARE(got[0], expected);
        QCOMPARE(keys(got[1]), QList<QByteArray>({IpcKey::Type, IpcKey::ErrorCode}));
        QCOMPARE(lost.count(), 0);  // a failed attempt is not a lost link
    }

    void serverDeathAnswersOutstandingRequests()
    {
        ScopedCmEnvironment env;
        // Separate processes, because a server inside the test could not be killed without ending
        // the test as well.
        QProcess echo, silent;
        for (auto [proc, name, mode] : {std::make_tuple(&echo, "echoer", "echo"),
                                        std::make_tuple(&silent, "hanger", "silent")}) {
            proc->start(IPC_TEST_SERVER, {name, mode});
            // The helper prints its line after it has started listening, so reading it here keeps
            // the connects below from racing the start.
            QVERIFY(proc->waitForReadyRead(10000));
            QCOMPARE(proc->readLine().trimmed(), QByteArray("ready"));
        }
        IPCClient echoClient("echoer"), client("hanger");
        QVERIFY(echoClient.connectToServer());
        QVERIFY(client.connectToServer());
        QList<CDataValue> echoed, got;
        connect(&echoClient, &IPCClient::sigMessageReceived, this, [&](CDataValue* m) { echoed.append(*m); });
        connect(&client, &IPCClient::sigMessageReceived, this, [&](CDataValue* m) { got.append(*m); });
        QSignalSpy lost(&client, &IPCClient::sigIPCServerDisconnected);
        const CDataValue payload("p");
        echoClient.messageSend("MESSAGE_E", &payload, nullptr);
        QTRY_COMPARE(echoed.size(), 1);
        QCOMPARE(echoed[0].mapGet(IpcKey::ResponseData), payload);

        for (int i = 0; i < 3; ++i) {
            // The loop index travels as user data and tells the replies apart; the middle request
            // alone has a sender.
            const CDataValue n(i);
            client.messageSend("MESSAGE_WAIT", &n, i == 1 ? "second" : nullptr);
        }
        QCOMPARE(client.outstandingCount(), 3);
        ::kill(pid_t(silent.processId()), SIGKILL);
        // The kernel closes the sockets of the killed process, which is how the client notices.
        // SIGKILL leaves the server no chance to say goodbye.
        QTRY_COMPARE(lost.count(), 1);
        QCOMPARE(got.size(), 3);  // the replies come before the disconnect signal
        for (int i = 0; i < 3; ++i) {
            // Each outstanding request gets its own reply, in the order sent: user data 0, 1, 2,
            // with the code for undelivered requests and no response.
            QCOMPARE(got[i].mapGet(IpcKey::ErrorCode).asInt(), int(IpcReplyCode::NotDelivered));
            QCOMPARE(got[i].mapGet(IpcKey::UserData).asInt(), i);
            QVERIFY(!got[i].mapContains(IpcKey::ResponseData));
        }
        QCOMPARE(got[1].mapGet(IpcKey::Sender).asQString(), QStringLiteral("second"));
        QVERIFY(!client.isConnected());
        QCOMPARE(client.outstandingCount(), 0);
        // The loss concerns one link; the client of the other server has to stay connected.
        QVERIFY(echoClient.isConnected());
        silent.waitForFinished();
        echo.kill();
        echo.waitForFinished();
    }

    void launcherClient()
    {
        ScopedCmEnvironment env;
        ApplicationContorllerClient client("MainApp");
        QList<int> statuses;
        connect(&client, &ApplicationContorllerClient::sigConnectStatusChanged, this,
                [&](int s) { statuses.append(s); });
        QSignalSpy unplugged(&client, &ApplicationContorllerClient::sigDataCardUnpluged);
        QSignalSpy quit(&client, &ApplicationContorllerClient::sigQuit);

        client.startConnect();
        // Nobody listens yet, so the attempt fails and status 1 is reported before startConnect
        // returns.
        QCOMPARE(statuses, QList<int>({1}));

        IPCServer server;
        QVERIFY(server.startListen("applicationcontroller"));
        QList<CDataValue> requests;
        int sid = -1;
        connect(&server, &IPCServer::sigMessageReceived, this, [&](const QString& text, int socketId) {
            requests.append(parse(text));
            sid = socketId;
        });
        client.startConnect();
        // The same object can try again after a failure. Status 2 follows at once, when the
        // connection stands.
        QCOMPARE(statuses, QList<int>({1, 2}));
        // The client introduces itself without being asked: connecting alone sends the init
        // request with the name given to the constructor.
        QTRY_COMPARE(requests.size(), 1);
        QCOMPARE(requests[0].mapGet(IpcKey::Type).asQString(), QStringLiteral("KVN_MESSAGE_APPLICATION_CLIENT_INIT"));
        QCOMPARE(requests[0].mapGet(IpcKey::UserData).asQString(), QStringLiteral("MainApp"));

        // The launcher's own reply form, then both pushes.
        CDataValue reply;
        reply.mapSet(IpcKey::ErrorCode, CDataValue(0));
        reply.mapSet(IpcKey::Type, CDataValue("KVN_MESSAGE_APPLICATION_CLIENT_INIT"));
        reply.mapSet(IpcKey::UserData, CDataValue("MainApp"));
        // This reply has no request id, so it cannot be matched to the init request; the client
        // has to take it without reporting an unplug or a quit.
        server.sendResponse(reply.parseToQString(0), sid);
        CDataValue unplug;
        unplug.mapSet(IpcKey::Type, CDataValue("KVN_MESSAGE_RPT_DEVICE_UNPLUG"));
        server.sendResponse(unplug.parseToQString(0), sid);
        QTRY_COMPARE(unplugged.count(), 1);
        CDataValue quitPush;
        quitPush.mapSet(IpcKey::Type, CDataValue("KVN_MESSAGE_QUIT"));
        // Sent by broadcast, not to one socket id, so both ways a server can push are covered.
        server.broadcastMsg(quitPush.parseToQString(0));
        QTRY_COMPARE(quit.count(), 1);
        // Checked again after the quit push, which must not be taken for a second unplug.
        QCOMPARE(unplugged.count(), 1);

        server.close();
        // The loss of an established link is reported as 3, apart from the 1 of a failed attempt.
        QTRY_COMPARE(statuses, QList<int>({1, 2, 3}));
        QTest::qWait(10);
        QCOMPARE(statuses.size(), 3);  // no retry of its own
    }
};

// Creates a QCoreApplication without the GUI parts, so the event loop runs and no display is
// needed.
QTEST_GUILESS_MAIN(TestIpc)
#include "tst_ipc.moc"
