#ifndef CMBUTTON_H
#define CMBUTTON_H

#include "skinwidgets_global.h"

#include <CButton.h>

// Skinned push button whose text wraps at blanks to fit the button.
class SKINWIDGETS_EXPORT CMButton : public CButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CMButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CMButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    CMButton(QString strID, CDataValue *pdvModule, const QIcon &icon, const QString &text, QWidget *parent);
    ~CMButton() override;

    // Shows the text broken into lines at blanks; may widen or heighten the control, never shrinks it.
    void setText(const QString &text);
    // Width in pixels available to one line of text.
    int getTextWidthArea() const;
    void refreshLanguage() override;
};

#endif // CMBUTTON_H
