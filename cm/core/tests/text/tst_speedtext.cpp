/*
 * Checks how a data rate becomes text with two decimals in kbit/s, Mbit/s or Gbit/s, and how byte
 * counts become bit counts without overflow. Each row of bits is formatted twice, under the locale
 * in force and under a German default, and must give the same text.
 */
#include "CSpeedText.h"

#include <QtTest/QtTest>

#include <limits>

class TestSpeedText : public QObject
{
    Q_OBJECT

private slots:
    void bits_data();
    void bits();
    void bytesSaturate();
};

void TestSpeedText::bits_data()
{
    QTest::addColumn<qint64>("bitsPerSecond");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << qint64(0) << QStringLiteral("0.00 kbit/s");
    QTest::newRow("negative reads as none") << qint64(-8000) << QStringLiteral("0.00 kbit/s");
    QTest::newRow("below a kilobit") << qint64(130) << QStringLiteral("0.13 kbit/s");
    QTest::newRow("half a hundredth rounds up") << qint64(5) << QStringLiteral("0.01 kbit/s");
    // Decimal: 400 kbit/s is 400000 bit/s, not 390.63 of 1024.
    QTest::newRow("400 kbit/s") << qint64(400000) << QStringLiteral("400.00 kbit/s");
    QTest::newRow("last kilobit form") << qint64(999994) << QStringLiteral("999.99 kbit/s");
    // The unit follows the rounded value: 999.995 would print as 1000.00 kbit/s, so it moves up to
    // 1.00 Mbit/s.
    QTest::newRow("rounds into megabits") << qint64(999995) << QStringLiteral("1.00 Mbit/s");
    QTest::newRow("one megabit") << qint64(1000000) << QStringLiteral("1.00 Mbit/s");
    QTest::newRow("peak on the loop device") << qint64(882870000) << QStringLiteral("882.87 Mbit/s");
    QTest::newRow("rounds into gigabits") << qint64(999995000) << QStringLiteral("1.00 Gbit/s");
    QTest::newRow("gigabits grow") << qint64(12345000000) << QStringLiteral("12.35 Gbit/s");
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("9223372036.85 Gbit/s");
}

void TestSpeedText::bits()
{
    QFETCH(qint64, bitsPerSecond);
    QFETCH(QString, expected);
    QCOMPARE(CSpeedText::bits(bitsPerSecond), expected);
    // The decimal point stays "." whatever locale the application runs in.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = CSpeedText::bits(bitsPerSecond);
    // The default is put back before the comparison, because a failing QCOMPARE returns at once
    // and would leave German set for later rows.
    QLocale::setDefault(previous);
    QCOMPARE(german, expected);
}

void TestSpeedText::bytesSaturate()
{
    QCOMPARE(CSpeedText::bytes(50000), QStringLiteral("400.00 kbit/s"));
    // Eight times the largest count would overflow, so the result stops at the greatest multiple
    // of 8, 9223372036854775800, and at its negative for the other end.
    QCOMPARE(CSpeedText::bitsOf(std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max() / 8 * 8);
    QCOMPARE(CSpeedText::bitsOf(std::numeric_limits<qint64>::min()), -(std::numeric_limits<qint64>::max() / 8 * 8));
}

QTEST_APPLESS_MAIN(TestSpeedText)
#include "tst_speedtext.moc"
