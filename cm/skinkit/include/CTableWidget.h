#ifndef CTABLEWIDGET_H
#define CTABLEWIDGET_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtWidgets/QTableWidget>

// Skinned table widget: selection, background and grid colours; named header views. A cell whose
// text is cut short shows the whole text as its tool tip, unless the cell has a tool tip of its own.
class SKINKIT_EXPORT CTableWidget : public QTableWidget, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CTableWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    CTableWidget(QString strID, CDataValue *pdvModule, int rows, int columns, QWidget *parent);
    ~CTableWidget() override;

    bool loadSkin() override;
    // Whether the cell shows less of its text than it holds.
    bool isTextCut(const QModelIndex &index) const;

protected:
    bool viewportEvent(QEvent *event) override;
};

#endif // CTABLEWIDGET_H
