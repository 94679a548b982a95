#include "CMSound.h"
#include "CMSound_linux.h"

CMSound_base::CMSound_base(QObject *parent) : QObject(parent) {}

CMSound_base::~CMSound_base() = default;

CMSound::CMSound(const QString &file, QObject *parent) : QObject(parent)
{
    // The player is this object's child, so it can never outlive it whatever the caller's parent does.
    m_pSound = new CMSound_linux(file, this);
    connect(m_pSound, &CMSound_base::finishPlay, this, &CMSound::receivePlayFinished);
}

CMSound::~CMSound()
{
    if (m_pSound) {
        disconnect(m_pSound, nullptr, this, nullptr);
        m_pSound->stop();
        delete m_pSound;
        m_pSound = nullptr;
    }
}

void CMSound::setLoops(int loops)
{
    m_pSound->setLoops(loops);
}

bool CMSound::isFinished()
{
    return m_pSound->isFinished();
}

void CMSound::play()
{
    m_pSound->play();
}

void CMSound::stop()
{
    m_pSound->stop();
}

void CMSound::receivePlayFinished()
{
    emit finishPlay();
}
