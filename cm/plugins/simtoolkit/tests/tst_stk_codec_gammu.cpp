// The codec's default-alphabet decoding against an outside decoder: python3-gammu reads the same
// septets, packed into SMS-DELIVER PDUs.
#include "StkCodec.h"

#include "SkipTestProgram.h"

#include <GsmAlphabet.h>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

namespace {

// Packs low bits first: each septet goes above the bits still waiting, and full octets leave from
// the bottom. {0x41, 0x00, 0x41} gives 41 40 10: the first two septets make 14 bits, of which 0x41
// leaves; the third lands on bit 6, 0x40 leaves, and 0x10 remains.
QByteArray packSeptets(const QVector<int> &septets)
{
    QByteArray out;
    unsigned accumulator = 0;
    int bits = 0;
    for (int septet : septets) {
        accumulator |= unsigned(septet & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            out.append(char(accumulator & 0xFF));
            accumulator >>= 8;
            bits -= 8;
        }
    }
    // The leftover bits go out with zeros above them. Eight septets fill seven octets exactly and
    // leave nothing here.
    if (bits > 0)
        out.append(char(accumulator & 0xFF));
    return out;
}

// An SMS-DELIVER from +15550100001 in the default alphabet carrying the septets.
QByteArray deliverPdu(const QVector<int> &septets)
{
    // No service centre; deliver; the sender; protocol 0, default alphabet; a time stamp.
    const QByteArray head = QByteArray::fromHex("00" "04" "0B915155100000F1" "00" "00" "21101021000000");
    // The length octet counts septets, not packed octets.
    return head + char(septets.size()) + packSeptets(septets);
}

// Runs the script once for all messages, one hex PDU per line in and one JSON object per line out,
// so answers are matched to messages by position alone. The list is empty if the interpreter does
// not start.
QStringList gammuTexts(const QVector<QVector<int>> &messages)
{
    QProcess p;
    p.start(QStringLiteral(GAMMU_PYTHON), {QStringLiteral(GAMMU_DECODE_SCRIPT)});
    if (!p.waitForStarted())
        return {};
    for (const QVector<int> &septets : messages)
        p.write(deliverPdu(septets).toHex() + '\n');
    p.closeWriteChannel();
    p.waitForFinished(60000);
    QStringList texts;
    // The piece after the last newline is empty and must not count as a text. A line that is not
    // JSON still adds an empty string, which keeps the positions aligned.
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            texts << QJsonDocument::fromJson(line).object().value(QStringLiteral("text")).toString();
    }
    return texts;
}

// The codec takes one septet per byte, not the packed form.
QString ours(const QVector<int> &septets)
{
    std::string bytes;
    for (int septet : septets)
        bytes += char(septet);
    const std::wstring text = StkText::Default7BitToWstring(bytes);
    return QString::fromWCharArray(text.data(), int(text.size()));
}

} // namespace

class TestStkCodecGammu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void septetsDecodeAsGammuDoes();
};

void TestStkCodecGammu::initTestCase()
{
    if (QByteArray(GAMMU_PYTHON).isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL("python3-gammu is required in CI (scripts/install-deps installs it)");
        skipTestProgram("python3-gammu not found: install the Debian packages gammu and python3-gammu to run these checks");
    }
}

void TestStkCodecGammu::septetsDecodeAsGammuDoes()
{
    // Each septet between two letters, so none sits where a decoder trims padding.
    QVector<QVector<int>> messages;
    for (int septet = 0; septet < 0x80; ++septet) {
        // A lone escape would take the closing letter as its second half.
        if (septet != GsmAlphabet::EscapeSeptet)
            messages.append({0x41, septet, 0x41});
    }
    const int pairs[] = {0x0A, 0x14, 0x28, 0x29, 0x2F, 0x3C, 0x3D, 0x3E, 0x40, 0x65};
    for (int second : pairs)
        messages.append({0x41, GsmAlphabet::EscapeSeptet, second, 0x41});

    const QStringList theirs = gammuTexts(messages);
    // Checked before any indexing; it also catches a script that did not run.
    QCOMPARE(theirs.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        const QVector<int> &septets = messages.at(i);
        // Only escape pairs have four septets, so a plain 0x0A is compared like the rest.
        if (septets.size() == 4 && septets.at(2) == 0x0A) {
            // The page break: the modem's texts mean a line feed by it.
            QCOMPARE(ours(septets), QStringLiteral("A\nA"));
            QCOMPARE(theirs.at(i), QStringLiteral("A\fA"));
            continue;
        }
        QVERIFY2(ours(septets) == theirs.at(i),
                 qPrintable(QStringLiteral("septets %1: ours %2, gammu %3")
                                .arg(QString::number(septets.at(septets.size() - 2), 16), ours(septets), theirs.at(i))));
    }
}

QTEST_MAIN(TestStkCodecGammu)
#include "tst_stk_codec_gammu.moc"
