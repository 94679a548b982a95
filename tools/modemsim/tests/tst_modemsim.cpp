// The simulated modem in-process: an AT client on its pseudo-terminal, with the shipped scenario.
#include "AtTestClient.h"
#include "CDataValue.h"
#include "CTimeScale.h"
#include "ModemSimulator.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace SmsPdu;

namespace {

// Encodes text the way a client sends it under AT+CSCS="UCS2": four hex digits for each UTF-16
// unit, padded with zeros, so "+12" becomes 002B00310032. arg() writes hex in lower case, hence
// toUpper(); the exact comparisons with the simulator's answers depend on it.
QString ucs2(const QString &s)
{
    QString out;
    for (const QChar c : s)
        out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return out;
}

// The information lines of an answer, without empty lines and the final result.
QStringList infoLines(const QByteArray &answer)
{
    // trimmed() takes off the CR that the split leaves. Of the final results only OK is dropped:
    // ERROR and +CME ERROR lines stay in the list, so a test that expects information lines fails
    // on them. With echo on, the echoed command is the first element.
    QStringList out;
    for (const QByteArray &l : answer.split('\n')) {
        const QString s = QString::fromLatin1(l).trimmed();
        if (!s.isEmpty() && s != QLatin1String("OK"))
            out << s;
    }
    return out;
}

} // namespace

// Each test function, and each row of a _data function, runs between init() and cleanup(), so it
// starts from a new simulator with the shipped scenario, a locked SIM, echo off and numeric
// errors. Tests may therefore count on fixed slots and counters, such as six stored messages or
// three PIN attempts. The time scale and the temporary directory are shared between tests.
class TestModemSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLines_data();
    void commandLines();
    void echo();
    void errorForms_data();
    void errorForms();
    void characterSets_data();
    void characterSets();
    void ucs2Fields_data();
    void ucs2Fields();
    void identity();
    void pinAndPuk();
    void pinCheckAndChange();
    void wrongPinsBlockWithTheCheckOff_data();
    void wrongPinsBlockWithTheCheckOff();
    void network();
    void networkSearchAbortedByACharacter();
    void registrationLines();
    void smsStore();
    void smsSendAndStatusReport();
    void smsPromptChecks_data();
    void smsPromptChecks();
    void incomingMessages();
    void newMessageIndications();
    void generalClientForms_data();
    void generalClientForms();
    void packetAttach();
    void radioAndClock();
    void phonebook_data();
    void phonebook();
    void phonebookFull();
    void packetData();
    void ussd();
    void simToolkit();
    void simToolkitSessionEnd_data();
    void simToolkitSessionEnd();
    void ownCommands();
    void faults();
    void unplugAndPlug();
    void dumpAndScenarioErrors();

private:
    // Sends one command line and returns the raw answer up to its final result, with CR and LF,
    // and with the echo if that is on.
    QByteArray at(const QByteArray &cmd, int timeoutMs = 3000) { return m_client.command(cmd, timeoutMs); }
    // Enters the PIN of the shipped scenario; a second call would fail, since a SIM that is ready
    // refuses +CPIN. A failing QVERIFY leaves just this helper, so the calling test goes on with a
    // locked SIM and reports further failures.
    void unlock()
    {
        QVERIFY(at("AT+CPIN=\"1234\"").endsWith("OK\r\n"));
    }

    // Holds the link "modem" and the dump file; removed together with the test object.
    QTemporaryDir m_dir;
    // Owned here: made by init(), deleted and set to null by cleanup().
    ModemSimulator *m_sim = nullptr;
    AtTestClient m_client;
};

void TestModemSim::initTestCase()
{
    // Runs the simulator's times at a hundredth, so the scenario's 2 s network search takes 20 ms.
    // The scale is static: a test that needs real time has to set it back to 0.01 for those after
    // it.
    CTimeScale::setScale(0.01);
    QVERIFY(m_dir.isValid());
}

void TestModemSim::init()
{
    // Scenario and link path are set before start(); the client then opens the terminal that
    // ptyPath() names.
    m_sim = new ModemSimulator;
    QString error;
    QVERIFY2(m_sim->loadScenario(QStringLiteral(MODEMSIM_DEFAULT_SCENARIO), &error), qPrintable(error));
    m_sim->setLinkPath(m_dir.filePath(QStringLiteral("modem")));
    QVERIFY2(m_sim->start(&error), qPrintable(error));
    QVERIFY(m_client.open(m_sim->ptyPath()));
    // Echo is on at the start, so this answer still holds its own command; later ones compare
    // without it. AT+CMEE=1 makes errors numeric, which the expected "+CME ERROR: n" strings rely
    // on.
    QCOMPARE(at("ATE0"), QByteArray("ATE0\r\r\nOK\r\n"));
    QVERIFY(at("AT+CMEE=1").endsWith("\r\nOK\r\n"));
}

void TestModemSim::cleanup()
{
    // The client lets go of the terminal while the simulator still exists. Qt Test calls cleanup()
    // after a failed test too, so the next one does not meet a leftover simulator.
    m_client.close();
    delete m_sim;
    m_sim = nullptr;
}

void TestModemSim::commandLines_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("bare AT") << QByteArray("AT") << QByteArray("\r\nOK\r\n");
    QTest::newRow("lower case") << QByteArray("at+cgmi") << QByteArray("\r\nSimulated Devices\r\n\r\nOK\r\n");
    QTest::newRow("joined") << QByteArray("AT+CGMI;+CGMM") << QByteArray("\r\nSimulated Devices\r\n\r\nSD-100 USB\r\n\r\nOK\r\n");
    // Basic commands follow each other without a separator; the extended ones in the row above
    // need the semicolon.
    QTest::newRow("basic ones in a row") << QByteArray("ATV1Q0E0") << QByteArray("\r\nOK\r\n");
    // An unknown command answers plain ERROR even though AT+CMEE=1 is on.
    QTest::newRow("unknown probe") << QByteArray("AT+MODE=2") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("unknown stops the line") << QByteArray("AT+XYZ;+CGMI") << QByteArray("\r\nERROR\r\n");
    // The first command's line is already out when the second one fails. No OK stands between
    // them: a line of joined commands gets a single final result.
    QTest::newRow("error after an answer") << QByteArray("AT+CGMI;+CMGF=1") << QByteArray("\r\nSimulated Devices\r\n\r\nERROR\r\n");
    QTest::newRow("identification") << QByteArray("ATI") << QByteArray("\r\nSimulated Devices\r\n\r\nSD-100 USB\r\n\r\nRevision: 1.2.3\r\n\r\nOK\r\n");
}

void TestModemSim::commandLines()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    QCOMPARE(at(command), answer);
}

void TestModemSim::echo()
{
    // No echo here, as it was still off when this line came in. From the next command on, the
    // command and its CR stand ahead of the answer.
    QCOMPARE(at("ATE1"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(at("AT+CGMR"), QByteArray("AT+CGMR\r\r\n1.2.3\r\n\r\nOK\r\n"));
    // Reset: echo on, numeric errors off.
    QCOMPARE(at("ATZ"), QByteArray("ATZ\r\r\nOK\r\n"));
    // The SIM is locked, so +CIMI fails; plain ERROR instead of +CME ERROR: 11 shows that the
    // reset took AT+CMEE back to 0.
    QCOMPARE(at("AT+CIMI"), QByteArray("AT+CIMI\r\r\nERROR\r\n"));
    // Two lines in one write are answered in turn.
    m_client.write("ATE0\rAT+CGMI\r");
    // Two lines give two final results, hence two reads. The second command has no echo, so ATE0
    // had taken effect before that line was handled.
    QByteArray both = m_client.readUntilFinal();
    both += m_client.readUntilFinal();
    QCOMPARE(both, QByteArray("ATE0\r\r\nOK\r\n\r\nSimulated Devices\r\n\r\nOK\r\n"));
}

// The test leaves the SIM locked so that both commands fail for want of the PIN. Mode 2 turns the
// +CME error into words, while the +CMS error stays a number.
void TestModemSim::errorForms_data()
{
    QTest::addColumn<int>("cmee");
    QTest::addColumn<QByteArray>("pinAnswer");
    QTest::addColumn<QByteArray>("smsAnswer");
    QTest::newRow("0") << 0 << QByteArray("\r\nERROR\r\n") << QByteArray("\r\nERROR\r\n");
    QTest::newRow("1") << 1 << QByteArray("\r\n+CME ERROR: 11\r\n") << QByteArray("\r\n+CMS ERROR: 311\r\n");
    QTest::newRow("2") << 2 << QByteArray("\r\n+CME ERROR: SIM PIN required\r\n") << QByteArray("\r\n+CMS ERROR: 311\r\n");
}

void TestModemSim::errorForms()
{
    QFETCH(int, cmee);
    QFETCH(QByteArray, pinAnswer);
    QFETCH(QByteArray, smsAnswer);
    QCOMPARE(at("AT+CMEE=" + QByteArray::number(cmee)), QByteArray("\r\nOK\r\n"));
    QCOMPARE(at("AT+CIMI"), pinAnswer);
    QCOMPARE(at("AT+CMGL=4"), smsAnswer);
}

void TestModemSim::characterSets_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("readBack");
    // Five characters of four digits each: 005A006F00EB0020263A.
    QTest::newRow("UCS2") << QByteArray("UCS2") << ucs2(QString::fromUtf8("Zoë ☺")).toLatin1()
                          << ucs2(QString::fromUtf8("Zoë ☺")).toLatin1();
    QTest::newRow("IRA") << QByteArray("IRA") << QByteArray("Zoe") << QByteArray("Zoe");
    QTest::newRow("8859-1 keeps Latin-1") << QByteArray("8859-1") << QByteArray("Zo\xEB") << QByteArray("Zo\xEB");
    // Bytes are septets: 0x40 is "¡", 0x24 "¤", 0x5F "§"; the euro is an escape and 0x65.
    QTest::newRow("GSM") << QByteArray("GSM") << QByteArray("@$\x1B\x65_", 5) << QByteArray("@$\x1B\x65_", 5);
}

void TestModemSim::characterSets()
{
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, readBack);
    unlock();
    QCOMPARE(at("AT+CSCS=\"" + charset + "\""), QByteArray("\r\nOK\r\n"));
    // The character set applies to the number as well as the name, so under UCS2 both go out
    // encoded.
    const QByteArray number = charset == "UCS2" ? ucs2(QStringLiteral("+123")).toLatin1() : QByteArray("+123");
    QCOMPARE(at("AT+CPBW=5,\"" + number + "\",145,\"" + name + "\""), QByteArray("\r\nOK\r\n"));
    QCOMPARE(at("AT+CPBR=5"), "\r\n+CPBR: 5,\"" + number + "\",145,\"" + readBack + "\"\r\n\r\nOK\r\n");
    // Reading back cannot tell septets from ASCII, because the same bytes come out either way. The
    // stored name is therefore checked in the state too.
    if (charset == "GSM")
        QCOMPARE(m_sim->state().phonebooks.value(QStringLiteral("SM")).entries.value(5).name,
                 QString::fromUtf8("¡¤€§"));  // the bytes are septets, not ASCII
    // Bad hex in UCS2 is refused, not stored.
    if (charset == "UCS2")
        QCOMPARE(at("AT+CPBW=6,\"002B003\",129,\"0041\""), QByteArray("\r\n+CME ERROR: 3\r\n"));
    QCOMPARE(at("AT+CSCS=\"KOI8\""), QByteArray("\r\n+CME ERROR: 4\r\n"));
}

void TestModemSim::ucs2Fields_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("storedNumber");  // empty: refused
    const QByteArray zoe = ucs2(QString::fromUtf8("Zoë")).toLatin1();
    QTest::newRow("number encoded") << ucs2(QStringLiteral("+15550100022")).toLatin1() << zoe << "+15550100022";
    QTest::newRow("number plain with +") << QByteArray("+15550100022") << zoe << "+15550100022";
    // Eight hex digits could also be two UCS2 groups, 1555 and 0100. They are kept as typed, since
    // the decoded characters would be no phone number.
    QTest::newRow("plain digits that are hex too") << QByteArray("15550100") << zoe << "15550100";
    QTest::newRow("plain service code") << QByteArray("*100#") << zoe << "*100#";
    // The plus sign rules out hex, and the letter A rules out a plain number.
    QTest::newRow("number neither") << QByteArray("+12A4") << zoe << QString();
    // Proper hex groups, 005A and 006F, but they decode to letters, which no number may hold.
    QTest::newRow("number encodes letters") << ucs2(QStringLiteral("Zo")).toLatin1() << zoe << QString();
    // Four characters long like a proper group, yet a sign or a space is no hex digit. Qt's own
    // number conversion with base 16 accepts both, so these two rows make sure that the digits
    // themselves are checked.
    QTest::newRow("name group with a sign") << QByteArray("+123") << QByteArray("+155") << QString();
    QTest::newRow("name group with a space") << QByteArray("+123") << QByteArray(" 041") << QString();
    // Seven digits: one whole group and three left over.
    QTest::newRow("name cut short") << QByteArray("+123") << QByteArray("005A006") << QString();
}

// Under UCS2 clients send the name encoded and the number as they like; what is neither is refused.
void TestModemSim::ucs2Fields()
{
    QFETCH(QByteArray, number);
    QFETCH(QByteArray, name);
    QFETCH(QString, storedNumber);
    unlock();
    QCOMPARE(at("AT+CSCS=\"UCS2\""), QByteArray("\r\nOK\r\n"));
    const QByteArray answer = at("AT+CPBW=7,\"" + number + "\",145,\"" + name + "\"");
    // value() returns a copy, so it has to be taken after the command whose effect it shows.
    const ModemPhonebook book = m_sim->state().phonebooks.value(QStringLiteral("SM"));
    if (storedNumber.isEmpty()) {
        // The refusal covers the whole entry: a good number with a bad name leaves slot 7 empty as
        // well.
        QCOMPARE(answer, QByteArray("\r\n+CME ERROR: 3\r\n"));
        QVERIFY(!book.entries.contains(7));
        return;
    }
    QCOMPARE(answer, QByteArray("\r\nOK\r\n"));
    QCOMPARE(book.entries.value(7).number, storedNumber);
    QCOMPARE(book.entries.value(7).name, QString::fromUtf8("Zoë"));
    // The service centre's number takes the same forms.
    QCOMPARE(at("AT+CSCA=\"" + number + "\",145"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(m_sim->state().serviceCentre, storedNumber);
}

void TestModemSim::identity()
{
    QCOMPARE(infoLines(at("AT+CGSN")), QStringList{"350000000000017"});
    // Reading a file of the SIM needs the PIN, whereas +CGSN, the device's own number, is answered
    // before it.
    QCOMPARE(at("AT+CRSM=176,12258,0,0,10"), QByteArray("\r\n+CME ERROR: 11\r\n"));
    unlock();
    QCOMPARE(infoLines(at("AT+CIMI")), QStringList{"001010123456789"});
    // EF ICCID: nibbles swapped, F-filled.
    QCOMPARE(infoLines(at("AT+CRSM=176,12258,0,0,10")), QStringList{"+CRSM: 144,0,\"980001010000000010F7\""});
    // After the first octet, 01, comes the name, and FF fills up to the 17 octets asked for. The
    // status 144,0 is 90 00 in hex, success; 106,130 in the next answer is 6A 82, file not found.
    QCOMPARE(infoLines(at("AT+CRSM=176,28486,0,0,17")),
             QStringList{"+CRSM: 144,0,\"0153696D6E6574FFFFFFFFFFFFFFFFFFFF\""});
    QCOMPARE(infoLines(at("AT+CRSM=176,28599,0,0,10")), QStringList{"+CRSM: 106,130"});
    QCOMPARE(infoLines(at("AT+CNUM")), QStringList{"+CNUM: ,\"+15550100001\",145"});
}

void TestModemSim::pinAndPuk()
{
    QCOMPARE(infoLines(at("AT+CPIN?")), QStringList{"+CPIN: SIM PIN"});
    // Three wrong PINs show 2, 1 and 0 attempts left; with the last one +CPIN? changes from SIM
    // PIN to SIM PUK.
    for (int left = 2; left >= 0; --left) {
        QCOMPARE(at("AT+CPIN=\"0000\""), QByteArray("\r\n+CME ERROR: 16\r\n"));
        QCOMPARE(infoLines(at("AT+CPINR=\"SIM PIN\"")), QStringList{QStringLiteral("+CPINR: SIM PIN,%1,3").arg(left)});
    }
    QCOMPARE(infoLines(at("AT+CPIN?")), QStringList{"+CPIN: SIM PUK"});
    QCOMPARE(at("AT+CIMI"), QByteArray("\r\n+CME ERROR: 12\r\n"));
    // A wrong PUK costs one of its own ten attempts. The right one, two lines on, sets the new PIN
    // and fills both counters again.
    QCOMPARE(at("AT+CPIN=\"11111111\",\"4321\""), QByteArray("\r\n+CME ERROR: 16\r\n"));
    QCOMPARE(infoLines(at("AT+CPINR=\"SIM PUK\"")), QStringList{"+CPINR: SIM PUK,9,10"});
    QCOMPARE(at("AT+CPIN=\"12345678\",\"4321\""), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CPIN?")), QStringList{"+CPIN: READY"});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(infoLines(at("AT+CPINR")), (QStringList{"+CPINR: SIM PIN,3,3", "+CPINR: SIM PUK,10,10"}));
    QCOMPARE(m_sim->state().pin, QStringLiteral("4321"));

    // Ten wrong PUKs block the SIM for good: even the right one fails then.
    QCOMPARE(at("AT+CLCK=\"SC\",0,\"9999\""), QByteArray("\r\n+CME ERROR: 16\r\n"));
    // Switching the check off, changing the PIN and switching the check on all draw on the same
    // counter. It stood at 3 after the PUK, so these three wrong codes use it up.
    at("AT+CPWD=\"SC\",\"9999\",\"1111\"");
    QCOMPARE(at("AT+CLCK=\"SC\",1,\"9999\""), QByteArray("\r\n+CME ERROR: 16\r\n"));
    QCOMPARE(infoLines(at("AT+CPIN?")), QStringList{"+CPIN: SIM PUK"});
    // The PUK counter was filled again above, so it takes all ten attempts to reach 0. After that
    // the right PUK gets 13 instead of OK, and so does +CIMI.
    for (int i = 0; i < 10; ++i)
        QCOMPARE(at("AT+CPIN=\"00000000\",\"1111\""), QByteArray("\r\n+CME ERROR: 16\r\n"));
    QCOMPARE(infoLines(at("AT+CPINR=\"SIM PUK\"")), QStringList{"+CPINR: SIM PUK,0,10"});
    QCOMPARE(at("AT+CPIN=\"12345678\",\"1111\""), QByteArray("\r\n+CME ERROR: 13\r\n"));
    QCOMPARE(at("AT+CIMI"), QByteArray("\r\n+CME ERROR: 13\r\n"));
}

void TestModemSim::wrongPinsBlockWithTheCheckOff_data()
{
    // Each wrong code: a command that checks the PIN while the SIM asks for none.
    QTest::addColumn<QByteArray>("wrong");
    QTest::newRow("switching the check on") << QByteArray("AT+CLCK=\"SC\",1,\"9999\"");
    // The check is off already, but the code is verified all the same, so a wrong one costs an
    // attempt.
    QTest::newRow("switching the check off") << QByteArray("AT+CLCK=\"SC\",0,\"9999\"");
    QTest::newRow("changing the PIN") << QByteArray("AT+CPWD=\"SC\",\"9999\",\"1111\"");
}

void TestModemSim::wrongPinsBlockWithTheCheckOff()
{
    QFETCH(QByteArray, wrong);
    unlock();
    // The right PIN switches the check off first, so the wrong codes that follow reach a SIM that
    // is ready.
    QCOMPARE(at("AT+CLCK=\"SC\",0,\"1234\""), QByteArray("\r\nOK\r\n"));
    for (int left = 2; left >= 0; --left) {
        QCOMPARE(at(wrong), QByteArray("\r\n+CME ERROR: 16\r\n"));
        QCOMPARE(infoLines(at("AT+CPINR=\"SIM PIN\"")), QStringList{QStringLiteral("+CPINR: SIM PIN,%1,3").arg(left)});
    }
    // Blocked as after wrong AT+CPIN: only the PUK helps, the right PIN no longer does.
    QCOMPARE(infoLines(at("AT+CPIN?")), QStringList{"+CPIN: SIM PUK"});
    QCOMPARE(at("AT+CIMI"), QByteArray("\r\n+CME ERROR: 12\r\n"));
    // The answer is 12, PUK required, and no longer 16, wrong password; the counter stays at 0.
    QCOMPARE(at("AT+CLCK=\"SC\",1,\"1234\""), QByteArray("\r\n+CME ERROR: 12\r\n"));
    QCOMPARE(infoLines(at("AT+CPINR=\"SIM PIN\"")), QStringList{"+CPINR: SIM PIN,0,3"});
    // The PUK sets the new PIN but leaves the check as it was, off. The last command switches it
    // on with the new PIN.
    QCOMPARE(at("AT+CPIN=\"12345678\",\"4321\""), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CPIN?")), QStringList{"+CPIN: READY"});
    QCOMPARE(infoLines(at("AT+CLCK=\"SC\",2")), QStringList{"+CLCK: 0"});   // still off
    QCOMPARE(at("AT+CLCK=\"SC\",1,\"4321\""), QByteArray("\r\nOK\r\n"));
}

void TestModemSim::pinCheckAndChange()
{
    unlock();
    // Mode 2 of +CLCK only asks: 1 means that the PIN check is on, 0 that it is off.
    QCOMPARE(infoLines(at("AT+CLCK=\"SC\",2")), QStringList{"+CLCK: 1"});
    QCOMPARE(at("AT+CLCK=\"SC\",0,\"1234\""), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CLCK=\"SC\",2")), QStringList{"+CLCK: 0"});
    QCOMPARE(at("AT+CPWD=\"SC\",\"1234\",\"5678\""), QByteArray("\r\nOK\r\n"));
    // The old PIN fails and costs one attempt, so 2 are left; the next right one brings the
    // counter back to 3.
    QCOMPARE(at("AT+CLCK=\"SC\",1,\"1234\""), QByteArray("\r\n+CME ERROR: 16\r\n"));
    QCOMPARE(infoLines(at("AT+CPINR=\"SIM PIN\"")), QStringList{"+CPINR: SIM PIN,2,3"});
    QCOMPARE(at("AT+CLCK=\"SC\",1,\"5678\""), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CPINR=\"SIM PIN\"")), QStringList{"+CPINR: SIM PIN,3,3"});
    QCOMPARE(at("AT+CLCK=\"PN\",2"), QByteArray("\r\n+CME ERROR: 4\r\n"));
    // A SIM that is ready takes no PIN.
    QCOMPARE(at("AT+CPIN=\"5678\""), QByteArray("\r\n+CME ERROR: 3\r\n"));
    // No SIM at all.
    CDataValue noSim(VALUE_TYPE_MAP);
    CDataValue sim(VALUE_TYPE_MAP);
    sim.mapSet("Present", false);
    noSim.mapSet("Sim", sim);
    // The running simulator takes the new scenario without a new terminal. The client's settings
    // outlive the change: the answers that follow still have numeric errors and no echo.
    QVERIFY(m_sim->setScenario(noSim));
    QCOMPARE(at("AT+CPIN?"), QByteArray("\r\n+CME ERROR: 10\r\n"));
    QCOMPARE(at("AT+CMGL=4"), QByteArray("\r\n+CMS ERROR: 310\r\n"));
}

void TestModemSim::network()
{
    unlock();
    QCOMPARE(infoLines(at("AT+CSQ")), QStringList{"+CSQ: 22,99"});
    m_sim->setSignal(5);
    QCOMPARE(infoLines(at("AT+CSQ")), QStringList{"+CSQ: 5,99"});
    QCOMPARE(infoLines(at("AT+COPS?")), QStringList{"+COPS: 0,0,\"Simnet One\",7"});
    // Mode 3 only sets the form in which the operator is read, here 2 for digits; the selection
    // mode stays 0, automatic.
    QCOMPARE(at("AT+COPS=3,2"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+COPS?")), QStringList{"+COPS: 0,2,\"00101\",7"});
    // In each entry the first number is the state (2 current, 1 available, 3 forbidden) and the
    // last one the access technology. The empty field after the networks separates them from the
    // ranges of modes and formats.
    QCOMPARE(infoLines(at("AT+COPS=?")),
             QStringList{"+COPS: (2,\"Simnet One\",\"SIM1\",\"00101\",7),(1,\"Simnet Two\",\"SIM2\",\"00102\",2),"
                         "(3,\"Closed Net\",\"CLSD\",\"00103\",0),,(0-4),(0-2)"});

    // Manual selection is checked against the list; names travel in the character set.
    QCOMPARE(at("AT+COPS=1,2,\"00102\",2"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+COPS?")), QStringList{"+COPS: 1,2,\"00102\",2"});
    // State 5 is registered but roaming, since the chosen network is not the home one.
    QCOMPARE(infoLines(at("AT+CREG?")), QStringList{"+CREG: 0,5"});
    // A forbidden network gives 32, one that is not listed 30. The third command names a listed
    // network with the wrong technology: 00101 comes with 7, not 2, so it gets 30 too.
    QCOMPARE(at("AT+COPS=1,2,\"00103\""), QByteArray("\r\n+CME ERROR: 32\r\n"));
    QCOMPARE(at("AT+COPS=1,2,\"99999\""), QByteArray("\r\n+CME ERROR: 30\r\n"));
    QCOMPARE(at("AT+COPS=1,2,\"00101\",2"), QByteArray("\r\n+CME ERROR: 30\r\n"));
    // +CSCS takes effect within its own line: the name after it is already read as UCS2. Format 0
    // holds for this selection alone, as +COPS? goes on to answer in format 2.
    QCOMPARE(at("AT+CSCS=\"UCS2\";+COPS=1,0,\"" + ucs2(QStringLiteral("Simnet One")).toLatin1() + "\""),
             QByteArray("\r\nOK\r\n"));
    // The numeric form stays digits in every character set, and is taken in both forms.
    QCOMPARE(infoLines(at("AT+COPS?")), QStringList{"+COPS: 1,2,\"00101\",7"});
    QCOMPARE(at("AT+COPS=1,2,\"" + ucs2(QStringLiteral("00102")).toLatin1() + "\""), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+COPS?")), QStringList{"+COPS: 1,2,\"00102\",2"});
    // Simnet One has state 1 here because 00102 is the current network. Only the start is
    // compared: the names are encoded, the digits are not.
    QVERIFY(infoLines(at("AT+COPS=?")).value(0).startsWith(
        "+COPS: (1,\"" + ucs2(QStringLiteral("Simnet One")) + "\",\"" + ucs2(QStringLiteral("SIM1")) + "\",\"00101\",7)"));
    QCOMPARE(at("AT+COPS=0"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CREG?")), QStringList{"+CREG: 0,1"});

    QCOMPARE(infoLines(at("AT+WS46?")), QStringList{"+WS46: 25"});
    QCOMPARE(at("AT+WS46=12"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+WS46?")), QStringList{"+WS46: 12"});
    QCOMPARE(at("AT+WS46=99"), QByteArray("\r\n+CME ERROR: 4\r\n"));
}

void TestModemSim::networkSearchAbortedByACharacter()
{
    unlock();
    CTimeScale::setScale(1.0);  // the scenario's 2 s search, so the abort surely comes first
    m_client.write("AT+COPS=?\r");
    // Silence shows that the search is still running, so that the x comes as an abort.
    QVERIFY(m_client.readFor(100).isEmpty());
    m_client.write("x");
    QCOMPARE(m_client.readUntilFinal(1000), QByteArray("\r\nABORTED\r\n"));
    // Set back before the next command, since later tests run at this scale. The clean answer to
    // that command shows that the x was used up by the abort and does not stand in front of it.
    CTimeScale::setScale(0.01);
    QCOMPARE(at("AT+CGMR"), QByteArray("\r\n1.2.3\r\n\r\nOK\r\n"));
}

void TestModemSim::registrationLines()
{
    unlock();
    QCOMPARE(at("AT+CREG=2"), QByteArray("\r\nOK\r\n"));
    // The read form has the mode, 2, in front of the state; the unsolicited line further down
    // begins with the state. Mode 2 adds area, cell and technology, mode 1 announces the state
    // alone.
    QCOMPARE(infoLines(at("AT+CREG?")), QStringList{"+CREG: 2,1,\"1A2B\",\"00C3\",7"});
    m_sim->setRegistration(0);
    QVERIFY(m_client.waitFor("\r\n+CREG: 0,\"1A2B\",\"00C3\",0\r\n"));
    QCOMPARE(infoLines(at("AT+COPS?")), QStringList{"+COPS: 0"});
    QCOMPARE(at("AT+CREG=1"), QByteArray("\r\nOK\r\n"));
    m_sim->setRegistration(5);
    QVERIFY(m_client.waitFor("\r\n+CREG: 5\r\n"));
    QCOMPARE(at("AT+CREG=0"), QByteArray("\r\nOK\r\n"));
    // Under mode 0 a change of state is not announced, so 50 ms pass without a line.
    m_sim->setRegistration(1);
    QVERIFY(m_client.readFor(50).isEmpty());
}

void TestModemSim::smsStore()
{
    unlock();
    // There is no text mode, so the messages in these tests travel as PDUs in hex.
    QCOMPARE(at("AT+CMGF=1"), QByteArray("\r\nERROR\r\n"));
    QCOMPARE(at("AT+CMGF=0"), QByteArray("\r\nOK\r\n"));
    // Three pairs of used and total, for the stores that are read from, written to and received
    // into. All three are the SIM, with 6 of its 20 slots taken.
    QCOMPARE(infoLines(at("AT+CPMS=\"SM\",\"SM\",\"SM\"")), QStringList{"+CPMS: 6,20,6,20,6,20"});
    QCOMPARE(at("AT+CPMS=\"ME\""), QByteArray("\r\n+CMS ERROR: 302\r\n"));

    // The unread messages are listed once as unread: listing reads them. The long one of the
    // shipped scenario is stored as its two parts.
    QStringList lines = infoLines(at("AT+CMGL=0"));
    // Three messages of two lines each: a header with index, status and length, then the PDU in
    // hex.
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.at(0).startsWith(QLatin1String("+CMGL: 2,0,,")));
    const SmsMessage m = decodeHex(lines.at(1).toLatin1());
    QCOMPARE(m.text, QStringLiteral("Are we still on for lunch?"));
    QCOMPARE(m.number, QStringLiteral("+15550100003"));
    QCOMPARE(m.timestamp, QDateTime(QDate(2026, 3, 2), QTime(11, 45, 30), Qt::OffsetFromUTC, 3600));
    // The length counts the octets of the TPDU without the service centre in front, so it is less
    // than half the number of hex digits. section() counts fields from 0: in "+CMGL: 2,0,,24"
    // field 3 is 24.
    QCOMPARE(lines.at(0).section(QLatin1Char(','), 3).toInt(), tpduLength(QByteArray::fromHex(lines.at(1).toLatin1())));
    QVERIFY(lines.at(2).startsWith(QLatin1String("+CMGL: 5,0,,")));
    QVERIFY(lines.at(4).startsWith(QLatin1String("+CMGL: 6,0,,")));
    const SmsMessage first = decodeHex(lines.at(3).toLatin1());
    const SmsMessage second = decodeHex(lines.at(5).toLatin1());
    QCOMPARE(first.number, QStringLiteral("Simnet"));
    // The common reference ties the two parts together; sequence and total give their order.
    QCOMPARE(first.concat.reference, second.concat.reference);
    QCOMPARE(first.concat.sequence, 1);
    QCOMPARE(second.concat.sequence, 2);
    QCOMPARE(second.concat.total, 2);
    QVERIFY(second.text.endsWith(QLatin1String("we hope you enjoy it.")));
    QVERIFY(infoLines(at("AT+CMGL=0")).isEmpty());
    QCOMPARE(m_sim->state().messages.value(2).status, 1);
    // The one in UCS2, already read.
    const QStringList read = infoLines(at("AT+CMGR=4"));
    QVERIFY(read.value(0).startsWith(QLatin1String("+CMGR: 1,,")));
    const SmsMessage wide = decodeHex(read.value(1).toLatin1());
    QCOMPARE(wide.coding, Coding::Ucs2);
    QCOMPARE(wide.text, QString::fromUtf8("Grüße aus Zürich ☺ Bis bald!"));

    // +CMGR reads and marks read; an empty slot answers nothing, a slot past the store 321.
    QVERIFY(m_sim->deliverText(QStringLiteral("+15550100009"), QStringLiteral("ping")));
    // The scenario fills slots 1 to 6, so the new message gets 7. Waiting for the announcement
    // also keeps it out of the next command's answer.
    QVERIFY(m_client.waitFor("+CMTI: \"SM\",7"));
    lines = infoLines(at("AT+CMGR=7"));
    QVERIFY(lines.value(0).startsWith(QLatin1String("+CMGR: 0,,")));
    QCOMPARE(decodeHex(lines.value(1).toLatin1()).text, QStringLiteral("ping"));
    QVERIFY(infoLines(at("AT+CMGR=7")).value(0).startsWith(QLatin1String("+CMGR: 1,,")));
    QCOMPARE(at("AT+CMGR=9"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(at("AT+CMGR=21"), QByteArray("\r\n+CMS ERROR: 321\r\n"));

    QCOMPARE(at("AT+CMGD=7"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CPMS?")), QStringList{"+CPMS: \"SM\",6,20,\"SM\",6,20,\"SM\",6,20"});
    // Flag 4 deletes every message whatever the index says. +CMGL=4 lists all states, so its empty
    // answer shows that nothing is left.
    QCOMPARE(at("AT+CMGD=1,4"), QByteArray("\r\nOK\r\n"));
    QVERIFY(infoLines(at("AT+CMGL=4")).isEmpty());
}

void TestModemSim::smsSendAndStatusReport()
{
    unlock();
    SubmitOptions o;
    o.number = QStringLiteral("+15550100003");
    const QByteArray plain = encodeSubmit(QStringLiteral("See you"), o).first();

    // A delay on the send holds its answer after the PDU, not the prompt. No report is asked
    // for here: its indication would race the next command.
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault ^\\+CMGS delay 40000 times 1")), QStringLiteral("OK"));
    // The command announces the TPDU's length in octets; the PDU follows after the prompt, in hex,
    // and Ctrl-Z (0x1A) ends it. No final result comes before the PDU, so readUntilFinal() is told
    // with true to stop at the prompt.
    m_client.write("AT+CMGS=" + QByteArray::number(tpduLength(plain)) + "\r");
    QCOMPARE(m_client.readUntilFinal(3000, true), QByteArray("\r\n> "));
    m_client.write(toHex(plain) + "\x1A");
    // Scaled by 0.01, the delay of 40000 ms lasts 400 ms, so the answer must not show within 150
    // ms.
    QVERIFY(m_client.readFor(150).isEmpty());
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMGS: 1\r\n\r\nOK\r\n"));

    // The rule above was good for one command and is used up, so this send is answered without the
    // delay.
    o.statusReport = true;
    const QByteArray pdu = encodeSubmit(QStringLiteral("See you"), o).first();
    m_client.write("AT+CMGS=" + QByteArray::number(tpduLength(pdu)) + "\r");
    QCOMPARE(m_client.readUntilFinal(3000, true), QByteArray("\r\n> "));
    m_client.write(toHex(pdu) + "\x1A");
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMGS: 2\r\n\r\nOK\r\n"));
    // Sent messages are logged but take no slot: the status report below still gets 7, the first
    // free one.
    QCOMPARE(m_sim->submittedPdus(), (QList<QByteArray>{toHex(plain), toHex(pdu)}));

    // The status report is stored and announced.
    QVERIFY(m_client.waitFor("+CDSI: \"SM\",7"));
    const QStringList lines = infoLines(at("AT+CMGR=7"));
    const SmsMessage report = decodeHex(lines.value(1).toLatin1());
    QCOMPARE(report.type, MessageType::StatusReport);
    // The report carries the reference that +CMGS answered for the second message; by this a
    // client matches the two.
    QCOMPARE(report.messageReference, 2);
    QCOMPARE(report.number, o.number);
    QCOMPARE(report.status, 0);

    // Written messages keep the status asked for.
    m_client.write("AT+CMGW=" + QByteArray::number(tpduLength(pdu)) + ",3\r");
    QCOMPARE(m_client.readUntilFinal(3000, true), QByteArray("\r\n> "));
    m_client.write(toHex(pdu) + "\x1A");
    QCOMPARE(m_client.readUntilFinal(), QByteArray("\r\n+CMGW: 8\r\n\r\nOK\r\n"));
    QCOMPARE(m_sim->state().messages.value(8).status, 3);
}

void TestModemSim::smsPromptChecks_data()
{
    QTest::addColumn<int>("lengthDelta");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("answer");
    // An empty body stands for the proper PDU, so in these two rows only the announced length is
    // wrong, by one octet either way.
    QTest::newRow("length too long") << 1 << QByteArray() << QByteArray("\r\n+CMS ERROR: 304\r\n");
    QTest::newRow("length too short") << -1 << QByteArray() << QByteArray("\r\n+CMS ERROR: 304\r\n");
    QTest::newRow("not hex") << 0 << QByteArray("ZZ") << QByteArray("\r\n+CMS ERROR: 304\r\n");
    // Escape ends the input with OK and without a reference, as no message was sent.
    QTest::newRow("escape abandons") << 0 << QByteArray("\x1B") << QByteArray("\r\nOK\r\n");
}

void TestModemSim::smsPromptChecks()
{
    QFETCH(int, lengthDelta);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, answer);
    unlock();
    SubmitOptions o;
    o.number = QStringLiteral("123");
    const QByteArray pdu = toHex(encodeSubmit(QStringLiteral("x"), o).first());
    m_client.write("AT+CMGS=" + QByteArray::number(tpduLength(QByteArray::fromHex(pdu)) + lengthDelta) + "\r");
    QCOMPARE(m_client.readUntilFinal(3000, true), QByteArray("\r\n> "));
    // The escape comes in the middle of a PDU, after six hex digits, and needs no Ctrl-Z behind
    // it.
    if (body == "\x1B")
        m_client.write(pdu.left(6) + body);
    else
        m_client.write((body.isEmpty() ? pdu : body) + "\x1A");
    QCOMPARE(m_client.readUntilFinal(), answer);
    // None of the rows may send anything. The plain AT that follows shows that the simulator has
    // left the prompt and reads commands again.
    QVERIFY(m_sim->submittedPdus().isEmpty());
    QCOMPARE(at("AT"), QByteArray("\r\nOK\r\n"));
}

void TestModemSim::incomingMessages()
{
    unlock();
    QList<int> indexes;
    // 200 characters do not fit the 160 septets of one message, so the text is cut into two parts.
    // Each takes a slot, 7 and 8, and is announced on its own.
    const QString text = QString(200, QLatin1Char('z'));
    QVERIFY(m_sim->deliverText(QStringLiteral("Simnet"), text, &indexes));
    QCOMPARE(indexes, (QList<int>{7, 8}));
    QVERIFY(m_client.waitFor("+CMTI: \"SM\",7"));
    QVERIFY(m_client.waitFor("+CMTI: \"SM\",8"));
    const SmsMessage second = decodeHex(infoLines(at("AT+CMGR=8")).value(1).toLatin1());
    QCOMPARE(second.number, QStringLiteral("Simnet"));
    QCOMPARE(second.concat.sequence, 2);
    QCOMPARE(second.concat.total, 2);

    // Part by part, in any order.
    int index = 0;
    // Delivers only the second part, with reference 77; the first does not have to come before it.
    QVERIFY(m_sim->deliverTextPart(QStringLiteral("+1555"), text, 77, 2, &index));
    QCOMPARE(index, 9);
    QVERIFY(m_client.waitFor("+CMTI: \"SM\",9"));
    const SmsMessage part = decodeHex(infoLines(at("AT+CMGR=9")).value(1).toLatin1());
    QCOMPARE(part.concat.reference, 77);
    QCOMPARE(part.concat.sequence, 2);
    QString error;
    // The text makes two parts, so there is no third. The refusal gives a reason and uses no slot:
    // the PDU below gets 10, right after 9.
    QVERIFY(!m_sim->deliverTextPart(QStringLiteral("+1555"), text, 77, 3, &index, &error));
    QVERIFY(!error.isEmpty());

    // A given PDU, refused when it is none; a full store refuses too.
    QVERIFY(m_sim->deliverPdu("07915892000000F0040B915198765432F100006221713145704005E8329BFD06", &index));
    QVERIFY(m_client.waitFor("+CMTI: \"SM\",10"));
    QVERIFY(!m_sim->deliverPdu("0004FF", &index, &error));
    QCOMPARE(at("AT+CNMI=1,0,0,0,0"), QByteArray("\r\nOK\r\n"));
    // Ten messages fill slots 11 to 20, the end of the store. With announcements on, ten +CMTI
    // lines would get in the way of the check for silence.
    for (int i = 11; i <= 20; ++i)
        QVERIFY(m_sim->deliverText(QStringLiteral("1"), QStringLiteral("fill")));
    QVERIFY(m_client.readFor(50).isEmpty());  // +CNMI off: stored, not announced
    QVERIFY(!m_sim->deliverText(QStringLiteral("1"), QStringLiteral("one too many"), nullptr, &error));
}

void TestModemSim::newMessageIndications()
{
    unlock();
    // Values outside the advertised lists are refused and change nothing.
    QCOMPARE(at("AT+CNMI=3"), QByteArray("\r\n+CMS ERROR: 303\r\n"));
    // The third value may be 0 or 2 but not 1, and one bad value refuses the whole command.
    QCOMPARE(at("AT+CNMI=2,1,1"), QByteArray("\r\n+CMS ERROR: 303\r\n"));
    QCOMPARE(infoLines(at("AT+CNMI?")), QStringList{"+CNMI: 2,1,0,2,0"});

    // Mode 0 holds the indications back; mode 2 with bfr 0 hands them over after its OK.
    QCOMPARE(at("AT+CNMI=0"), QByteArray("\r\nOK\r\n"));
    // The message is stored at once, in slot 7; only its announcement waits.
    QVERIFY(m_sim->deliverText(QStringLiteral("+1555"), QStringLiteral("held")));
    QVERIFY(m_client.readFor(50).isEmpty());
    QCOMPARE(at("AT+CNMI=2,1,0,2,0"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(m_client.readFor(100), QByteArray("\r\n+CMTI: \"SM\",7\r\n"));
    // bfr 1 drops what was held.
    QCOMPARE(at("AT+CNMI=0"), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_sim->deliverText(QStringLiteral("+1555"), QStringLiteral("dropped")));
    QCOMPARE(at("AT+CNMI=2,,,,1"), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.readFor(50).isEmpty());
    QCOMPARE(m_sim->state().messages.size(), 8);  // stored all the same

    // mt 2 routes a message to the client instead of the store, except class 2 (SIM-specific).
    QCOMPARE(at("AT+CNMI=2,2,0,1,0"), QByteArray("\r\nOK\r\n"));
    QList<int> indexes;
    QVERIFY(m_sim->deliverText(QStringLiteral("+1555"), QStringLiteral("direct"), &indexes));
    // Index 0 says that the message got no slot, and the store still holds 8 afterwards.
    QCOMPARE(indexes, QList<int>{0});
    QVERIFY(m_client.waitFor("\r\n+CMT: ,"));
    const QByteArray pdu = m_client.readFor(50).trimmed();
    QCOMPARE(decodeHex(pdu).text, QStringLiteral("direct"));
    QCOMPARE(m_sim->state().messages.size(), 8);
    // Class 2 (DCS F2): stored and announced.
    int index = 0;
    // The same PDU as in incomingMessages() but for one octet, the data coding, which is F2
    // instead of 00. That alone sends it to the store although mt is 2.
    QVERIFY(m_sim->deliverPdu("07915892000000F0040B915198765432F100F26221713145704005E8329BFD06", &index));
    QCOMPARE(index, 9);
    QVERIFY(m_client.waitFor("\r\n+CMTI: \"SM\",9\r\n"));

    // ds 1 routes a status report to the client, not the store.
    SubmitOptions o;
    o.number = QStringLiteral("+15550100003");
    o.statusReport = true;
    const QByteArray submit = encodeSubmit(QStringLiteral("report back"), o).first();
    m_client.write("AT+CMGS=" + QByteArray::number(tpduLength(submit)) + "\r");
    QCOMPARE(m_client.readUntilFinal(3000, true), QByteArray("\r\n> "));
    m_client.write(toHex(submit) + "\x1A");
    QVERIFY(m_client.readUntilFinal().endsWith("OK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CDS: "));
    QCOMPARE(decodeHex(m_client.readFor(50).trimmed()).type, MessageType::StatusReport);
    // Still 9: neither the sent message nor its report went into the store.
    QCOMPARE(m_sim->state().messages.size(), 9);
}

// The answers are written without OK and joined by line feeds; an empty one means that OK is all
// that comes.
void TestModemSim::generalClientForms_data()
{
    // What a general AT client asks a modem of this kind before it trusts it.
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("indication ranges") << QByteArray("AT+CNMI=?") << QByteArray("+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)");
    QTest::newRow("stores") << QByteArray("AT+CPMS=?") << QByteArray("+CPMS: (\"SM\"),(\"SM\"),(\"SM\")");
    QTest::newRow("attach range") << QByteArray("AT+CGATT=?") << QByteArray("+CGATT: (0,1)");
    QTest::newRow("attached") << QByteArray("AT+CGATT?") << QByteArray("+CGATT: 1");
    QTest::newRow("packet registration") << QByteArray("AT+CGREG?") << QByteArray("+CGREG: 0,1");
    QTest::newRow("functionality range") << QByteArray("AT+CFUN=?") << QByteArray("+CFUN: (0,1,4),(0,1)");
    QTest::newRow("caller number") << QByteArray("AT+CLIP=?;+CLIP=1;+CLIP?") << QByteArray("+CLIP: (0,1)\n+CLIP: 1,2");
    QTest::newRow("ring form") << QByteArray("AT+CRC=?;+CRC=1;+CRC?") << QByteArray("+CRC: (0,1)\n+CRC: 1");
    // Five commands in one line: switch on; read the setting, 1; ask the network with mode 2,
    // which gives 1,1, active for class 1; switch off with the first value left out; ask again,
    // now 0,1.
    QTest::newRow("call waiting") << QByteArray("AT+CCWA=1,1;+CCWA?;+CCWA=1,2;+CCWA=,0;+CCWA=1,2")
                                  << QByteArray("+CCWA: 1\n+CCWA: 1,1\n+CCWA: 0,1");
    QTest::newRow("hang up, no call") << QByteArray("AT+CHUP=?;+CHUP") << QByteArray();
    QTest::newRow("capabilities") << QByteArray("AT+GCAP") << QByteArray("+GCAP: +CGSM");
    // Nothing to list is no error: an empty book or slot answers OK without any line.
    QTest::newRow("empty phone book range") << QByteArray("AT+CPBS=\"ME\";+CPBR=1,100") << QByteArray();
    QTest::newRow("empty phone book slot") << QByteArray("AT+CPBR=3") << QByteArray();
    QTest::newRow("empty store ranges") << QByteArray("AT+CPBS=\"ME\";+CPBR=?") << QByteArray("+CPBR: (1-100),40,30");
    // infoLines() drops only OK and empty lines, so a refusal can stand here as an expected line.
    // It is plain ERROR although numeric errors are on.
    QTest::newRow("unsupported protocol") << QByteArray("AT+CPROT=?") << QByteArray("ERROR");
}

void TestModemSim::generalClientForms()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    unlock();
    const QStringList lines = infoLines(at(command));
    // Splitting an empty string gives a list with one empty element, which would not equal the
    // empty list of an answer without lines.
    const QStringList expected = answer.isEmpty() ? QStringList() : QString::fromLatin1(answer).split(QLatin1Char('\n'));
    QCOMPARE(lines, expected);
}

void TestModemSim::packetAttach()
{
    unlock();
    QCOMPARE(at("AT+CGREG=2"), QByteArray("\r\nOK\r\n"));
    // Activates a context so that the detach below has one to end.
    QCOMPARE(at("AT+CGACT=1,1"), QByteArray("\r\nOK\r\n"));
    // Detaching ends the contexts and the packet registration, and says so.
    QCOMPARE(at("AT+CGATT=0"), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CGREG: 0,\"1A2B\",\"00C3\",0\r\n"));
    QCOMPARE(infoLines(at("AT+CGATT?")), QStringList{"+CGATT: 0"});
    // While detached, the read form leaves out area, cell and technology, though the unsolicited
    // line still has them.
    QCOMPARE(infoLines(at("AT+CGREG?")), QStringList{"+CGREG: 2,0"});
    QCOMPARE(infoLines(at("AT+CGACT?")), QStringList{"+CGACT: 1,0"});
    QCOMPARE(infoLines(at("AT+CREG?")), QStringList{"+CREG: 0,1"});  // the circuit side stays
    // Activating attaches first.
    QCOMPARE(at("AT+CGACT=1,1"), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CGREG: 1,\"1A2B\",\"00C3\",7\r\n"));
    QCOMPARE(infoLines(at("AT+CGATT?")), QStringList{"+CGATT: 1"});
    QCOMPARE(infoLines(at("AT+CGREG?")), QStringList{"+CGREG: 2,1,\"1A2B\",\"00C3\",7"});
    // Without a network there is nothing to attach to.
    m_sim->setRegistration(0);
    QVERIFY(m_client.waitFor("\r\n+CGREG: 0,"));
    QCOMPARE(infoLines(at("AT+CGATT?")), QStringList{"+CGATT: 0"});
    // 30 is no network service; 3 is a bad parameter, as 2 lies outside the range (0,1).
    QCOMPARE(at("AT+CGATT=1"), QByteArray("\r\n+CME ERROR: 30\r\n"));
    QCOMPARE(at("AT+CGATT=2"), QByteArray("\r\n+CME ERROR: 3\r\n"));
}

void TestModemSim::radioAndClock()
{
    unlock();
    QCOMPARE(at("AT+CREG=1"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(at("AT+CGACT=1,1"), QByteArray("\r\nOK\r\n"));
    // Radio off: no registration, no context; on again: registered at home.
    QCOMPARE(at("AT+CFUN=4"), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CREG: 0\r\n"));
    // Three reads joined in one line: the context that was active is down, and no operator is
    // named.
    QCOMPARE(infoLines(at("AT+CFUN?;+CGACT?;+COPS?")), (QStringList{"+CFUN: 4", "+CGACT: 1,0", "+COPS: 0"}));
    QCOMPARE(at("AT+CFUN=1"), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CREG: 1\r\n"));
    QCOMPARE(infoLines(at("AT+CFUN?;+COPS?")), (QStringList{"+CFUN: 1", "+COPS: 0,0,\"Simnet One\",7"}));
    QCOMPARE(at("AT+CFUN=7"), QByteArray("\r\n+CME ERROR: 3\r\n"));
    // A reset asks for the PIN again.
    QCOMPARE(at("AT+CFUN=1,1"), QByteArray("\r\nOK\r\n"));
    // The echo is back, so the reset undid ATE0 as well. From here on the answers begin with the
    // command.
    QCOMPARE(at("AT+CPIN?"), QByteArray("AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"));

    // The clock keeps the time and zone it was set to and runs on from there.
    QCOMPARE(at("AT+CCLK=\"30/01/02,03:04:05-08\""), QByteArray("AT+CCLK=\"30/01/02,03:04:05-08\"\r\r\nOK\r\n"));
    // With echo on, element 0 is the command itself and element 1 the clock's line.
    const QString clock = infoLines(at("AT+CCLK?")).value(1);
    // Seconds 05 to 09 are allowed for, as the clock goes on between setting and reading. The zone
    // counts quarters of an hour, so -08 is two hours behind UTC.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\+CCLK: \"30/01/02,03:04:0[5-9]-08\"$")).match(clock).hasMatch(),
             qPrintable(clock));
    // There is no month 13. The clock is set and read here while the SIM still waits for its PIN.
    QVERIFY(at("AT+CCLK=\"30/13/02,03:04:05\"").endsWith("ERROR\r\n"));
    // A leap day of this century is a date.
    QVERIFY(at("AT+CCLK=\"28/02/29,23:59:59+04\"").endsWith("OK\r\n"));
    // Set to 23:59:59, the clock may pass midnight before it is read; "28/0" fits both 28/02/29
    // and 28/03/01.
    QVERIFY(infoLines(at("AT+CCLK?")).value(1).startsWith(QLatin1String("+CCLK: \"28/0")));
}

void TestModemSim::phonebook_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("answer");
    // Slot 3 is empty and is skipped without a line. The type is 145 for the numbers with a plus
    // sign and 129 for the one without.
    QTest::newRow("read a range") << QByteArray("AT+CPBR=1,4")
                                  << QByteArray("\r\n+CPBR: 1,\"+15550100002\",145,\"Alice\"\r\n\r\n+CPBR: 2,\"+15550100003\",145,\"Bob\"\r\n"
                                                "\r\n+CPBR: 4,\"5550100\",129,\"Voice mail\"\r\n\r\nOK\r\n");
    // Ten slots, 20 digits for a number and 14 bytes for a name. Rows below go just past each of
    // these: slot 11, a number of 21 digits, a name of 15 letters.
    QTest::newRow("constraints") << QByteArray("AT+CPBR=?") << QByteArray("\r\n+CPBR: (1-10),20,14\r\n\r\nOK\r\n");
    QTest::newRow("store state") << QByteArray("AT+CPBS?") << QByteArray("\r\n+CPBS: \"SM\",3,10\r\n\r\nOK\r\n");
    QTest::newRow("past the end") << QByteArray("AT+CPBR=1,11") << QByteArray("\r\n+CME ERROR: 21\r\n");
    QTest::newRow("number too long") << QByteArray("AT+CPBW=3,\"123456789012345678901\",129,\"x\"")
                                     << QByteArray("\r\n+CME ERROR: 26\r\n");
    QTest::newRow("text too long") << QByteArray("AT+CPBW=3,\"1\",129,\"abcdefghijklmno\"") << QByteArray("\r\n+CME ERROR: 24\r\n");
    // Extension characters take two SIM bytes each: eight of them do not fit 14.
    QTest::newRow("extension characters count twice") << QByteArray("AT+CPBW=3,\"1\",129,\"[[[[[[[[\"")
                                                       << QByteArray("\r\n+CME ERROR: 24\r\n");
    // Exactly at the limit, so a name is refused from 15 bytes on and not from 14.
    QTest::newRow("fourteen fit") << QByteArray("AT+CPBW=3,\"1\",129,\"abcdefghijklmn\"") << QByteArray("\r\nOK\r\n");
    // +CPBW with nothing but a slot number empties that slot; reading it then gives OK without a
    // line.
    QTest::newRow("delete") << QByteArray("AT+CPBW=2;+CPBR=2") << QByteArray("\r\nOK\r\n");
    QTest::newRow("other store") << QByteArray("AT+CPBS=\"ME\";+CPBS?") << QByteArray("\r\n+CPBS: \"ME\",0,100\r\n\r\nOK\r\n");
    QTest::newRow("unknown store") << QByteArray("AT+CPBS=\"FD\"") << QByteArray("\r\n+CME ERROR: 3\r\n");
}

void TestModemSim::phonebook()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, answer);
    unlock();
    QCOMPARE(at(command), answer);
}

void TestModemSim::phonebookFull()
{
    unlock();
    // Seven free slots; the first free one is taken each time.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(at("AT+CPBW=,\"555\",129,\"n\""), QByteArray("\r\nOK\r\n"));
    // Slot 3, the gap between the scenario's entries, has been filled too. With all ten slots
    // taken, an eighth write gets 20, memory full.
    QCOMPARE(infoLines(at("AT+CPBR=3")), QStringList{"+CPBR: 3,\"555\",129,\"n\""});
    QCOMPARE(at("AT+CPBW=,\"555\",129,\"n\""), QByteArray("\r\n+CME ERROR: 20\r\n"));
    QCOMPARE(infoLines(at("AT+CPBS?")), QStringList{"+CPBS: \"SM\",10,10"});
}

void TestModemSim::packetData()
{
    unlock();
    QCOMPARE(infoLines(at("AT+CGDCONT?")), QStringList{"+CGDCONT: 1,\"IP\",\"internet\",\"\",0,0"});
    QCOMPARE(at("AT+CSCS=\"UCS2\";+CGDCONT=1,\"IPV4V6\",\"" + ucs2(QStringLiteral("apn.example")).toLatin1() + "\""),
             QByteArray("\r\nOK\r\n"));
    // The state holds the APN as text, so the hex of the command was decoded on its way in.
    QCOMPARE(m_sim->state().contexts.value(1).apn, QStringLiteral("apn.example"));
    // A context number that is out of range gives 3, a type that is not supported 4.
    QCOMPARE(at("AT+CGDCONT=17,\"IP\""), QByteArray("\r\n+CME ERROR: 3\r\n"));
    QCOMPARE(at("AT+CGDCONT=2,\"PPP\""), QByteArray("\r\n+CME ERROR: 4\r\n"));
    // User name and password follow the character set like the APN; the state below shows the
    // password decoded.
    QCOMPARE(at("AT+CGAUTH=1,2,\"" + ucs2(QStringLiteral("user")).toLatin1() + "\",\""
                + ucs2(QStringLiteral("secret")).toLatin1() + "\""),
             QByteArray("\r\nOK\r\n"));
    QCOMPARE(m_sim->state().authPassword, QStringLiteral("secret"));
    QCOMPARE(m_sim->state().authProtocol, 2);

    QCOMPARE(infoLines(at("AT+CGACT?")), QStringList{"+CGACT: 1,0"});
    QCOMPARE(at("AT+CGACT=1,1"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CGACT?")), QStringList{"+CGACT: 1,1"});
    QCOMPARE(at("AT+CGACT=0,1"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT+CGACT?")), QStringList{"+CGACT: 1,0"});
    // Context 5 has not been defined, so there is nothing to activate.
    QCOMPARE(at("AT+CGACT=1,5"), QByteArray("\r\n+CME ERROR: 3\r\n"));
    // Without registration even the defined context cannot be activated.
    m_sim->setRegistration(0);
    QCOMPARE(at("AT+CGACT=1,1"), QByteArray("\r\n+CME ERROR: 30\r\n"));
}

void TestModemSim::ussd()
{
    unlock();
    QCOMPARE(at("AT+CSCS=\"UCS2\""), QByteArray("\r\nOK\r\n"));
    // The OK to this command only says that the request went out. The network's reply comes later
    // as a +CUSD line of its own, which the tests wait for separately.
    const auto send = [this](const QString &text) {
        return at("AT+CUSD=1,\"" + ucs2(text).toLatin1() + "\",15");
    };
    // Looks into the state anew on each call, so it shows the session as it is at that moment.
    const auto open = [this] { return m_sim->state().ussdSessionOpen; };
    QVERIFY(!open());
    // Whether it is still open right after the OK races the answer's timer; the two-step
    // session below shows it stays open until the network's final answer.
    QCOMPARE(send(QStringLiteral("*100#")), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CUSD: 0,\"" + ucs2(QStringLiteral("Your balance is 12.50 EUR")).toLatin1() + "\",15\r\n"));
    QVERIFY(!open());

    // A session of two steps stays open over the question.
    QCOMPARE(send(QStringLiteral("*101#")), QByteArray("\r\nOK\r\n"));
    // Status 1 asks the user for a reply and keeps the session open; 0 ends it. The reply goes out
    // by the same command as a first request.
    QVERIFY(m_client.waitFor("+CUSD: 1,\"" + ucs2(QStringLiteral("1 Balance\n2 Data")).toLatin1() + "\",15"));
    QVERIFY(open());
    QCOMPARE(send(QStringLiteral("1")), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("+CUSD: 0,\"" + ucs2(QStringLiteral("Balance 12.50 EUR")).toLatin1() + "\",15"));
    QVERIFY(!open());

    // No answer at all: open until cancelled; a cancel drops what was still on its way (real time: the
    // answer is 300 ms off). Every cancel counts, an idle one too.
    QCOMPARE(send(QStringLiteral("*199#")), QByteArray("\r\nOK\r\n"));
    // A wait that has to run out: this code gets no reply from the network.
    QVERIFY(!m_client.waitFor("+CUSD:", 100));
    QVERIFY(open());
    QCOMPARE(at("AT+CUSD=2"), QByteArray("\r\nOK\r\n"));
    QVERIFY(!open());
    // At a hundredth the reply would be due after 3 ms and might overtake the cancel. At real
    // speed the cancel comes first, and the 400 ms of silence below outlast the 300 ms, so a reply
    // that was not dropped would be noticed.
    CTimeScale::setScale(1.0);
    QCOMPARE(send(QStringLiteral("*100#")), QByteArray("\r\nOK\r\n"));
    QCOMPARE(at("AT+CUSD=2"), QByteArray("\r\nOK\r\n"));
    CTimeScale::setScale(0.01);
    QVERIFY(m_client.readFor(400).isEmpty());
    QVERIFY(!open());
    QCOMPARE(at("AT+CUSD=2"), QByteArray("\r\nOK\r\n"));
    // One cancel for *199#, one for the second *100# and one with no session open.
    QCOMPARE(m_sim->ussdCancels(), 3);
    // Unknown strings are not supported by the network: status 4 closes.
    QCOMPARE(send(QStringLiteral("*555#")), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n+CUSD: 4\r\n"));
    QVERIFY(!open());

    // Network-initiated: a question opens, unplugging closes.
    m_sim->sendUssd(1, QStringLiteral("Reply 1 to confirm"), 15);
    QVERIFY(m_client.waitFor("+CUSD: 1,\"" + ucs2(QStringLiteral("Reply 1 to confirm")).toLatin1() + "\",15"));
    QVERIFY(open());
    // Status 2 ends the session from the network's side; the line carries no text.
    m_sim->sendUssd(2, QString(), 15);
    QVERIFY(m_client.waitFor("\r\n+CUSD: 2\r\n"));
    QVERIFY(!open());
    m_sim->sendUssd(1, QStringLiteral("Again?"), 15);
    QVERIFY(open());
    // Unplugging closes the open session. The new terminal starts with echo on and a locked SIM,
    // so the client opens it and repeats its set-up.
    m_sim->unplug();
    QVERIFY(!open());
    QVERIFY(m_sim->plug());
    QVERIFY(m_client.open(m_sim->ptyPath()));
    QVERIFY(m_client.command("ATE0").endsWith("OK\r\n"));
    // The log of requests outlives the unplugging: the list below still begins with the first one.
    // Cancels and messages that the network started are not in it.
    QVERIFY(at("AT+CMEE=1;+CPIN=\"1234\";+CSCS=\"UCS2\"").endsWith("\r\nOK\r\n"));

    // The log holds the decoded strings, never the hex on the line.
    QCOMPARE(m_sim->ussdRequests(),
             (QStringList{"*100#", "*101#", "1", "*199#", "*100#", "*555#"}));
    // G is no hex digit, so under UCS2 the string is refused.
    QCOMPARE(at("AT+CUSD=1,\"12G4\",15"), QByteArray("\r\n+CME ERROR: 3\r\n"));
}

void TestModemSim::simToolkit()
{
    unlock();
    const QStringList menu = infoLines(at("AT+STGI=17"));
    // A header and three entries; the 3 at the end of the header is their number.
    QCOMPARE(menu.size(), 4);
    QCOMPARE(menu.at(0), QStringLiteral("+STGI: 17,0,0,\"5365727669636573\",0,3"));
    QCOMPARE(menu.at(2), QStringLiteral("2,0,,\"546F70207570\""));
    // Command 3 is not pending yet, so there is nothing to fetch.
    QCOMPARE(at("AT+STGI=3"), QByteArray("\r\n+CME ERROR: 4\r\n"));

    // The choice leads to the scripted next command.
    QCOMPARE(at("at+STGR=0,2,"), QByteArray("\r\nOK\r\n"));
    // $STKPEND gives the number that +STGI then has to fetch; here 3, the command that follows the
    // choice of entry 2.
    QVERIFY(m_client.waitFor("\r\n$STKPEND: 3\r\n"));
    // A visible entry (field 2 is 1): the shipped "Top up" asks for a code the user sees.
    QVERIFY(infoLines(at("AT+STGI=3")).value(0).startsWith(QLatin1String("+STGI: 3,0,1,0,0,\"")));
    // Answering it clears it; no command follows that answer, so the SIM ends its session.
    // The session's end is announced on its own timer: wait for it before the next command,
    // or its line may come ahead of that command's answer.
    QCOMPARE(at("AT+STGR=3,0,,\"3132\""), QByteArray("\r\nOK\r\n"));
    QVERIFY(m_client.waitFor("\r\n$STKPEND: 20\r\n"));
    // The answered command can no longer be fetched. The end of the session, 20, can, and has no
    // fields behind its number.
    QCOMPARE(at("AT+STGI=3"), QByteArray("\r\n+CME ERROR: 4\r\n"));
    QCOMPARE(infoLines(at("AT+STGI=20")), QStringList{"+STGI: 20"});
    QVERIFY(m_client.readFor(50).isEmpty());

    // A command that the test pushes is announced like a scripted one, and +STGI hands out its
    // text unchanged.
    m_sim->pushProactiveCommand(1, QStringLiteral("+STGI: 1,0,1,\"4869\",,0,"));
    QVERIFY(m_client.waitFor("\r\n$STKPEND: 1\r\n"));
    QCOMPARE(infoLines(at("AT+STGI=1")), QStringList{"+STGI: 1,0,1,\"4869\",,0,"});

    // Every terminal response is logged as it came, scripted follow-up or not; test forms are not.
    QCOMPARE(at("AT+STGR=?;+STGR=1,0"), QByteArray("\r\nOK\r\n"));
    // The first entry keeps the lower-case "at" it was sent with. The last has AT in front
    // although it was joined to the test form in the same line.
    QCOMPARE(m_sim->stkResponses(),
             (QStringList{"at+STGR=0,2,", "AT+STGR=3,0,,\"3132\"", "AT+STGR=1,0"}));
}

void TestModemSim::simToolkitSessionEnd_data()
{
    QTest::addColumn<QByteArray>("answer");  // to the pending GET INPUT, command 3
    QTest::addColumn<QByteArray>("next");    // what the SIM announces then and gives for it; empty: nothing
    QTest::addColumn<QString>("command");
    // This answer differs from the scripted response in its text, so no command follows and the
    // SIM ends the session.
    QTest::newRow("last command answered") << QByteArray("AT+STGR=3,0,,\"3939\"") << QByteArray("$STKPEND: 20")
                                           << QStringLiteral("+STGI: 20");
    // Result 16 instead of 0 and an empty text; the session ends here as well.
    QTest::newRow("session ended by the user") << QByteArray("AT+STGR=3,16,,") << QByteArray("$STKPEND: 20")
                                               << QStringLiteral("+STGI: 20");
    QTest::newRow("scripted next command") << QByteArray("AT+STGR=3,0,,\"3132\"") << QByteArray("$STKPEND: 1")
                                           << QStringLiteral("+STGI: 1,0,1,\"4F4B\",,0,");
    // This row and the next do not answer the pending command 3, so its session is not over and
    // nothing may be announced.
    QTest::newRow("menu choice") << QByteArray("AT+STGR=0,2,") << QByteArray() << QString();
    QTest::newRow("answer to no pending command") << QByteArray("AT+STGR=1,0,") << QByteArray() << QString();
}

void TestModemSim::simToolkitSessionEnd()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, next);
    QFETCH(QString, command);
    // A SIM without a PIN whose toolkit scripts one answer to GET INPUT.
    CDataValue scenario(VALUE_TYPE_MAP);
    // With the PIN check off the SIM is ready from the start, so the test does without unlock().
    CDataValue sim(VALUE_TYPE_MAP);
    sim.mapSet("PinCheck", false);
    scenario.mapSet("Sim", sim);
    CDataValue scripted(VALUE_TYPE_MAP);
    // The same string as the answer in the row "scripted next command"; the other rows find no
    // script here.
    scripted.mapSet("Response", QStringLiteral("AT+STGR=3,0,,\"3132\""));
    scripted.mapSet("Number", 1);
    scripted.mapSet("Text", QStringLiteral("+STGI: 1,0,1,\"4F4B\",,0,"));
    CDataValue commands(VALUE_TYPE_ARRAY);
    commands.arrayAppend(scripted);
    CDataValue stk(VALUE_TYPE_MAP);
    stk.mapSet("Commands", commands);
    scenario.mapSet("Stk", stk);
    QVERIFY(m_sim->setScenario(scenario));

    // Makes command 3 pending, the one that the first three rows answer.
    m_sim->pushProactiveCommand(3, QStringLiteral("+STGI: 3,0,1,0,0,\"436F6465\",1,8,,"));
    QVERIFY(m_client.waitFor("\r\n$STKPEND: 3\r\n"));
    QCOMPARE(at(answer), QByteArray("\r\nOK\r\n"));
    if (!next.isEmpty()) {
        QVERIFY(m_client.waitFor("\r\n" + next + "\r\n"));
        // Takes the number behind the space, so "$STKPEND: 20" leads to AT+STGI=20.
        QCOMPARE(infoLines(at("AT+STGI=" + next.mid(next.indexOf(' ') + 1))), QStringList{command});
    }
    // One announcement at most: a scripted command comes instead of the end, not before it.
    QVERIFY(m_client.readFor(50).isEmpty());
}

void TestModemSim::ownCommands()
{
    QCOMPARE(infoLines(at("AT$CUREF?")), QStringList{"$CUREF: \"SD100-2AALEU1\""});
    // Commands that begin with $ are joined by semicolons like those with a plus sign.
    QCOMPARE(infoLines(at("AT$HWVER?;$IFWVER?;$NVVER?")),
             (QStringList{"$HWVER: \"HW-B2\"", "$IFWVER: \"FW-4.5.6\"", "$NVVER: \"QCN-7.1\""}));
    // Two values are set, but the read form gives only one.
    QCOMPARE(at("AT$ECMAUTO=1,1"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(infoLines(at("AT$ECMAUTO?")), QStringList{"$ECMAUTO: 1"});
}

void TestModemSim::faults()
{
    ModemFaultRule rule;
    // The pattern is matched against the command without its AT, and times says how often the rule
    // may fire.
    rule.pattern = QStringLiteral("^\\+CSQ");
    rule.action = ModemFaultRule::Silence;
    rule.times = 1;
    m_sim->addFaultRule(rule);
    // Written directly and not through at(), because no final result will come.
    m_client.write("AT+CSQ\r");
    QVERIFY(m_client.readFor(100).isEmpty());
    QCOMPARE(infoLines(at("AT+CSQ")), QStringList{"+CSQ: 22,99"});  // fired once

    rule.action = ModemFaultRule::CmeError;
    rule.code = 100;
    // 0 sets no limit: the rule catches both commands below and would go on until the rules are
    // cleared.
    rule.times = 0;
    m_sim->addFaultRule(rule);
    QCOMPARE(at("AT+CSQ"), QByteArray("\r\n+CME ERROR: 100\r\n"));
    QCOMPARE(at("AT+CSQ"), QByteArray("\r\n+CME ERROR: 100\r\n"));
    m_sim->clearFaultRules();

    // The same rule object is used again and times is still 0, so the garbage rules have to be
    // cleared as well.
    rule.pattern = QStringLiteral("^\\+CGMI$");
    rule.action = ModemFaultRule::Garbage;
    rule.lines = 2;
    rule.lineLength = 5;
    m_sim->addFaultRule(rule);
    // Two lines of garbage come first, then the real answer: three lines in all, with the expected
    // one last.
    const QStringList lines = infoLines(at("AT+CGMI"));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(2), QStringLiteral("Simulated Devices"));
    m_sim->clearFaultRules();

    // One line of 100 KiB before the answer.
    rule.lines = 1;
    rule.lineLength = 100 * 1024;
    m_sim->addFaultRule(rule);
    // Allows 5 s instead of the usual 3, as more than 100 KiB have to pass through the terminal.
    const QByteArray big = at("AT+CGMI", 5000);
    QVERIFY(big.size() > 100 * 1024);
    QVERIFY(big.endsWith("\r\nSimulated Devices\r\n\r\nOK\r\n"));
    m_sim->clearFaultRules();

    // A bare error or silence rule carries the command out first; a refusing rule changes nothing.
    unlock();
    // Slot 1 is emptied although the answer is ERROR. The two rules with "refuse" keep slots 2 and
    // 4 from being emptied, which the list after them shows. The $ ties each pattern to the
    // deleting form of its slot.
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault ^\\+CPBW=1$ error times 1")), QStringLiteral("OK"));
    QCOMPARE(at("AT+CPBW=1"), QByteArray("\r\nERROR\r\n"));
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault ^\\+CPBW=2$ refuse error times 1")), QStringLiteral("OK"));
    QCOMPARE(at("AT+CPBW=2"), QByteArray("\r\nERROR\r\n"));
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault ^\\+CPBW=4$ refuse silence times 1")), QStringLiteral("OK"));
    m_client.write("AT+CPBW=4\r");
    QVERIFY(m_client.readFor(100).isEmpty());
    QCOMPARE(at("AT+CPBR=1,4"), QByteArray("\r\n+CPBR: 2,\"+15550100003\",145,\"Bob\"\r\n"
                                           "\r\n+CPBR: 4,\"5550100\",129,\"Voice mail\"\r\n\r\nOK\r\n"));

    QCOMPARE(m_sim->runCommand(QStringLiteral("fault ^\\+CGMM error times 1")), QStringLiteral("OK"));
    QCOMPARE(at("AT+CGMM"), QByteArray("\r\nERROR\r\n"));
    // A refused command is not carried out.
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault CGDCONT= cme 4 times 1")), QStringLiteral("OK"));
    // The cme action refuses without the word "refuse": the context keeps its type IP. Its pattern
    // ends in "=", so it does not match the read form below.
    QCOMPARE(at("AT+CGDCONT=1,\"IPV4V6\""), QByteArray("\r\n+CME ERROR: 4\r\n"));
    QCOMPARE(infoLines(at("AT+CGDCONT?")), QStringList{"+CGDCONT: 1,\"IP\",\"internet\",\"\",0,0"});
    // 100000 ms are 1 s at this scale, well beyond the 100 ms of silence; the test does not wait
    // for the answer.
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault ^\\+CGMM delay 100000 times 1")), QStringLiteral("OK"));
    m_client.write("AT+CGMM\r");
    QVERIFY(m_client.readFor(100).isEmpty());
    QCOMPARE(m_sim->runCommand(QStringLiteral("fault x frobnicate")), QStringLiteral("ERROR unknown fault action"));
}

void TestModemSim::unplugAndPlug()
{
    // The path that init() gave to the simulator. The link has to point to the current terminal
    // and be gone while the device is unplugged.
    const QString link = m_dir.filePath(QStringLiteral("modem"));
    const QString first = m_sim->ptyPath();
    QCOMPARE(QFileInfo(link).symLinkTarget(), first);
    m_sim->unplug();
    // An unplugged device sends nothing more; the client notices the hang-up instead.
    QVERIFY(m_client.readFor(200).isEmpty());
    QVERIFY(m_client.hangUp());
    QVERIFY(!QFileInfo(link).isSymLink());

    // A client holding the old one keeps it; the new terminal gets another name and the link.
    AtTestClient hold;
    QString error;
    QVERIFY2(m_sim->plug(&error), qPrintable(error));
    QVERIFY(hold.open(m_sim->ptyPath()));
    // The second round goes through the text commands, while hold still has its terminal open. The
    // answer to "plug" names the new one.
    QVERIFY(m_sim->runCommand(QStringLiteral("unplug")) == QLatin1String("OK"));
    const QString reply = m_sim->runCommand(QStringLiteral("plug"));
    QVERIFY(reply.startsWith(QLatin1String("OK /dev/pts/")));
    QVERIFY(m_sim->ptyPath() != first);
    QCOMPARE(QFileInfo(link).symLinkTarget(), m_sim->ptyPath());
    AtTestClient c;
    // Opened by the link, which shows that it leads to the live terminal.
    QVERIFY(c.open(link));
    // Echo is on again although init() switched it off for the first terminal.
    QCOMPARE(c.command("AT+CGMR"), QByteArray("AT+CGMR\r\r\n1.2.3\r\n\r\nOK\r\n"));
    QCOMPARE(c.command("AT+CPIN?"), QByteArray("AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"));
}

void TestModemSim::dumpAndScenarioErrors()
{
    unlock();
    // An entry the shipped scenario does not have; found again below, it proves that the dump
    // holds the current state.
    at("AT+CPBW=9,\"77\",129,\"Dumped\"");
    const QString path = m_dir.filePath(QStringLiteral("dump.xml"));
    QCOMPARE(m_sim->runCommand(QStringLiteral("dump ") + path), QStringLiteral("OK"));
    CDataValue dumped;
    QVERIFY(dumped.readFile(path));
    QCOMPARE(dumped.mapGet("Identity").mapGet("Imsi").asQString(), QStringLiteral("001010123456789"));
    // The dump leaves the password out.
    QVERIFY(!dumped.mapGet("Pdp").mapContains("AuthPassword"));
    const CDataValue &log = dumped.mapGet("Log");
    QCOMPARE(log.mapGet("UssdCancels").asInt(), 0);
    QCOMPARE(log.mapGet("UssdSessionOpen").asBool(), false);
    // arrayCount() is unsigned, and QCOMPARE wants the same type on both sides, hence 0u.
    QCOMPARE(log.mapGet("StkResponses").arrayCount(), 0u);
    // The records after some traffic.
    QCOMPARE(at("AT+CUSD=1,\"*199#\",15;+CUSD=2;+CUSD=1,\"*199#\",15;+STGR=0,1,"), QByteArray("\r\nOK\r\n"));
    QCOMPARE(m_sim->runCommand(QStringLiteral("dump ") + path), QStringLiteral("OK"));
    QVERIFY(dumped.readFile(path));
    // The line above opened *199#, cancelled it and opened it again. As no reply comes to this
    // code, the second session is still open when the dump is written.
    QCOMPARE(dumped.mapGet("Log").mapGet("UssdCancels").asInt(), 1);
    QCOMPARE(dumped.mapGet("Log").mapGet("UssdSessionOpen").asBool(), true);
    QCOMPARE(dumped.mapGet("Log").mapGet("StkResponses").arrayCount(), 1u);
    QCOMPARE(dumped.mapGet("Log").mapGet("StkResponses").arrayGet(0).asQString(), QStringLiteral("AT+STGR=0,1,"));

    // A dump is a scenario: it starts the same modem again.
    ModemState again;
    QString error;
    // Loaded straight into a ModemState, with no simulator or terminal around it.
    QVERIFY2(again.load(dumped, &error), qPrintable(error));
    QCOMPARE(again.phonebooks.value(QStringLiteral("SM")).entries.value(9).name, QStringLiteral("Dumped"));
    // All six messages come back, the long one still as two parts, and the PDU of the second slot
    // is the same as in the running simulator.
    QCOMPARE(again.messages.size(), 6);
    QCOMPARE(again.messages.value(2).pdu, m_sim->state().messages.value(2).pdu);

    CDataValue bad(VALUE_TYPE_MAP);
    CDataValue sim(VALUE_TYPE_MAP);
    // A word where a number belongs. The error has to name the key, so that the mistake can be
    // found in the scenario.
    sim.mapSet("PinAttempts", "three");
    bad.mapSet("Sim", sim);
    QVERIFY(!m_sim->setScenario(bad, &error));
    QVERIFY(error.contains(QLatin1String("PinAttempts")));
    CDataValue message(VALUE_TYPE_MAP);
    message.mapSet("Index", 1);
    message.mapSet("From", "+1");
    // No date at all; loading has to fail here and not store the message with some other time.
    message.mapSet("Time", "yesterday");
    CDataValue messages(VALUE_TYPE_ARRAY);
    messages.arrayAppend(message);
    CDataValue sms(VALUE_TYPE_MAP);
    sms.mapSet("Messages", messages);
    CDataValue badTime(VALUE_TYPE_MAP);
    badTime.mapSet("Sms", sms);
    QVERIFY(!m_sim->setScenario(badTime, &error));
    QVERIFY2(error.contains(QLatin1String("bad time")), qPrintable(error));
    // A file that does not exist is refused like a bad scenario; an unknown runtime command is
    // answered with a line that starts with ERROR.
    QVERIFY(!m_sim->loadScenario(m_dir.filePath(QStringLiteral("missing.xml")), &error));
    QVERIFY(m_sim->runCommand(QStringLiteral("teleport")).startsWith(QLatin1String("ERROR")));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file has to be
// included because the class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestModemSim)
#include "tst_modemsim.moc"
