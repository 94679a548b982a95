#ifndef CBUTTON_H
#define CBUTTON_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QPushButton>

// Skinned push button: four state pictures, text colours, icon and translated texts from the
// skin. The space bar never presses it; its mouse events may go on to the parent as well. It
// marks its face while it holds the keyboard, unless a click gave it the focus.
class SKINKIT_EXPORT CButton : public QPushButton, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    CButton(QString strID, CDataValue *pdvModule, const QIcon &icon, const QString &text,
            QWidget *parent);
    ~CButton() override;

    bool loadSkin() override;
    void refreshLanguage() override;

    void setTextID(QString id);
    QString textID() const;
    void setPressEventIgnore(bool ignore);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void focusInEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    QString m_strTextID;
    QString m_strToolTipID;
    bool m_bPressIgnore;

private:
    bool m_bFocusByKeyboard = false;
};

#endif // CBUTTON_H
