#ifndef CMLABEL_H
#define CMLABEL_H

#include "skinwidgets_global.h"

#include <CLabel.h>

// Skinned label whose text wraps at blanks to the label's width.
class SKINWIDGETS_EXPORT CMLabel : public CLabel
{
    Q_OBJECT
public:
    Q_INVOKABLE CMLabel(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CMLabel(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CMLabel() override;

    // Shows the text broken into lines at blanks; may widen or heighten the control, never shrinks it.
    void setText(const QString &text);
    // Width in pixels available to one line of text.
    int getTextWidthArea() const;
    void refreshLanguage() override;
};

#endif // CMLABEL_H
