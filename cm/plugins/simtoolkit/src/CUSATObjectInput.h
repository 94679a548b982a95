#ifndef CUSATOBJECTINPUT_H
#define CUSATOBJECTINPUT_H

#include "CUSATObject.h"

#include <QtCore/QPointer>
#include <QtGui/QTextCursor>

class CButton;
class CLabel;
class CLimitLenTextEdit;
class CLineEdit;
class CUSatKeyBoardWidget;
class CZULDialog;

// GET INPUT: a text of the SIM's format and length, visible in a multi-line field or hidden in a
// password field; answered with the text, help, back, exit or the time-out.
class CUSATObjectGetInput : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectGetInput(QObject *parent = nullptr);

    void init(QString text) override;
    void closeUI() override;
    void clear() override;
    void refreshShowCount(int count);

public slots:
    void getInputTimeOut();
    void clickBtnOK();
    void clickBtnBack();
    void clickBtnExit();
    void clickBtnHelp();
    void inputTextchange(QString strText);
    void inputTextchange();

private:
    void showGetInputWindowWithCommand(const QString &text);
    void answerWithout(int result, bool withFormat, bool byUser = true);

    TSTKGetInputReq m_req;
    int m_nFormat = -1;
    QString m_strLast;
    int m_nMaxLength = -1;
    int m_nMinLength = -1;
    bool m_bHidden = false;
    int m_nCursor = 0;
    QTextCursor m_textCursor;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CLabel> m_pPrompt;
    QPointer<CButton> m_pOK;
    QPointer<CButton> m_pBack;
    QPointer<CButton> m_pExit;
    QPointer<CButton> m_pHelp;
    QPointer<CLineEdit> m_pLine;
    QPointer<CLimitLenTextEdit> m_pText;
    QPointer<CLabel> m_pCount;
};

// GET INKEY: one key, a digit from the key pad or a yes/no choice, by the SIM's format.
class CUSATObjectGetInkey : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectGetInkey(QObject *parent = nullptr);

    void init(QString text) override;
    void closeUI() override;
    void clear() override;

public slots:
    void getInkeyTimeOut();
    void clickBtnOK();
    void clickBtnBack();
    void clickBtnExit();
    void clickBtnHelp();
    void clickBtnYes();
    void clickBtnNo();
    void inKeyTextchange(QString strText);
    void receiveCharFromKeyboardControl(QString strChar);

private:
    void showGetInkeyWindowWithCommand(const QString &text);
    // The user's answers close the dialog; the time-out leaves it open.
    void post(const TSTKGetInkeyCnf &cnf, bool byUser = true);
    void answerWithout(int result, bool byUser = true);
    void answerYesNo(bool yes);
    int iconResult(bool needsRequested) const;
    void addElapsed(TSTKGetInkeyCnf &cnf) const;

    TSTKGetInkeyReq m_req;
    int m_nFormat = -1;
    QString m_strLast;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CLabel> m_pPrompt;
    QPointer<CButton> m_pOK;
    QPointer<CButton> m_pBack;
    QPointer<CButton> m_pExit;
    QPointer<CButton> m_pYes;
    QPointer<CButton> m_pNo;
    QPointer<CButton> m_pHelp;
    QPointer<CLineEdit> m_pChar;
    QPointer<CUSatKeyBoardWidget> m_pKeyboard;
};

#endif // CUSATOBJECTINPUT_H
