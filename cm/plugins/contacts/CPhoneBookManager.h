#ifndef CPHONEBOOKMANAGER_H
#define CPHONEBOOKMANAGER_H

#include "PhoneBookTypes.h"

#include <CDataValue.h>
#include <records/SmsRecords.h>

#include <QtCore/QObject>
#include <QtCore/QVector>

class CPhoneBookModel;

// The spine of the phone book page: holds the model, runs the start-up chains against the phone book
// device service, sends the contact requests, keeps model and page in step with the replies and
// reports, and serves the other pages' look-ups.
class CPhoneBookManager : public QObject
{
    Q_OBJECT
public:
    CPhoneBookManager(IPhoneBookUICallback *callback, QObject *parent = nullptr);
    ~CPhoneBookManager() override;

    CPhoneBookModel *model() const { return m_model; }
    void loadLanguage();

    int getCurrentStoreType() const { return m_currentStoreType; }
    QList<BLPbItem *> *getPbListByStoreType(int storeType);
    QList<BLPbItem *> *getCurrentPbList() { return getPbListByStoreType(m_currentStoreType); }
    QList<CPhoneBookColumn> *getColumnsByStoreType(int storeType);
    QList<CPhoneBookColumn> *getCurrentColumns() { return getColumnsByStoreType(m_currentStoreType); }
    bool isDeviceAvailable() const { return m_deviceAvailable; }
    QString getCurrentIMSI() const { return m_imsi; }
    // Why the last add or change of a contact could not be stored; empty when it was.
    QString lastSaveError() const { return m_lastSaveError; }
    BLPbItem *findPbItem(int storeType, int index);
    BLPbGetStorageInfoCnf storageInfo() const { return m_storage; }
    BLPbGetConstraintCnf constraint() const { return m_constraint; }

    // Requests.
    void addNewPhoneBookItem(QList<BLPbItem> &items);
    void updatePhoneBookItem(BLPbItem &item);
    void deletePhoneBookItem(QList<BLPbDeleteItem> &items);
    void movePbItems(QList<BLPbItem> &items, int fromStoreType, int toStoreType);
    void sendCancelMessage(const QString &requestName);

    // Rules.
    bool isStorageFull(int storeType) const;
    void updateStorageInfoByStoreType(int storeType, int delta);
    bool hasNumber(int storeType, const QString &number, int exceptIndex) const;
    bool hasSameNumber(int storeType, const QList<BLPbItem> &items) const;
    void validatePbItemLen(int storeType, BLPbItem &item);
    // The longest start of name that takes at most maxBytes on the SIM, cut between whole characters.
    static QString fitSimName(const QString &name, int maxBytes);

    // Page services.
    void searchPhoneBook(const QString &text);
    void sendMessage(QList<BLPbItem> &contacts);
    void sendMessage(QVector<QString> &numbers);
    void sendPbListMessage(QList<PBItemExternal> &items, QWidget *parent, bool isMultiSelect);
    void sendPbListChangedMessage(bool isPC);

    // The widget at an address another plug-in handed over, or null (with a log line) when no live
    // widget has it.
    static QWidget *liveWidget(quintptr address);

public slots:
    void initPbSimList();
    void initPbPcList();
    void initPhoneBookStorageInfo(bool isLocal = false);
    void initPhoneBookConstraint();
    void initColumns();
    void handleUnpluginDevice();

    void handleInitPbList(CDataValue *data);
    void handleInitPbConstraint(CDataValue *data);
    void handleInitPbStorageInfo(CDataValue *data);
    void handleDeleteSinglePbItemRes(CDataValue *data);
    void handleDeletePbItem(CDataValue *data);
    void handleUpdatePbItem(CDataValue *data);
    void handleAddNewPbItem(CDataValue *data);
    void handleAddNewPbItemRes(CDataValue *data);
    void handleMovePbItem(CDataValue *data);
    void handleMoveSinglePbItemRes(CDataValue *data);
    CDataValue getPbListByStoreType(CDataValue *data);
    CDataValue findNumberByName(CDataValue *data);
    CDataValue findNameByNumber(CDataValue *data);
    CDataValue getPbStorageInfo(CDataValue *data);
    void handleSavePbFromSms(CDataValue *data);
    void handleSelPbFromEx(CDataValue *data);
    void handleIMSIReadyMessage(CDataValue *data);

private:
    // The page, or null with one log line: the manager keeps serving without a page.
    IPhoneBookUICallback *ui();
    void postList(bool isPC);
    void relistSimAfterFailure(bool simTouched);

    IPhoneBookUICallback *m_callback;
    CPhoneBookModel *m_model;
    BLPbGetConstraintCnf m_constraint;
    BLPbGetStorageInfoCnf m_storage;
    int m_currentStoreType = PB_STORE_ALL;
    bool m_deviceAvailable = false;
    CDataValue m_columnConfig;
    QString m_imsi;
    bool m_imsiHandled = false;
    bool m_loggedNoPage = false;
    QString m_lastSaveError;
};

#endif // CPHONEBOOKMANAGER_H
