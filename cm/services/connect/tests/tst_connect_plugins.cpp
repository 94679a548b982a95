/*
 * Loads each of the two built plug-in modules with Qt's loader and checks that the request names
 * it serves arrive at the right handlers. A data table pairs each request with the text its
 * handler logs on entry, so the captured log, not the reply, shows where a request went. The
 * dispatcher is shared by the whole process and its handler count is compared exactly, so a row
 * ends by unloading its module before the next one starts.
 */
#include "BusinessPluginBase.h"
#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "CLogFile.h"
#include "DeviceHost_Global.h"
#include "FakeAtSublayer.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtCore/QPluginLoader>
#include <QtTest/QtTest>

// Both built modules as DeviceHost loads them: Qt's plug-in loader, one object each, init over the
// AT layer, and every request name reaching its handler through the process's dispatcher.
class TestConnectPlugins : public QObject
{
    Q_OBJECT

private slots:
    void modulesServeTheirRequests_data();
    void modulesServeTheirRequests();
};

void TestConnectPlugins::modulesServeTheirRequests_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("requests");  // name, then the handler's entry log text
    // The list is flat, names at even positions and log texts at odd ones, so entries must be
    // added in pairs. The nine pairs here make the handler count expected later 18 / 2 = 9.
    QTest::newRow("connection") << QStringLiteral(CONNECT_MODULE) << QStringLiteral("PluginConnectBusiness")
        << QStringList{"MESSAGE_CONNECT_DIALUP", "handleConnectDialupReq: Entry.",
                       "MESSAGE_CONNECT_DISCONNECT", "handleDisConnectDialupReq: Entry.",
                       "MESSAGE_CONNECT_GET_STATISTICS", "handleConnectGetStatistics: Entry.",
                       "MESSAGE_CONNECT_REPORT_EVENT", "handleDialupReport: Entry.",
                       "MESSAGE_CONNECT_GET_DEVICE_NAME", "handleGetDeviceName: Entry.",
                       "MESSAGE_GET_PDP_TYPE", "CPluginConnectBusiness::handleGetPDPType::Entered.",
                       "MESSAGE_SET_PDP_TYPE", "CPluginConnectBusiness::handleSetPDPType::Entered.",
                       "MESSAGE_GET_ECM_AUTO_CONNECT_STATE", "handleGetIsECMAutoConnect: Entry.",
                       "MESSAGE_SET_ECM_AUTO_CONNECT_STATE", "handleSetECMAutoConnect: Entry."};
    QTest::newRow("phone book") << QStringLiteral(CONTACTS_MODULE) << QStringLiteral("PluginPbBusiness")
        << QStringList{"MESSAGE_PB_INIT_LIST", "handlePbInitListReq: Entry.",
                       "MESSAGE_PB_GET_CONSTRAINT", "handlePbGetConstraint: Entry.",
                       "MESSAGE_PB_ADD_ITEM", "handlePbAddItemReq: Entry.",
                       "MESSAGE_PB_UPDATE_ITEM", "handlePbUpdateItemReq: Entry.",
                       "MESSAGE_PB_DELETE_ITEM", "handlePbDeleteItemReq: Entry.",
                       "MESSAGE_PB_GET_STORAGE_INFO", "handlePbGetStorageInfoReq: Entry.",
                       "MESSAGE_PB_MOVE_ITEM", "handlePbMoveItemReq: Entry."};
}

void TestConnectPlugins::modulesServeTheirRequests()
{
    QFETCH(QString, module);
    QFETCH(QString, name);
    QFETCH(QStringList, requests);
    ScopedCmEnvironment env;
    env.setEnv("CM_LOG_DEBUG", "1");  // the statistics handler traces under the debug switch only
    LogCapture log;
    FakeAtSublayer at;
    // The address travels as a plain integer, which keeps nothing alive, so the fake has to
    // outlive every use of this key.
    DeviceHost_Global::instance()->setGlobalDataByKey(QStringLiteral("KEY_AT_LAYER_POINTER"),
                                                      CDataValue(qint64(quintptr(&at))));
    CBusinessDispatcher *dispatcher = CBusinessDispatcher::defaultDispatcher();

    QPluginLoader loader(module);
    QObject *root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), root);  // one object
    // The loader deletes the root object on unload; a parent would be a second owner.
    QVERIFY(!root->parent());
    auto *plugin = qobject_cast<BusinessPluginBase *>(root);
    QVERIFY(plugin);
    QCOMPARE(plugin->pluginName(), name);
    plugin->init(&at);

    // Steps by two: i is the request name, i + 1 the log text of its handler.
    for (int i = 0; i < requests.size(); i += 2) {
        const QByteArray request = requests.at(i).toLatin1();
        QVERIFY2(dispatcher->hasHandler(request), request.constData());
        CDataValue in;
        CDataValue out;
        // 2002 is the answer for a request without a handler. Other results pass, because the
        // request is empty and only its arrival matters.
        QVERIFY(dispatcher->invoke(request, in, out) != 2002);
        // The search covers the whole capture since the start of the row, so it proves something
        // only while the texts within a row differ.
        QVERIFY2(log.contains(requests.at(i + 1)), request.constData());
    }
    // Catches a handler the module registers but the table does not list.
    QCOMPARE(dispatcher->handlerNames().size(), requests.size() / 2);

    if (name == QLatin1String("PluginConnectBusiness")) {
        // No handler for it, so none registered: nothing refused at start, answered as not supported.
        QVERIFY(!dispatcher->hasHandler("MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS"));
        QVERIFY2(log.linesContaining(QStringLiteral("refused")).isEmpty(), qPrintable(log.lines().join('\n')));
        CDataValue in;
        CDataValue out;
        QCOMPARE(dispatcher->invoke("MESSAGE_R4XK_GET_AUTO_CONNECT_STATUS", in, out), 2002);

        // Asked every second while connected: without the debug switch the statistics leave no line.
        env.setEnv("CM_LOG_DEBUG", nullptr);
        InitLog("tst_connect_plugins");
        // Taken after InitLog, so that a line written by the initialisation itself is not counted
        // against the statistics.
        const int before = log.lines().size();
        for (int i = 0; i < 3; ++i)
            dispatcher->invoke("MESSAGE_CONNECT_GET_STATISTICS", in, out);
        QVERIFY2(log.lines().mid(before).isEmpty(), qPrintable(log.lines().mid(before).join(QLatin1Char(10))));
    }
    // The root object is gone after this, so root and plugin must not be used below it.
    QVERIFY(loader.unload());
}

QTEST_GUILESS_MAIN(TestConnectPlugins)
#include "tst_connect_plugins.moc"
