#ifndef FAKESOUNDPLAYER_H
#define FAKESOUNDPLAYER_H

#include <CMSoundPlayer.h>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>

// A sound player that plays nothing: it records what it was asked into a shared event list
// ("play <file>", "replay", "stop") and reports an end or a failure when the test says so.
class FakeSoundPlayer : public CMSoundPlayer
{
    Q_OBJECT
public:
    FakeSoundPlayer(std::shared_ptr<QStringList> events, QObject *parent);

    void play(const QString &file) override;
    void replay() override;
    void stop() override;

    // The media reached its end, as the media layer would report it.
    void finishMedia();
    // The file did not decode.
    void failDecode();

private:
    std::shared_ptr<QStringList> m_events;
};

// Puts fake players in place of the media layer's for its lifetime.
class FakeSoundPlayerScope
{
public:
    FakeSoundPlayerScope();
    ~FakeSoundPlayerScope();
    FakeSoundPlayerScope(const FakeSoundPlayerScope &) = delete;
    FakeSoundPlayerScope &operator=(const FakeSoundPlayerScope &) = delete;

    // Every call made to every fake player, in order.
    QStringList events() const;
    void clearEvents();
    // The players made so far; a player dropped by its sound becomes null once deleted.
    QList<QPointer<FakeSoundPlayer>> players() const;
    FakeSoundPlayer *last() const;

    // Writes a file for an alert setting to name: the fake players never open it, but a page plays
    // an alert only when its file is there.
    static bool writeSoundFile(const QString &path);

private:
    std::shared_ptr<QStringList> m_events;
    std::shared_ptr<QList<QPointer<FakeSoundPlayer>>> m_players;
};

#endif // FAKESOUNDPLAYER_H
