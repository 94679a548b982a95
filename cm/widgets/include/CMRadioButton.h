#ifndef CMRADIOBUTTON_H
#define CMRADIOBUTTON_H

#include "skinwidgets_global.h"

#include <CRadioButton.h>

// Skinned radio button whose text wraps at blanks to fit beside the indicator.
class SKINWIDGETS_EXPORT CMRadioButton : public CRadioButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CMRadioButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CMRadioButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CMRadioButton() override;

    // Shows the text broken into lines at blanks; may widen or heighten the control, never shrinks it.
    void setText(const QString &text);
    // Width in pixels available to one line of text.
    int getTextWidthArea() const;
    void refreshLanguage() override;
};

#endif // CMRADIOBUTTON_H
