#ifndef CRADIOBUTTON_H
#define CRADIOBUTTON_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QRadioButton>

// Skinned radio button: indicator pictures and size from the skin, translated text and tool tip.
class SKINKIT_EXPORT CRadioButton : public QRadioButton, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CRadioButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CRadioButton(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CRadioButton() override;

    bool loadSkin() override;
    void refreshLanguage() override;

protected:
    QString m_strTextID;
    QString m_strToolTipID;
};

#endif // CRADIOBUTTON_H
