/*
 * Exercises a message centre that finds subscribers by slot name and serves three paths: module
 * messages delivered inside the post, device requests that leave through a signal and return as
 * replies through messageReceived(), and services where one provider returns a value. Probes write
 * every call to a shared journal, so comparing one list checks recipients, order and data
 * together. init() sets up an environment and a log capture for each test and cleanup() takes them
 * down again. The centre accepts calls from one thread only and goes inert once released.
 */
#include "CDataValue.h"
#include "IpcReplyCodes.h"
#include "LogCapture.h"
#include "MessageCenter.h"
#include "ScopedCmEnvironment.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

// A subscriber that writes every call into a shared journal as "<name>:<slot>:<value text>".
class Probe : public QObject
{
    Q_OBJECT
public:
    // The journal is borrowed and must outlive the probe. The name becomes the object name, which
    // prefixes the journal entries and is expected in refusal messages.
    Probe(const QString& name, QStringList* journal)
        : m_journal(journal)
    {
        setObjectName(name);
    }
    std::function<void(Probe*, CDataValue*)> onCall;  // runs inside the slot, after journaling
    CDataValue answer;

public slots:
    // Slots are looked up by name at run time, so renaming one or changing its signature breaks
    // registrations without a compile error.
    void onA(CDataValue* data) { record("onA", data); }
    void onB(CDataValue* data) { record("onB", data); }
    CDataValue serve(CDataValue* data)
    {
        record("serve", data);
        return answer;
    }
    // This slot and the next are there to be refused: one takes the wrong parameter, the other
    // returns a value where a message slot must return void.
    void onInt(int) {}
    int onWrongReturn(CDataValue*) { return 0; }

private:
    void record(const char* slot, CDataValue* data)
    {
        // A null pointer is written as "<null>", which keeps it apart from a pointer to an empty
        // value.
        m_journal->append(objectName() + QLatin1Char(':') + QLatin1String(slot) + QLatin1Char(':')
                          + (data ? data->parseToQString(0) : QStringLiteral("<null>")));
        // Runs after the entry is written, so the journal shows the data as it arrived even when
        // the hook changes it.
        if (onCall)
            onCall(this, data);
    }
    QStringList* m_journal;
};

class TestMessageCenter : public QObject
{
    Q_OBJECT
private:
    MessageCenter* mc = nullptr;
    QStringList journal;
    // Held by pointer so that init() and cleanup() can build and destroy them around each test
    // while the fixture object itself lives on.
    std::unique_ptr<ScopedCmEnvironment> env;
    std::unique_ptr<LogCapture> log;

    static QString text(const CDataValue& v) { return v.parseToQString(0); }
    // Builds the smallest reply the tests need, with only the message name and the error code;
    // callers add user data, sender or response themselves.
    static CDataValue reply(const char* type, int code)
    {
        CDataValue r;
        r.mapSet(IpcKey::Type, CDataValue(type));
        r.mapSet(IpcKey::ErrorCode, CDataValue(code));
        return r;
    }
    int logCount(const QString& part) const { return log->linesContaining(part).size(); }

private slots:
    void init()
    {
        env = std::make_unique<ScopedCmEnvironment>();
        mc = MessageCenter::defaultCenter();
        journal.clear();
        // Created last, so lines logged while the environment is set up do not enter the counts.
        log = std::make_unique<LogCapture>();
    }
    void cleanup()
    {
        // Reverse order of init(): the capture ends before the environment is torn down.
        log.reset();
        env.reset();
    }

    void registrationChecksTheSlot_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("accepted");
        // The required signature depends on the kind: messages need void(CDataValue*), services
        // need CDataValue(CDataValue*), and each is refused in the other's place. Slots are given
        // as bare names, so the last row fails although its slot exists.
        QTest::newRow("device, void(CDataValue*)") << "device" << "onA" << true;
        QTest::newRow("module, void(CDataValue*)") << "module" << "onB" << true;
        QTest::newRow("service, CDataValue(CDataValue*)") << "service" << "serve" << true;
        QTest::newRow("missing slot") << "device" << "nothing" << false;
        QTest::newRow("wrong parameter") << "module" << "onInt" << false;
        QTest::newRow("module with a service's signature") << "module" << "serve" << false;
        QTest::newRow("message slot with a return value") << "device" << "onWrongReturn" << false;
        QTest::newRow("service without a value") << "service" << "onA" << false;
        QTest::newRow("full signature instead of a bare name") << "device" << "onA(CDataValue*)" << false;
    }
    void registrationChecksTheSlot()
    {
        QFETCH(QString, kind);
        QFETCH(QString, slot);
        QFETCH(bool, accepted);
        Probe p(QStringLiteral("probe"), &journal);
        const QByteArray s = slot.toUtf8();
        bool ok = false;
        if (kind == QLatin1String("device"))
            ok = mc->registerDeviceMessage("MSG_X", s.constData(), &p);
        else if (kind == QLatin1String("module"))
            ok = mc->registerModuleMessage("MSG_X", s.constData(), &p);
        else
            ok = mc->registerModuleServiceMessage("MSG_X", s.constData(), &p);
        QCOMPARE(ok, accepted);
        if (!accepted) {
            // The refusal names receiver, slot and message.
            const QStringList lines = log->lines();
            // init() runs before every data row, so the capture holds only this row's single
            // refusal.
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines.first().contains(QLatin1String("probe")));
            // Cuts a full signature down to its name, so "onA(CDataValue*)" is searched for as
            // "onA".
            QVERIFY(lines.first().contains(s.left(s.indexOf('(') < 0 ? s.size() : s.indexOf('('))));
            QVERIFY(lines.first().contains(QLatin1String("MSG_X")));
        }
        // A null receiver is refused too. This comes after the line count, so whatever it logs
        // cannot disturb that check.
        QVERIFY(!mc->registerDeviceMessage("MSG_X", "onA", nullptr));
    }

    void moduleMessagesAreSynchronousInOrderWithOwnCopies()
    {
        Probe a(QStringLiteral("a"), &journal), b(QStringLiteral("b"), &journal), other(QStringLiteral("o"), &journal);
        QVERIFY(mc->registerModuleMessage("M", "onA", &a));
        QVERIFY(mc->registerModuleMessage("M", "onB", &b));
        // b subscribes a second time with another slot. It must be called once per subscription,
        // in the order of registration.
        QVERIFY(mc->registerModuleMessage("M", "onA", &b));
        QVERIFY(mc->registerModuleMessage("OTHER", "onA", &other));
        // The first subscriber scribbles over its copy; the next one and the poster must not see it.
        a.onCall = [](Probe*, CDataValue* d) {
            if (d)
                d->mapSet("k", CDataValue(99));
        };
        CDataValue data;
        data.mapSet("k", CDataValue(1));
        mc->postModuleMessage("M", &data);
        // Taken after the post, so the comparison also fails if a's change to "k" had reached the
        // poster's data.
        const QString one = text(data);
        QCOMPARE(journal, QStringList({"a:onA:" + one, "b:onB:" + one, "b:onA:" + one}));
        QCOMPARE(data.mapGet("k").asInt(), 1);

        journal.clear();
        mc->postModuleMessage("M");  // null data stays null
        QCOMPARE(journal, QStringList({"a:onA:<null>", "b:onB:<null>", "b:onA:<null>"}));
        journal.clear();
        mc->postModuleMessage(QStringLiteral("NOBODY"), &data);
        QVERIFY(journal.isEmpty());
    }

    void moduleMessageReentrancy()
    {
        Probe a(QStringLiteral("a"), &journal), c(QStringLiteral("c"), &journal), late(QStringLiteral("late"), &journal);
        // On the heap because a's hook destroys it in the middle of a delivery.
        auto* doomed = new Probe(QStringLiteral("doomed"), &journal);
        QVERIFY(mc->registerModuleMessage("M", "onA", &a));
        QVERIFY(mc->registerModuleMessage("M", "onA", doomed));
        QVERIFY(mc->registerModuleMessage("M", "onA", &c));
        QVERIFY(mc->registerModuleMessage("INNER", "onB", &c));
        bool first = true;
        a.onCall = [&](Probe*, CDataValue*) {
            // The hook runs again on the second post; without this guard it would delete doomed
            // twice and subscribe late twice.
            if (!first)
                return;
            first = false;
            delete doomed;                                       // destroyed during delivery: skipped
            QVERIFY(mc->registerModuleMessage("M", "onA", &late)); // counts from the next post
            CDataValue inner("x");
            mc->postModuleMessage("INNER", &inner);              // delivered at once, depth first
        };
        mc->postModuleMessage("M");
        // The nested INNER entry stands between a and c because its post completes before the
        // outer delivery moves on. doomed is missing because it was destroyed, late because it
        // subscribed during this post.
        QCOMPARE(journal, QStringList({"a:onA:<null>", "c:onB:" + text(CDataValue("x")), "c:onA:<null>"}));
        journal.clear();
        mc->postModuleMessage("M");
        QCOMPARE(journal, QStringList({"a:onA:<null>", "c:onA:<null>", "late:onA:<null>"}));
    }

    void deviceRequestsLeaveThroughTheSignal()
    {
        QList<QStringList> seen;
        connect(mc, &MessageCenter::sigDeviceMessageSend, this,
                [&](const char* name, const CDataValue* data, const char* tag) {
                    // Name, data and tag are turned into strings at once, so nothing relies on the
                    // signal's pointers after the call.
                    seen.append({QString::fromUtf8(name), data ? text(*data) : QStringLiteral("<null>"),
                                 tag ? QString::fromUtf8(tag) : QStringLiteral("<null>")});
                });
        CDataValue data;
        data.mapSet("nIndex", CDataValue(3));
        data.mapSet(IpcKey::JustLocal, CDataValue(true));
        mc->postDeviceMessage("MESSAGE_FROMUI_SMS_DELETE_PC", &data, nullptr);
        // Omitted data and tag arrive as null pointers, not as empty values.
        mc->postDeviceMessage("MESSAGE_DEVICE_INIT");
        mc->postDeviceMessage(QStringLiteral("MESSAGE_SMS_GET_STORAGE_STATE"), nullptr, QStringLiteral("SMSMAINDLG_CPP"));
        QCOMPARE(seen.size(), 3);
        // The local flag travels unchanged with the data.
        QCOMPARE(seen[0], QStringList({"MESSAGE_FROMUI_SMS_DELETE_PC", text(data), "<null>"}));
        QCOMPARE(seen[1], QStringList({"MESSAGE_DEVICE_INIT", "<null>", "<null>"}));
        QCOMPARE(seen[2], QStringList({"MESSAGE_SMS_GET_STORAGE_STATE", "<null>", "SMSMAINDLG_CPP"}));
        // The fixture outlives this test, so the connection would too, and a later post would then
        // call a lambda whose captured list is gone.
        mc->disconnect(this);
    }

    void repliesReachEverySubscriberWithOwnCopies()
    {
        Probe a(QStringLiteral("a"), &journal), b(QStringLiteral("b"), &journal);
        QVERIFY(mc->registerDeviceMessage("R", "onA", &a));
        QVERIFY(mc->registerDeviceMessage("R", "onB", &b));
        QVERIFY(mc->registerDeviceMessage("R2", "onB", &a));
        // Changes the error code in a's copy; b's entry and the original reply must still show 0.
        a.onCall = [](Probe*, CDataValue* d) { d->mapSet(IpcKey::ErrorCode, CDataValue(7)); };
        CDataValue r = reply("R", 0);
        r.mapSet(IpcKey::ResponseData, CDataValue("payload"));
        // A foreign sender must not keep the reply from anyone: delivery goes by message name.
        r.mapSet(IpcKey::Sender, CDataValue("someone_else"));
        const QString t = text(r);
        mc->messageReceived(&r);
        CDataValue r2 = reply("R2", 5);
        mc->messageReceived(&r2);
        // Whoever posted: every subscriber of the name, in subscription order, in arrival order.
        QCOMPARE(journal, QStringList({"a:onA:" + t, "b:onB:" + t, "a:onB:" + text(reply("R2", 5))}));
        QCOMPARE(r.mapGet(IpcKey::ErrorCode).asInt(), 0);
    }

    void unconnectedRequestIsAnswered2001AfterPostReturns()
    {
        Probe a(QStringLiteral("a"), &journal), b(QStringLiteral("b"), &journal);
        QVERIFY(mc->registerDeviceMessage("MESSAGE_SMS_SEND", "onA", &a));
        QVERIFY(mc->registerDeviceMessage("MESSAGE_SMS_SEND", "onB", &b));
        CDataValue data;
        data.mapSet("strContent", CDataValue("hi"));
        data.mapSet(IpcKey::JustLocal, CDataValue(true));
        // Nothing is connected to sigDeviceMessageSend here, so the centre answers the request
        // itself with NotDelivered.
        mc->postDeviceMessage("MESSAGE_SMS_SEND", &data, "SmsMain_cpp");
        QVERIFY(journal.isEmpty());  // never inside the post
        // Spins the event loop until both entries are there, since the reply is queued rather than
        // sent from the post.
        QTRY_COMPARE(journal.size(), 2);
        // The substitute reply carries the request back as user data and the tag as sender, so
        // subscribers can match it like a real one.
        CDataValue expected = reply("MESSAGE_SMS_SEND", IpcReplyCode::NotDelivered);
        expected.mapSet(IpcKey::UserData, data);
        expected.mapSet(IpcKey::Sender, CDataValue("SmsMain_cpp"));
        QCOMPARE(journal, QStringList({"a:onA:" + text(expected), "b:onB:" + text(expected)}));

        // A rearm (a new test) drops replies still queued from before.
        journal.clear();
        mc->postDeviceMessage("MESSAGE_SMS_SEND", &data);
        MessageCenter::rearmForTesting();
        // Subscribed again after the rearm, so that a surviving reply would have a receiver and
        // show up in the journal.
        QVERIFY(mc->registerDeviceMessage("MESSAGE_SMS_SEND", "onA", &a));
        QCoreApplication::processEvents();
        // A second pass gives events queued during the first a chance to run as well.
        QCoreApplication::processEvents();
        QVERIFY(journal.isEmpty());
    }

    void servicesAndTheirProviders()
    {
        Probe first(QStringLiteral("first"), &journal);
        auto* second = new Probe(QStringLiteral("second"), &journal);
        first.answer = CDataValue(1);
        second->answer = CDataValue("two");
        QVERIFY(!mc->hasModuleService("S"));
        // Invoking a service without a provider yields a null value rather than an error.
        QVERIFY(mc->InvokeModuleServiceByMessage("S").isNull());
        QVERIFY(mc->registerModuleServiceMessage("S", "serve", &first));
        QVERIFY(mc->hasModuleService(QStringLiteral("S")));
        CDataValue arg;
        arg.mapSet("Index", CDataValue(4));
        // Writes 0 into the provider's copy; the caller's value must remain 4.
        first.onCall = [](Probe*, CDataValue* d) { d->mapSet("Index", CDataValue(0)); };
        QCOMPARE(mc->InvokeModuleServiceByMessage("S", &arg), CDataValue(1));
        QCOMPARE(arg.mapGet("Index").asInt(), 4);  // the provider worked on its own copy
        QCOMPARE(journal, QStringList({"first:serve:" + text(arg)}));
        // A later provider replaces the earlier one; a destroyed provider leaves nobody.
        QVERIFY(mc->registerModuleServiceMessage("S", "serve", second));
        QCOMPARE(mc->InvokeModuleServiceByMessage(QStringLiteral("S")), CDataValue("two"));
        delete second;
        // Destroying the replacement does not bring the first provider back, although that one is
        // still alive.
        QVERIFY(!mc->hasModuleService("S"));
        QVERIFY(mc->InvokeModuleServiceByMessage("S", &arg).isNull());
    }

    void unregisterAllWithdrawsEverything()
    {
        Probe a(QStringLiteral("a"), &journal), b(QStringLiteral("b"), &journal);
        QVERIFY(mc->registerModuleMessage("M", "onA", &a));
        QVERIFY(mc->registerDeviceMessage("R", "onA", &a));
        QVERIFY(mc->registerModuleServiceMessage("S", "serve", &a));
        // b stays subscribed as a control: only a's message, reply and service entries may
        // disappear.
        QVERIFY(mc->registerModuleMessage("M", "onB", &b));
        mc->unregisterAll(&a);
        mc->postModuleMessage("M");
        CDataValue r = reply("R", 0);
        mc->messageReceived(&r);
        QVERIFY(!mc->hasModuleService("S"));
        QCOMPARE(journal, QStringList({"b:onB:<null>"}));
    }

    void releasedCentreIsInert()
    {
        Probe a(QStringLiteral("a"), &journal);
        QVERIFY(mc->registerModuleMessage("M", "onA", &a));
        QVERIFY(mc->registerModuleServiceMessage("S", "serve", &a));
        a.answer = CDataValue(5);
        int sent = 0;
        connect(mc, &MessageCenter::sigDeviceMessageSend, this, [&sent] { ++sent; });

        MessageCenter::release();
        // A repeated release must do nothing, which the single "released" log line confirms.
        MessageCenter::release();
        QCOMPARE(logCount(QStringLiteral("released")), 1);
        // Release does not swap the object: the same pointer comes back, now in its released
        // state, so pointers held elsewhere remain usable.
        QCOMPARE(MessageCenter::defaultCenter(), mc);
        QVERIFY(mc->isReleased());

        // From here on, posts are dropped, registrations return false and service calls return
        // null.
        mc->postModuleMessage("M");
        mc->postDeviceMessage("R");
        QVERIFY(!mc->registerModuleMessage("M", "onA", &a));
        QVERIFY(!mc->registerDeviceMessage("R", "onA", &a));
        QVERIFY(!mc->registerModuleServiceMessage("S", "serve", &a));
        QVERIFY(mc->InvokeModuleServiceByMessage("S").isNull());
        QVERIFY(!mc->hasModuleService("S"));
        CDataValue r = reply("R", 0);
        mc->messageReceived(&r);
        // Gives a queued reply to the dropped device post the chance to show up before the journal
        // is checked.
        QCoreApplication::processEvents();
        QCOMPARE(sent, 0);
        QVERIFY(journal.isEmpty());
        mc->disconnect(this);
    }

    void otherThreadsAreRefused()
    {
        Probe a(QStringLiteral("a"), &journal);
        QVERIFY(mc->registerModuleMessage("M", "onA", &a));
        // Starts as true, so the false seen later must have come from the worker's refused call.
        bool registered = true;
        std::thread worker([&] {
            mc->postModuleMessage("M");
            registered = mc->registerModuleMessage("M", "onB", &a);
        });
        worker.join();
        QVERIFY(!registered);
        QVERIFY(journal.isEmpty());
        // One line for the refused post and one for the refused registration.
        QCOMPARE(logCount(QStringLiteral("another thread")), 2);
    }
};

QTEST_GUILESS_MAIN(TestMessageCenter)
#include "tst_messagecenter.moc"
