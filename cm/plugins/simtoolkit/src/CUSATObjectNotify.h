#ifndef CUSATOBJECTNOTIFY_H
#define CUSATOBJECTNOTIFY_H

#include "CUSATObject.h"

#include <QtCore/QPointer>

class CButton;
class CDataValue;
class CTextEdit;
class CZULDialog;

// DISPLAY TEXT in a dialog, answered by its buttons or its time; also the two envelopes the SIM asked
// for (idle screen available, user activity) on a change of the main window's tab.
class CUSATObjectDisplayText : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectDisplayText(QObject *parent = nullptr);

    void init(QString text) override;
    void closeUI() override;
    void clear() override;
    void handleTabIsChanged(CDataValue *map);

public slots:
    void displayTextTimeout();
    void clickBtnOK();
    void clickBtnBack();
    void clickBtnExit();

private:
    void press(int result);
    int performedResult() const;

    TSTKDisplayTextReq m_req;
    bool m_bAppBusy = false;
    bool m_bSatShow = false;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CTextEdit> m_pContent;
    QPointer<CButton> m_pOK;
    QPointer<CButton> m_pBack;
    QPointer<CButton> m_pExit;
};

// SET UP IDLE MODE TEXT: the text goes to the main window beside the operator name.
class CUSATObjectSetIdle : public CUSATObject
{
    Q_OBJECT
public:
    using CUSATObject::CUSATObject;
    void init(QString text) override;
    void reset() override;
};

// REFRESH: the host resets the whole interface and starts the device again.
class CUSATObjectCommandRefresh : public CUSATObject
{
    Q_OBJECT
public:
    using CUSATObject::CUSATObject;
    void init(QString text) override;
};

// LANGUAGE NOTIFICATION: declined.
class CUSATObjectLangNoti : public CUSATObject
{
    Q_OBJECT
public:
    using CUSATObject::CUSATObject;
    void init(QString text) override;
};

// SEND DTMF: declined.
class CUSATObjectSendDTMF : public CUSATObject
{
    Q_OBJECT
public:
    using CUSATObject::CUSATObject;
    void init(QString text) override;
};

// Every command without an element of its own: the session ends, in the SELECT ITEM form.
class CUSATObjectDefault : public CUSATObject
{
    Q_OBJECT
public:
    using CUSATObject::CUSATObject;
    void init(QString text) override;
};

#endif // CUSATOBJECTNOTIFY_H
