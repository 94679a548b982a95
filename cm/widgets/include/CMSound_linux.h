#ifndef CMSOUND_LINUX_H
#define CMSOUND_LINUX_H

#include "CMSound_base.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

class CMSoundPlayer;

// Plays a sound file through the media layer, repeating it itself: loops is the total number of
// plays, -1 repeats until stop(), 0 and other negative values play once.
class SKINWIDGETS_EXPORT CMSound_linux : public CMSound_base
{
    Q_OBJECT
public:
    CMSound_linux(const QString &file, QObject *parent = nullptr);
    ~CMSound_linux() override;

    void setLoops(int loops) override;
    bool isFinished() override;

public slots:
    void play() override;
    void stop() override;

private slots:
    void onEndOfMedia();
    void onFailed();

private:
    void dropPlayer();

    QString m_strFile;
    int m_nLoops;
    int m_nLoopsLeft;
    bool m_bInfinite;
    bool m_bPlaying;
    QPointer<CMSoundPlayer> m_player;
};

#endif // CMSOUND_LINUX_H
