#ifndef CCHECKBOX_H
#define CCHECKBOX_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QCheckBox>

// Skinned check box: indicator pictures and size from the skin, translated text and tool tip.
class SKINKIT_EXPORT CCheckBox : public QCheckBox, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CCheckBox(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CCheckBox(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CCheckBox() override;

    bool loadSkin() override;
    void refreshLanguage() override;

protected:
    QString m_strTextID;
    QString m_strToolTipID;
};

#endif // CCHECKBOX_H
