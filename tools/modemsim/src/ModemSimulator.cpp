/*
 * Runs a simulated modem engine on a worker thread of its own and gives other threads blocking
 * methods to steer and inspect it. Requests pass through call(), which runs a lambda on the
 * engine's thread and waits for it, so the engine's state needs no lock. start() opens the
 * pseudo-terminal and then hands the engine to the new thread; stop() reverses both and brings the
 * engine back. Before start() and after stop() the same methods work directly on the engine in the
 * caller's thread. runCommand() puts a one-line text protocol on top of these methods and answers
 * with "OK" or "ERROR".
 */
#include "ModemSimulator.h"

#include "CDataValue.h"
#include "ModemEngine.h"
#include "SmsPduCodec.h"
#include "SmsSemiOctets.h"

#include <QtCore/QFileInfo>
#include <QtCore/QThread>

// The engine gets no parent because Qt refuses to move an object with a parent to another thread.
// The destructor therefore has to delete it.
ModemSimulator::ModemSimulator(QObject *parent) : QObject(parent), m_engine(new ModemEngine)
{
}

ModemSimulator::~ModemSimulator()
{
    // Must come before the delete: it ends the worker thread and brings the engine back, so no
    // event handler can be running in the engine while it is destroyed.
    stop();
    delete m_engine;
}

// Blocks until f has run, which is why callers may capture locals by reference and pass results
// out through them. What f returns is dropped.
template <typename F>
void ModemSimulator::call(F &&f) const
{
    // The comparison with the current thread prevents a deadlock: a blocking queued call from the
    // engine's own thread would wait for an event that this thread can no longer process. With no
    // running thread nobody would take the event either, so f runs in place.
    if (m_thread && m_thread->isRunning() && QThread::currentThread() != m_thread)
        QMetaObject::invokeMethod(m_engine, std::forward<F>(f), Qt::BlockingQueuedConnection);
    else
        f();
}

bool ModemSimulator::loadScenario(const QString &path, QString *error)
{
    CDataValue scenario;
    if (!scenario.readFile(path)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, CDataValue::lastError());
        return false;
    }
    return setScenario(scenario, error);
}

bool ModemSimulator::setScenario(const CDataValue &scenario, QString *error)
{
    bool ok = false;
    // The scenario is loaded into a local state first, so one that fails to load leaves the
    // engine's present state untouched.
    call([&] {
        ModemState s;
        ok = s.load(scenario, error);
        if (ok)
            m_engine->state = s;
    });
    return ok;
}

void ModemSimulator::setLinkPath(const QString &path)
{
    // Made absolute here, so a later change of the working directory does not shift where the path
    // points.
    call([&] { m_engine->linkPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath(); });
}

bool ModemSimulator::start(QString *error)
{
    if (m_thread)
        return true;
    // Opened before the thread exists, so a failure leaves m_thread null and start() can be tried
    // again.
    if (!m_engine->openPty(error))
        return false;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("modemsim"));
    // Qt lets an object be moved only from the thread it lives in, so start() has to be called on
    // the thread that holds the engine.
    m_engine->moveToThread(m_thread);
    m_thread->start();
    return true;
}

void ModemSimulator::stop()
{
    if (!m_thread)
        return;
    // Runs on the engine's thread, the only one allowed to move the engine away. It has to finish
    // before quit(), since the blocking call needs the event loop still running.
    call([&] {
        m_engine->closePty();
        m_engine->moveToThread(thread());  // back home, so the destructor runs where it may
    });
    m_thread->quit();
    // A QThread must have finished before it is deleted; destroying a running one aborts the
    // program.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

QString ModemSimulator::ptyPath() const
{
    QString path;
    call([&] { path = m_engine->ptyPath(); });
    return path;
}

// Encodes the text into one or more PDUs and delivers them in order. Indexes are appended to the
// caller's list, which is not cleared first.
bool ModemSimulator::deliverText(const QString &from, const QString &text, QList<int> *indexes, QString *error)
{
    bool ok = false;
    call([&] {
        SmsPdu::DeliverOptions o;
        o.originator = from;
        o.serviceCentre = m_engine->state.serviceCentre;
        o.reference = m_engine->state.nextMessageReference;
        const QVector<QByteArray> parts = SmsPdu::encodeDeliver(text, o, error);
        if (parts.isEmpty())
            return;
        ok = true;
        for (const QByteArray &part : parts) {
            int index = 0;
            // The first refused part ends the delivery. Parts before it stay delivered and their
            // indexes stay in the list, although the result is false.
            if (!m_engine->deliverPdu(SmsPdu::toHex(part), &index, error)) {
                ok = false;
                return;
            }
            if (indexes)
                indexes->append(index);
        }
    });
    return ok;
}

// Delivers a single part of a text, so parts can arrive out of order or stay away. Calls for the
// same text should repeat the reference, which is what ties the parts together for the receiver.
bool ModemSimulator::deliverTextPart(const QString &from, const QString &text, int reference, int part,
                                     int *index, QString *error)
{
    bool ok = false;
    call([&] {
        SmsPdu::DeliverOptions o;
        o.originator = from;
        o.serviceCentre = m_engine->state.serviceCentre;
        o.reference = reference;
        const QVector<QByteArray> parts = SmsPdu::encodeDeliver(text, o, error);
        if (part < 1 || part > parts.size()) {
            if (error)
                *error = QStringLiteral("the text has %1 parts").arg(parts.size());
            return;
        }
        // Parts count from 1: part 2 of a three-part text is parts.at(1), while 0 and 4 were
        // turned away above.
        ok = m_engine->deliverPdu(SmsPdu::toHex(parts.at(part - 1)), index, error);
    });
    return ok;
}

bool ModemSimulator::deliverPdu(const QByteArray &hex, int *index, QString *error)
{
    bool ok = false;
    call([&] { ok = m_engine->deliverPdu(hex, index, error); });
    return ok;
}

void ModemSimulator::sendUssd(int status, const QString &text, int dcs)
{
    call([&] { m_engine->sendUssd(status, text, dcs); });
}

void ModemSimulator::pushProactiveCommand(int number, const QString &text)
{
    call([&] { m_engine->pushProactiveCommand(number, text); });
}

void ModemSimulator::setSignal(int rssi)
{
    call([&] { m_engine->state.rssi = rssi; });
}

void ModemSimulator::setRegistration(int regState)
{
    call([&] { m_engine->setRegistration(regState); });
}

// Only an operator that the state already knows can be chosen; for others the current one stays
// and the result is false.
bool ModemSimulator::setOperator(const QString &numeric)
{
    bool ok = false;
    call([&] {
        if (!m_engine->state.findOperator(numeric))
            return;
        ok = true;
        m_engine->state.currentOperator = numeric;
    });
    return ok;
}

void ModemSimulator::addFaultRule(const ModemFaultRule &rule)
{
    call([&] { m_engine->faults.append(rule); });
}

void ModemSimulator::clearFaultRules()
{
    call([&] { m_engine->faults.clear(); });
}

// Closes only the pseudo-terminal. The thread and the engine's state live on, so plug() can follow
// without another start().
void ModemSimulator::unplug()
{
    call([&] { m_engine->closePty(); });
}

bool ModemSimulator::plug(QString *error)
{
    bool ok = false;
    call([&] {
        // Reset before the terminal opens, so a client that connects at once meets the freshly
        // started modem and not the old session's settings.
        m_engine->powerCycle();
        ok = m_engine->openPty(error);
    });
    return ok;
}

bool ModemSimulator::dump(const QString &path, QString *error)
{
    bool ok = false;
    call([&] {
        CDataValue v = m_engine->state.toDataValue();
        ok = v.saveFileAs(path);
        if (!ok && error)
            *error = CDataValue::lastError();
    });
    return ok;
}

// Returns a copy taken on the engine's thread, a snapshot that later modem activity does not
// change.
ModemState ModemSimulator::state() const
{
    ModemState s;
    call([&] { s = m_engine->state; });
    return s;
}

QList<QByteArray> ModemSimulator::submittedPdus() const
{
    return state().submittedPdus;
}

QStringList ModemSimulator::ussdRequests() const
{
    return state().ussdRequests;
}

int ModemSimulator::ussdCancels() const
{
    return state().ussdCancels;
}

QStringList ModemSimulator::stkResponses() const
{
    return state().stkResponses;
}

// Splits the line at spaces, with the verb as word 0 and matched without regard to case. Missing
// words read as empty strings, and a missing or malformed number becomes 0 through toInt().
QString ModemSimulator::runCommand(const QString &line)
{
    const QString trimmed = line.trimmed();
    const QString verb = trimmed.section(QLatin1Char(' '), 0, 0).toLower();
    const auto arg = [&trimmed](int i) { return trimmed.section(QLatin1Char(' '), i, i, QString::SectionSkipEmpty); };
    const auto restFrom = [&trimmed](int i) { return trimmed.section(QLatin1Char(' '), i, -1, QString::SectionSkipEmpty); };
    // Texts may carry "\n" and "\r" escapes, so that one command line can hold a multi-line text.
    const auto unescape = [](QString s) {
        return s.replace(QLatin1String("\\r"), QLatin1String("\r")).replace(QLatin1String("\\n"), QLatin1String("\n"));
    };
    // The info text is used only on success: true with "3,4" gives "OK 3,4", true without info
    // gives "OK", and false gives "ERROR " and the error.
    const auto okOrError = [](bool ok, const QString &error, const QString &info = QString()) {
        return ok ? (info.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK ") + info)
                  : QStringLiteral("ERROR ") + error;
    };
    QString error;

    if (verb == QLatin1String("path"))
        return QStringLiteral("OK ") + ptyPath();
    if (verb == QLatin1String("deliver")) {
        QList<int> indexes;
        const bool ok = deliverText(arg(1), unescape(restFrom(2)), &indexes, &error);
        QStringList s;
        for (int i : indexes)
            s << QString::number(i);
        return okOrError(ok, error, s.join(QLatin1Char(',')));
    }
    if (verb == QLatin1String("deliver-part")) {
        int index = 0;
        // The word order differs from the method's: "deliver-part 7 2 12345 Hello" sends part 2
        // under reference 7 from 12345. The text comes last because it may contain spaces.
        const bool ok = deliverTextPart(arg(3), unescape(restFrom(4)), arg(1).toInt(), arg(2).toInt(), &index, &error);
        return okOrError(ok, error, QString::number(index));
    }
    if (verb == QLatin1String("deliver-pdu")) {
        int index = 0;
        const bool ok = deliverPdu(arg(1).toLatin1(), &index, &error);
        return okOrError(ok, error, QString::number(index));
    }
    if (verb == QLatin1String("ussd")) {
        // The coding number is word 2 and the text starts at word 3, so "ussd 1 15 Main menu"
        // keeps its text whole.
        sendUssd(arg(1).toInt(), unescape(restFrom(3)), arg(2).toInt());
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("stk")) {
        pushProactiveCommand(arg(1).toInt(), unescape(restFrom(2)));
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("signal")) {
        setSignal(arg(1).toInt());
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("registration")) {
        setRegistration(arg(1).toInt());
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("operator"))
        return okOrError(setOperator(arg(1)), QStringLiteral("unknown operator"));
    if (verb == QLatin1String("fault")) {
        // fault <pattern> [refuse] error | cme <n> | cms <n> | silence | delay <ms> | garbage <lines> <length> [times <n>]
        ModemFaultRule rule;
        rule.pattern = arg(1);
        // Index of the next unread word, moved on by each optional or action-specific one. In
        // "fault +CSQ refuse cme 10 times 2", refuse moves it to 3, cme to 4 and the code 10 to 5,
        // where "times" is found and 2 is read from word 6.
        int next = 2;
        rule.refuse = arg(next).toLower() == QLatin1String("refuse");
        if (rule.refuse)
            ++next;
        const QString action = arg(next++).toLower();
        if (action == QLatin1String("error")) {
            rule.action = ModemFaultRule::Error;
        } else if (action == QLatin1String("cme") || action == QLatin1String("cms")) {
            rule.action = action == QLatin1String("cme") ? ModemFaultRule::CmeError : ModemFaultRule::CmsError;
            rule.code = arg(next++).toInt();
        } else if (action == QLatin1String("silence")) {
            rule.action = ModemFaultRule::Silence;
        } else if (action == QLatin1String("delay")) {
            rule.action = ModemFaultRule::Delay;
            rule.delayMs = arg(next++).toInt();
        } else if (action == QLatin1String("garbage")) {
            rule.action = ModemFaultRule::Garbage;
            rule.lines = arg(next++).toInt();
            rule.lineLength = arg(next++).toInt();
        } else {
            return QStringLiteral("ERROR unknown fault action");
        }
        // Without "times" the rule keeps the default count of ModemFaultRule.
        if (arg(next).toLower() == QLatin1String("times"))
            rule.times = arg(next + 1).toInt();
        if (rule.pattern.isEmpty())
            return QStringLiteral("ERROR no pattern");
        addFaultRule(rule);
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("fault-clear")) {
        clearFaultRules();
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("unplug")) {
        unplug();
        return QStringLiteral("OK");
    }
    if (verb == QLatin1String("plug")) {
        // Called in a statement of its own because C++ does not fix the order in which arguments
        // are evaluated; ptyPath() below must see the reopened terminal.
        const bool ok = plug(&error);
        return okOrError(ok, error, ptyPath());
    }
    if (verb == QLatin1String("dump"))
        return okOrError(dump(arg(1), &error), error);
    return QStringLiteral("ERROR unknown command \"%1\"").arg(verb);
}
