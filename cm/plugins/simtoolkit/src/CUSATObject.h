#ifndef CUSATOBJECT_H
#define CUSATOBJECT_H

#include <StkCodec.h>

#include <CCreateObject.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>

class CZULDialog;
class QTimer;

// Keys of the fifteen command elements; an element's index here is its index for createUSATElement.
extern const char *const strUSATElementKey[15];
// The dispatcher's codec: reads the command type of every text that arrives.
extern const CSTKCodec g_codec;

// The time since the last proactive command arrived. Monotonic; tests may put their own clock in.
class CUsatElapsedClock
{
public:
    using Source = std::function<qint64()>;  // milliseconds, never going back
    // A null source restores the system's monotonic clock.
    void setSource(Source source);
    void restart();
    qint64 elapsed() const;

private:
    qint64 now() const;

    Source m_source;
    QElapsedTimer m_timer;
    qint64 m_start = 0;
};
extern CUsatElapsedClock g_ElapsedTimer;

// One kind of proactive command: shows it, and answers the SIM with at most one terminal response.
class CUSATObject : public QObject
{
    Q_OBJECT
public:
    explicit CUSATObject(QObject *parent = nullptr);
    ~CUSATObject() override;

    // A new command of this element's kind; text is the whole command text.
    virtual void init(QString text);
    // Closes this element's dialog when it is visible.
    virtual void closeUI();
    virtual void reset();
    virtual void exit();
    virtual void clear();

    // Shared by every element; see the page for who sets and clears them.
    static bool m_isInited;
    static bool m_isSetupMenuOk;
    static bool m_isCmdSent;
    static bool m_isIdleSet;
    static bool m_isActivity;
    static bool m_isSendingSS;

    // Posts the answer unless this command has had one.
    void postTerminalResponse(const std::string &text);
    // Whether the text may be entered in the format (an ESTKFormat value or 1, 4, 5).
    static bool checkInput(const QString &text, int format);
    // Whether the plug-in is in the edition's "PluginUI" list.
    static bool checkPlugin(const QString &name);

protected:
    // Posts an answer or envelope as it stands, outside the one-answer rule.
    static void postDirect(const std::string &text);
    static void closeAllWindows();
    // The SIM menu's title, the text of the page's button.
    static QString menuTitle();
    // The dialog's title from the menu title, shown as plain text.
    static void setMenuTitle(CZULDialog *dialog);
    // Opens the dialog centred when it is not visible.
    static void showCentred(QWidget *dialog);
    static void acceptIfVisible(QWidget *dialog);
    // The user's answer: it goes once (a later press sends nothing), and the dialog closes either
    // way, so that a dialog whose command is answered never stays on screen out of reach.
    void answerAndClose(const std::string &text, QWidget *dialog);
    // The title bar's X and Escape leave the dialog alike, both with the element's answer: a
    // dialog left without one keeps the SIM's session waiting.
    void answerOnLeave(CZULDialog *dialog, const std::function<void()> &answer);

    template <typename T>
    static T *control(const char *id)
    {
        return qobject_cast<T *>(globalControlList()->value(QString::fromLatin1(id)));
    }

    // (Re)starts the element's one time-out; the slot runs once when it fires.
    void startTimeout(int ms, void (CUSATObject::*slot)());
    template <typename T>
    void startTimeout(int ms, void (T::*slot)())
    {
        startTimeout(ms, static_cast<void (CUSATObject::*)()>(slot));
    }
    void stopTimeout();
    bool timeoutRunning() const { return m_pTimer != nullptr; }

    CSTKCodec m_codec;

private:
    QTimer *m_pTimer = nullptr;
};

CUSATObject *createUSATElement(QObject *parent, int index);

#endif // CUSATOBJECT_H
