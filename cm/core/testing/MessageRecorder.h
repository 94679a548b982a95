#ifndef MESSAGERECORDER_H
#define MESSAGERECORDER_H

#include "CDataValue.h"

#include <QHash>
#include <QList>
#include <QObject>

class MessageCenter;

// Subscribes to named module messages (and, with watchDevice, to device replies and reports) and
// records every delivery: name and a copy of the data, in order.
class MessageRecorder : public QObject
{
    Q_OBJECT
public:
    struct Post {
        QByteArray name;
        CDataValue data;  // null when the post carried none
        bool hasData = false;
        bool device = false;  // a device reply or report rather than a module message
    };

    explicit MessageRecorder(MessageCenter* center = nullptr, QObject* parent = nullptr);
    ~MessageRecorder() override;

    bool watch(const QByteArray& name);
    bool watchDevice(const QByteArray& name);

    QList<Post> posts() const { return m_posts; }
    QList<Post> postsNamed(const QByteArray& name) const;
    int count(const QByteArray& name) const { return postsNamed(name).size(); }
    QList<QByteArray> names() const;
    void clear() { m_posts.clear(); }

private:
    friend class RecorderStub;
    void record(const QByteArray& name, bool device, CDataValue* data);
    QObject* stubFor(const QByteArray& name, bool device);

    MessageCenter* m_center;
    QHash<QByteArray, QObject*> m_moduleStubs;
    QHash<QByteArray, QObject*> m_deviceStubs;
    QList<Post> m_posts;
};

#endif // MESSAGERECORDER_H
