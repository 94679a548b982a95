#ifndef CTITLEBAR_H
#define CTITLEBAR_H

#include "skinkit_global.h"
#include "CWidget.h"

#include <QtCore/QRect>
#include <QtCore/QStringList>

class CLabel;
class QPushButton;

// A dialog's own title bar: icon, title and six buttons; moves its parent when dragged and
// maximises or restores it. Button index: 0 close, 1 maximise, 2 restore, 3 minimise, 4 help, 5 skin.
class SKINKIT_EXPORT CTitleBar : public CWidget
{
    Q_OBJECT
public:
    explicit CTitleBar(QWidget *parent);
    ~CTitleBar() override;

    QPushButton *GetTitleBarButton(int index) const;
    bool isMaximize() const;
    void setCanResize(bool can);
    bool canResize() const;
    void setCanMove(bool can);
    bool canMove() const;
    void setShowIcon(bool show);
    bool showIcon() const;
    void setIcon(QPixmap icon);
    void setTitle(QString title, Qt::Alignment alignment);
    // Appends the four pictures' rules to the button's sheet; later calls win.
    void setButtonImage(int index, QStringList images);

public slots:
    void showSmall();
    void showMax();
    void showRestore();
    void headDoubleClick(QWidget *pWidget);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    CLabel *m_pTitle;
    CLabel *m_pIcon;
    QPushButton *m_pSkin;
    QPushButton *m_pHelp;
    QPushButton *m_pMin;
    QPushButton *m_pRestore;
    QPushButton *m_pMax;
    QPushButton *m_pClose;
    bool m_bMaximized;
    bool m_bLeftPressed;
    bool m_bCanResize;
    bool m_bCanMove;
    QPoint m_pressPos;
    QRect m_normalGeometry;
    QPixmap m_pixClose;
    QPixmap m_pixMax;
    QPixmap m_pixRestore;
    QPixmap m_pixMin;
    QPixmap m_pixHelp;
    QPixmap m_pixSkin;
};

#endif // CTITLEBAR_H
