#ifndef MODEMSIMULATOR_H
#define MODEMSIMULATOR_H

#include "ModemFaultRule.h"
#include "ModemState.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class CDataValue;
class ModemEngine;
class QThread;

// A simulated modem on a pseudo-terminal, answering AT commands on its own thread.
//
// In a test:
//     ModemSimulator sim;
//     QString error;
//     QVERIFY2(sim.loadScenario(path, &error), qPrintable(error));  // optional: built-in defaults
//     QVERIFY2(sim.start(&error), qPrintable(error));
//     // open sim.ptyPath() like a serial port; drive the modem with the methods below.
//
// Every method may be called from the thread that created the simulator; it runs on the modem's
// thread and returns when done. Delays are scaled by CTimeScale.
class ModemSimulator : public QObject
{
    Q_OBJECT

public:
    explicit ModemSimulator(QObject *parent = nullptr);
    ~ModemSimulator() override;

    // Before start; a later load replaces the whole state.
    bool loadScenario(const QString &path, QString *error = nullptr);
    bool setScenario(const CDataValue &scenario, QString *error = nullptr);
    // Kept pointing at the current pseudo-terminal while there is one; set before start.
    void setLinkPath(const QString &path);

    bool start(QString *error = nullptr);
    void stop();
    QString ptyPath() const;

    // Runtime commands.
    // A text from a number, built as SMS-DELIVER parts, stored on the SIM and announced with +CMTI
    // (+CNMI decides; a part routed to the client as +CMT gets index 0).
    bool deliverText(const QString &from, const QString &text, QList<int> *indexes = nullptr,
                     QString *error = nullptr);
    // One part (1-based) of a concatenated text, for arrivals part by part.
    bool deliverTextPart(const QString &from, const QString &text, int reference, int part,
                         int *index = nullptr, QString *error = nullptr);
    bool deliverPdu(const QByteArray &hex, int *index = nullptr, QString *error = nullptr);
    // A network-initiated "+CUSD:" line.
    void sendUssd(int status, const QString &text, int dcs = 15);
    // A pending proactive command announced with "$STKPEND: <number>"; text is the "+STGI:" answer.
    void pushProactiveCommand(int number, const QString &text);
    void setSignal(int rssi);
    void setRegistration(int state);
    bool setOperator(const QString &numeric);
    void addFaultRule(const ModemFaultRule &rule);
    void clearFaultRules();
    // Closes the pseudo-terminal, as a modem pulled out; plug opens a new one and moves the link,
    // with the modem reset as after a power cycle (echo on, PIN asked again).
    void unplug();
    bool plug(QString *error = nullptr);
    bool dump(const QString &path, QString *error = nullptr);

    ModemState state() const;
    QList<QByteArray> submittedPdus() const;
    QStringList ussdRequests() const;
    int ussdCancels() const;
    QStringList stkResponses() const;

    // The program's text commands (one line, see modemsim --help); the answer starts with "OK"
    // or "ERROR".
    QString runCommand(const QString &line);

private:
    template <typename F>
    void call(F &&f) const;

    QThread *m_thread = nullptr;
    ModemEngine *m_engine = nullptr;
};

#endif // MODEMSIMULATOR_H
