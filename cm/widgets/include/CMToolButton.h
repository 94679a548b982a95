#ifndef CMTOOLBUTTON_H
#define CMTOOLBUTTON_H

#include "skinwidgets_global.h"

#include <CToolButton.h>

// Skinned tool button whose text wraps at blanks; its text area is measured once per text.
class SKINWIDGETS_EXPORT CMToolButton : public CToolButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CMToolButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    ~CMToolButton() override;

    // Shows the text broken into lines at blanks; may widen or heighten the control, never shrinks it.
    void setText(const QString &text);
    // Width in pixels available to one line of text.
    int getTextWidthArea() const;
    void refreshLanguage() override;
};

#endif // CMTOOLBUTTON_H
