#include "CMSound_linux.h"
#include "CMSoundPlayer.h"

#include <QtCore/QFileInfo>

CMSound_linux::CMSound_linux(const QString &file, QObject *parent)
    : CMSound_base(parent), m_strFile(file), m_nLoops(1), m_nLoopsLeft(0), m_bInfinite(false), m_bPlaying(false)
{
}

CMSound_linux::~CMSound_linux()
{
    dropPlayer();
}

void CMSound_linux::setLoops(int loops)
{
    m_nLoops = loops;
}

bool CMSound_linux::isFinished()
{
    return !m_bPlaying;
}

void CMSound_linux::play()
{
    // The previous sound is cut off before it is stopped, so a late end report of it can neither
    // start it again nor finish the new one.
    dropPlayer();
    m_bPlaying = false;
    const QFileInfo info(m_strFile);
    if (!info.isFile() || !info.isReadable())
        return;
    m_nLoopsLeft = m_nLoops;
    m_bInfinite = m_nLoops == -1;
    m_player = CMSoundPlayer::create(this);
    if (!m_player)
        return;
    connect(m_player.data(), &CMSoundPlayer::endOfMedia, this, &CMSound_linux::onEndOfMedia);
    connect(m_player.data(), &CMSoundPlayer::failed, this, &CMSound_linux::onFailed);
    m_bPlaying = true;
    m_player->play(m_strFile);
}

void CMSound_linux::stop()
{
    m_nLoopsLeft = 0;
    m_bInfinite = false;
    if (!m_bPlaying)
        return;
    dropPlayer();
    m_bPlaying = false;
    // The media layer does not report a stop it was asked for: the end is reported here, once.
    emit finishPlay();
}

void CMSound_linux::onEndOfMedia()
{
    if (!m_bPlaying || !m_player)
        return;
    if (m_nLoopsLeft > 1 || m_bInfinite) {
        if (!m_bInfinite)
            --m_nLoopsLeft;
        m_player->replay();
        return;
    }
    dropPlayer();
    m_bPlaying = false;
    emit finishPlay();
}

void CMSound_linux::onFailed()
{
    // A file that does not decode ends silently, as one that does not load.
    dropPlayer();
    m_bPlaying = false;
}

void CMSound_linux::dropPlayer()
{
    if (!m_player)
        return;
    CMSoundPlayer *player = m_player.data();
    m_player = nullptr;
    disconnect(player, nullptr, this, nullptr);
    player->stop();
    // Not deleted here: this may run inside the player's own signal.
    player->deleteLater();
}
