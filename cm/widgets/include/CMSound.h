#ifndef CMSOUND_H
#define CMSOUND_H

#include "skinwidgets_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class CMSound_base;

// Plays one sound file once, a number of times or until stopped, and tells when it has finished.
class SKINWIDGETS_EXPORT CMSound : public QObject
{
    Q_OBJECT
public:
    explicit CMSound(const QString &file, QObject *parent = nullptr);
    ~CMSound() override;

    // Total number of plays for the next play(): -1 until stopped; 0, 1 and other negatives once.
    void setLoops(int loops);
    bool isFinished();

public slots:
    void play();
    void stop();
    void receivePlayFinished();

signals:
    void finishPlay();

private:
    CMSound_base *m_pSound;
};

#endif // CMSOUND_H
