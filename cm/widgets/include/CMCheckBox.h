#ifndef CMCHECKBOX_H
#define CMCHECKBOX_H

#include "skinwidgets_global.h"

#include <CCheckBox.h>

// Skinned check box whose text wraps at blanks to fit beside the indicator.
class SKINWIDGETS_EXPORT CMCheckBox : public CCheckBox
{
    Q_OBJECT
public:
    Q_INVOKABLE CMCheckBox(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CMCheckBox(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CMCheckBox() override;

    // Shows the text broken into lines at blanks; may widen or heighten the control, never shrinks it.
    void setText(const QString &text);
    // Width in pixels available to one line of text.
    int getTextWidthArea() const;
    void refreshLanguage() override;
};

#endif // CMCHECKBOX_H
