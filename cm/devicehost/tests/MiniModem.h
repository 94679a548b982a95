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

    int addSms(int stat, const QByteArray &pduHex);  // lowest free index

private:
    QByteArray answer(const QByteArray &command, const QByteArray &pdu);
    std::unique_ptr<PtyPeer> m_peer;
};

#endif // MINIMODEM_H
