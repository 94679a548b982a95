#ifndef CZULDIALOG_H
#define CZULDIALOG_H

#include "operatorwidgets_global.h"

#include <CDialog.h>
#include <QtCore/QStringList>

class CButton;
class CZULDlgTitleLabel1;
class CZULDlgTitleLabel2;
class QPushButton;

// The operator dialog: a frameless skinned dialog with its own two-part title, close and minimise
// buttons and rounded corners; its look comes from the skin's style sheet.
class OPERATORWIDGETS_EXPORT CZULDialog : public CDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CZULDialog(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CZULDialog() override;

    CButton *closeButton() const;
    CButton *minButton() const;
    CZULDlgTitleLabel1 *titleLabel1() const;
    CZULDlgTitleLabel2 *titleLabel2() const;

    // With an empty second part the first is split at its first blank.
    void setTitle(QString first, QString second);
    void refreshTitleLayout();
    void setButtonImage(QPushButton *button, QStringList images);
    void applyTitleButtonImage();
    bool loadSkin() override;
    // A dialog of its own is sized whole before its window is made (see the source).
    void setVisible(bool visible) override;

    // A parent for a new dialog: the active modal widget, the active window or the main window.
    static QWidget *topWidget();

public slots:
    void onBtnClickClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // The window the dialog opens over: its parent's, or the main window for one without a parent.
    QWidget *ownerWindow() const;
    // Centres the dialog on that window, inside the screen.
    void centreOnOwner();
    QPoint m_autoPlacedAt{-1, -1};
    // The place is asked for once more when the window system reports another one than the
    // program last asked for, once a showing.
    bool m_confirmPlace = false;
    QPoint m_requestedPos;
    // The same for the size: a window manager can report the size the window was made with
    // after the program has grown it, and the program's next move would ask for that size.
    bool m_confirmSize = false;
    QSize m_requestedSize;
    // The window title is the main window's, taken again at each showing.
    bool m_titleFromOwner = false;
    CButton *m_pCloseButton;
    CButton *m_pMinButton;
    CZULDlgTitleLabel1 *m_pTitle1;
    CZULDlgTitleLabel2 *m_pTitle2;
    // The dialog's own "Radius"; -1 takes the process-wide one.
    int m_nRadius;
};

#endif // CZULDIALOG_H
