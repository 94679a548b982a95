/*
 * Replaces real sound output in tests. While a FakeSoundPlayerScope lives, its factory builds
 * fakes that append each request to one shared list, and a test drives the outcome by calling
 * finishMedia or failDecode, which only emit the matching signal.
 */
#include "FakeSoundPlayer.h"

#include <QtCore/QFile>

FakeSoundPlayer::FakeSoundPlayer(std::shared_ptr<QStringList> events, QObject *parent)
    : CMSoundPlayer(parent), m_events(std::move(events))
{
}

void FakeSoundPlayer::play(const QString &file)
{
    m_events->append(QStringLiteral("play ") + file);
}

void FakeSoundPlayer::replay()
{
    m_events->append(QStringLiteral("replay"));
}

void FakeSoundPlayer::stop()
{
    m_events->append(QStringLiteral("stop"));
}

void FakeSoundPlayer::finishMedia()
{
    emit endOfMedia();
}

void FakeSoundPlayer::failDecode()
{
    emit failed();
}

FakeSoundPlayerScope::FakeSoundPlayerScope()
    : m_events(std::make_shared<QStringList>()),
      m_players(std::make_shared<QList<QPointer<FakeSoundPlayer>>>())
{
    auto events = m_events;
    auto players = m_players;
    // The lambda captures the shared pointers rather than this, so a player that outlives the
    // scope still has a list to write to.
    CMSoundPlayer::setFactory([events, players](QObject *parent) {
        auto *player = new FakeSoundPlayer(events, parent);
        players->append(player);
        return player;
    });
}

FakeSoundPlayerScope::~FakeSoundPlayerScope()
{
    // Sets a default-constructed factory, not the one found at construction, so scopes must not
    // overlap.
    CMSoundPlayer::setFactory(CMSoundPlayer::Factory());
}

QStringList FakeSoundPlayerScope::events() const
{
    return *m_events;
}

void FakeSoundPlayerScope::clearEvents()
{
    m_events->clear();
}

QList<QPointer<FakeSoundPlayer>> FakeSoundPlayerScope::players() const
{
    return *m_players;
}

FakeSoundPlayer *FakeSoundPlayerScope::last() const
{
    // Null before the first player and also once the newest one is deleted, even if older ones
    // live.
    return m_players->isEmpty() ? nullptr : m_players->last().data();
}

bool FakeSoundPlayerScope::writeSoundFile(const QString &path)
{
    QFile sound(path);
    return sound.open(QIODevice::WriteOnly) && sound.write("RIFF") == 4;
}
