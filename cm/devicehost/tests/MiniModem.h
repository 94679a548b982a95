#ifndef MINIMODEM_H
#define MINIMODEM_H

#include "PtyPeer.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>

#include <memory>
#include <mutex>

// A small modem behind a pseudo-terminal for the AT layer's tests: a SIM message store (PDU mode,
// +CMGL marking unread messages read), a SIM phone book, PDP contexts and a few identity answers.
// Strings travel as UCS2 hex, as after AT+CSCS="UCS2". Fault rules answer a command prefix with
// raw bytes instead.
class MiniModem
{
public:
    struct Sms
    {
        int stat = 0;  // 0 unread, 1 read, 2 unsent, 3 sent
        QByteArray pdu;
    };
    struct Contact
    {
        QString number;
        QString name;
    };

    MiniModem();
    ~MiniModem();

    QString path() const { return m_peer->slavePath(); }
    PtyPeer &peer() { return *m_peer; }

    // State, under the lock of the peer's thread.
    std::mutex mutex;
    QMap<int, Sms> sms;
    int smsCapacity = 20;
    QMap<int, Contact> phonebook;
    int phonebookCapacity = 10;
    int numberLength = 20;
    int textLength = 14;
    QMap<int, QPair<QByteArray, QString>> contexts;  // id -> type, APN
    bool contextActive = false;
    QByteArray serviceCentre = "+491710760000";
    QByteArray ecmAuto = "0";
    QList<QByteArray> submitted;  // PDUs sent with +CMGS
    QHash<QByteArray, QByteArray> faults;  // command prefix -> raw answer

    // SIM security.
    bool pinCheck = true;
    QByteArray pin = "1234";
    QByteArray puk = "12345678";
    int pinAttempts = 3;
    int pukAttempts = 10;
    bool pinEntered = false;
    // Network.
    int registration = 1;
    int rssi = 20;
    QList<QByteArray> operators{"(2,\"Alpha\",\"A\",\"26201\",7)", "(1,\"Beta\",\"B\",\"26202\",2)"};
    QByteArray currentOperator = "26201";
    int copsMode = 0;
    int ws46 = 25;
    // USSD: answers per request text as (status, text); the requests as decoded text.
    QHash<QString, QList<QPair<int, QString>>> ussdAnswers;
    QStringList ussdRequests;
    // SIM toolkit: the main menu (+STGI=17) and pending commands by number.
    QHash<int, QList<QByteArray>> toolkit;
    QList<QByteArray> toolkitResponses;

    int addSms(int stat, const QByteArray &pduHex);  // lowest free index
    QByteArray simState() const;

private:
    QByteArray answer(const QByteArray &command, const QByteArray &pdu);
    std::unique_ptr<PtyPeer> m_peer;
};

#endif // MINIMODEM_H
