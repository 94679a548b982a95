/*
 * Checks the launcher's IPC replies as a client sees them on the socket. Each test starts a
 * LauncherRig with an empty device configuration, connects a RawIpcClient to
 * "applicationcontroller", sends request texts and parses what comes back. Devices are put
 * straight into the controller, so no detection is involved. The table test covers the reply's
 * keys, code and data for each request; the other two cover repeated naming of a client and input
 * that gets no reply.
 */
#include "LauncherTestSupport.h"

#include "IpcReplyCodes.h"
#include "RawIpcClient.h"

#include <QtTest>


namespace {

using Devices = QList<QPair<int, QString>>;

// The order of the map is kept, so comparing the result with a list also checks the order of the
// keys in the reply.
QStringList keysOf(const CDataValue &map)
{
    QStringList out;
    for (const QByteArray &k : map.mapGetKeys())
        out << QString::fromLatin1(k);
    return out;
}

// Created as an array from the start, so an empty list gives an empty array and not a null value,
// which in these tests means that there is no user data.
CDataValue strings(const QStringList &list)
{
    CDataValue a(VALUE_TYPE_ARRAY);
    for (const QString &s : list)
        a.arrayAppend(CDataValue(s));
    return a;
}

CDataValue nameMap(const QString &name)
{
    CDataValue m;
    m.mapSet("Name", CDataValue(name));
    return m;
}

// The direct connection runs the slot before this returns, so the device is known when the request
// goes out. A failed QVERIFY leaves only this helper, but the test is still marked as failed.
void addDevice(ApplicationController &c, int type, const QString &name)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "DeviceAdd", Qt::DirectConnection, Q_ARG(int, type), Q_ARG(QString, name)));
}

const char kInit[] = "KVN_MESSAGE_APPLICATION_CLIENT_INIT";
const char kGet[] = "KVN_MESSAGE_APPLICATION_GET_DEV_ID";
const char kMult[] = "KVN_MESSAGE_APPLICATION_GET_MULT_DEV_ID";

} // namespace

// The reply codes seen here are 0 for success, 2 for user data of the wrong shape and 3 for a
// device that is not found.
class tst_launcher_protocol : public QObject
{
    Q_OBJECT

private slots:
    void replies_data()
    {
        QTest::addColumn<Devices>("devices");
        QTest::addColumn<QString>("type");
        QTest::addColumn<CDataValue>("data"); // a null value: no user data in the request
        QTest::addColumn<qint64>("requestId"); // -1: none
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<CDataValue>("response");

        // The lists in the rows are built from these keys in the order the reply has them: code,
        // type, user data, response data and request id, with absent ones left out.
        const QString err = IpcKey::ErrorCode, type = IpcKey::Type, user = IpcKey::UserData,
                      resp = IpcKey::ResponseData, id = IpcKey::RequestId;
        const Devices port { { 2, "/dev/serial/by-id/usb-modem-if02" } };
        const Devices portAndModem { { 2, "/dev/ttyUSB2" }, { 3, "/dev/ttyUSB0" } };
        CDataValue portResponse;
        portResponse.mapSet("DATAPORT", CDataValue("/dev/serial/by-id/usb-modem-if02"));
        CDataValue bothResponse;
        // MODEM is set first because the request names it first, while the controller learns of
        // DATAPORT first.
        bothResponse.mapSet("MODEM", CDataValue("/dev/ttyUSB0"));
        bothResponse.mapSet("DATAPORT", CDataValue("/dev/ttyUSB2"));
        // One good name followed by a number, so the array can only be refused by looking at every
        // element.
        CDataValue mixed = strings({ "DATAPORT" });
        mixed.arrayAppend(CDataValue(5));

        QTest::newRow("get present") << port << kGet << nameMap("DATAPORT") << qint64(-1) << 0
                                     << QStringList { err, type, user, resp } << portResponse;
        // A failed lookup leaves the ResponseData key out entirely instead of sending an empty
        // value.
        QTest::newRow("get absent") << Devices() << kGet << nameMap("DATAPORT") << qint64(-1) << 3
                                    << QStringList { err, type, user } << CDataValue();
        // User data that is no map with a Name is answered like an unknown device, with 3 and not
        // with 2.
        QTest::newRow("get without Name") << port << kGet << strings({ "DATAPORT" }) << qint64(-1) << 3
                                          << QStringList { err, type, user } << CDataValue();
        // 1 << 40 is 1099511627776 and does not fit in 32 bits, so the id must be carried as a
        // 64-bit number all the way.
        QTest::newRow("get with request id") << port << kGet << nameMap("DATAPORT") << (qint64(1) << 40) << 0
                                             << QStringList { err, type, user, resp, id } << portResponse;
        QTest::newRow("mult all present, in asked order")
            << portAndModem << kMult << strings({ "MODEM", "DATAPORT" }) << qint64(-1) << 0
            << QStringList { err, type, user, resp } << bothResponse;
        // Asking for nothing succeeds, but as there is nothing to return the response key is
        // missing.
        QTest::newRow("mult empty") << port << kMult << strings({}) << qint64(-1) << 0
                                    << QStringList { err, type, user } << CDataValue();
        // DATAPORT is found before MODEM turns out to be absent. The reply is all or nothing, so
        // the path already found is not sent.
        QTest::newRow("mult missing name drops found ones")
            << port << kMult << strings({ "DATAPORT", "MODEM" }) << qint64(-1) << 3
            << QStringList { err, type, user } << CDataValue();
        QTest::newRow("mult not an array") << port << kMult << CDataValue("DATAPORT") << qint64(-1) << 2
                                           << QStringList { err, type, user } << CDataValue();
        QTest::newRow("mult non-string element") << port << kMult << mixed << qint64(-1) << 2
                                                 << QStringList { err, type, user } << CDataValue();
        // With no user data there is none to echo, yet the request id 7 still comes back with the
        // error.
        QTest::newRow("mult without user data") << port << kMult << CDataValue() << qint64(7) << 2
                                                << QStringList { err, type, id } << CDataValue();
        QTest::newRow("init") << Devices() << kInit << CDataValue("MainApp") << qint64(3) << 0
                              << QStringList { err, type, user, id } << CDataValue();
        // A number is accepted with code 0 although it registers no client, which the end of
        // replies() checks.
        QTest::newRow("init with a number") << Devices() << kInit << CDataValue(5) << qint64(-1) << 0
                                            << QStringList { err, type, user } << CDataValue();
    }

    void replies()
    {
        QFETCH(Devices, devices);
        QFETCH(QString, type);
        QFETCH(CDataValue, data);
        QFETCH(qint64, requestId);
        QFETCH(int, code);
        QFETCH(QStringList, keys);
        QFETCH(CDataValue, response);

        LauncherRig rig(deviceIdConfig({}));
        QVERIFY(rig.start());
        for (const auto &d : devices)
            addDevice(rig.controller, d.first, d.second);
        RawIpcClient client;
        QVERIFY(client.connect("applicationcontroller"));
        client.send(requestText(type.toLatin1().constData(), data, requestId));
        const CDataValue reply = parseText(client.read());
        QCOMPARE(keysOf(reply), keys);
        QCOMPARE(reply.mapGet(IpcKey::ErrorCode).asInt(), code);
        QCOMPARE(reply.mapGet(IpcKey::Type).asQString(), type);
        if (!data.isNull())
            QVERIFY(reply.mapGet(IpcKey::UserData) == data);
        // A key that is absent reads as null, so this also holds for rows without a response. The
        // key list compared above tells an absent key from a null value.
        QVERIFY(reply.mapGet(IpcKey::ResponseData) == response);
        if (requestId >= 0)
            QCOMPARE(reply.mapGet(IpcKey::RequestId).asInt64(), requestId);
        // Only a string names a client.
        if (type == QLatin1String(kInit))
            QCOMPARE(rig.controller.clients().size(), data.isString() ? 1 : 0);
    }

    void secondInitReplacesTheName()
    {
        LauncherRig rig(deviceIdConfig({}));
        QVERIFY(rig.start());
        RawIpcClient client;
        QVERIFY(client.connect("applicationcontroller"));
        for (const char *name : { "First", "MainApp" }) {
            // Each reply is awaited before the next request, so the first name is registered
            // before the second one replaces it.
            client.send(requestText(kInit, CDataValue(name)));
            QVERIFY(!client.read().isNull());
        }
        const QMap<int, QString> clients = rig.controller.clients();
        // Both names came over one connection, so there must be one entry and not two.
        QCOMPARE(clients.size(), 1);
        QCOMPARE(clients.first(), QStringLiteral("MainApp"));
    }

    // Neither gets a reply, and the connection stays: the next reply is the one to the good request.
    void badTextAndUnknownNamesGetNothing()
    {
        LauncherRig rig(deviceIdConfig({}));
        QVERIFY(rig.start());
        RawIpcClient client;
        QVERIFY(client.connect("applicationcontroller"));
        const CDataValue name = nameMap("DATAPORT");
        // The text breaks off inside an element and cannot be parsed, whereas the next one is well
        // formed and only its type is unknown.
        client.send(QStringLiteral("<map><string key=\"IPCMSG_TYPE\">"));
        client.send(requestText("KVN_MESSAGE_APPLICATION_UNKNOWN", name));
        client.send(requestText(kGet, name, 9));
        const CDataValue reply = parseText(client.read());
        // Replies come in the order of the requests, so reading id 9 first proves that the two
        // texts before it were not answered.
        QCOMPARE(reply.mapGet(IpcKey::RequestId).asInt64(), qint64(9));
        QCOMPARE(rig.log.linesContaining("data value prase error!!!").size(), 1);
        // All three texts are logged as incoming, even the one that cannot be parsed, but only one
        // parse error and one sent reply may follow.
        QCOMPARE(rig.log.linesContaining("IPC message Incoming...").size(), 3);
        QCOMPARE(rig.log.linesContaining("send data:").size(), 1);
        QCOMPARE(client.socket().state(), QLocalSocket::ConnectedState);
    }
};

QTEST_GUILESS_MAIN(tst_launcher_protocol)
#include "tst_launcher_protocol.moc"
