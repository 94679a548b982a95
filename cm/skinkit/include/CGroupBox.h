#ifndef CGROUPBOX_H
#define CGROUPBOX_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QGroupBox>

// Skinned group box: indicator pictures and size from the skin, translated text and tool tip.
class SKINKIT_EXPORT CGroupBox : public QGroupBox, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CGroupBox(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CGroupBox(QString strID, CDataValue *pdvModule, const QString &text, QWidget *parent);
    ~CGroupBox() override;

    bool loadSkin() override;
    void refreshLanguage() override;

protected:
    QString m_strTextID;
    QString m_strToolTipID;
};

#endif // CGROUPBOX_H
