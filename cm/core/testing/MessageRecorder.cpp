/*
 * Gives each watched name a stub object, registers the stub's slot with the message centre and
 * appends every delivery to one list. The stub supplies the name and kind that the slot call
 * lacks. Posts of all names share the list, so their order across names is kept.
 */
#include "MessageRecorder.h"

#include "MessageCenter.h"

// One subscriber object per name and kind: a slot does not learn which name it was called for.
class RecorderStub : public QObject
{
    Q_OBJECT
public:
    RecorderStub(MessageRecorder* owner, const QByteArray& name, bool device)
        : QObject(owner)
        , m_owner(owner)
        , m_name(name)
        , m_device(device)
    {
    }
public slots:
    void received(CDataValue* data) { m_owner->record(m_name, m_device, data); }

private:
    MessageRecorder* m_owner;
    QByteArray m_name;
    bool m_device;
};

MessageRecorder::MessageRecorder(MessageCenter* center, QObject* parent)
    : QObject(parent)
    , m_center(center ? center : MessageCenter::defaultCenter())
{
}

MessageRecorder::~MessageRecorder() = default;

QObject* MessageRecorder::stubFor(const QByteArray& name, bool device)
{
    // Separate tables let one name be watched both as a module message and as a device message.
    QHash<QByteArray, QObject*>& stubs = device ? m_deviceStubs : m_moduleStubs;
    // A reference into the hash: a new name gets a null entry that is filled below, so watching a
    // name again reuses its stub.
    QObject*& stub = stubs[name];
    if (!stub)
        stub = new RecorderStub(this, name, device);
    return stub;
}

bool MessageRecorder::watch(const QByteArray& name)
{
    return m_center->registerModuleMessage(name.constData(), "received", stubFor(name, false));
}

bool MessageRecorder::watchDevice(const QByteArray& name)
{
    return m_center->registerDeviceMessage(name.constData(), "received", stubFor(name, true));
}

QList<MessageRecorder::Post> MessageRecorder::postsNamed(const QByteArray& name) const
{
    QList<Post> out;
    for (const Post& p : m_posts)
        if (p.name == name)
            out.append(p);
    return out;
}

QList<QByteArray> MessageRecorder::names() const
{
    QList<QByteArray> out;
    for (const Post& p : m_posts)
        out.append(p.name);
    return out;
}

void MessageRecorder::record(const QByteArray& name, bool device, CDataValue* data)
{
    Post post;
    post.name = name;
    post.device = device;
    post.hasData = data != nullptr;
    // A null pointer leaves data null and hasData false, which tells it from a post that carried a
    // null value.
    if (data)
        post.data = *data;
    m_posts.append(post);
}

#include "MessageRecorder.moc"
