#ifndef CUSATKEYBOARDWIDGET_H
#define CUSATKEYBOARDWIDGET_H

#include <CButton.h>
#include <CWidget.h>

#include <QtCore/QList>

// One key of the key pad.
class CUSatKeyBoardButton : public CButton
{
    Q_OBJECT
public:
    CUSatKeyBoardButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
};

// A grid of the keys "0123456789*#+" (the first n of them) for GET INKEY; each key sends its character.
class CUSatKeyBoardWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CUSatKeyBoardWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CUSatKeyBoardWidget(QString strID, CDataValue *pdvModule);
    ~CUSatKeyBoardWidget() override;

    // 1 to 13 rows; other values are ignored. The keys are not rebuilt.
    Q_INVOKABLE void setRow(int rows);
    // Up to 13 keys; columns follow from the rows; the keys are rebuilt.
    Q_INVOKABLE void setKeyCount(int count);
    // False, changing nothing, when there is no key, row or column to lay out.
    Q_INVOKABLE bool createChild();
    void clearButtonList();

    QList<CUSatKeyBoardButton *> buttons() const { return m_buttons; }

signals:
    void sendCharacter(QString strChar);

public slots:
    void clickButton();

private:
    QList<CUSatKeyBoardButton *> m_buttons;
    int m_nRows = 2;
    int m_nColumns = 0;
    int m_nKeys = 0;
};

#endif // CUSATKEYBOARDWIDGET_H
