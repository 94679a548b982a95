/*
 * Fills the state of a simulated modem from a nested scenario map and writes that state back out
 * as such a map. Loading sends its typed lookups through a small reader that leaves the target
 * untouched when a key has no value and remembers the first failure. Once the root is known to be
 * a map, loading runs on to the end even after an error, so its return value tells whether the
 * state can be used. Order matters where one value feeds another, as with capacities and the
 * indexes checked against them. The dump uses the same key names and adds run-time records that
 * loading does not read.
 */
#include "ModemState.h"

#include "CDataValue.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

namespace {

// Reads the scenario with type checks, so that a typo in a scenario file fails loudly.
class ScenarioReader
{
public:
    // The error string may be null: both fail methods test it before writing, and ok() reports the
    // failure either way.
    explicit ScenarioReader(QString *error) : m_error(error) {}
    bool ok() const { return m_ok; }

    // Leaves *out alone when the value is null or of the wrong type, so what the caller put there
    // beforehand serves as the default.
    void text(const CDataValue &map, const char *key, QString *out)
    {
        const CDataValue &v = map.mapGet(key);
        if (v.isNull())
            return;
        if (!v.isString())
            return fail(key, "a string");
        *out = v.asQString();
    }
    void number(const CDataValue &map, const char *key, int *out)
    {
        const CDataValue &v = map.mapGet(key);
        if (v.isNull())
            return;
        // A wrong type is reported and not converted, so *out keeps its default in this case too.
        if (!v.isInt())
            return fail(key, "an int");
        *out = v.asInt();
    }
    void flag(const CDataValue &map, const char *key, bool *out)
    {
        const CDataValue &v = map.mapGet(key);
        if (v.isNull())
            return;
        if (!v.isBool())
            return fail(key, "a bool");
        *out = v.asBool();
    }
    // Null passes without a failure, which makes a list optional. After a wrong type the value is
    // still returned and the caller carries on, with ok() now false.
    const CDataValue &list(const CDataValue &map, const char *key)
    {
        const CDataValue &v = map.mapGet(key);
        if (!v.isNull() && !v.isArray())
            fail(key, "an array");
        return v;
    }
    // Same rule as list, for a nested map: a scenario may leave out a whole section and keep the
    // defaults of its members.
    const CDataValue &group(const CDataValue &map, const char *key)
    {
        const CDataValue &v = map.mapGet(key);
        if (!v.isNull() && !v.isObject())
            fail(key, "a map");
        return v;
    }
    void fail(const char *key, const char *what)
    {
        // Later failures do not overwrite the first message. A string under Rssi, for example,
        // gives: "Rssi" must be an int.
        if (m_ok && m_error)
            *m_error = QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(what));
        m_ok = false;
    }
    // For failures that a key and a type cannot describe, such as an index out of range. It shares
    // m_ok with the other fail, so the first message of either kind wins.
    void fail(const QString &why)
    {
        if (m_ok && m_error)
            *m_error = why;
        m_ok = false;
    }

private:
    QString *m_error;
    // Goes from true to false and is never set back, so a reader serves a single load.
    bool m_ok = true;
};

// Builds one phone book, with defaultCapacity standing unless the scenario gives a Capacity. An
// entry with a bad index is still inserted, but the reader's flag has then already made the whole
// load fail.
ModemPhonebook readPhonebook(ScenarioReader &r, const CDataValue &v, int defaultCapacity)
{
    ModemPhonebook book;
    book.capacity = defaultCapacity;
    // Has to be read before the entries, whose indexes are checked against it.
    r.number(v, "Capacity", &book.capacity);
    r.number(v, "NumberLength", &book.numberLength);
    r.number(v, "TextLength", &book.textLength);
    const CDataValue &entries = r.list(v, "Entries");
    for (unsigned i = 0; i < entries.arrayCount(); ++i) {
        const CDataValue &e = entries.arrayGet(i);
        // Zero lies below the valid range, so an entry without an Index is reported by the check
        // below.
        int index = 0;
        ModemPhonebookEntry entry;
        r.number(e, "Index", &index);
        r.text(e, "Number", &entry.number);
        r.text(e, "Name", &entry.name);
        // These are the 3GPP address types used in AT commands: 145 for an international number
        // with its plus sign, 129 otherwise. So +4412 gives 145, while 112 or an empty number
        // gives 129.
        entry.type = entry.number.startsWith(QLatin1Char('+')) ? 145 : 129;
        // Indexes count from 1 and the capacity itself is valid: with a capacity of 50, indexes 1
        // and 50 pass while 0 and 51 fail.
        if (index < 1 || index > book.capacity)
            r.fail(QStringLiteral("phone book index %1 outside 1..%2").arg(index).arg(book.capacity));
        book.entries.insert(index, entry);
    }
    return book;
}

// The reverse of readPhonebook. The entry's type is left out, because reading derives it again
// from the number.
CDataValue phonebookValue(const ModemPhonebook &book)
{
    CDataValue v(VALUE_TYPE_MAP);
    v.mapSet("Capacity", book.capacity);
    v.mapSet("NumberLength", book.numberLength);
    v.mapSet("TextLength", book.textLength);
    CDataValue entries(VALUE_TYPE_ARRAY);
    for (auto it = book.entries.cbegin(); it != book.entries.cend(); ++it) {
        CDataValue e(VALUE_TYPE_MAP);
        e.mapSet("Index", it.key());
        e.mapSet("Number", it.value().number);
        e.mapSet("Name", it.value().name);
        entries.arrayAppend(e);
    }
    v.mapSet("Entries", entries);
    return v;
}

} // namespace

// Returns the first operator whose numeric code matches exactly, or null when none does. The
// pointer leads into the operators list, so it must not be kept across a change to that list, such
// as the clear in load.
const ModemOperator *ModemState::findOperator(const QString &numeric) const
{
    for (const ModemOperator &o : operators) {
        if (o.numeric == numeric)
            return &o;
    }
    return nullptr;
}

// Overwrites members as it reads, so after a false return the state may be half loaded. Lists are
// appended to and existing messages are kept, so load expects a fresh object: a second load of a
// scenario with messages would report their indexes as used twice.
bool ModemState::load(const CDataValue &scenario, QString *error)
{
    ScenarioReader r(error);
    // Leaving here keeps the members unchanged, unlike the failures further down.
    if (!scenario.isObject()) {
        r.fail(QStringLiteral("the scenario must be a map"));
        return false;
    }

    const CDataValue &id = r.group(scenario, "Identity");
    r.text(id, "Manufacturer", &manufacturer);
    r.text(id, "Model", &model);
    r.text(id, "Revision", &revision);
    r.text(id, "Imei", &imei);
    r.text(id, "Imsi", &imsi);
    r.text(id, "Iccid", &iccid);
    r.text(id, "OwnNumber", &ownNumber);
    r.text(id, "ServiceProviderName", &spn);
    r.text(id, "Curef", &curef);
    r.text(id, "HardwareVersion", &hardwareVersion);
    r.text(id, "FirmwareVersion", &firmwareVersion);
    r.text(id, "NvVersion", &nvVersion);

    const CDataValue &sim = r.group(scenario, "Sim");
    r.flag(sim, "Present", &simPresent);
    // The codes are read as text, so leading zeros survive: "0012" stays four characters, where an
    // int would become 12.
    r.text(sim, "Pin", &pin);
    r.text(sim, "Puk", &puk);
    r.flag(sim, "PinCheck", &pinCheck);
    r.flag(sim, "PinVerified", &pinVerified);
    r.number(sim, "PinAttempts", &pinAttempts);
    r.number(sim, "PukAttempts", &pukAttempts);

    const CDataValue &net = r.group(scenario, "Network");
    r.number(net, "Rssi", &rssi);
    r.number(net, "RegState", &regState);
    r.text(net, "Lac", &lac);
    r.text(net, "CellId", &cellId);
    r.number(net, "SelectionMode", &selectionMode);
    r.text(net, "Home", &homeOperator);
    r.text(net, "Current", &currentOperator);
    r.number(net, "SearchDelayMs", &searchDelayMs);
    r.number(net, "Ws46", &ws46);
    r.flag(net, "Attached", &attached);
    const CDataValue &ops = r.list(net, "Operators");
    // A scenario that names operators replaces the list already present; an empty list leaves it
    // as it is.
    if (ops.arrayCount() > 0)
        operators.clear();
    for (unsigned i = 0; i < ops.arrayCount(); ++i) {
        const CDataValue &o = ops.arrayGet(i);
        // A new object for each round, so a key left out falls back to the type's own initial
        // value and not to that of the previous operator.
        ModemOperator op;
        r.text(o, "Numeric", &op.numeric);
        r.text(o, "Long", &op.longName);
        r.text(o, "Short", &op.shortName);
        r.number(o, "Act", &op.act);
        r.number(o, "Status", &op.status);
        operators.append(op);
    }
    // Comes before the next step, which may copy the result. With no Home, no Current, RegState 1
    // and a first operator 00101, both end up as 00101.
    if (homeOperator.isEmpty() && !operators.isEmpty())
        homeOperator = operators.first().numeric;
    // In the 3GPP registration states, 1 is registered at home and 5 is roaming. In other states
    // an empty current operator stays empty, as the modem is then on no network.
    if (currentOperator.isEmpty() && (regState == 1 || regState == 5))
        currentOperator = homeOperator;

    const CDataValue &sms = r.group(scenario, "Sms");
    r.text(sms, "ServiceCentre", &serviceCentre);
    // Read before the messages, since each index is checked against this capacity.
    r.number(sms, "Capacity", &smsCapacity);
    r.number(sms, "ReportDelayMs", &reportDelayMs);
    const CDataValue &msgs = r.list(sms, "Messages");
    for (unsigned i = 0; i < msgs.arrayCount(); ++i) {
        const CDataValue &m = msgs.arrayGet(i);
        int index = 0;
        ModemSmsEntry entry;
        QString pdu, from, to, text, time;
        r.number(m, "Index", &index);
        r.text(m, "Time", &time);
        // The status must be known before the payload is built, because it chooses between the two
        // encoders below.
        r.number(m, "Status", &entry.status);
        r.text(m, "Pdu", &pdu);
        r.text(m, "From", &from);
        r.text(m, "To", &to);
        r.text(m, "Text", &text);
        QVector<QByteArray> parts;  // hex, one for each index from index on
        // A given PDU wins over From, To and Text, and is stored without being decoded here. Upper
        // case makes hex digits uniform.
        if (!pdu.isEmpty()) {
            parts.append(pdu.toLatin1().toUpper());
        } else if (entry.status <= 1) {
            // In text message storage, status 0 is received unread and 1 received read, so these
            // are built as incoming messages. Higher values, such as 2 for stored unsent and 3 for
            // stored sent, go to the submit branch.
            SmsPdu::DeliverOptions o;
            o.originator = from;
            o.serviceCentre = serviceCentre;
            // Keeps the reference within one byte: index 300 gives 44.
            o.reference = index & 0xFF;
            // ISO form with its zone, for example 2026-03-01T08:00:00+01:00; empty: now.
            o.timestamp = QDateTime::fromString(time, Qt::ISODate);
            // An empty time is allowed and leaves the timestamp invalid; text that is present but
            // does not parse is an error.
            if (!time.isEmpty() && !o.timestamp.isValid())
                r.fail(QStringLiteral("message %1: bad time \"%2\"").arg(index).arg(time));
            // A long text takes one index for each part.
            for (const QByteArray &part : SmsPdu::encodeDeliver(text, o))
                parts.append(SmsPdu::toHex(part));
            if (parts.isEmpty())
                r.fail(QStringLiteral("message %1: a sender and a text").arg(index));
        } else {
            SmsPdu::SubmitOptions o;
            o.number = to;
            const QVector<QByteArray> p = SmsPdu::encodeSubmit(text, o);
            // Unlike a received text, an outgoing one must fit a single PDU. No parts or several
            // parts are both errors, and then nothing is stored for this message.
            if (p.size() != 1)
                r.fail(QStringLiteral("message %1: one part with a recipient").arg(index));
            else
                parts.append(SmsPdu::toHex(p.first()));
        }
        for (const QByteArray &part : parts) {
            // Tested for each part, since a long text can start inside the range and run out of
            // it: with a capacity of 10, three parts from index 9 take 9, 10 and 11, and the last
            // one fails.
            if (index < 1 || index > smsCapacity)
                r.fail(QStringLiteral("message index %1 outside 1..%2").arg(index).arg(smsCapacity));
            // Also catches a long text whose later parts run into an index filled by an earlier
            // message.
            if (messages.contains(index))
                r.fail(QStringLiteral("message index %1 used twice").arg(index));
            entry.pdu = part;
            // The parts share one status and differ in their PDU; the increment moves the next
            // part to the following index.
            messages.insert(index++, entry);
        }
    }

    const CDataValue &books = r.group(scenario, "Phonebooks");
    // The last argument is the capacity used when the scenario gives none.
    phonebooks.insert(QStringLiteral("SM"), readPhonebook(r, books.mapGet("SM"), 50));
    phonebooks.insert(QStringLiteral("ME"), readPhonebook(r, books.mapGet("ME"), 100));

    const CDataValue &pdp = r.group(scenario, "Pdp");
    r.number(pdp, "ActivateDelayMs", &activateDelayMs);
    r.number(pdp, "EcmAuto", &ecmAuto);
    const CDataValue &ctx = r.list(pdp, "Contexts");
    for (unsigned i = 0; i < ctx.arrayCount(); ++i) {
        const CDataValue &c = ctx.arrayGet(i);
        // A context without a Cid becomes number 1.
        int cid = 1;
        ModemPdpContext context;
        r.number(c, "Cid", &cid);
        r.text(c, "Type", &context.type);
        r.text(c, "Apn", &context.apn);
        contexts.insert(cid, context);
    }

    const CDataValue &ussdList = r.list(scenario, "Ussd");
    for (unsigned i = 0; i < ussdList.arrayCount(); ++i) {
        const CDataValue &u = ussdList.arrayGet(i);
        ModemUssdScript script;
        r.text(u, "Request", &script.request);
        // Answers are appended in scenario order, so their sequence in the script is the one
        // written in the file.
        const CDataValue &answers = r.list(u, "Answers");
        for (unsigned j = 0; j < answers.arrayCount(); ++j) {
            const CDataValue &a = answers.arrayGet(j);
            ModemUssdAnswer answer;
            r.number(a, "Status", &answer.status);
            r.text(a, "Text", &answer.text);
            r.number(a, "Dcs", &answer.dcs);
            r.number(a, "DelayMs", &answer.delayMs);
            script.answers.append(answer);
        }
        ussd.append(script);
    }

    const CDataValue &stk = r.group(scenario, "Stk");
    r.text(stk, "Menu", &stkMenu);
    const CDataValue &cmds = r.list(stk, "Commands");
    for (unsigned i = 0; i < cmds.arrayCount(); ++i) {
        const CDataValue &c = cmds.arrayGet(i);
        ModemStkCommand command;
        r.text(c, "Response", &command.response);
        r.number(c, "Number", &command.number);
        r.text(c, "Text", &command.text);
        stkCommands.append(command);
    }
    // False if any check above failed, even though the rest of the scenario was read.
    return r.ok();
}

// Writes current values, not the scenario as given: an operator filled in by load, for example,
// shows up under Home or Current.
CDataValue ModemState::toDataValue() const
{
    CDataValue root(VALUE_TYPE_MAP);

    CDataValue id(VALUE_TYPE_MAP);
    id.mapSet("Manufacturer", manufacturer);
    id.mapSet("Model", model);
    id.mapSet("Revision", revision);
    id.mapSet("Imei", imei);
    id.mapSet("Imsi", imsi);
    id.mapSet("Iccid", iccid);
    id.mapSet("OwnNumber", ownNumber);
    id.mapSet("ServiceProviderName", spn);
    id.mapSet("Curef", curef);
    id.mapSet("HardwareVersion", hardwareVersion);
    id.mapSet("FirmwareVersion", firmwareVersion);
    id.mapSet("NvVersion", nvVersion);
    root.mapSet("Identity", id);

    CDataValue sim(VALUE_TYPE_MAP);
    sim.mapSet("Present", simPresent);
    sim.mapSet("Pin", pin);
    sim.mapSet("Puk", puk);
    sim.mapSet("PinCheck", pinCheck);
    sim.mapSet("PinVerified", pinVerified);
    sim.mapSet("PinAttempts", pinAttempts);
    sim.mapSet("PukAttempts", pukAttempts);
    root.mapSet("Sim", sim);

    CDataValue net(VALUE_TYPE_MAP);
    net.mapSet("Rssi", rssi);
    net.mapSet("RegState", regState);
    net.mapSet("Lac", lac);
    net.mapSet("CellId", cellId);
    net.mapSet("SelectionMode", selectionMode);
    net.mapSet("Home", homeOperator);
    net.mapSet("Current", currentOperator);
    net.mapSet("SearchDelayMs", searchDelayMs);
    net.mapSet("Ws46", ws46);
    net.mapSet("Attached", attached);
    CDataValue ops(VALUE_TYPE_ARRAY);
    for (const ModemOperator &o : operators) {
        CDataValue v(VALUE_TYPE_MAP);
        v.mapSet("Numeric", o.numeric);
        v.mapSet("Long", o.longName);
        v.mapSet("Short", o.shortName);
        v.mapSet("Act", o.act);
        v.mapSet("Status", o.status);
        ops.arrayAppend(v);
    }
    net.mapSet("Operators", ops);
    root.mapSet("Network", net);

    CDataValue sms(VALUE_TYPE_MAP);
    sms.mapSet("ServiceCentre", serviceCentre);
    sms.mapSet("Capacity", smsCapacity);
    sms.mapSet("ReportDelayMs", reportDelayMs);
    CDataValue msgs(VALUE_TYPE_ARRAY);
    // Messages go out as PDUs, whatever they were built from. A long text therefore appears as one
    // item for each part, and loading it back takes the Pdu branch without encoding again.
    for (auto it = messages.cbegin(); it != messages.cend(); ++it) {
        CDataValue v(VALUE_TYPE_MAP);
        v.mapSet("Index", it.key());
        v.mapSet("Status", it.value().status);
        v.mapSet("Pdu", QString::fromLatin1(it.value().pdu));
        msgs.arrayAppend(v);
    }
    sms.mapSet("Messages", msgs);
    root.mapSet("Sms", sms);

    CDataValue books(VALUE_TYPE_MAP);
    // The map's own keys become the book names, so SM and ME come out under the names load looks
    // for.
    for (auto it = phonebooks.cbegin(); it != phonebooks.cend(); ++it)
        books.mapSet(it.key(), phonebookValue(it.value()));
    root.mapSet("Phonebooks", books);

    CDataValue pdp(VALUE_TYPE_MAP);
    pdp.mapSet("ActivateDelayMs", activateDelayMs);
    pdp.mapSet("EcmAuto", ecmAuto);
    CDataValue ctx(VALUE_TYPE_ARRAY);
    for (auto it = contexts.cbegin(); it != contexts.cend(); ++it) {
        CDataValue v(VALUE_TYPE_MAP);
        v.mapSet("Cid", it.key());
        v.mapSet("Type", it.value().type);
        v.mapSet("Apn", it.value().apn);
        // Activity is held in a separate map; a context with no entry there counts as inactive.
        // This key is for inspection, as load does not read it.
        v.mapSet("Active", activeContexts.value(it.key(), false));
        ctx.arrayAppend(v);
    }
    pdp.mapSet("Contexts", ctx);
    // The password stays out of dumps; the protocol and user are what tests look at.
    pdp.mapSet("AuthProtocol", authProtocol);
    pdp.mapSet("AuthUser", authUser);
    root.mapSet("Pdp", pdp);

    CDataValue ussdList(VALUE_TYPE_ARRAY);
    for (const ModemUssdScript &s : ussd) {
        CDataValue v(VALUE_TYPE_MAP);
        v.mapSet("Request", s.request);
        CDataValue answers(VALUE_TYPE_ARRAY);
        for (const ModemUssdAnswer &a : s.answers) {
            CDataValue av(VALUE_TYPE_MAP);
            av.mapSet("Status", a.status);
            av.mapSet("Text", a.text);
            av.mapSet("Dcs", a.dcs);
            av.mapSet("DelayMs", a.delayMs);
            answers.arrayAppend(av);
        }
        v.mapSet("Answers", answers);
        ussdList.arrayAppend(v);
    }
    root.mapSet("Ussd", ussdList);

    CDataValue stk(VALUE_TYPE_MAP);
    stk.mapSet("Menu", stkMenu);
    CDataValue cmds(VALUE_TYPE_ARRAY);
    for (const ModemStkCommand &c : stkCommands) {
        CDataValue v(VALUE_TYPE_MAP);
        v.mapSet("Response", c.response);
        v.mapSet("Number", c.number);
        v.mapSet("Text", c.text);
        cmds.arrayAppend(v);
    }
    stk.mapSet("Commands", cmds);
    root.mapSet("Stk", stk);

    // A record of what happened at run time, for tests to inspect. load ignores this group, so a
    // reloaded dump does not bring the history back.
    CDataValue log(VALUE_TYPE_MAP);
    CDataValue submitted(VALUE_TYPE_ARRAY);
    for (const QByteArray &p : submittedPdus)
        submitted.arrayAppend(QString::fromLatin1(p));
    log.mapSet("SubmittedPdus", submitted);
    CDataValue requests(VALUE_TYPE_ARRAY);
    for (const QString &u : ussdRequests)
        requests.arrayAppend(u);
    log.mapSet("UssdRequests", requests);
    log.mapSet("UssdCancels", ussdCancels);
    log.mapSet("UssdSessionOpen", ussdSessionOpen);
    CDataValue stkAnswers(VALUE_TYPE_ARRAY);
    for (const QString &a : stkResponses)
        stkAnswers.arrayAppend(a);
    log.mapSet("StkResponses", stkAnswers);
    root.mapSet("Log", log);
    return root;
}
