#ifndef CMPOPUPWINDOW_H
#define CMPOPUPWINDOW_H

#include "skinwidgets_global.h"

#include <CDialog.h>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <functional>

class CLabel;
class QTimer;

// Where a pop-up may go: the virtual desktop's width and the primary screen's available area.
struct SKINWIDGETS_EXPORT CMPopupScreen
{
    int desktopWidth = 0;
    QRect available;
};

// A small skinned notice at the bottom-right corner of the desktop that hides itself after a while.
// Shown pop-ups stay listed, hidden, until the next clearWindowList() destroys them.
class SKINWIDGETS_EXPORT CMPopupWindow : public CDialog
{
    Q_OBJECT
public:
    explicit CMPopupWindow(QWidget *parent = nullptr);
    ~CMPopupWindow() override;

    void setText(QString text);
    CLabel *getLabel() const;
    void showWindow();
    void calculatePostion();
    void clearWindowList();

    // The screen the pop-ups are placed on; an empty function goes back to the primary screen.
    static void setScreenProvider(std::function<CMPopupScreen()> provider);
    // Milliseconds a shown pop-up stays visible (10000 unless changed).
    static void setHideInterval(int milliseconds);
    static int hideInterval();

    static QList<QPointer<CMPopupWindow>> m_lstWindow;

protected slots:
    void timeOut();

private:
    CLabel *m_pLabel;
    QTimer *m_pTimer;
};

// Shows text in a new pop-up of the given size (200 x 200 unless both sides are 0 or more),
// destroying every pop-up shown before.
SKINWIDGETS_EXPORT void CMPopupTrayMessage(QString text, QSize size);

#endif // CMPOPUPWINDOW_H
