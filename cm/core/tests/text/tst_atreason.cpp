// The reason a failed modem operation gives the user, and the party it names.
#include "DeviceHost_Global.h"

#include <QtTest/QtTest>

class TestAtReason : public QObject
{
    Q_OBJECT

private slots:
    void partyComesFromTheError_data();
    void partyComesFromTheError();
    void replyCodeCarriesTheError_data();
    void replyCodeCarriesTheError();
};

void TestAtReason::partyComesFromTheError_data()
{
    QTest::addColumn<int>("atError");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("bare ERROR") << 1 << QStringLiteral("the modem refused");
    QTest::newRow("CME 3, not allowed") << 103 << QStringLiteral("the modem refused (error 3)");
    QTest::newRow("CME 4, not supported") << 104 << QStringLiteral("the modem refused (error 4)");
    QTest::newRow("CME 100, unknown") << 200 << QStringLiteral("the modem refused (error 100)");
    QTest::newRow("CME 14, SIM busy") << 114 << QStringLiteral("the SIM card refused (error 14)");
    QTest::newRow("CME 15, SIM wrong") << 115 << QStringLiteral("the SIM card refused (error 15)");
    QTest::newRow("CME 11, PIN") << 111 << QStringLiteral("the SIM card is locked");
    QTest::newRow("CMS 21, rejected") << 2021 << QStringLiteral("the network refused (message error 21)");
    QTest::newRow("CMS 304, PDU parameter") << 2304 << QStringLiteral("the modem refused (message error 304)");
    QTest::newRow("CMS 313, SIM failure") << 2313 << QStringLiteral("the SIM card refused (message error 313)");
    QTest::newRow("CMS 500, unknown") << 2500 << QStringLiteral("the modem refused (message error 500)");
    QTest::newRow("CMS 322, full") << 2322 << QStringLiteral("the SIM card is full");
}

void TestAtReason::partyComesFromTheError()
{
    QFETCH(int, atError);
    QFETCH(QString, reason);
    QCOMPARE(DeviceHost_Global::atErrorReason(atError), reason);
}

// A reply code gives back the AT layer's failure it was made of; the client's own codes, which lie
// between the "+CME ERROR" and the "+CMS ERROR" ones, and "not ready" carry none.
void TestAtReason::replyCodeCarriesTheError_data()
{
    QTest::addColumn<int>("replyCode");
    QTest::addColumn<int>("atError");
    QTest::newRow("success") << 0 << 0;
    QTest::newRow("not ready") << 3 << 0;
    QTest::newRow("bare ERROR") << 1001 << 1;
    QTest::newRow("no answer in time") << 1002 << 2;
    QTest::newRow("CME 0") << 1100 << 100;
    QTest::newRow("CME 111") << 1211 << 211;
    QTest::newRow("CME 772") << 1872 << 872;
    QTest::newRow("not delivered") << 2001 << 0;
    QTest::newRow("no handler") << 2002 << 0;
    QTest::newRow("bad request") << 2003 << 0;
    QTest::newRow("busy") << 2004 << 0;
    QTest::newRow("not supported") << 2005 << 0;
    QTest::newRow("CMS 1") << 3001 << 2001;
    QTest::newRow("CMS 500") << 3500 << 2500;
}

void TestAtReason::replyCodeCarriesTheError()
{
    QFETCH(int, replyCode);
    QFETCH(int, atError);
    QCOMPARE(DeviceHost_Global::atErrorOfReply(replyCode), atError);
    if (atError != 0 && atError != 38)
        QCOMPARE(DeviceHost_Global::atError2IpcError(atError), replyCode);
}

QTEST_GUILESS_MAIN(TestAtReason)
#include "tst_atreason.moc"
