/*
 * Checks the filling of placeholders in a message text from a list of strings. A placeholder
 * either takes the next argument in turn or names one by number, and whatever cannot be filled
 * stays in the text as written. Each row gives a format, its arguments and the exact result.
 */
#include "CTextFormat.h"

#include <QtTest/QtTest>

class TestTextFormat : public QObject
{
    Q_OBJECT

private slots:
    void fill_data();
    void fill();
};

void TestTextFormat::fill_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    const QStringList ab{QStringLiteral("A"), QStringLiteral("B")};
    // The conversion letter does not affect the result: the arguments are strings already, so %d
    // and %lld simply take their turn.
    QTest::newRow("sequential kinds") << QStringLiteral("%s|%d|%ld|%lld|%u")
                                      << QStringList{"1", "2", "3", "4", "5"} << QStringLiteral("1|2|3|4|5");
    QTest::newRow("numbered out of order") << QStringLiteral("%2 then %1, again %2") << ab
                                           << QStringLiteral("B then A, again B");
    // %2 gives B without using up a turn, so the first %s still starts at A and the second takes
    // B.
    QTest::newRow("numbered do not advance the turn") << QStringLiteral("%2 %s %s") << ab
                                                      << QStringLiteral("B A B");
    QTest::newRow("percent sign") << QStringLiteral("100%% of %s") << ab << QStringLiteral("100% of A");
    // These use up no argument either, so the %s at the end gets the first one.
    QTest::newRow("unknown conversions stay") << QStringLiteral("%x %f %n %p %0 %s") << ab
                                              << QStringLiteral("%x %f %n %p %0 A");
    QTest::newRow("missing sequential stays") << QStringLiteral("%s and %d and %lld") << QStringList{"A"}
                                              << QStringLiteral("A and %d and %lld");
    QTest::newRow("missing numbered stays") << QStringLiteral("%1 %3") << ab << QStringLiteral("A %3");
    QTest::newRow("trailing percent") << QStringLiteral("50%") << ab << QStringLiteral("50%");
    QTest::newRow("%l alone stays") << QStringLiteral("%l %s") << ab << QStringLiteral("%l A");
    // A single digit is read, so %10 is %1 followed by the character 0.
    QTest::newRow("only %1 to %9") << QStringLiteral("%10") << ab << QStringLiteral("A0");
    // An argument is inserted as it stands, never read as a format.
    QTest::newRow("arguments not rescanned") << QStringLiteral("%s %s") << QStringList{"%s%1%%", "x"}
                                             << QStringLiteral("%s%1%% x");
    QTest::newRow("no arguments") << QStringLiteral("Tip: %s %n") << QStringList{}
                                  << QStringLiteral("Tip: %s %n");
    QTest::newRow("non-Latin text") << QStringLiteral("\u5df2\u8fde\u63a5 %1 \u5206\u949f")
                                    << QStringList{"12"} << QStringLiteral("\u5df2\u8fde\u63a5 12 \u5206\u949f");
}

void TestTextFormat::fill()
{
    QFETCH(QString, format);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(CTextFormat::fill(format, arguments), expected);
}

QTEST_APPLESS_MAIN(TestTextFormat)
#include "tst_textformat.moc"
