#ifndef DEMODRIVER_H
#define DEMODRIVER_H

#include <CPluginBase.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

class DemoCounter;
class LayoutWatcher;
class QUdpSocket;

// Drives the running connection manager through a steps file, one step at a time on the GUI thread,
// and writes one progress line per step ("demo: ..."), ending with "demo: done" or
// "demo: failed at step N: ...". Loaded like a page plug-in; its empty name needs no allow-listing.
// Every shot is followed by the layout check of the shown windows ("layout: ..." lines).
// CM_DEMO_STEPS names the steps file, CM_DEMO_SHOTS the screenshot folder, CM_DEMO_LOG the progress file.
class DemoDriver : public CPluginBase
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "CPluginBase/1.0")
    Q_INTERFACES(CPluginBase)
public:
    DemoDriver();
    ~DemoDriver() override;

    void init() override;
    void loadLanguage() override {}
    QString getGUIFileName() override { return QString(); }
    QString pluginName() override { return QString(); }
    void combine() override;

private:
    struct Step {
        int line = 0;
        QString verb;
        QStringList args;
    };
    // Each step waits at most this long.
    static const int kStepTimeoutMs = 60000;
    static const int kTrafficTickMs = 50;

    bool readSteps(QString *error);
    void progress(const QString &text);
    void fail(const QString &why);
    void startStep();
    void poll();
    // True when the step is done; sets why on a failure that waiting cannot mend.
    bool tryStep(const Step &step, QString *why);
    // The steps of the keyboard as the window system hands it on, of a click as the mouse gives it
    // and of the tray icon: keys, expect-keyboard, mouse-click, tray. False in *known for any
    // other verb.
    bool tryKeyboardStep(const Step &step, QString *why, bool *known);
    // Writes a "layout: <shot>: ..." line for every layout finding in the shown windows.
    void checkShownLayout(const QString &shot);
    // The findings of windows as they appeared since the last call, as "layout:" lines.
    void logAppearedLayout(const QString &shot);
    // The counter a wait step watches; null for any other step.
    DemoCounter *counterOf(const Step &step) const;
    // Starts (or replaces) loopback traffic of the given rate for the given time, sent on while
    // the steps after it run: the demo's data interface is lo.
    bool startTraffic(int kbitPerSecond, int durationMs);
    void sendTraffic();

    QList<Step> m_steps;
    int m_current = -1;
    QFile m_log;
    LayoutWatcher *m_watcher = nullptr;
    QString m_shots;
    QHash<QString, DemoCounter *> m_replies;
    QHash<QString, DemoCounter *> m_messages;
    QHash<DemoCounter *, int> m_baseline;
    QTimer m_poll;
    QElapsedTimer m_stepClock;
    QString m_lastMismatch;
    bool m_finished = false;
    QUdpSocket *m_trafficSink = nullptr;
    QUdpSocket *m_trafficSource = nullptr;
    QTimer m_trafficTick;
    QElapsedTimer m_trafficClock;
    QByteArray m_trafficPayload;  // one tick's datagram
    int m_trafficDurationMs = 0;
    qint64 m_trafficSent = 0;
};

#endif // DEMODRIVER_H
