#ifndef CMSOUNDPLAYER_H
#define CMSOUNDPLAYER_H

#include "skinwidgets_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

// One play of one file by the media layer. It reports the end of the media and a failure to
// decode; a stop() it was asked for is not reported.
class SKINWIDGETS_EXPORT CMSoundPlayer : public QObject
{
    Q_OBJECT
public:
    explicit CMSoundPlayer(QObject *parent = nullptr);
    ~CMSoundPlayer() override;

    // Starts the file from its beginning.
    virtual void play(const QString &file) = 0;
    // Plays the same file again from its beginning.
    virtual void replay() = 0;
    virtual void stop() = 0;

    using Factory = std::function<CMSoundPlayer *(QObject *parent)>;
    // Tests put their own player in; an empty factory goes back to the media layer's.
    static void setFactory(Factory factory);
    static CMSoundPlayer *create(QObject *parent);

signals:
    void endOfMedia();
    void failed();
};

#endif // CMSOUNDPLAYER_H
