#ifndef CDIALOG_H
#define CDIALOG_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

class CTitleBar;

// Skinned dialog: own background and window shape, own title bar, body drag, corner resize,
// Escape and Alt+F4 policies and six generic operations. The process-wide look from the skin's
// "DialogGlobalParam" lives in the static members. Closed while it holds the keyboard, it gives
// the keyboard back to the control that had it when the dialog came up, or before the click on a
// skinned button that opened it.
class SKINKIT_EXPORT CDialog : public QDialog, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CDialog(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CDialog() override;

    bool loadSkin() override;
    void refreshLanguage() override;
    virtual bool isOKSuccess();
    virtual bool isCancelSuccess();
    virtual bool isShowSuccess();
    virtual bool isHideSuccess();
    virtual void okOperation();
    virtual void cancelOperation();
    virtual void showOperation();
    virtual void hideOperation();
    virtual void closeOperation();
    virtual void resetTrayOperation();

    CTitleBar *titleBar() const;
    void closeOnEsc(bool close);
    void closeOnAltF4(bool close);
    void setOKSuccess(bool success);
    void setCancelSuccess(bool success);
    void setShowSuccess(bool success);
    void setHideSuccess(bool success);
    QDialog *parentDialog() const;

    void setTitle(const QString &title, Qt::Alignment alignment = Qt::AlignCenter);
    void setTitleID(const QString &id, Qt::Alignment alignment = Qt::AlignCenter);
    void refreshTitleLayout();
    void center();

    // Raises a window and after it the shown dialogs that belong to it (a dialog over a dialog
    // above that one, modal ones last), then activates the topmost modal one, or the window.
    // Without a window manager nothing else keeps a dialog above the window it belongs to.
    static void raiseWithDialogs(QWidget *window);

    // Fills the process-wide look from the first "DialogGlobalParam" of the skin tree.
    static void setTitleButtonImage(CDataValue &skin);
    void applyTitleButtonImage();

    static QStringList m_lstImage[6];
    static bool m_bShowTitleButton[6];
    static bool m_bCustomTitle;
    static bool m_bCustomTitleShow;
    static int m_ngRadius;
    static QString m_strGlobalImage;
    static QString m_strGlobalColor;
    static bool m_bGlobalStretch;
    static QString m_strGlobalIcon;
    static QString m_strGlobalTitle;
    static QString m_strTitleImage;
    static QString m_strTitleColor;
    static bool m_bTitleStretch;

signals:
    void onOK();
    void onCancel();
    void onShow();
    void onHide();
    void onClose();
    void onEsc();
    void onAltF4();
    void onResetTray();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Without a window manager nothing hands the keyboard on when a window goes: it would be left
    // to the screen's root, and keys typed then reach no window.
    void giveKeyboardBack();
    // The window system's keyboard is in this dialog or in a dialog over it. A dialog closed while
    // the user types elsewhere leaves the keyboard where it is.
    bool holdsKeyboard() const;

    QPointer<QWidget> m_keyboardBefore;
    QPointer<QWidget> m_focusAtShow;
    CTitleBar *m_pTitleBar;
    bool m_bFixWindow;
    bool m_bDragWindow;
    QPoint m_lastPos;
    QPoint m_dragOffset;
    bool m_bResizeMode;
    bool m_bLeftPressed;
    bool m_bDragArmed;
    bool m_bNearRight;
    bool m_bNearBottom;
    bool m_bStretch;
    bool m_bFlagsReplaced;
    bool m_bCloseOnEsc;
    bool m_bCloseOnAltF4;
    bool m_bOKSuccess;
    bool m_bCancelSuccess;
    bool m_bShowSuccess;
    bool m_bHideSuccess;
    QString m_strImage;
    QString m_strColor;
    QPixmap m_pixBackground;
    int m_nRadius;
    QString m_strTitleID;
};

#endif // CDIALOG_H
