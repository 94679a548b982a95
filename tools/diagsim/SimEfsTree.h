#ifndef DIAGSIM_SIMEFSTREE_H
#define DIAGSIM_SIMEFSTREE_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>

// One simulated device file system: files, directories and links. Paths are split at "/"; a
// doubled "/" and one at the start or end separate as one does. Its limits are a device's: a path
// of at most 59 bytes, names of at most 59, and no "." or ".." (a device's paths do not resolve
// them) nor three "/" in a row; a path past them is refused, and a path that ends in "/" names a
// directory.
class SimEfsTree
{
public:
    enum Type { File = 0, Directory = 1, Link = 2 };
    enum Errno { Ok = 0, NoEntry = 2, BadFd = 9, Exists = 17, NotDir = 20, IsDir = 21, Invalid = 22,
                 NameTooLong = 36, NotEmpty = 39 };
    static constexpr int MaxName = 59;
    static constexpr int MaxPath = 59;

    struct Node {
        Type type = File;
        QByteArray data;
        QByteArray target;
        std::map<QByteArray, std::unique_ptr<Node>> children;
    };

    struct ListEntry {
        QByteArray name; // raw bytes, sent as they are (a fake entry may lack a terminator)
        int type = 0;
        quint32 size = 0;
        bool terminated = true;
    };

    SimEfsTree();

    // The names of path, or the error a device gives for it (NameTooLong, Invalid).
    static int split(const QByteArray &path, QList<QByteArray> *parts);
    Node *find(const QByteArray &path);
    const Node *find(const QByteArray &path) const;
    // The directory that holds path, and the leaf name; sets err when it cannot.
    Node *parentOf(const QByteArray &path, QByteArray *leaf, int *err);

    int mkdir(const QByteArray &path);
    int rmdir(const QByteArray &path);
    int unlink(const QByteArray &path);
    // Moves a file to a new name, replacing a file there, as POSIX rename does.
    int rename(const QByteArray &from, const QByteArray &to);
    Node *openFile(const QByteArray &path, bool create, int *err);
    void putFile(const QByteArray &path, const QByteArray &data);
    void putLink(const QByteArray &path, const QByteArray &target);
    void makePath(const QByteArray &path);
    QList<ListEntry> list(const QByteArray &path, int *err) const;

    // Extra entries a listing of dir shows, for devices that report odd names.
    void addListingEntry(const QByteArray &dir, const ListEntry &entry);

    bool save(const QString &folder) const;

private:
    std::unique_ptr<Node> m_root;
    std::map<QByteArray, QList<ListEntry>> m_extra;
};

#endif
