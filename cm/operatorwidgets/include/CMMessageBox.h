#ifndef CMMESSAGEBOX_H
#define CMMESSAGEBOX_H

#include "CZULDialog.h"

#include <functional>

class CButton;
class CLabel;
class CZULMessageLabel;
class QAbstractButton;
class QHBoxLayout;
class QSpacerItem;

// Text ids of the Yes, No, OK and Cancel buttons, by button index.
extern OPERATORWIDGETS_EXPORT QString strButtonList[4];

// The message box: an optional icon, a text and the buttons Yes (1), No (2), OK (4) and Cancel (8).
// Every button still attached to the box accepts it, so exec() gives 1 for any of them; the close
// button rejects it, and Escape clicks the close button. Callers tell the buttons apart by
// buttonClicked or by their own connections.
class OPERATORWIDGETS_EXPORT CMMessageBox : public CZULDialog
{
    Q_OBJECT
public:
    CMMessageBox(const QString &title, const QString &text, const QString &icon, QWidget *parent);
    Q_INVOKABLE CMMessageBox(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CMMessageBox() override;

    // The process-wide look from the skin's first "MessageBoxParam".
    static void loadMessageBoxSkin(CDataValue &skin);

    // Tells the user, once, that the store file at path could not be read and where cm/core kept
    // it (CDataValue::takeKeptAside): a warning box with OK and the text textId, its %s the kept
    // files. The box belongs to the main window, not to the page, whose style is not the box's; it
    // shows from the event loop once the main window is shown, so that a store read while the
    // pages load is told over the window whenever it comes up, and goes when closed. False when
    // nothing was kept aside.
    static bool tellKeptAside(const QString &path, const QString &textId);
    // The same notice for files another process (DeviceHost's services) kept aside, named in
    // keptFiles one a line; it waits its turn with the others. Nothing when keptFiles is empty.
    static void tellSetAside(const QString &keptFiles, const QString &textId);
    // True while a notice of kept files waits or is on screen.
    static bool noticesPending();
    // Runs then once no notice waits or is on screen: at once when none does, else from the event
    // loop after the last is answered; never once context has gone. A window that must not come
    // under a notice opens through it.
    static void afterNotices(QObject *context, std::function<void()> then);
    // While window is shown, notices wait for it as they wait for another box: a modal dialog
    // the user is answering stays on top.
    static void holdNoticesWhileShown(QWidget *window);

    void setButtonStyle(int flags);
    void setDefaultButton(int index);
    CButton *getButton(int index) const;
    void disconnectDefault(int flags);
    void setText(QString text);
    void setIcon(QString file);
    // The skin's warning sign for a message that says something went wrong, or its default icon.
    void setWarning(bool warning);
    bool isWarning() const { return m_bWarning; }
    void setTitleText(QString title);
    CLabel *getIconLabel() const;
    CZULMessageLabel *getTextLabel() const;
    void applyParam(bool withDefaultIcon = true);
    // Width of the button row's first spacer, which keeps the buttons under the text.
    int iconSpacerWidth() const;

    static bool m_bStretch;
    static QString m_strColor;
    static QString m_strImage;
    static QString m_strDefaultIcon;
    static QString m_strWarningIcon;

signals:
    void buttonClicked(QAbstractButton *button);

public slots:
    void onbtnClick();

private:
    void build(const QString &text);
    void showIcon(const QPixmap &pixmap);
    void setIconSpacerWidth(int width);

    CButton *m_pButtons[4];
    QSpacerItem *m_pSpacers[4];
    CLabel *m_pIconLabel;
    CZULMessageLabel *m_pTextLabel;
    QSpacerItem *m_pIconSpacer;
    QHBoxLayout *m_pButtonRow;
    bool m_bWarning = false;
};

#endif // CMMESSAGEBOX_H
