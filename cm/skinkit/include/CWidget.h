#ifndef CWIDGET_H
#define CWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

// The skinned panel: a background colour or picture from the skin, and five operations with a
// success flag each that a page may refuse from a directly connected slot.
class SKINKIT_EXPORT CWidget : public QWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CWidget() override;

    bool loadSkin() override;

    void setBackgroundColor(QString colour);
    void setBackgroundImage(QString path);
    void setBackgroundImageStretch(bool stretch);

    void setOKSuccess(bool success);
    void setCancelSuccess(bool success);
    void setShowSuccess(bool success);
    void setHideSuccess(bool success);
    virtual bool isOKSuccess();
    virtual bool isCancelSuccess();
    virtual bool isShowSuccess();
    virtual bool isHideSuccess();

    virtual void okOperation();
    virtual void cancelOperation();
    virtual void showOperation();
    virtual void hideOperation();
    virtual void closeOperation();

signals:
    void onOK();
    void onCancel();
    void onShow();
    void onHide();
    void onClose();

protected:
    void paintEvent(QPaintEvent *event) override;

    QPixmap m_pixBackground;
    QString m_strBackgroundColor;
    bool m_bStretch;
    bool m_bOKSuccess;
    bool m_bCancelSuccess;
    bool m_bShowSuccess;
    bool m_bHideSuccess;
};

#endif // CWIDGET_H
