// The page's counter wraps cm/core's one count; the count's own cases live with cm/core.
#include "smscounter.h"

#include <QtTest/QtTest>

// These cases call the counter's free functions directly, with no widget, event loop or device.
// The table-driven slots take their rows from the matching _data slot.
class TestSmsCounter : public QObject
{
    Q_OBJECT
private slots:
    void messageInfoOrder();
    void packetNumber_data();
    void packetNumber();
    void defaultSeptet();
    void numbers_data();
    void numbers();
};

void TestSmsCounter::messageInfoOrder()
{
    // 161 GSM letters against 2 segments: distinct values for every out-parameter.
    const std::wstring text(161, L'a');
    // All four start at -1, which no count can be, so an out-parameter left unwritten fails its
    // comparison.
    int remaining = -1, segments = -1, used = -1, maximum = -1;
    GetMessageInfo(text.data(), int(text.size()), 2, remaining, segments, used, maximum);
    // Two segments hold 306 letters, 153 each, so 306 - 161 = 145 remain.
    QCOMPARE(remaining, 306 - 161);
    QCOMPARE(segments, 2);
    QCOMPARE(used, 161);
    QCOMPARE(maximum, 306);

    // A null text counts as empty whatever length is claimed. The variables still hold 2 and 161
    // from the first call, so stale values would show.
    GetMessageInfo(nullptr, 5, 2, remaining, segments, used, maximum);
    QCOMPARE(segments, 1);
    QCOMPARE(used, 0);
}

void TestSmsCounter::packetNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("segments");
    // One emoji takes two UTF-16 units: 35 of them make 70 and fill one segment, while 36 make 72,
    // and a letter plus 35 makes 71, so both need a second.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    auto times = [](const QString &s, int n) { return s.repeated(n); };
    QTest::newRow("empty") << QString() << 1;
    QTest::newRow("160 letters") << times("a", 160) << 1;
    QTest::newRow("161 letters") << times("a", 161) << 2;
    QTest::newRow("35 emoji") << times(emoji, 35) << 1;
    QTest::newRow("36 emoji") << times(emoji, 36) << 2;
    QTest::newRow("a + 35 emoji") << "a" + times(emoji, 35) << 2;
}

void TestSmsCounter::packetNumber()
{
    QFETCH(QString, text);
    QFETCH(int, segments);
    QCOMPARE(getPacketNumber(text), segments);
}

void TestSmsCounter::defaultSeptet()
{
    char s = 0;
    QVERIFY(WCHAR2Default7Bit(L'A', s));
    QCOMPARE(int(s), 0x41);
    QVERIFY(WCHAR2Default7Bit(wchar_t(0x00A0), s));
    QCOMPARE(int(s), 0x1B);
    QVERIFY(WCHAR2Default7Bit(wchar_t(0x00E9), s));
    QCOMPARE(int(s), 0x05);
    // The brace exists only in the GSM extension table, where it takes two septets, so the
    // single-septet conversion has to refuse it.
    QVERIFY(!WCHAR2Default7Bit(L'{', s));
    QVERIFY(!WCHAR2Default7Bit(wchar_t(0x4E2D), s));
}

void TestSmsCounter::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one without separator") << "+4912345" << QStringList{"+4912345"};
    QTest::newRow("two each closed") << "111;222;" << QStringList{"111", "222"};
    // Once a separator occurs, a number counts only when a semicolon closes it: "111;222" gives
    // just 111.
    QTest::newRow("last run dropped") << "111;222" << QStringList{"111"};
    QTest::newRow("empty runs") << ";;" << QStringList{"", ""};
}

void TestSmsCounter::numbers()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    const QVector<QString> got = devideNumber(text);
    QCOMPARE(QStringList(got.begin(), got.end()), numbers);
}

// The functions work on plain strings, so no application object is created.
QTEST_APPLESS_MAIN(TestSmsCounter)
#include "tst_smscounter.moc"
