#ifndef CELIDELABEL_H
#define CELIDELABEL_H

#include "skinwidgets_global.h"

#include <CLabel.h>

// Skinned one-line label: a text wider than the label ends in an ellipsis.
class SKINWIDGETS_EXPORT CElideLabel : public CLabel
{
    Q_OBJECT
public:
    Q_INVOKABLE CElideLabel(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CElideLabel(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CElideLabel() override;

    // Shows the text on one line, cut at the right with an ellipsis to the label's current width.
    void setText(const QString &text);
    void refreshLanguage() override;
};

#endif // CELIDELABEL_H
