#ifndef CUSATOBJECTSEND_H
#define CUSATOBJECTSEND_H

#include "CUSATObject.h"

#include <QtCore/QPointer>

class CButton;
class CLabel;
class CMMessageBox;
class CMSound;
class CZULDialog;

// PLAY TONE: the configured sound for the tone value, repeated until the duration ends, OK is pressed
// or the next command closes the dialog.
class CUSATObjectPlayTone : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectPlayTone(QObject *parent = nullptr);
    ~CUSATObjectPlayTone() override;

    void init(QString text) override;
    void closeUI() override;
    void clear() override;

    // The "USatParam" key of a tone value.
    static QString soundKey(int tone);

public slots:
    void playToneTimeout();
    void clickBtnOK();

private:
    void showPlayToneWithCommand(const QString &text);
    void stopSound();

    TSTKPlayToneReq m_req;
    CMSound *m_pSound = nullptr;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CLabel> m_pContent;
    QPointer<CButton> m_pOK;
};

// SEND SS, SEND USSD and SEND SHORT MESSAGE: a waiting dialog while the modem sends; no answer of
// their own.
class CUSATObjectSendBase : public CUSATObject
{
    Q_OBJECT
public:
    CUSATObjectSendBase(QObject *parent, const char *prefix, const char *waitingText);

    void closeUI() override;
    void clear() override;

protected:
    // Decodes with the element's decoder; shows the alpha text or the waiting text.
    void show(const QString &text, int (CSTKCodec::*decode)(const char *, TSTKSendReq &) const,
              bool menuTitle, bool sendingSS = false);

    TSTKSendReq m_req;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CLabel> m_pContent;
    QPointer<CLabel> m_pMovie;

private:
    const char *m_waitingText;
};

class CUSATObjectSendSS : public CUSATObjectSendBase
{
    Q_OBJECT
public:
    explicit CUSATObjectSendSS(QObject *parent = nullptr);
    void init(QString text) override;
    void closeUI() override;
};

class CUSATObjectSendUSSD : public CUSATObjectSendBase
{
    Q_OBJECT
public:
    explicit CUSATObjectSendUSSD(QObject *parent = nullptr);
    void init(QString text) override;
};

class CUSATObjectSendSMS : public CUSATObjectSendBase
{
    Q_OBJECT
public:
    explicit CUSATObjectSendSMS(QObject *parent = nullptr);
    void init(QString text) override;
};

// SET UP CALL: refused when the edition has no voice-call page, else handed to that page's service.
class CUSATObjectVoiceCall : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectVoiceCall(QObject *parent = nullptr);

    void init(QString text) override;
    void closeUI() override;
    void reset() override {}
    void clear() override;

public slots:
    void clickBtnOK();
    void clickBtnCancel();

private:
    void showSetupCallWithCommand(const QString &text);

    TSTKSetupCallReq m_req;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CLabel> m_pContent;
    QPointer<CButton> m_pOK;
    QPointer<CButton> m_pCancel;
    CMMessageBox *m_pBox = nullptr;
};

#endif // CUSATOBJECTSEND_H
