/*
 * Keeps the operator's and the user's connection profiles in one tree, m_tree, which mirrors a
 * file. Construction seeds a missing or unreadable file from the CPersoManager configuration and
 * then reads it. Record lookups hand out copies with the password opened, while save protects
 * passwords before writing. The methods that change records or settings copy the tree, edit it and
 * call commit, which saves or puts the copy back.
 */
#include "profilemanage.h"

#include "secretprotector.h"

#include <CLogFile.h>
#include <CMainAppGlobal.h>
#include <CPersoManager.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

const char kConfig[] = "Config";
const char kLastConnect[] = "LastConnect";
const char kOperatorList[] = "RuvoruProfile";
const char kUserList[] = "UserProfile";
const char kPassword[] = "Password";

// An unknown type gives null, which callers taking a type from outside have to test before using
// it as a key.
const char *listOf(int type)
{
    if (type == CProfileManage::OperatorRecord)
        return kOperatorList;
    if (type == CProfileManage::UserRecord)
        return kUserList;
    return nullptr;
}

// The sections read here are of their own type where present; a missing one is added when
// needed. "LastConnect" is only copied from the operator and handed back, so any value of it fits.
bool isProfileShape(const CDataValue &tree)
{
    return tree.isObject() && (!tree.mapContains(kConfig) || tree.mapGet(kConfig).isObject())
           && (!tree.mapContains(kOperatorList) || CDataValue::isRecordListShape(tree.mapGet(kOperatorList)))
           && (!tree.mapContains(kUserList) || CDataValue::isRecordListShape(tree.mapGet(kUserList)));
}

} // namespace

CProfileManage::CProfileManage()
    : CProfileManage(CMainAppGlobal::getUserDataPath() + QStringLiteral("/Profile.xml"), nullptr)
{
}

CProfileManage::CProfileManage(QString path)
    : CProfileManage(path, nullptr)
{
}

CProfileManage::CProfileManage(const QString &path, ISecretProtector *protector)
    : m_protector(protector)
{
    // A protector passed in is used but not owned; without one, the object makes and owns an
    // AesSecretProtector. This has to be settled before load, because seeding protects passwords.
    if (!m_protector) {
        m_ownProtector.reset(new AesSecretProtector);
        m_protector = m_ownProtector.get();
    }
    load(path);
}

CProfileManage::~CProfileManage() = default;

void CProfileManage::load(const QString &path)
{
    // A missing file is seeded before the first read, so the read below normally finds one.
    getProfileFromPerso(path);
    m_tree.reset(new CDataValue);
    if (m_tree->readFileOfShape(path, &isProfileShape))
        return;
    CLogFile("profilemanage", "CProfileManage") << "Read Profile.xml error!";
    // A file that cannot be read is seeded again as a missing one; the save keeps the old file
    // aside under its own name (one of another shape is aside already), so nothing is lost.
    if (seed(path))
        m_tree->readFile(path);
}

void CProfileManage::getProfileFromPerso(QString path)
{
    // An existing file is left alone here, even if it turns out to be unreadable; load deals with
    // that.
    if (QFileInfo::exists(path))
        return;
    seed(path);
}

bool CProfileManage::seed(const QString &path)
{
    CPersoManager *perso = CPersoManager::instance(QStringLiteral("CONNECTION MODULE"));
    if (!perso)
        return false;
    CDataValue tree(VALUE_TYPE_MAP);
    const struct { const char *from; const char *to; } sections[] = {
        { "DefaultProfile", kConfig }, { "LastConnect", kLastConnect },
        { "RuvoruProfile", kOperatorList }, { "UserProfile", kUserList } };
    for (const auto &s : sections) {
        CDataValue value = perso->getConfigData(QString::fromLatin1(s.from));
        // Sections the configuration lacks are left out of the file, and section() adds them when
        // they are first needed.
        if (!value.isNull())
            tree.mapSet(s.to, value);
    }
    // Done before the save, so the passwords of the seeded lists do not reach the file in plain
    // form.
    protectPasswords(tree.mapGet(kOperatorList));
    protectPasswords(tree.mapGet(kUserList));
    if (!tree.saveFileAs(path))
        return false;
    // Only the owner may read or write the file.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void CProfileManage::protectPasswords(CDataValue &list)
{
    if (!list.isArray())
        return;
    for (unsigned i = 0; i < list.arrayCount(); ++i) {
        // A reference, so the protected password lands in the list itself.
        CDataValue &record = list.arrayGet(i);
        const QString password = record.mapGet(kPassword).asQString();
        // Skipping values already protected lets every save run over the whole list without
        // protecting a password twice.
        if (password.isEmpty() || ISecretProtector::isProtected(password))
            continue;
        // A secret that cannot be protected is not written at all.
        record.mapSet(kPassword, CDataValue(m_protector->protect(password)));
    }
}

CDataValue CProfileManage::plainRecord(const CDataValue &stored)
{
    // Only this copy gets the plain password; the stored record stays protected.
    CDataValue record = stored;
    const QString password = stored.mapGet(kPassword).asQString();
    // A password stored unprotected, or an empty one, is returned as it stands.
    if (!ISecretProtector::isProtected(password))
        return record;
    QString plain;
    if (!m_protector->reveal(password, &plain))
        CLogFile("profilemanage", __FUNCTION__) << "The password of profile \""
                                                << stored.mapGet("Account").asQString()
                                                << "\" cannot be opened; it reads as empty";
    record.mapSet(kPassword, CDataValue(plain));
    return record;
}

bool CProfileManage::save()
{
    // Records arrive from callers with plain passwords, so both lists are gone over before each
    // write.
    protectPasswords(m_tree->mapGet(kOperatorList));
    protectPasswords(m_tree->mapGet(kUserList));
    if (!m_tree->saveFile()) {
        m_lastSaveError = CDataValue::lastErrorReason();
        return false;
    }
    m_lastSaveError.clear();
    // An older file may be readable by others; the secrets in it are not.
    QFile::setPermissions(m_tree->filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Expects the tree as it was before the caller's first edit. If saving fails in delUserProRecord,
// for example, both the removed record and the default index come back.
bool CProfileManage::commit(CDataValue before)
{
    if (save())
        return true;
    // What the file did not take is taken back: the store holds what its file holds.
    *m_tree = std::move(before);
    return false;
}

// Saves the tree as it stands; unlike commit, it has no copy to return to.
bool CProfileManage::saveUserProfile()
{
    return m_tree && save();
}

bool CProfileManage::copySection(const char *key, CDataValue &out) const
{
    // On false, out keeps what the caller had in it.
    if (!m_tree->mapContains(key))
        return false;
    out = m_tree->mapGet(key);
    return true;
}

CDataValue &CProfileManage::section(const char *key, ENUM_VALUE_TYPE type)
{
    // A section of the wrong type is replaced by an empty one, so the caller can append or set
    // keys at once.
    if (!m_tree->mapContains(key) || m_tree->mapGet(key).type() != type)
        return m_tree->mapSet(key, CDataValue(type));
    return m_tree->mapGet(key);
}

bool CProfileManage::getConfigProfile(CDataValue &out)
{
    return copySection(kConfig, out);
}

bool CProfileManage::getUserProfile(CDataValue &out)
{
    if (!copySection(kUserList, out))
        return false;
    // out is the caller's value, so opening the passwords here does not touch the tree.
    for (unsigned i = 0; i < out.arrayCount(); ++i)
        out.arraySet(i, plainRecord(out.arrayGet(i)));
    return true;
}

bool CProfileManage::getRuvoruProfile(CDataValue &out)
{
    if (!copySection(kOperatorList, out))
        return false;
    for (unsigned i = 0; i < out.arrayCount(); ++i)
        out.arraySet(i, plainRecord(out.arrayGet(i)));
    return true;
}

bool CProfileManage::getLastConnectState(CDataValue &out)
{
    return copySection(kLastConnect, out);
}

bool CProfileManage::setLastConnectState(CDataValue &value)
{
    CDataValue before = *m_tree;
    m_tree->mapSet(kLastConnect, value);
    return commit(std::move(before));
}

bool CProfileManage::getProfileRecord(int index, bool isUser, CDataValue &out)
{
    // Valid numbers start at 1. delUserProRecord stores 0 to say that there is no default profile.
    if (index < 1)
        return false;
    const CDataValue &list = root().mapGet(isUser ? kUserList : kOperatorList);
    for (unsigned i = 0; i < list.arrayCount(); ++i) {
        // Matches the record's own "Index", not its position, so removing a record does not
        // renumber the others.
        if (list.arrayGet(i).mapGet("Index").asInt() == index) {
            out = plainRecord(list.arrayGet(i));
            return true;
        }
    }
    return false;
}

bool CProfileManage::getDefaultProRecord(CDataValue &out)
{
    if (!m_tree->mapContains(kConfig))
        return false;
    const CDataValue &config = root().mapGet(kConfig);
    // The number alone is not enough, since it is looked up in one list only: 3 with
    // "IsUserDefined" true means the user record whose "Index" is 3.
    return getProfileRecord(config.mapGet("IndexOfProfile").asInt(), config.mapGet("IsUserDefined").asBool(), out);
}

bool CProfileManage::isDefaultRecord(QString account)
{
    CDataValue record;
    return getDefaultProRecord(record) && record.mapGet("Account").asQString() == account;
}

// Returns the position in the list, which differs from the record's "Index", or -1. An empty name
// matches nothing.
int CProfileManage::findByAccount(const char *list, const QString &account) const
{
    if (account.isEmpty())
        return -1;
    const CDataValue &records = root().mapGet(list);
    for (unsigned i = 0; i < records.arrayCount(); ++i) {
        if (records.arrayGet(i).mapGet("Account").asQString() == account)
            return int(i);
    }
    return -1;
}

bool CProfileManage::getProRecordByAccount(QString account, CDataValue &out, int &type)
{
    // An operator profile wins over a user profile of the same name.
    for (int t : { int(OperatorRecord), int(UserRecord) }) {
        const int at = findByAccount(listOf(t), account);
        // out and type are set only on a match.
        if (at >= 0) {
            out = plainRecord(m_tree->mapGet(listOf(t)).arrayGet(unsigned(at)));
            type = t;
            return true;
        }
    }
    return false;
}

bool CProfileManage::getProRecordTypeByAccount(QString account, int &type)
{
    CDataValue record;
    return getProRecordByAccount(account, record, type);
}

bool CProfileManage::getProRecordByAccountType(QString account, int type, CDataValue &out)
{
    const char *list = listOf(type);
    const int at = list ? findByAccount(list, account) : -1;
    if (at < 0)
        return false;
    out = plainRecord(m_tree->mapGet(list).arrayGet(unsigned(at)));
    return true;
}

bool CProfileManage::isExistInRecord(QString account)
{
    return findByAccount(kUserList, account) >= 0 || findByAccount(kOperatorList, account) >= 0;
}

int CProfileManage::getUserLastInserID()
{
    const CDataValue &list = root().mapGet(kUserList);
    if (list.arrayCount() == 0)
        return 1;
    // One more than the last record's number: 1, 2, 5 gives 6. This relies on new records being
    // appended and on modifyUserProRecord keeping numbers.
    return list.arrayGet(list.arrayCount() - 1).mapGet("Index").asInt() + 1;
}

QString CProfileManage::getNewAccountName(QString base)
{
    if (!m_tree->mapContains(kUserList))
        return QString();
    // Takes the lowest free number: with "Net1" and "Net3" present, base "Net" gives "Net2". Only
    // user profiles are compared.
    for (qint64 n = 1;; ++n) {
        const QString candidate = base + QString::number(n);
        if (findByAccount(kUserList, candidate) < 0)
            return candidate;
    }
}

bool CProfileManage::addUserProRecord(CDataValue record)
{
    CDataValue before = *m_tree;
    // Replaces any "Index" the caller supplied, and has to come before the append because the
    // number is taken from the last record.
    record.mapSet("Index", CDataValue(getUserLastInserID()));
    section(kUserList, VALUE_TYPE_ARRAY).arrayAppend(record);
    return commit(std::move(before));
}

bool CProfileManage::modifyUserProRecord(QString account, CDataValue record)
{
    const int at = findByAccount(kUserList, account);
    if (at < 0)
        return false;
    CDataValue before = *m_tree;
    CDataValue &list = m_tree->mapGet(kUserList);
    // The old number is kept because the default profile is remembered by it; a new one would
    // break that link.
    record.mapSet("Index", list.arrayGet(unsigned(at)).mapGet("Index"));
    list.arraySet(unsigned(at), record);
    return commit(std::move(before));
}

bool CProfileManage::delUserProRecord(QString account)
{
    const int at = findByAccount(kUserList, account);
    if (at < 0)
        return false;
    CDataValue before = *m_tree;
    // Checked while the record is still in the list, since the default is found by looking it up.
    // Removing the last record frees its number, and a leftover index would then point to the next
    // profile added.
    if (isDefaultRecord(account))
        m_tree->mapGet(kConfig).mapSet("IndexOfProfile", CDataValue(0));
    m_tree->mapGet(kUserList).arrayRemove(unsigned(at));
    return commit(std::move(before));
}

bool CProfileManage::clearUserProfile()
{
    CDataValue before = *m_tree;
    section(kUserList, VALUE_TYPE_ARRAY).arrayClear();
    return commit(std::move(before));
}

bool CProfileManage::setConfigProfilebyAccount(QString account)
{
    int type = 0;
    CDataValue record;
    // An unknown account leaves the present default untouched.
    if (!getProRecordByAccount(account, record, type))
        return false;
    CDataValue before = *m_tree;
    CDataValue &config = section(kConfig, VALUE_TYPE_MAP);
    // Both keys change together, as the number has meaning only with the list it belongs to.
    config.mapSet("IndexOfProfile", record.mapGet("Index"));
    config.mapSet("IsUserDefined", CDataValue(type == UserRecord));
    return commit(std::move(before));
}
