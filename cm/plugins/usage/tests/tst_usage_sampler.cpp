#include "cstatisticsmanager.h"
#include "UsageTestClock.h"

#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

class TestUsageSampler : public QObject
{
    Q_OBJECT
private slots:
    void formatters_data();
    void formatters();
};

void TestUsageSampler::formatters_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("volume 0") << "volume" << qint64(0) << "0.00 KB";
    QTest::newRow("volume 1023") << "volume" << qint64(1023) << "1023.00 B";
    QTest::newRow("volume 1536") << "volume" << qint64(1536) << "1.50 KB";
    QTest::newRow("volume 5 GB") << "volume" << qint64(5) * 1073741824 << "5.00 GB";
    QTest::newRow("volume 2 TB") << "volume" << qint64(2) * 1099511627776LL << "2.00 TB";
    QTest::newRow("compact speed 0") << "speed1" << qint64(0) << "0.00kb/s";
    QTest::newRow("spaced speed 0") << "speed0" << qint64(0) << "0.00 kb/s";
    QTest::newRow("compact speed 2048") << "speed1" << qint64(2048) << "2.00kb/s";
    QTest::newRow("spaced speed 500") << "speed0" << qint64(500) << "500.00 b/s";
    QTest::newRow("compact speed 3 mb") << "speed1" << qint64(3) * 1048576 << "3.00mb/s";
    QTest::newRow("available half MB") << "available" << qint64(524288) << "0.50 MB";
    QTest::newRow("available 0") << "available" << qint64(0) << "0.00 MB";
    QTest::newRow("available negative") << "available" << qint64(-5) << "0.00 MB";
    QTest::newRow("available 1 byte") << "available" << qint64(1) << "0.00 MB";
    QTest::newRow("available 3 GB") << "available" << qint64(3221225472LL) << "3.00 GB";
}

void TestUsageSampler::formatters()
{
    QFETCH(QString, form);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    auto format = [&] {
        if (form == QLatin1String("volume"))
            return CStatisticsManager::getVolumeString(value);
        if (form == QLatin1String("available"))
            return CStatisticsManager::getAvailableVolumeString(value);
        return CStatisticsManager::getSpeedString(value, form == QLatin1String("speed1") ? 1 : 0);
    };
    QCOMPARE(format(), text);
    // The decimal point stays "." whatever locale the application runs in.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = format();
    QLocale::setDefault(previous);
    QCOMPARE(german, text);
}

QTEST_MAIN(TestUsageSampler)
#include "tst_usage_sampler.moc"
