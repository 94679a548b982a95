#ifndef MODEMENGINE_H
#define MODEMENGINE_H

#include "ModemFaultRule.h"
#include "ModemState.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>

class QSocketNotifier;
class QTimer;

// The modem behind the pseudo-terminal: V.250 command lines, 3GPP TS 27.007/27.005 commands and
// the project's own "$" commands. Lives on the simulator's thread.
class ModemEngine : public QObject
{
    Q_OBJECT

public:
    struct Param
    {
        QString text;
        bool quoted = false;
    };

    // The outcome of one command of a line.
    struct Reply
    {
        QStringList lines;
        QString final = QStringLiteral("OK");  // "OK" goes on with the line; anything else ends it
        int delayMs = 0;
        bool abortable = false;  // a received character ends the wait with "ABORTED"
        bool silent = false;     // no answer at all
        std::function<Reply(const QByteArray &)> prompt;  // wants "> " and a PDU ended by Ctrl-Z
        std::function<void()> after;  // runs once the answer went out
    };

    explicit ModemEngine(QObject *parent = nullptr);
    ~ModemEngine() override;

    ModemState state;
    QList<ModemFaultRule> faults;
    QString linkPath;

    bool openPty(QString *error);
    // What a modem forgets when pulled out: session settings, the PIN entry, active contexts.
    void powerCycle();
    void closePty();
    QString ptyPath() const { return m_ptyPath; }

    bool deliverPdu(const QByteArray &hex, int *index, QString *error);
    void sendUssd(int status, const QString &text, int dcs);
    void pushProactiveCommand(int number, const QString &text);
    void setRegistration(int state);
    // +CFUN: 1 full, 0 and 4 with the radio off.
    void setFunctionality(int fun);

    // Text forms of the character set in use (+CSCS).
    QString encodeString(const QString &text) const;
    bool decodeString(const QString &text, QString *out) const;
    // A number parameter: under UCS2 clients send it encoded or as plain digits.
    bool decodeNumber(const QString &text, QString *out) const;

private:
    enum class Mode { Idle, Running, Prompt, Busy };

    void onReadable();
    void onWritable();
    void feed(const QByteArray &bytes);
    void runLine(const QByteArray &line);
    void runNext();
    void deliverReply(const Reply &reply);
    // Delivers the reply, after its delay when it has one.
    void answer(const Reply &reply);
    void endLine(const QString &final);
    void send(const QByteArray &raw);
    void sendLine(const QString &line);
    void unsolicited(const QString &line);
    // A new-message indication, held back while +CNMI mode is 0.
    void indicate(const QString &line);
    void afterDelay(int ms, std::function<void()> f);

    Reply execute(const QString &command);
    // The command's answer as the fault rules change it; run carries the command out.
    Reply applyFaults(const QString &command, const std::function<Reply()> &run);
    Reply cme(int code) const;
    Reply cms(int code) const;
    Reply error() const;
    // Non-zero +CME (or +CMS for SMS) error code while the SIM cannot be used.
    int simBlocked(bool sms) const;

    Reply basic(QChar letter, int value);
    Reply identity(const QString &name, const QString &op, const QList<Param> &p);
    Reply security(const QString &name, const QString &op, const QList<Param> &p);
    Reply network(const QString &name, const QString &op, const QList<Param> &p);
    Reply sms(const QString &name, const QString &op, const QList<Param> &p);
    Reply phonebook(const QString &name, const QString &op, const QList<Param> &p);
    Reply packetData(const QString &name, const QString &op, const QList<Param> &p);
    Reply calls(const QString &name, const QString &op, const QList<Param> &p);
    Reply ussd(const QString &name, const QString &op, const QList<Param> &p);
    Reply toolkit(const QString &name, const QString &op, const QList<Param> &p, const QString &raw);
    Reply own(const QString &name, const QString &op, const QList<Param> &p);

    Reply checkPin(const QString &given);
    Reply submitPdu(const QByteArray &pdu, int length);
    Reply writePdu(const QByteArray &pdu, int length, int status);
    int storeMessage(const QByteArray &hex, int status);
    QString operatorName(const ModemOperator &o, int format) const;
    // The quoted <oper> field of +COPS answers.
    QString operatorField(const ModemOperator &o, int format) const;
    // +CGATT, announced with +CGREG.
    void setAttached(bool attached);
    // A "+CREG:" or "+CGREG:" line; the read form leads with n.
    QString registrationText(bool packet, int n, bool readForm) const;
    void startUssdAnswers(const ModemUssdScript *script);

    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_ptyPath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_out;

    Mode m_mode = Mode::Idle;
    QByteArray m_line;
    QString m_linePrefix;  // the running line's "AT", as the client wrote it
    QByteArray m_pending;  // input that arrived while a line ran
    QStringList m_deferred;  // unsolicited lines that came while a line ran
    QByteArray m_pdu;
    std::function<Reply(const QByteArray &)> m_promptHandler;
    int m_promptDelayMs = 0;  // the prompting command's delay, for the answer after its PDU
    QStringList m_queue;
    QTimer *m_busyTimer = nullptr;
    bool m_busyAbortable = false;
    Reply m_busyReply;

    // Settings a reset restores.
    bool m_echo = true;
    int m_cmee = 0;
    QString m_charset = QStringLiteral("IRA");
    int m_creg = 0;
    int m_cgreg = 0;
    QList<int> m_cnmi = {2, 1, 0, 2, 0};
    QStringList m_heldIndications;
    QString m_phonebook = QStringLiteral("SM");
    int m_clip = 0;
    int m_crc = 0;
    int m_ccwa = 0;
    int m_functionality = 1;

    // The clock, as set with +CCLK: milliseconds ahead of the host's, and the zone in seconds.
    qint64 m_clockOffset = 0;
    int m_clockZone = 0;

    quint64 m_ussdGeneration = 0;
    quint64 m_portGeneration = 0;
    int m_stkPending = 0;
    QString m_stkPendingText;
    // Counts announced proactive commands and resets: a session's end waits for neither.
    quint64 m_stkGeneration = 0;
};

#endif // MODEMENGINE_H
