/*
 * Creates sound players and implements the default one on QMediaPlayer. create() asks a
 * replaceable factory first, and the default player turns media status and error signals into
 * endOfMedia() and failed().
 */
#include "CMSoundPlayer.h"
#include "CMMediaSoundPlayer.h"

#include <QtCore/QUrl>
#include <QtMultimedia/QMediaPlayer>

namespace {

CMSoundPlayer::Factory &factory()
{
    static CMSoundPlayer::Factory instance;
    return instance;
}

} // namespace

CMSoundPlayer::CMSoundPlayer(QObject *parent) : QObject(parent) {}

CMSoundPlayer::~CMSoundPlayer() = default;

// Passing an empty function brings back the default player. Players that already exist are not
// affected.
void CMSoundPlayer::setFactory(Factory replacement)
{
    factory() = std::move(replacement);
}

CMSoundPlayer *CMSoundPlayer::create(QObject *parent)
{
    // The factory's result is passed on unchecked, so callers must be ready for null.
    if (factory())
        return factory()(parent);
    return new CMMediaSoundPlayer(parent);
}

CMMediaSoundPlayer::CMMediaSoundPlayer(QObject *parent) : CMSoundPlayer(parent), m_player(new QMediaPlayer(this))
{
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia)
            emit endOfMedia();
        else if (status == QMediaPlayer::InvalidMedia)
            emit failed();
    });
    // error names both a getter and a signal, hence QOverload. One bad file may raise failed()
    // here and through InvalidMedia, so receivers must tolerate a repeat.
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [this](QMediaPlayer::Error error) {
                if (error != QMediaPlayer::NoError)
                    emit failed();
            });
}

CMMediaSoundPlayer::~CMMediaSoundPlayer() = default;

void CMMediaSoundPlayer::play(const QString &file)
{
    m_player->setMedia(QUrl::fromLocalFile(file));
    m_player->play();
}

void CMMediaSoundPlayer::replay()
{
    m_player->setPosition(0);
    m_player->play();
}

void CMMediaSoundPlayer::stop()
{
    m_player->stop();
}
