/*
 * Exercises how device-service handlers are registered, invoked and cancelled by name, how reports
 * reach a sink, and how a keyed global store behaves under several threads. A small plug-in
 * registers its slots with a CBusinessDispatcher; a test then calls invoke() or cancel() on the
 * dispatcher and reads the result from the return code, the answer value and the plug-in's cancel
 * flag. Some tests use a dispatcher of their own, others the process-wide one. Tests that touch
 * shared state open a ScopedCmEnvironment first, because globals and handlers would otherwise
 * carry over from one test to the next.
 */
#include "BusinessPluginBase.h"
#include "CBusinessDispatcher.h"
#include "CDataValue.h"
#include "DeviceHost_Global.h"
#include "IpcReplyCodes.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"

#include <QtTest>

#include <atomic>
#include <thread>

// A device-service plug-in as the plug-ins write them.
class SamplePlugin : public BusinessPluginBase
{
    Q_OBJECT
public:
    using BusinessPluginBase::BusinessPluginBase;
    QString pluginName() override { return QStringLiteral("sample"); }
    void setCancel(bool v) { m_isCancel = v; }
    // Written by the worker thread inside handleLong and polled by the test thread, hence atomic.
    std::atomic<bool> looping{false};

public slots:
    // Returns the request's "code" and stores the whole request under "got", so one call shows
    // that the request arrived intact and that the slot's int becomes the result of invoke().
    int handleEcho(CDataValue& request, CDataValue& answer)
    {
        answer.mapSet("got", request);
        return request.mapGet("code").asInt();
    }
    int handleLong(CDataValue&, CDataValue& answer)
    {
        // Reads the flag before each step and clears it when it stops, as the plug-ins do.
        m_isCancel = false;
        // Raised only after the flag is cleared. A cancel arriving before that point would be
        // wiped out, and the loop would run to its limit and return 1.
        looping = true;
        int steps = 0;
        // The bound keeps a lost cancel from hanging the test: 100000 steps of at least 100
        // microseconds end after 10 seconds or more.
        while (!m_isCancel && steps < 100000) {
            ++steps;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Saved before the reset below, because the return value still depends on it: 0 when
        // cancelled, 1 when the limit was reached.
        const bool cancelled = m_isCancel;
        m_isCancel = false;
        answer = CDataValue(steps);
        return cancelled ? 0 : 1;
    }
    // This slot and the next exist to be refused: one returns nothing, the other takes its request
    // by const reference.
    void handleVoid(CDataValue&, CDataValue&) {}
    int handleConst(const CDataValue&, CDataValue&) { return 0; }
};

class TestBusinessPlugin : public QObject
{
    Q_OBJECT
private slots:
    void atErrorToReplyCode_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("ipc");
        // 0 and 38 have codes of their own; the other samples are shifted by 1000, so 1 gives
        // 1001, 500 gives 1500 and -1 gives 999.
        QTest::newRow("success") << 0 << 0;
        QTest::newRow("device not ready") << 38 << 3;
        QTest::newRow("other failure") << 1 << 1001;
        QTest::newRow("large") << 500 << 1500;
        QTest::newRow("negative") << -1 << 999;
    }
    void atErrorToReplyCode()
    {
        QFETCH(int, at);
        QFETCH(int, ipc);
        QCOMPARE(DeviceHost_Global::atError2IpcError(at), ipc);
    }

    void handlersAreCheckedAndCalledByName()
    {
        ScopedCmEnvironment env;
        LogCapture log;
        CBusinessDispatcher dispatcher;
        // Declared after the dispatcher it points to, so it is destroyed first, while the
        // dispatcher still exists.
        SamplePlugin plugin(nullptr, &dispatcher);
        QVERIFY(plugin.registerMessage("MESSAGE_ECHO", "handleEcho", 0, &plugin));
        QVERIFY(!plugin.registerMessage("MESSAGE_VOID", "handleVoid", 0, &plugin));
        QVERIFY(!plugin.registerMessage("MESSAGE_CONST", "handleConst", 0, &plugin));
        QVERIFY(!plugin.registerMessage("MESSAGE_NONE", "handleNothing", 0, &plugin));
        QCOMPARE(log.linesContaining("refused").size(), 3);
        QVERIFY(log.contains("handleNothing"));
        QCOMPARE(dispatcher.handlerNames(), QList<QByteArray>({"MESSAGE_ECHO"}));

        CDataValue request, answer;
        request.mapSet("code", CDataValue(1038));
        // A handler's own code passes through invoke() unchanged, here 1038 from the request.
        QCOMPARE(dispatcher.invoke("MESSAGE_ECHO", request, answer), 1038);
        QCOMPARE(answer.mapGet("got"), request);
        // Not supported, and said once however often it is asked.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(dispatcher.invoke("MESSAGE_VOID", request, answer), int(IpcReplyCode::NoHandler));
        QCOMPARE(log.linesContaining("no handler for MESSAGE_VOID").size(), 1);

        // A plug-in that is gone answers like no plug-in.
        auto* gone = new SamplePlugin(nullptr, &dispatcher);
        QVERIFY(gone->registerMessage("MESSAGE_GONE", "handleEcho", 0, gone));
        // No explicit withdrawal: destroying the plug-in has to remove its handlers from the
        // dispatcher.
        delete gone;
        QVERIFY(!dispatcher.hasHandler("MESSAGE_GONE"));
        QCOMPARE(dispatcher.invoke("MESSAGE_GONE", request, answer), int(IpcReplyCode::NoHandler));
    }

    void reportsReachTheSinkInOrder()
    {
        ScopedCmEnvironment env;
        SamplePlugin plugin(nullptr);  // the process's dispatcher
        QCOMPARE(plugin.dispatcher(), CBusinessDispatcher::defaultDispatcher());
        QStringList seen;
        // Each report is flattened to "name|data|code", so a single list comparison covers content
        // and order.
        plugin.dispatcher()->setReportSink([&](const QByteArray& name, const CDataValue& data, int code) {
            seen.append(QString::fromUtf8(name) + '|' + data.parseToQString(0) + '|' + QString::number(code));
        });
        const CDataValue pos(3);
        plugin.sendUnsolicitedReportDirect("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", &pos, 0);
        // The sink receives a reference, so null data has to reach it as an empty CDataValue.
        plugin.sendUnsolicitedReportDirect("MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG", nullptr, 0);
        plugin.sendUnsolicitedReportDirect("MESSAGE_X", &pos, 7);
        QCOMPARE(seen, QStringList({"MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR|" + pos.parseToQString(0) + "|0",
                                    "MESSAGE_FROMUI_SMS_CLOSE_PROGRESS_DIALOG|" + CDataValue().parseToQString(0) + "|0",
                                    "MESSAGE_X|" + pos.parseToQString(0) + "|7"}));
        QObject plain;
        QCOMPARE(qobject_cast<BusinessPluginBase*>(static_cast<QObject*>(&plugin)), &plugin);
        QVERIFY(!qobject_cast<BusinessPluginBase*>(&plain));
        // The cast above is resolved through this id string, so a plug-in built with a different
        // id would no longer be recognised.
        QCOMPARE(QByteArray(qobject_interface_iid<BusinessPluginBase*>()), QByteArray("BusinessPluginBase/1.0"));
    }

    void cancelReachesARunningHandler()
    {
        ScopedCmEnvironment env;
        CBusinessDispatcher dispatcher;
        // Two plug-ins share one dispatcher to show that a cancel reaches only the owner of the
        // named handler.
        SamplePlugin sms(nullptr, &dispatcher), other(nullptr, &dispatcher);
        QVERIFY(sms.registerMessage("MESSAGE_FROMUI_SMS_DELETE_PC", "handleLong", 0, &sms));
        QVERIFY(other.registerMessage("MESSAGE_OTHER", "handleEcho", 0, &other));
        QVERIFY(!dispatcher.cancel("MESSAGE_UNKNOWN"));

        int code = -1;
        CDataValue answer;
        // The test thread spins below without an event loop, so the handler must run directly on
        // the calling thread; a call queued to the plug-in's own thread would never start.
        std::thread worker([&] {
            CDataValue request;
            code = dispatcher.invoke("MESSAGE_FROMUI_SMS_DELETE_PC", request, answer);
        });
        while (!sms.looping)
            std::this_thread::yield();
        QVERIFY(dispatcher.cancel("MESSAGE_FROMUI_SMS_DELETE_PC"));
        // code and answer are plain variables written by the worker, so they may be read only
        // after the join.
        worker.join();
        QCOMPARE(code, 0);
        QVERIFY(answer.asInt() < 100000);
        QVERIFY(!sms.getCancelValue());  // the handler cleared it when it stopped
        QVERIFY(!other.getCancelValue());
        // Cancelling an idle handler still sets the flag, and it stays set because handleEcho
        // never clears it.
        QVERIFY(dispatcher.cancel("MESSAGE_OTHER"));
        QVERIFY(other.getCancelValue());
        QVERIFY(!sms.getCancelValue());
    }

    void deviceHostGlobals()
    {
        ScopedCmEnvironment env;
        DeviceHost_Global* g = DeviceHost_Global::instance();
        QCOMPARE(g, DeviceHost_Global::instance());
        // Starts non-null, so the check below proves that reading an unknown key overwrites the
        // output.
        CDataValue out("stale");
        g->getGlobalDataByKey("KEY_AUTO_CONNECTVALUE", out);
        QVERIFY(out.isNull());
        CDataValue one(1);
        g->setGlobalDataByKey("KEY_AUTO_CONNECTVALUE", one);
        one = CDataValue(0);  // the store keeps its own copy
        // Wider than 32 bits, so a store that narrowed integers would fail the comparison below.
        CDataValue address(qint64(0x7f0012345678));
        g->setGlobalDataByKey("KEY_AT_LAYER_POINTER", address);
        g->getGlobalDataByKey("KEY_AUTO_CONNECTVALUE", out);
        QCOMPARE(out, CDataValue(1));
        g->getGlobalDataByKey("KEY_AT_LAYER_POINTER", out);
        QCOMPARE(out.asInt64(), qint64(0x7f0012345678));

        QVERIFY(g->getDeviceIDByDeviceName("MODEM").isEmpty());
        g->setDeviceIDByDeviceName("MODEM", "/dev/ttyUSB2");
        QCOMPARE(g->getDeviceIDByDeviceName("MODEM"), QStringLiteral("/dev/ttyUSB2"));
        QVERIFY(g->getDeviceIDByDeviceName("NDIS").isEmpty());

        // Readers and writers on several threads at once.
        std::vector<std::thread> threads;
        // Thread t writes only key Kt and reads its neighbour's, with thread 3 wrapping round to
        // K0. Every key therefore has one writer and ends at that writer's last value, 1999.
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([g, t] {
                for (int i = 0; i < 2000; ++i) {
                    CDataValue v(i);
                    g->setGlobalDataByKey(QStringLiteral("K%1").arg(t), v);
                    CDataValue r;
                    g->getGlobalDataByKey(QStringLiteral("K%1").arg((t + 1) % 4), r);
                }
            });
        for (std::thread& th : threads)
            th.join();
        g->getGlobalDataByKey("K2", out);
        QCOMPARE(out.asInt(), 1999);
    }

    void environmentResetsTheGlobals()
    {
        {
            ScopedCmEnvironment env;
            DeviceHost_Global::instance()->setDeviceIDByDeviceName("NDIS", "usb0");
            SamplePlugin plugin(nullptr);
            QVERIFY(plugin.registerMessage("MESSAGE_ECHO", "handleEcho", 0, &plugin));
        }
        // The inner scope has ended its environment, so this one must start with neither the
        // device ID nor the handler set there.
        ScopedCmEnvironment env;
        QVERIFY(DeviceHost_Global::instance()->getDeviceIDByDeviceName("NDIS").isEmpty());
        QVERIFY(CBusinessDispatcher::defaultDispatcher()->handlerNames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBusinessPlugin)
#include "tst_businessplugin.moc"
