#ifndef CUSSDEXCHANGE_H
#define CUSSDEXCHANGE_H

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <functional>

class CDataValue;
class CTextEdit;
class QAbstractButton;
class QObject;

// The one USSD request/answer exchange every self-service page runs: posts the page's requests
// under its owner tag, takes the echoes and reports meant for that owner and shows the outcome,
// either in the page's content view or in the shared message dialog. The page keeps the slot names
// the message centre calls and forwards them here.
class CUssdExchange
{
public:
    enum class ResultView { ContentView, MessageDialog };
    enum class FailedReport { EnableButtons, Ignored };

    // How long an accepted request may go without its report: beyond DeviceHost's own time-out,
    // so that its report, with its reason, normally ends the wait first.
    static const int kAnswerBoundMs = 75000;

    struct Config {
        QString owner;
        ResultView view = ResultView::MessageDialog;
        FailedReport failedReport = FailedReport::Ignored;
        QString initialTextId;  // content views only
    };

    explicit CUssdExchange(const Config &config);

    // Subscribes the page's slots "handleUSSDSendCmd" and "handleUSSDReceiveCmd" to the echoes and
    // reports, and "onNetWorkChanged" to the network states; the page forwards them to takeEcho,
    // takeReport and takeNetworkState.
    static void subscribe(QObject *page);

    void setContentView(CTextEdit *view);
    // The buttons start usable only once the modem is ready.
    void setActionButtons(const QList<QAbstractButton *> &buttons);
    // Replaces "enable/disable every action button" for pages with their own button rule.
    void setButtonRule(std::function<void(bool)> rule);
    // A further condition of the action buttons beside an idle exchange and a ready modem, such as
    // the terms ticked.
    void setButtonGate(std::function<bool()> gate);
    // The action buttons as the exchange and the gate allow now.
    void refreshButtons();
    // How an exchange ended. A page with a result rule sees each end first; true: it showed the
    // outcome itself and the exchange shows nothing.
    enum class Outcome { Refused, Failed, Reply, Cancelled };
    void setResultRule(std::function<bool(Outcome outcome, const QString &text)> rule);

    // Posts the send request; false (nothing posted) while a request of the page is sent or running,
    // or while the modem is not ready.
    bool send(const QString &code);
    // Posts the cancel when a request of the page runs.
    void cancel();
    void takeEcho(const CDataValue *data);
    void takeReport(const CDataValue *data);
    // A request needs the modem registered with a network: the action buttons are usable only
    // while the last network state names an operator.
    void takeNetworkState(const CDataValue *data);
    // Back to idle; the modem counts as not ready until the next network state says otherwise.
    void reset();
    // The content view's text while no exchange runs: the page's initial text, or why the page
    // cannot be used yet.
    void showIdleText();

    bool isBusy() const { return m_busy; }
    bool isSent() const { return m_sent; }
    bool isReady() const { return m_ready; }
    const QString &owner() const { return m_config.owner; }

    // Enabling waits for a ready modem.
    void enableButtons(bool on);
    static void showWaitingIcon(bool show);
    static QString textOf(const char *id);

private:
    void post(int action, const QString &command);
    // A translation is shown as it stands; a network reply is always shown as plain text.
    void show(const QString &text, bool reply);
    void closeMessage();
    bool takenByPage(Outcome outcome, const QString &text) const;
    // The exchange ends with this report's status and text.
    void finish(int status, const QString &text);
    void answerOverdue();

    Config m_config;
    QPointer<CTextEdit> m_view;
    QList<QPointer<QAbstractButton>> m_buttons;
    std::function<void(bool)> m_buttonRule;
    std::function<bool(Outcome, const QString &)> m_resultRule;
    std::function<bool()> m_buttonGate;
    bool m_busy = false;  // the network side holds a request of this page
    bool m_sent = false;  // posted, echo not seen yet
    bool m_ready = false;  // the last network state named an operator
    QTimer m_answerBound;
};

#endif // CUSSDEXCHANGE_H
