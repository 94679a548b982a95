#ifndef CMSOUND_BASE_H
#define CMSOUND_BASE_H

#include "skinwidgets_global.h"

#include <QtCore/QObject>

// A platform's player of one sound file; emits finishPlay() once the last repeat has ended.
class SKINWIDGETS_EXPORT CMSound_base : public QObject
{
    Q_OBJECT
public:
    explicit CMSound_base(QObject *parent = nullptr);
    ~CMSound_base() override;

    virtual void setLoops(int loops) = 0;
    virtual bool isFinished() = 0;

public slots:
    virtual void play() = 0;
    virtual void stop() = 0;

signals:
    void finishPlay();
};

#endif // CMSOUND_BASE_H
