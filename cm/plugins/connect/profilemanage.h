#ifndef PROFILEMANAGE_H
#define PROFILEMANAGE_H

#include <CDataValue.h>

#include <QtCore/QString>

#include <memory>

class ISecretProtector;

// The connection profiles in "Profile.xml" of the user-data folder: the operator profiles
// ("RuvoruProfile", never changed after seeding), the user profiles ("UserProfile") and which one
// is the default ("Config"). The file is read once at construction and every change writes it
// whole; a change the file could not take is undone, so the store never holds what a restart
// would not find. Passwords are kept protected in the file and handed out plain by the lookups.
class CProfileManage
{
public:
    enum RecordType { OperatorRecord = 3, UserRecord = 4 };

    CProfileManage();
    explicit CProfileManage(QString path);
    // The protector stays the caller's; null takes the default one.
    CProfileManage(const QString &path, ISecretProtector *protector);
    ~CProfileManage();
    CProfileManage(const CProfileManage &) = delete;
    CProfileManage &operator=(const CProfileManage &) = delete;

    // Seeds a missing file from the operator configuration.
    void getProfileFromPerso(QString path);
    bool saveUserProfile();

    bool getConfigProfile(CDataValue &out);
    bool getUserProfile(CDataValue &out);
    bool getRuvoruProfile(CDataValue &out);
    bool getLastConnectState(CDataValue &out);
    bool setLastConnectState(CDataValue &value);

    bool getProfileRecord(int index, bool isUser, CDataValue &out);
    bool getDefaultProRecord(CDataValue &out);
    bool isDefaultRecord(QString account);
    bool getProRecordByAccount(QString account, CDataValue &out, int &type);
    bool getProRecordTypeByAccount(QString account, int &type);
    bool getProRecordByAccountType(QString account, int type, CDataValue &out);
    bool isExistInRecord(QString account);
    int getUserLastInserID();
    QString getNewAccountName(QString base);

    bool addUserProRecord(CDataValue record);
    bool modifyUserProRecord(QString account, CDataValue record);
    bool delUserProRecord(QString account);
    bool clearUserProfile();
    bool setConfigProfilebyAccount(QString account);

    QString filePath() const { return m_tree->filePath(); }
    // Why the last write of the file failed, in the user's words; empty after one that worked.
    QString lastSaveError() const { return m_lastSaveError; }

private:
    const CDataValue &root() const { return *m_tree; }
    void load(const QString &path);
    // Writes the operator's sections to the path, whatever is there; false without them.
    bool seed(const QString &path);
    bool save();
    // Saves; on a failure puts the tree back to before and returns false.
    bool commit(CDataValue before);
    bool copySection(const char *key, CDataValue &out) const;
    CDataValue &section(const char *key, ENUM_VALUE_TYPE type);
    // Index in the list of the first record of that name, -1 when none.
    int findByAccount(const char *list, const QString &account) const;
    CDataValue plainRecord(const CDataValue &stored);
    void protectPasswords(CDataValue &list);

    std::unique_ptr<CDataValue> m_tree;
    std::unique_ptr<ISecretProtector> m_ownProtector;
    ISecretProtector *m_protector = nullptr;
    QString m_lastSaveError;
};

#endif // PROFILEMANAGE_H
