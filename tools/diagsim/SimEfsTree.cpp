/*
 * Keeps a device's file system in memory as a tree of nodes, where each directory's map owns its
 * children through unique_ptr and the tree owns the root. Paths go through split, so the limits on
 * length and names hold in one place. Calls that change a single name take the holding directory
 * from parentOf and work on its map, while lookups and listings walk down with find. Errors come
 * back as Errno values. Extra listing entries are kept apart from the nodes, so list shows them
 * but there is no node behind them to open or save.
 */
#include "SimEfsTree.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

SimEfsTree::SimEfsTree() : m_root(new Node)
{
    // A new Node is a File by default, and find would then refuse each path below the root.
    m_root->type = Directory;
}

// Empty names are dropped, so "/a//b/" gives a and b. "/" gives Ok with no names, which find takes
// as the root and parentOf refuses. After an error, parts may hold the names that came before the
// bad one.
int SimEfsTree::split(const QByteArray &path, QList<QByteArray> *parts)
{
    parts->clear();
    if (path.size() > MaxPath)
        return NameTooLong;
    if (path.contains("///"))
        return Invalid;
    for (const QByteArray &c : path.split('/')) {
        if (c.isEmpty())
            continue;
        if (c == "." || c == "..")
            return Invalid;
        if (c.size() > MaxName)
            return NameTooLong;
        parts->append(c);
    }
    return Ok;
}

const SimEfsTree::Node *SimEfsTree::find(const QByteArray &path) const
{
    QList<QByteArray> parts;
    if (split(path, &parts) != Ok)
        return nullptr;
    const Node *node = m_root.get();
    for (const QByteArray &c : parts) {
        if (node->type != Directory)
            return nullptr;
        auto it = node->children.find(c);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

SimEfsTree::Node *SimEfsTree::find(const QByteArray &path)
{
    // The walk is written once, in the const version. Casting const away is valid here because
    // this tree itself is not const.
    return const_cast<Node *>(static_cast<const SimEfsTree *>(this)->find(path));
}

SimEfsTree::Node *SimEfsTree::parentOf(const QByteArray &path, QByteArray *leaf, int *err)
{
    QList<QByteArray> parts;
    // Works as a test because Ok is 0 and each error is not.
    if (const int refused = split(path, &parts)) {
        *err = refused;
        return nullptr;
    }
    // The root has no parent and no leaf name, so it cannot be made, removed or renamed.
    if (parts.isEmpty()) {
        *err = Invalid;
        return nullptr;
    }
    *leaf = parts.takeLast();
    Node *node = m_root.get();
    for (const QByteArray &c : parts) {
        auto it = node->children.find(c);
        if (it == node->children.end()) {
            *err = NoEntry;
            return nullptr;
        }
        node = it->second.get();
        if (node->type != Directory) {
            *err = NotDir;
            return nullptr;
        }
    }
    *err = Ok;
    return node;
}

// Makes one level only: "a/b" gives NoEntry when a is missing. A file or link of that name gives
// Exists too.
int SimEfsTree::mkdir(const QByteArray &path)
{
    QByteArray leaf;
    int err = Ok;
    Node *parent = parentOf(path, &leaf, &err);
    if (!parent)
        return err;
    if (parent->children.count(leaf))
        return Exists;
    auto node = std::make_unique<Node>();
    node->type = Directory;
    parent->children[leaf] = std::move(node);
    return Ok;
}

int SimEfsTree::rmdir(const QByteArray &path)
{
    QByteArray leaf;
    int err = Ok;
    Node *parent = parentOf(path, &leaf, &err);
    if (!parent)
        return err;
    auto it = parent->children.find(leaf);
    if (it == parent->children.end())
        return NoEntry;
    if (it->second->type != Directory)
        return NotDir;
    if (!it->second->children.empty())
        return NotEmpty;
    parent->children.erase(it);
    return Ok;
}

int SimEfsTree::unlink(const QByteArray &path)
{
    // Tested before any lookup, so "x/" gives IsDir even when there is no x.
    if (path.endsWith('/'))
        return IsDir;
    QByteArray leaf;
    int err = Ok;
    Node *parent = parentOf(path, &leaf, &err);
    if (!parent)
        return err;
    auto it = parent->children.find(leaf);
    if (it == parent->children.end())
        return NoEntry;
    if (it->second->type == Directory)
        return IsDir;
    parent->children.erase(it);
    return Ok;
}

int SimEfsTree::rename(const QByteArray &from, const QByteArray &to)
{
    QByteArray fromLeaf, toLeaf;
    int err = Ok;
    Node *fromParent = parentOf(from, &fromLeaf, &err);
    if (!fromParent)
        return err;
    auto it = fromParent->children.find(fromLeaf);
    if (it == fromParent->children.end())
        return NoEntry;
    Node *toParent = parentOf(to, &toLeaf, &err);
    if (!toParent)
        return err;
    // Must come before the move: a file renamed to itself would otherwise go through the replacing
    // path below for nothing.
    if (toParent == fromParent && toLeaf == fromLeaf)
        return Ok;
    auto target = toParent->children.find(toLeaf);
    if (target != toParent->children.end()) {
        // A directory is not replaced, even an empty one: another directory gets Exists, a file or
        // link gets IsDir.
        if (target->second->type == Directory)
            return it->second->type == Directory ? Exists : IsDir;
        if (it->second->type == Directory)
            return NotDir;
    }
    // The node leaves its old slot before that slot is erased, since erasing would destroy it.
    // Storing it under the new name frees a file that was there.
    std::unique_ptr<Node> moved = std::move(it->second);
    fromParent->children.erase(it);
    toParent->children[toLeaf] = std::move(moved);
    return Ok;
}

// Creates the leaf at most, not the directories above it. A link is returned as itself and not
// followed. The tree still owns the node, so the pointer is good only until that node is removed
// or replaced.
SimEfsTree::Node *SimEfsTree::openFile(const QByteArray &path, bool create, int *err)
{
    // A name that ends in "/" is a directory's, never a file's.
    if (path.endsWith('/')) {
        *err = IsDir;
        return nullptr;
    }
    QByteArray leaf;
    Node *parent = parentOf(path, &leaf, err);
    if (!parent)
        return nullptr;
    auto it = parent->children.find(leaf);
    if (it != parent->children.end()) {
        if (it->second->type == Directory) {
            *err = IsDir;
            return nullptr;
        }
        *err = Ok;
        return it->second.get();
    }
    if (!create) {
        *err = NoEntry;
        return nullptr;
    }
    auto node = std::make_unique<Node>();
    Node *raw = node.get();
    parent->children[leaf] = std::move(node);
    *err = Ok;
    return raw;
}

void SimEfsTree::makePath(const QByteArray &path)
{
    QList<QByteArray> parts;
    if (split(path, &parts) != Ok)
        return;
    Node *node = m_root.get();
    for (const QByteArray &c : parts) {
        // The index operator adds an empty slot for a missing name, which is filled at once;
        // existing nodes are kept.
        auto &slot = node->children[c];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->type = Directory;
        }
        node = slot.get();
    }
}

void SimEfsTree::putFile(const QByteArray &path, const QByteArray &data)
{
    // For "/nv/item/5" cut is 8 and "/nv/item" is made first. With no slash (-1) or only a leading
    // one (0) the parent is the root, which is already there.
    const int cut = path.lastIndexOf('/');
    if (cut > 0)
        makePath(path.left(cut));
    int err = Ok;
    if (Node *node = openFile(path, true, &err))
        node->data = QByteArray(data.constData(), data.size()); // not shared with the caller's thread
}

// Goes through putFile to get the node and any missing directories, then turns it into a link. Its
// data is empty, so a listing gives it size 0.
void SimEfsTree::putLink(const QByteArray &path, const QByteArray &target)
{
    putFile(path, QByteArray());
    if (Node *node = find(path)) {
        node->type = Link;
        node->target = target;
    }
}

QList<SimEfsTree::ListEntry> SimEfsTree::list(const QByteArray &path, int *err) const
{
    QList<ListEntry> out;
    const Node *node = find(path);
    if (!node) {
        *err = NoEntry;
        return out;
    }
    if (node->type != Directory) {
        *err = NotDir;
        return out;
    }
    *err = Ok;
    for (const auto &child : node->children)
        out.append(ListEntry{child.first, child.second->type, static_cast<quint32>(child.second->data.size()), true});
    // Joining the split names gives one key for all spellings of a directory: "/a//b/" and "a/b"
    // both become "a/b".
    QList<QByteArray> parts;
    split(path, &parts);
    auto extra = m_extra.find(parts.join('/'));
    if (extra != m_extra.end())
        out.append(extra->second);
    return out;
}

// The directory need not exist yet; the entry shows once list can open it.
void SimEfsTree::addListingEntry(const QByteArray &dir, const ListEntry &entry)
{
    QList<QByteArray> parts;
    split(dir, &parts);
    m_extra[parts.join('/')].append(entry);
}

// Writes one directory and, by recursion, those below it. It stops at the first failure, and files
// already written stay.
static bool saveNode(const SimEfsTree::Node &node, const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const auto &child : node.children) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(child.first);
        const SimEfsTree::Node &c = *child.second;
        if (c.type == SimEfsTree::Directory) {
            if (!saveNode(c, path))
                return false;
            continue;
        }
        // A link is kept as a small text file naming its target.
        QSaveFile file(c.type == SimEfsTree::Link ? path + QStringLiteral(".link") : path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(c.type == SimEfsTree::Link ? c.target : c.data);
        // commit also fails if an earlier write did, so the result of write needs no test of its
        // own.
        if (!file.commit())
            return false;
    }
    return true;
}

bool SimEfsTree::save(const QString &folder) const
{
    return saveNode(*m_root, folder);
}
