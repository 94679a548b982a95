/*
 * Checks the test doubles against the real message centre. FakeDeviceHost picks up posted device
 * requests, records them and queues scripted replies or reports, which travel back through the
 * centre to a MessageRecorder; ServiceRecorder answers service calls and records them. Replies and
 * reports normally come from the event loop and never from inside the post, unless the queue is
 * held and stepped by hand. Each test opens its ScopedCmEnvironment before creating its doubles,
 * so the doubles are destroyed first.
 */
#include "CDataValue.h"
#include "FakeDeviceHost.h"
#include "IpcReplyCodes.h"
#include "MessageCenter.h"
#include "MessageRecorder.h"
#include "ScopedCmEnvironment.h"
#include "ServiceRecorder.h"

#include <QtTest>

// The recording message centre the page tests use: a scripted device server, recorded services and
// recorded messages, all through the real centre.
class TestMessageDoubles : public QObject
{
    Q_OBJECT
private:
    static CDataValue map(const char* key, const CDataValue& value)
    {
        CDataValue m;
        m.mapSet(key, value);
        return m;
    }

private slots:
    void fakeDeviceHostAnswersFromItsScript()
    {
        // The argument scales scripted delays: 2000 ms becomes 20 ms, short enough for a test yet
        // still later than the undelayed replies.
        ScopedCmEnvironment env(0.01);
        MessageCenter* mc = MessageCenter::defaultCenter();
        FakeDeviceHost host;
        MessageRecorder replies;
        // MESSAGE_UNKNOWN is watched but deliberately gets no script, to show the host's default
        // answer.
        for (const char* name : {"MESSAGE_SMS_SEND", "MESSAGE_PB_GET_STORAGE_INFO", "MESSAGE_UNKNOWN", "MESSAGE_SLOW"})
            QVERIFY(replies.watchDevice(name));

        host.script("MESSAGE_SLOW", 0, CDataValue("late"), 2000);  // 20 ms at this scale
        host.script("MESSAGE_SMS_SEND", 5, map("nProcessed", CDataValue(1)));
        // A script may also be a function: it reads the request, fills in the response and returns
        // the error code. The request below carries true, so the response is 300 rather than 250.
        host.script("MESSAGE_PB_GET_STORAGE_INFO", [](const FakeDeviceHost::Request& r, CDataValue& out) {
            out = CDataValue(r.data.asBool() ? 300 : 250);
            return 0;
        });
        const CDataValue request = map("strContent", CDataValue("hello"));
        mc->postDeviceMessage("MESSAGE_SLOW");
        mc->postDeviceMessage("MESSAGE_SMS_SEND", &request, "SmsMain_cpp");
        const CDataValue pc(true);
        mc->postDeviceMessage("MESSAGE_PB_GET_STORAGE_INFO", &pc);
        mc->postDeviceMessage("MESSAGE_UNKNOWN");
        QVERIFY(replies.posts().isEmpty());  // replies come from the event loop
        QTRY_COMPARE(replies.posts().size(), 4);

        // Requests are recorded in order with data and tag.
        const QList<FakeDeviceHost::Request> seen = host.requests();
        QCOMPARE(seen.size(), 4);
        QCOMPARE(seen[1].name, QByteArray("MESSAGE_SMS_SEND"));
        QCOMPARE(seen[1].data, request);
        QVERIFY(seen[1].hasTag);
        QCOMPARE(seen[1].tag, QByteArray("SmsMain_cpp"));
        // MESSAGE_SLOW was posted with a name only. It is the first request recorded although its
        // reply comes last, because recording follows the order of posting.
        QVERIFY(!seen[0].hasData && !seen[0].hasTag);

        // The delayed reply comes last; a non-zero code keeps its response; unscripted names get 2002.
        QCOMPARE(replies.names(), QList<QByteArray>({"MESSAGE_SMS_SEND", "MESSAGE_PB_GET_STORAGE_INFO",
                                                     "MESSAGE_UNKNOWN", "MESSAGE_SLOW"}));
        const CDataValue send = replies.postsNamed("MESSAGE_SMS_SEND").first().data;
        QCOMPARE(send.mapGet(IpcKey::ErrorCode).asInt(), 5);
        QCOMPARE(send.mapGet(IpcKey::UserData), request);
        QCOMPARE(send.mapGet(IpcKey::Sender).asQString(), QStringLiteral("SmsMain_cpp"));
        QCOMPARE(send.mapGet(IpcKey::ResponseData).mapGet("nProcessed").asInt(), 1);
        QCOMPARE(replies.postsNamed("MESSAGE_PB_GET_STORAGE_INFO").first().data.mapGet(IpcKey::ResponseData).asInt(), 300);
        const CDataValue unknown = replies.postsNamed("MESSAGE_UNKNOWN").first().data;
        QCOMPARE(unknown.mapGet(IpcKey::ErrorCode).asInt(), int(IpcReplyCode::NoHandler));
        // Fields without a value are absent from the reply rather than present and null.
        QVERIFY(!unknown.mapContains(IpcKey::UserData));
        QVERIFY(!unknown.mapContains(IpcKey::Sender));
        QVERIFY(!unknown.mapContains(IpcKey::ResponseData));

        // A report from the test comes from the event loop too.
        replies.clear();
        QVERIFY(replies.watchDevice("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR"));
        host.emitReport("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR", map("nCurrent", CDataValue(2)));
        QVERIFY(replies.posts().isEmpty());
        QTRY_COMPARE(replies.posts().size(), 1);
        const CDataValue report = replies.posts().first().data;
        // A report has the same shape as a reply, with code 0 and its payload under the response
        // key.
        QCOMPARE(report.mapGet(IpcKey::ErrorCode).asInt(), 0);
        QCOMPARE(report.mapGet(IpcKey::ResponseData).mapGet("nCurrent").asInt(), 2);
    }

    void handlerReportsArriveAfterThePostInOrder()
    {
        ScopedCmEnvironment env(0.01);
        FakeDeviceHost host;
        MessageRecorder seen;
        for (const char* name : {"MESSAGE_SMS_SEND", "MESSAGE_SMS_PROGRESS"})
            QVERIFY(seen.watchDevice(name));
        // Two progress reports, then the reply after 10 s (100 ms at this scale).
        host.script("MESSAGE_SMS_SEND", [&host](const FakeDeviceHost::Request&, CDataValue&) {
            // Emitted while the post is still running, so these must be queued. The delay given to
            // the script holds back only the reply, which is why both reports arrive ahead of it.
            host.emitReport("MESSAGE_SMS_PROGRESS", map("nCurrent", CDataValue(1)));
            host.emitReport("MESSAGE_SMS_PROGRESS", map("nCurrent", CDataValue(2)));
            return 0;
        }, 10000);
        MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_SMS_SEND");
        QVERIFY(seen.posts().isEmpty());  // nothing while the post runs
        QTRY_COMPARE(seen.posts().size(), 3);
        QCOMPARE(seen.names(), QList<QByteArray>({"MESSAGE_SMS_PROGRESS", "MESSAGE_SMS_PROGRESS", "MESSAGE_SMS_SEND"}));
        QCOMPARE(seen.posts()[1].data.mapGet(IpcKey::ResponseData).mapGet("nCurrent").asInt(), 2);
        // The reply has been delivered and nothing is left waiting in the host.
        QCOMPARE(host.pendingReplies(), 0);
    }

    void heldQueueIsSteppedThrough()
    {
        ScopedCmEnvironment env;
        FakeDeviceHost host;
        MessageRecorder seen;
        for (const char* name : {"MESSAGE_SLOW", "MESSAGE_FAST", "MESSAGE_RPT"})
            QVERIFY(seen.watchDevice(name));
        // A full minute at the default scale would outlast any wait in this test, so its delivery
        // proves that stepping ignores the delay.
        host.script("MESSAGE_SLOW", 0, CDataValue(), 60000);
        host.script("MESSAGE_FAST", [&host](const FakeDeviceHost::Request&, CDataValue&) {
            // Queued during the script, so the report stands ahead of the reply that the same
            // script produces.
            host.emitReport("MESSAGE_RPT");
            return 0;
        });
        // Set before the posts, so the event loop run by qWait() has nothing it may deliver.
        host.hold(true);
        MessageCenter* mc = MessageCenter::defaultCenter();
        mc->postDeviceMessage("MESSAGE_SLOW");
        mc->postDeviceMessage("MESSAGE_FAST");
        QTest::qWait(20);
        QVERIFY(seen.posts().isEmpty());
        // Counts replies only: the queue holds three entries, but one of them is a report.
        QCOMPARE(host.pendingReplies(), 2);
        // The delayed reply last, though it was produced first; stepping does not wait for it.
        QCOMPARE(host.queuedNames(), QList<QByteArray>({"MESSAGE_RPT", "MESSAGE_FAST", "MESSAGE_SLOW"}));
        QVERIFY(host.deliverNext());
        QCOMPARE(seen.names(), QList<QByteArray>{"MESSAGE_RPT"});
        // Returns how many entries it delivered: three were queued and deliverNext() took one.
        QCOMPARE(host.deliverAll(), 2);
        QCOMPARE(seen.names(), QList<QByteArray>({"MESSAGE_RPT", "MESSAGE_FAST", "MESSAGE_SLOW"}));
        // With the queue empty there is nothing to deliver, which is reported as false.
        QVERIFY(!host.deliverNext());

        // Released, the event loop delivers again.
        host.hold(false);
        mc->postDeviceMessage("MESSAGE_FAST");
        // The three entries delivered by hand plus one report and one reply from this post make
        // five.
        QTRY_COMPARE(seen.posts().size(), 5);
    }

    void silentScriptLeavesRequestsUnanswered()
    {
        ScopedCmEnvironment env;
        FakeDeviceHost host;
        MessageRecorder replies;
        QVERIFY(replies.watchDevice("MESSAGE_HANG"));
        // Differs from having no script: the request is recorded, but not even the NoHandler reply
        // is sent.
        host.scriptSilent("MESSAGE_HANG");
        MessageCenter::defaultCenter()->postDeviceMessage("MESSAGE_HANG");
        // Lets the event loop run for a while, since a wrongly queued reply would not show up
        // before that.
        QTest::qWait(20);
        QCOMPARE(host.requestsNamed("MESSAGE_HANG").size(), 1);
        QVERIFY(replies.posts().isEmpty());
    }

    void recordersSeeServicesAndModuleMessages()
    {
        ScopedCmEnvironment env;
        MessageCenter* mc = MessageCenter::defaultCenter();
        ServiceRecorder services;
        MessageRecorder messages;
        QVERIFY(services.provide("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE", CDataValue(2)));
        // A provider can be a fixed value, as above, or a function that sees the argument; a null
        // argument is turned into an empty value here.
        QVERIFY(services.provide("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", [](const CDataValue* number) {
            return map("key", number ? *number : CDataValue());
        }));
        QVERIFY(messages.watch("MODULE_MESSAGE_CONNECT_STATE"));
        QVERIFY(messages.watch("MESSAGE_USB_UNPLUGGED"));

        QCOMPARE(mc->InvokeModuleServiceByMessage("MESSAGE_SMS_SETTING_GET_PREFER_STORAGE").asInt(), 2);
        const CDataValue number("+4912345");
        QCOMPARE(mc->InvokeModuleServiceByMessage("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", &number),
                 map("key", number));
        mc->postModuleMessage("MODULE_MESSAGE_CONNECT_STATE", &number);
        mc->postModuleMessage("MESSAGE_USB_UNPLUGGED");
        // Posted without being watched, so it must not appear among the recorded names.
        mc->postModuleMessage("MODULE_MESSAGE_NOT_WATCHED", &number);

        QCOMPARE(services.calls().size(), 2);
        // The first call passed no argument and is recorded as having none, which differs from an
        // empty value.
        QVERIFY(!services.calls()[0].hasData);
        QCOMPARE(services.callsNamed("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER").first().data, number);
        QCOMPARE(messages.names(), QList<QByteArray>({"MODULE_MESSAGE_CONNECT_STATE", "MESSAGE_USB_UNPLUGGED"}));
        QCOMPARE(messages.posts()[0].data, number);
        QVERIFY(!messages.posts()[1].hasData);
    }
};

QTEST_GUILESS_MAIN(TestMessageDoubles)
#include "tst_messagedoubles.moc"
