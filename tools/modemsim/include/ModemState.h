#ifndef MODEMSTATE_H
#define MODEMSTATE_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

class CDataValue;

// Everything the simulated modem remembers: loaded from a scenario file, changed by AT commands and
// runtime commands, written back by a dump. Delays are in milliseconds before CTimeScale.
struct ModemOperator
{
    QString numeric;
    QString longName;
    QString shortName;
    int act = 7;     // access technology
    int status = 1;  // 0 unknown, 1 available, 2 current, 3 forbidden
};

struct ModemSmsEntry
{
    int status = 0;  // 0 unread, 1 read, 2 stored unsent, 3 stored sent
    QByteArray pdu;  // hex, with the service-centre field
};

struct ModemPhonebookEntry
{
    QString number;
    int type = 129;
    QString name;
};

struct ModemPhonebook
{
    int capacity = 0;
    int numberLength = 20;
    int textLength = 14;  // SIM bytes
    QMap<int, ModemPhonebookEntry> entries;
};

struct ModemUssdAnswer
{
    int status = 0;
    QString text;
    int dcs = 15;
    int delayMs = 0;
};

struct ModemUssdScript
{
    QString request;
    QList<ModemUssdAnswer> answers;  // empty: the network never answers
};

struct ModemStkCommand
{
    QString response;  // the "AT+STGR=..." text that leads here (no carriage return)
    int number = 0;    // "+STGI:" command number
    QString text;      // the whole "+STGI: ..." answer, lines joined with CR LF
};

struct ModemPdpContext
{
    QString type = QStringLiteral("IP");
    QString apn;
    QString address;
};

struct ModemState
{
    // Identity
    QString manufacturer = QStringLiteral("Simulated");
    QString model = QStringLiteral("SIM-1");
    QString revision = QStringLiteral("1.0.0");
    QString imei = QStringLiteral("350000000000001");
    QString imsi = QStringLiteral("001010123456789");
    QString iccid = QStringLiteral("8949000000000000001");
    QString ownNumber;
    QString spn;
    QString curef = QStringLiteral("SIM1-000000");
    QString hardwareVersion = QStringLiteral("HW1.0");
    QString firmwareVersion = QStringLiteral("FW1.0");
    QString nvVersion = QStringLiteral("QCN1.0");

    // SIM
    bool simPresent = true;
    QString pin = QStringLiteral("1234");
    QString puk = QStringLiteral("12345678");
    bool pinCheck = true;
    bool pinVerified = false;
    int pinAttempts = 3;
    int pukAttempts = 10;

    // Network
    int rssi = 20;
    int regState = 1;
    QString lac = QStringLiteral("1A2B");
    QString cellId = QStringLiteral("00C3");
    int selectionMode = 0;  // +COPS mode
    int operatorFormat = 0;
    QString currentOperator;  // numeric, empty when none
    QString homeOperator;
    QList<ModemOperator> operators;
    int searchDelayMs = 1000;
    int ws46 = 25;
    bool attached = true;  // packet domain, while registered (+CGATT)
    bool callWaiting = false;  // the network's call waiting service (+CCWA)

    // SMS
    QString serviceCentre;
    int smsCapacity = 20;
    QMap<int, ModemSmsEntry> messages;
    int reportDelayMs = 500;
    int nextMessageReference = 1;

    // Phone books "SM" and "ME"
    QMap<QString, ModemPhonebook> phonebooks;

    // Packet data
    QMap<int, ModemPdpContext> contexts;
    QMap<int, bool> activeContexts;
    int activateDelayMs = 0;
    int authProtocol = 0;
    QString authUser;
    QString authPassword;
    int ecmAuto = 0;

    // USSD and SIM toolkit
    QList<ModemUssdScript> ussd;
    QString stkMenu;  // the whole "+STGI: 17,..." answer; empty: the SIM has no menu
    QList<ModemStkCommand> stkCommands;

    // A USSD session waits for the user's answer: opened by a request or a status-1 line, closed by
    // a line of any other status, a cancel or unplugging.
    bool ussdSessionOpen = false;

    // What the modem was asked to do, for tests.
    QList<QByteArray> submittedPdus;
    QStringList ussdRequests;
    int ussdCancels = 0;           // "AT+CUSD=2" commands
    QStringList stkResponses;      // every "AT+STGR=..." as received, without its carriage return

    bool simReady() const { return simPresent && (!pinCheck || pinVerified); }
    bool registered() const { return regState == 1 || regState == 5; }
    bool packetAttached() const { return attached && registered() && simReady(); }
    const ModemOperator *findOperator(const QString &numeric) const;

    // False with error set when the scenario holds a value of the wrong shape.
    bool load(const CDataValue &scenario, QString *error);
    CDataValue toDataValue() const;
};

#endif // MODEMSTATE_H
