#ifndef CBACKGROUNDPROGRESSBAR_H
#define CBACKGROUNDPROGRESSBAR_H

#include "skinkit_global.h"

#include <QtWidgets/QProgressBar>

// The full bar that lies under a skinned progress bar; a style sheet addresses it by class name.
class SKINKIT_EXPORT CBackgroundProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit CBackgroundProgressBar(QWidget *parent = nullptr);
    ~CBackgroundProgressBar() override;
};

#endif // CBACKGROUNDPROGRESSBAR_H
