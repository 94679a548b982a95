/*
 * Checks text against the SMS character tables and the sizes worked out from them. A function
 * ending in _data fills a table of rows, and its namesake runs once for each row. Table look-ups
 * come first, in both directions, then segment counting, then encoding to septets, whose size has
 * to equal the count, and decoding. The last two cover the choice of encoding and the bytes of a
 * contact name; unlike the SMS functions, these do not fold accented letters to plain ones.
 */
#include "GsmAlphabet.h"

#include <QtTest/QtTest>

using namespace GsmAlphabet;

class TestGsmAlphabet : public QObject
{
    Q_OBJECT

private slots:
    void standardCodePoints_data();
    void standardCodePoints();
    void tablesAreInverse();
    void notInAlphabet_data();
    void notInAlphabet();
    void smsCount_data();
    void smsCount();
    void septetsAgreeWithCount_data();
    void septetsAgreeWithCount();
    void decodeEscapes();
    void encodeType_data();
    void encodeType();
    void contactNameLength_data();
    void contactNameLength();
};

static QString repeated(const QString &s, int n)
{
    return s.repeated(n);
}

void TestGsmAlphabet::standardCodePoints_data()
{
    QTest::addColumn<bool>("extension");
    QTest::addColumn<int>("septet");
    QTest::addColumn<uint>("ch");

    // Code points of 3GPP TS 23.038 (default alphabet and its extension table).
    QTest::newRow("@") << false << 0x00 << 0x0040u;
    QTest::newRow("pound") << false << 0x01 << 0x00A3u;
    QTest::newRow("$") << false << 0x02 << 0x0024u;
    QTest::newRow("C cedilla") << false << 0x09 << 0x00C7u;
    QTest::newRow("LF") << false << 0x0A << 0x000Au;
    QTest::newRow("CR") << false << 0x0D << 0x000Du;
    QTest::newRow("Delta") << false << 0x10 << 0x0394u;
    QTest::newRow("_") << false << 0x11 << 0x005Fu;
    QTest::newRow("Xi") << false << 0x1A << 0x039Eu;
    QTest::newRow("E acute") << false << 0x1F << 0x00C9u;
    QTest::newRow("currency") << false << 0x24 << 0x00A4u;
    QTest::newRow("inverted !") << false << 0x40 << 0x00A1u;
    QTest::newRow("section") << false << 0x5F << 0x00A7u;
    QTest::newRow("inverted ?") << false << 0x60 << 0x00BFu;
    QTest::newRow("a grave") << false << 0x7F << 0x00E0u;
    QTest::newRow("^") << true << 0x14 << 0x005Eu;
    QTest::newRow("{") << true << 0x28 << 0x007Bu;
    QTest::newRow("}") << true << 0x29 << 0x007Du;
    QTest::newRow("backslash") << true << 0x2F << 0x005Cu;
    QTest::newRow("[") << true << 0x3C << 0x005Bu;
    QTest::newRow("~") << true << 0x3D << 0x007Eu;
    QTest::newRow("]") << true << 0x3E << 0x005Du;
    QTest::newRow("|") << true << 0x40 << 0x007Cu;
    QTest::newRow("euro") << true << 0x65 << 0x20ACu;
}

void TestGsmAlphabet::standardCodePoints()
{
    QFETCH(bool, extension);
    QFETCH(int, septet);
    QFETCH(uint, ch);
    // Each listed character lives in one table, and the other must answer -1. The euro is
    // extension septet 0x65, while the default table has the letter e there, so a septet means
    // nothing until its table is known.
    if (extension) {
        QCOMPARE(extensionCharacter(septet), ch);
        QCOMPARE(extensionSeptet(ch), septet);
        QCOMPARE(defaultSeptet(ch), -1);
    } else {
        QCOMPARE(defaultCharacter(septet), ch);
        QCOMPARE(defaultSeptet(ch), septet);
        QCOMPARE(extensionSeptet(ch), -1);
    }
}

void TestGsmAlphabet::tablesAreInverse()
{
    // Going from septet to character and back must give the same septet, which also proves that no
    // two default positions share a character.
    for (int s = 0; s < 128; ++s) {
        if (s == EscapeSeptet)
            continue;
        QCOMPARE(defaultSeptet(defaultCharacter(s)), s);
    }
    // The extension table holds the nine printable characters and the page break, nothing else.
    QList<int> used;
    for (int s = 0; s < 128; ++s) {
        if (extensionCharacter(s) != NoCharacter)
            used << s;
    }
    QCOMPARE(used, (QList<int>{0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65}));
    QCOMPARE(extensionCharacter(0x0A), 0x000Cu);
    // Positions outside 0 to 127 are answered with NoCharacter, both one past the end and -1.
    QCOMPARE(defaultCharacter(128), NoCharacter);
    QCOMPARE(defaultCharacter(-1), NoCharacter);
}

void TestGsmAlphabet::notInAlphabet_data()
{
    QTest::addColumn<uint>("ch");
    QTest::newRow("grave accent") << 0x0060u;
    // Form feed decodes from extension position 0x0A but is not encoded to it, so the look-up by
    // character answers -1.
    QTest::newRow("form feed") << 0x000Cu;
    QTest::newRow("ligature OE") << 0x0152u;
    QTest::newRow("no-break space") << 0x00A0u;
    QTest::newRow("small c cedilla") << 0x00E7u;
    QTest::newRow("CJK") << 0x4E2Du;
    QTest::newRow("emoji") << 0x1F600u;
}

void TestGsmAlphabet::notInAlphabet()
{
    QFETCH(uint, ch);
    QCOMPARE(defaultSeptet(ch), -1);
    QCOMPARE(extensionSeptet(ch), -1);
}

void TestGsmAlphabet::smsCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ucs2");
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("used");
    // Remaining is measured against 50 joined segments, 50 * 153 = 7650 septets or 50 * 67 = 3350
    // UTF-16 units, even while the text still fits one.
    QTest::addColumn<int>("remaining");

    const QString a = QStringLiteral("a");
    const QString brace = QStringLiteral("{");
    const QString han = QString(QChar(0x4E2D));
    QTest::newRow("empty") << QString() << false << 1 << 0 << 7650;
    // A lone segment holds 160 septets. From 161 on each segment holds 153, so 306 fill two and
    // 307 need a third.
    QTest::newRow("160 letters") << repeated(a, 160) << false << 1 << 160 << 7490;
    QTest::newRow("161 letters") << repeated(a, 161) << false << 2 << 161 << 7489;
    QTest::newRow("306 letters") << repeated(a, 306) << false << 2 << 306 << 7344;
    QTest::newRow("307 letters") << repeated(a, 307) << false << 3 << 307 << 7343;
    QTest::newRow("459 letters") << repeated(a, 459) << false << 3 << 459 << 7191;
    QTest::newRow("460 letters") << repeated(a, 460) << false << 4 << 460 << 7190;
    QTest::newRow("80 braces") << repeated(brace, 80) << false << 1 << 160 << 7490;
    // 152 + 10 septets: the 77th brace would straddle the boundary.
    QTest::newRow("81 braces") << repeated(brace, 81) << false << 2 << 163 << 7487;
    // 152 letters leave one septet free, too few for the brace, so used is 153 + 2 + 10 = 165, not
    // 164.
    QTest::newRow("152 + brace + 10") << repeated(a, 152) + brace + repeated(a, 10) << false << 2 << 165
                                      << 7485;
    // No padding here: 155 septets fit a lone segment, so the boundary at 153 does not apply.
    QTest::newRow("153 + brace") << repeated(a, 153) + brace << false << 1 << 155 << 7495;
    // UCS2 has two limits as well, 70 units in a lone segment and 67 in each of several: 134 fill
    // two, 135 need three.
    QTest::newRow("70 UCS2") << repeated(han, 70) << true << 1 << 70 << 3280;
    QTest::newRow("71 UCS2") << repeated(han, 71) << true << 2 << 71 << 3279;
    QTest::newRow("134 UCS2") << repeated(han, 134) << true << 2 << 134 << 3216;
    QTest::newRow("135 UCS2") << repeated(han, 135) << true << 3 << 135 << 3215;
    // Nothing is cut past the maximum: a 51st segment is reported and remaining goes negative,
    // 3350 - 3351 = -1.
    QTest::newRow("3351 UCS2") << repeated(han, 3351) << true << 51 << 3351 << -1;
    QTest::newRow("161 a acute") << repeated(QString(QChar(0x00E1)), 161) << false << 2 << 161 << 7489;
    QTest::newRow("no-break space") << QString(QChar(0x00A0)) << false << 1 << 1 << 7649;
    QTest::newRow("E acute") << QString(QChar(0x00C9)) << false << 1 << 1 << 7649;
    QTest::newRow("three euros") << repeated(QString(QChar(0x20AC)), 3) << false << 1 << 6 << 7644;
    // One character with neither a septet nor a plain substitute turns the whole text to UCS2.
    QTest::newRow("grave makes UCS2") << repeated(a, 10) + QChar(0x0060) << true << 1 << 11 << 3339;
    QTest::newRow("form feed makes UCS2") << QStringLiteral("a\fb") << true << 1 << 3 << 3347;
    QTest::newRow("OE makes UCS2") << QString(QChar(0x0152)) << true << 1 << 1 << 3349;
    QTest::newRow("line feed is one septet") << QStringLiteral("a\nb") << false << 1 << 3 << 7647;
    // UCS2 counts UTF-16 units: a character outside the BMP takes two, and a pair that would
    // straddle a segment boundary moves whole into the next segment.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("emoji") << emoji << true << 1 << 2 << 3348;
    QTest::newRow("35 emoji") << repeated(emoji, 35) << true << 1 << 70 << 3280;
    // 33 pairs fill 66 of the 67 units, the spare one is counted, and three pairs follow: 67 + 6 =
    // 73.
    QTest::newRow("36 emoji") << repeated(emoji, 36) << true << 2 << 73 << 3277;
    QTest::newRow("a + 35 emoji") << a + repeated(emoji, 35) << true << 2 << 71 << 3279;
    QTest::newRow("66 CJK + emoji + b") << repeated(han, 66) + emoji + QStringLiteral("b") << true << 1 << 69
                                        << 3281;
}

void TestGsmAlphabet::smsCount()
{
    QFETCH(QString, text);
    QFETCH(bool, ucs2);
    QFETCH(int, segments);
    QFETCH(int, used);
    QFETCH(int, remaining);

    const SmsLength r = countSms(text, 50);
    QCOMPARE(r.ucs2, ucs2);
    QCOMPARE(r.segments, segments);
    QCOMPARE(r.used, used);
    QCOMPARE(r.maximum, ucs2 ? 3350 : 7650);
    QCOMPARE(r.remaining, remaining);
}

void TestGsmAlphabet::septetsAgreeWithCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("plain") << QStringLiteral("Hello @ $5_") << QStringLiteral("Hello @ $5_");
    QTest::newRow("extension") << QStringLiteral("{x}[y]~|\\^") + QChar(0x20AC)
                               << QStringLiteral("{x}[y]~|\\^") + QChar(0x20AC);
    // Decoding cannot undo the folding: a with tilde comes back as plain a, and small c cedilla as
    // the capital.
    QTest::newRow("folded accents") << QStringLiteral("S\u00e3o Jo\u00e3o \u00e7a") << QStringLiteral("Sao Joao \u00c7a");
    QTest::newRow("no-break space") << QStringLiteral("a\u00a0b") << QStringLiteral("a b");
    QTest::newRow("greek and lines") << QStringLiteral("\u0394\u03a9\r\n\u00e9")
                                     << QStringLiteral("\u0394\u03a9\r\n\u00e9");
}

// Encoder and counter must agree on folding and on the two septets of an extension character. The
// texts are short enough for one segment, so no padding enters the count.
void TestGsmAlphabet::septetsAgreeWithCount()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);

    QByteArray septets;
    QVERIFY(toSmsSeptets(text, &septets));
    QCOMPARE(septets.size(), countSms(text).used);
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass the comparison.
    for (char s : septets)
        QVERIFY(uchar(s) < 0x80);
    QCOMPARE(fromSeptets(septets), decoded);
}

void TestGsmAlphabet::decodeEscapes()
{
    QCOMPARE(fromSeptets(QByteArray("\x1b\x65", 2)), QString(QChar(0x20AC)));
    QCOMPARE(fromSeptets(QByteArray("\x1b\x0a", 2)), QStringLiteral("\f"));
    // An escape before a position the extension table lacks shows the default character.
    QCOMPARE(fromSeptets(QByteArray("\x1b\x41", 2)), QStringLiteral("A"));
    QCOMPARE(fromSeptets(QByteArray("A\x1b", 2)), QStringLiteral("A\u00a0"));
    QCOMPARE(fromSeptets(QByteArray("\x00\x02", 2)), QStringLiteral("@$"));

    // The array starts out filled so that clearing can be seen: after a failure neither old bytes
    // nor a partial result may remain.
    QByteArray out("stale");
    QVERIFY(!toSmsSeptets(QStringLiteral("ok\u4e2d"), &out));
    QVERIFY(out.isEmpty());
}

void TestGsmAlphabet::encodeType_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("type");

    // Type 0 means the default table is enough, 1 that an extension character was seen, 2 that
    // UCS2 is needed; the highest need wins. A count of -2 is this test's own mark for the full
    // length.
    QTest::newRow("empty") << QString() << 0 << 0;
    QTest::newRow("default") << QStringLiteral("Hello @\u00e9\u00c7") << -2 << 0;
    QTest::newRow("extension") << QStringLiteral("a{b}\u20ac") << -2 << 1;
    QTest::newRow("ucs2 after extension") << QStringLiteral("{\u4e2d") << -2 << 2;
    // No folding here: a letter the alphabet lacks needs UCS2.
    QTest::newRow("a acute") << QStringLiteral("\u00e1") << -2 << 2;
    QTest::newRow("no-break space") << QStringLiteral("\u00a0") << -2 << 2;
    QTest::newRow("stops at count") << QStringLiteral("ab\u4e2d") << 2 << 0;
    // A zero unit ends the scan even when count reaches further, so the character behind it goes
    // unseen.
    QTest::newRow("stops at zero unit") << QStringLiteral("ab") + QChar(0) + QStringLiteral("\u4e2d") << -2 << 0;
    // The scan covers at most 5119 units. Here the character that needs UCS2 is unit 5120 and is
    // missed; in the next row it is unit 5119 and decides the type.
    QTest::newRow("looks at 5119 units") << QStringLiteral("a").repeated(5119) + QStringLiteral("\u4e2d") << -2 << 0;
    QTest::newRow("unit 5119 is looked at") << QStringLiteral("a").repeated(5118) + QStringLiteral("\u4e2d") << -2 << 2;
}

void TestGsmAlphabet::encodeType()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(int, type);
    if (count == -2)
        count = text.size();
    QCOMPARE(GetEncodeType(text.utf16(), count), type);
}

// A name within the alphabet takes one byte per septet; another takes one byte plus two per UTF-16
// unit, so two such characters give 1 + 4 = 5. Characters beyond the first n have no say in which
// form applies.
void TestGsmAlphabet::contactNameLength_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("bytes");

    QTest::newRow("default") << QStringLiteral("Anna") << 4 << 4;
    QTest::newRow("prefix only") << QStringLiteral("Anna") << 2 << 2;
    QTest::newRow("extension costs two") << QStringLiteral("A[1]") << 4 << 6;
    QTest::newRow("ucs2") << QStringLiteral("\u674e\u56db") << 2 << 5;
    QTest::newRow("one ucs2 makes all ucs2") << QStringLiteral("Ann\u00e1") << 4 << 9;
    QTest::newRow("ucs2 char outside prefix") << QStringLiteral("Ann\u00e1") << 3 << 3;
    // A character outside the BMP takes two UTF-16 units on the SIM.
    QTest::newRow("surrogate pair") << QString::fromUcs4(U"a\U0001F600") << 2 << 7;
    QTest::newRow("none") << QStringLiteral("Anna") << 0 << 0;
}

void TestGsmAlphabet::contactNameLength()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(int, bytes);
    const std::wstring wide = name.toStdWString();
    QCOMPARE(ParseContactNameConvert(wide.c_str(), n), bytes);
}

QTEST_APPLESS_MAIN(TestGsmAlphabet)
#include "tst_gsmalphabet.moc"
