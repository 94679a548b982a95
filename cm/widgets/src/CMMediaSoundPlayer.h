/*
 * Declares the QMediaPlayer-backed sound player: play() loads and starts a local file, replay()
 * restarts the loaded one from its beginning, stop() ends playback.
 */
#ifndef CMMEDIASOUNDPLAYER_H
#define CMMEDIASOUNDPLAYER_H

#include "CMSoundPlayer.h"

class QMediaPlayer;

// The media layer's player: QtMultimedia over GStreamer.
class CMMediaSoundPlayer : public CMSoundPlayer
{
    Q_OBJECT
public:
    explicit CMMediaSoundPlayer(QObject *parent = nullptr);
    ~CMMediaSoundPlayer() override;

    void play(const QString &file) override;
    void replay() override;
    void stop() override;

private:
    QMediaPlayer *m_player;
};

#endif // CMMEDIASOUNDPLAYER_H
