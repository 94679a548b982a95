#ifndef CCOMBOBOX_H
#define CCOMBOBOX_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtCore/QStringList>
#include <QtWidgets/QComboBox>

// Skinned combo box: entries given as string IDs and rebuilt in the current language, drop-down
// pictures and the colours of the box and its list.
class SKINKIT_EXPORT CComboBox : public QComboBox, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CComboBox(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CComboBox() override;

    bool loadSkin() override;
    void refreshLanguage() override;

private:
    QStringList m_lstTextID;
};

#endif // CCOMBOBOX_H
