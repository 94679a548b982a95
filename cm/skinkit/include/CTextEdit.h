#ifndef CTEXTEDIT_H
#define CTEXTEDIT_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTextEdit>

// Skinned text edit. setText, setPlainText and clear keep the current paragraph's alignment; they
// hide the QTextEdit operations, so a call through a QTextEdit pointer does not keep it.
class SKINKIT_EXPORT CTextEdit : public QTextEdit, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTextEdit(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CTextEdit() override;

    bool loadSkin() override;

    void setText(const QString &text);
    void setPlainText(const QString &text);
    void clear();
};

#endif // CTEXTEDIT_H
