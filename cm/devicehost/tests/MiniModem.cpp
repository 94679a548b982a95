/*
 * Plays the modem by answering AT commands from state in memory. The peer made in the constructor
 * calls answer on its own thread with each command line, and again with the PDU once a message
 * command has been prompted. Inside answer the first match wins: fault rules, then SIM security,
 * then the locked-SIM refusal, then the other commands, with a plain OK at the end. Tests share
 * the public fields with that thread, so they need to hold the mutex when touching them while the
 * peer runs.
 */
#include "MiniModem.h"

namespace {

// With no lines this is just the final OK; with "+CSQ: 20,99" it is that line framed by CR LF,
// followed by the framed OK.
QByteArray ok(const QList<QByteArray> &lines = {})
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += "\r\n" + line + "\r\n";
    return out + "\r\nOK\r\n";
}

QByteArray error(int cme) { return "\r\n+CME ERROR: " + QByteArray::number(cme) + "\r\n"; }
QByteArray cmsError(int cms) { return "\r\n+CMS ERROR: " + QByteArray::number(cms) + "\r\n"; }

// Each UTF-16 unit becomes four upper-case digits, so "+4" gives 002B0034.
QByteArray hex(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

QString unhex(const QByteArray &h)
{
    QString out;
    // The bound drops an incomplete group at the end: six digits give one character.
    for (int i = 0; i + 3 < h.size(); i += 4)
        out.append(QChar(ushort(h.mid(i, 4).toUInt(nullptr, 16))));
    return out;
}

// Splits at every comma, quoted or not, which works because UCS2 hex text contains none. Empty
// fields are kept, so positions stay fixed: 3,"002B",145,"0041" gives 002B at 1 and 0041 at 3.
QList<QByteArray> fields(const QByteArray &value)
{
    QList<QByteArray> out;
    for (const QByteArray &f : value.split(','))
        out.append(f.trimmed().replace("\"", ""));
    return out;
}

} // namespace

// The peer's thread may call answer as soon as the peer exists. m_peer is declared last in the
// class, so the other fields are already initialised by then.
MiniModem::MiniModem()
    : m_peer(new PtyPeer([this](const QByteArray &c, const QByteArray &p) { return answer(c, p); }))
{
}

MiniModem::~MiniModem()
{
    // Joins the peer's thread, so no answer call can run while the other fields are destroyed.
    m_peer.reset();
}

// Takes the mutex itself, so a caller must not already hold it. Returns -1 when every index up to
// smsCapacity is used.
int MiniModem::addSms(int stat, const QByteArray &pduHex)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 1; i <= smsCapacity; ++i) {
        if (!sms.contains(i)) {
            sms.insert(i, {stat, pduHex});
            return i;
        }
    }
    return -1;
}

// Does not lock, because answer calls it with the mutex held; other callers lock first. An
// exhausted counter outranks pinCheck and pinEntered.
QByteArray MiniModem::simState() const
{
    if (pukAttempts == 0 || pinAttempts == 0)
        return "SIM PUK";
    return pinCheck && !pinEntered ? "SIM PIN" : "READY";
}

QByteArray MiniModem::answer(const QByteArray &command, const QByteArray &pdu)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A non-empty rule for AT+CMGS= or AT+CMGW= refuses before the prompt, and an empty answer
    // leaves an ordinary command without a reply. The hash has no fixed order, so rules with
    // overlapping prefixes give no predictable winner.
    for (auto it = faults.constBegin(); it != faults.constEnd(); ++it)
        if (command.startsWith(it.key()))
            return it.value();
    const QByteArray c = command;
    if (c == "AT+CMEE?")
        return ok({"+CMEE: 1"});
    if (c == "AT+CPIN?")
        return ok({"+CPIN: " + simState()});
    if (c.startsWith("AT+CPINR=")) {
        const QByteArray which = fields(c.mid(9)).value(0);
        return ok({"+CPINR: " + which + ',' + QByteArray::number(which == "SIM PUK" ? pukAttempts : pinAttempts)
                   + ',' + (which == "SIM PUK" ? "10" : "3")});
    }
    if (c.startsWith("AT+CPIN=")) {
        const QList<QByteArray> f = fields(c.mid(8));
        // In this state the fields are the PUK and the new PIN; a single field counts as a failed
        // try. Success restores both counters, which is what takes simState back to READY.
        if (simState() == "SIM PUK") {
            if (f.size() < 2 || f.value(0) != puk) {
                pukAttempts = qMax(0, pukAttempts - 1);
                return error(16);
            }
            pin = f.value(1);
            pinAttempts = 3;
            pukAttempts = 10;
            pinEntered = true;
            return ok();
        }
        if (f.value(0) != pin) {
            // From 3 tries, the third wrong PIN reaches 0; it still gets error 16, but from then
            // on simState reports SIM PUK.
            pinAttempts = qMax(0, pinAttempts - 1);
            return error(16);
        }
        pinAttempts = 3;
        pinEntered = true;
        return ok();
    }
    // Has to come before the prefix match below, which would read this query as a change with an
    // empty PIN and use up a try.
    if (c == "AT+CLCK=\"SC\",2")
        return ok({QByteArray("+CLCK: ") + (pinCheck ? "1" : "0")});
    if (c.startsWith("AT+CLCK=\"SC\",")) {
        const QList<QByteArray> f = fields(c.mid(8));
        if (f.value(2) != pin) {
            pinAttempts = qMax(0, pinAttempts - 1);
            return error(16);
        }
        pinCheck = f.value(1) == "1";
        return ok();
    }
    if (c.startsWith("AT+CPWD=\"SC\",")) {
        const QList<QByteArray> f = fields(c.mid(8));
        if (f.value(1) != pin) {
            pinAttempts = qMax(0, pinAttempts - 1);
            return error(16);
        }
        pin = f.value(2);
        return ok();
    }
    // Placed after the PIN commands so that they still work while the SIM is locked.
    if (simState() != "READY" && (c == "AT+CIMI" || c.startsWith("AT+CMG") || c.startsWith("AT+CUSD=1")))
        return error(11);
    if (c == "AT+CREG?")
        return ok({"+CREG: 2," + QByteArray::number(registration) + ",\"00C3\",\"0000A13F\",7"});
    if (c == "AT+CSQ")
        return ok({"+CSQ: " + QByteArray::number(rssi) + ",99"});
    if (c == "AT+COPS?") {
        // Only registration 1 and 5 name an operator; otherwise the reply holds just the mode, as
        // in "+COPS: 0".
        if (registration != 1 && registration != 5)
            return ok({"+COPS: " + QByteArray::number(copsMode)});
        return ok({"+COPS: " + QByteArray::number(copsMode) + ",2,\"" + hex(QString::fromLatin1(currentOperator)) + "\",7"});
    }
    if (c == "AT+COPS=?")
        return ok({"+COPS: " + operators.join(',') + ",,(0-4),(0-2)"});
    if (c == "AT+COPS=0") {
        copsMode = 0;
        return ok();
    }
    if (c.startsWith("AT+COPS=1,2,")) {
        // The operator arrives as UCS2 hex: 00320036003200300031 decodes to 26201.
        const QByteArray wanted = unhex(fields(c.mid(8)).value(2)).toLatin1();
        // The added quotes force a match on a whole quoted value, so 2620 does not pass for 26201.
        if (!operators.join(',').contains("\"" + wanted + "\""))
            return error(32);
        copsMode = 1;
        currentOperator = wanted;
        return ok();
    }
    if (c == "AT+WS46?")
        return ok({"+WS46: " + QByteArray::number(ws46)});
    if (c.startsWith("AT+WS46=")) {
        ws46 = c.mid(8).toInt();
        return ok();
    }
    if (c.startsWith("AT+CUSD=1,")) {
        const QString text = unhex(fields(c.mid(8)).value(1));
        ussdRequests << text;
        // The OK comes first and the network's answers follow as separate +CUSD lines. A request
        // text without an entry in ussdAnswers gets the OK alone.
        QByteArray out = ok();
        for (const auto &a : ussdAnswers.value(text))
            out += "\r\n+CUSD: " + QByteArray::number(a.first) + ",\"" + hex(a.second) + "\",72\r\n";
        return out;
    }
    if (c == "AT+CUSD=2")
        return ok() + "\r\n+CUSD: 2\r\n";
    if (c.startsWith("AT+STGI=")) {
        const int n = c.mid(8).toInt();
        if (!toolkit.contains(n))
            return error(4);
        return ok(toolkit.value(n));
    }
    if (c.startsWith("AT+STGR=")) {
        toolkitResponses << c;
        return ok();
    }
    if (c == "AT$CUREF?")
        return ok({"$CUREF: \"CUREF-1\""});
    if (c.startsWith("AT+CMGS=")) {
        // The empty return tells PtyPeer to send the prompt; it then calls again with the PDU.
        if (pdu.isEmpty())
            return QByteArray();
        submitted.append(pdu);
        return ok({"+CMGS: " + QByteArray::number(submitted.size())});
    }
    if (c.startsWith("AT+CMGW=")) {
        // A full store is refused here, before the prompt.
        if (pdu.isEmpty())
            return sms.size() >= smsCapacity ? cmsError(322) : QByteArray();
        const QList<QByteArray> f = fields(c.mid(8));
        for (int i = 1; i <= smsCapacity; ++i) {
            if (!sms.contains(i)) {
                // Without a second field the message is stored as unsent: AT+CMGW=23 gives stat 2,
                // AT+CMGW=23,3 gives stat 3.
                sms.insert(i, {f.value(1, "2").toInt(), pdu});
                return ok({"+CMGW: " + QByteArray::number(i)});
            }
        }
        // Reached if the store filled up between the prompt and the PDU, as the mutex is free in
        // between.
        return cmsError(322);
    }
    if (c == "AT+CMGL=4") {
        QList<QByteArray> lines;
        for (auto it = sms.begin(); it != sms.end(); ++it) {
            // The length counts octets without the service centre field, taken to be one octet: 40
            // hex digits give 19.
            lines << "+CMGL: " + QByteArray::number(it.key()) + ',' + QByteArray::number(it->stat)
                         + ",," + QByteArray::number(it->pdu.size() / 2 - 1)
                  << it->pdu;
            // Changed only after the line is built, so the first listing shows a message as unread
            // and the next one as read.
            if (it->stat == 0)
                it->stat = 1;
        }
        return ok(lines);
    }
    if (c.startsWith("AT+CMGR=")) {
        const int index = c.mid(8).toInt();
        if (!sms.contains(index))
            return cmsError(321);
        // A reference, so that marking the message read below changes the stored entry.
        Sms &s = sms[index];
        const QByteArray line = "+CMGR: " + QByteArray::number(s.stat) + ",,"
            + QByteArray::number(s.pdu.size() / 2 - 1);
        const QByteArray pduLine = s.pdu;
        if (s.stat == 0)
            s.stat = 1;
        return ok({line, pduLine});
    }
    if (c.startsWith("AT+CMGD=")) {
        sms.remove(c.mid(8).toInt());
        return ok();
    }
    if (c == "AT+CPMS?")
        return ok({"+CPMS: \"SM\"," + QByteArray::number(sms.size()) + ','
                   + QByteArray::number(smsCapacity) + ",\"SM\",0,0,\"SM\",0,0"});
    if (c == "AT+CSCA?")
        return ok({"+CSCA: \"" + hex(QString::fromLatin1(serviceCentre)) + "\",145"});
    if (c.startsWith("AT+CSCA=")) {
        serviceCentre = unhex(fields(c.mid(8)).value(0)).toLatin1();
        return ok();
    }
    if (c.startsWith("AT+CPBS=\""))
        return ok();
    if (c == "AT+CPBS?")
        return ok({"+CPBS: \"SM\"," + QByteArray::number(phonebook.size()) + ','
                   + QByteArray::number(phonebookCapacity)});
    if (c == "AT+CPBR=?")
        return ok({"+CPBR: (1-" + QByteArray::number(phonebookCapacity) + ")," +
                   QByteArray::number(numberLength) + ',' + QByteArray::number(textLength)});
    if (c.startsWith("AT+CPBR=")) {
        const QList<QByteArray> f = fields(c.mid(8));
        // A single index is its own end: AT+CPBR=3 reads 3 to 3.
        const int from = f.value(0).toInt(), to = f.value(1, f.value(0)).toInt();
        QList<QByteArray> lines;
        for (auto it = phonebook.constBegin(); it != phonebook.constEnd(); ++it)
            if (it.key() >= from && it.key() <= to)
                lines << "+CPBR: " + QByteArray::number(it.key()) + ",\"" + hex(it->number) + "\","
                             + (it->number.startsWith('+') ? "145" : "129") + ",\"" + hex(it->name)
                             + '"';
        // A range without entries answers an error, not a bare OK.
        return lines.isEmpty() ? error(22) : ok(lines);
    }
    if (c.startsWith("AT+CPBW=")) {
        const QList<QByteArray> f = fields(c.mid(8));
        const int index = f.value(0).toInt();
        if (index < 1 || index > phonebookCapacity)
            return error(21);
        // An index with no further fields deletes the entry, and deleting a free index also
        // succeeds.
        if (f.size() == 1) {
            phonebook.remove(index);
            return ok();
        }
        const QString number = unhex(f.value(1)), name = unhex(f.value(3));
        // The extra one leaves room for a leading plus: with numberLength 20, a plus and 20 digits
        // fit.
        if (number.size() > numberLength + 1)
            return error(26);
        if (name.size() > textLength)
            return error(24);
        phonebook.insert(index, {number, name});
        return ok();
    }
    if (c == "AT+CGDCONT?") {
        QList<QByteArray> lines;
        for (auto it = contexts.constBegin(); it != contexts.constEnd(); ++it)
            lines << "+CGDCONT: " + QByteArray::number(it.key()) + ",\"" + it->first + "\",\""
                         + hex(it->second) + "\",\"\",0,0";
        return ok(lines);
    }
    if (c.startsWith("AT+CGDCONT=")) {
        const QList<QByteArray> f = fields(c.mid(11));
        contexts.insert(f.value(0).toInt(), {f.value(1), unhex(f.value(2))});
        return ok();
    }
    if (c.startsWith("AT+CGACT=")) {
        // One flag stands for all contexts; the context id in the command is ignored and the query
        // reports context 1.
        contextActive = fields(c.mid(9)).value(0) == "1";
        return ok();
    }
    if (c == "AT+CGACT?")
        return ok({QByteArray("+CGACT: 1,") + (contextActive ? "1" : "0")});
    if (c.startsWith("AT$ECMAUTO=")) {
        ecmAuto = fields(c.mid(11)).value(0);
        return ok();
    }
    if (c == "AT$ECMAUTO?")
        return ok({"$ECMAUTO: " + ecmAuto});
    if (c == "AT+CIMI")
        return ok({"262017654321098"});
    if (c == "AT+CGSN")
        return ok({"490154203237518"});
    if (c == "AT+CRSM=176,12258,0,0,10")
        return ok({"+CRSM: 144,0,\"98942143658709214365\""});
    // Unmatched commands succeed, so one that must fail or return data needs its own branch above.
    return ok();
}
