#ifndef CTOOLBUTTON_H
#define CTOOLBUTTON_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtGui/QIcon>
#include <QtWidgets/QToolButton>

// Skinned tool button: state pictures, text colours, on and off icons, Qt's tool-button settings
// and translated texts from the skin; its mouse events may go on to the parent as well. It marks
// its face while it holds the keyboard, unless a click gave it the focus.
class SKINKIT_EXPORT CToolButton : public QToolButton, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CToolButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CToolButton() override;

    bool loadSkin() override;
    void refreshLanguage() override;

    void setTextID(QString id);
    QString textID() const;
    void setPressEventIgnore(bool ignore);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QString m_strTextID;
    QString m_strToolTipID;
    QIcon m_icon;
    bool m_bPressIgnore;

private:
    bool m_bFocusByKeyboard = false;
};

#endif // CTOOLBUTTON_H
