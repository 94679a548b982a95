#ifndef CPROGRESSBAR_H
#define CPROGRESSBAR_H

#include "skinkit_global.h"
#include "CCoreBase.h"

#include <QtCore/QPointer>
#include <QtWidgets/QProgressBar>

class CBackgroundProgressBar;

// Skinned progress bar: trough and chunk colours, radius and chunk sizes from the skin, and a full
// background bar lying under it, shown on request.
class SKINKIT_EXPORT CProgressBar : public QProgressBar, public CCoreBase
{
    Q_OBJECT
public:
    Q_INVOKABLE CProgressBar(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CProgressBar() override;

    bool loadSkin() override;
    void setUseQssBackground(bool use);
    CBackgroundProgressBar *backgroundBar() const;

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The common parent may delete the background bar first.
    QPointer<CBackgroundProgressBar> m_pBackground;
};

#endif // CPROGRESSBAR_H
