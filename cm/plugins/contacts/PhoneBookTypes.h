#ifndef PHONEBOOKTYPES_H
#define PHONEBOOKTYPES_H

#include <records/PhoneBookRecords.h>

#include <QtCore/QList>
#include <QtCore/QString>

class CPhoneBookManager;
class QWidget;

// Store types of the phone book.
enum PhoneBookStore { PB_STORE_SIM = 0, PB_STORE_ME = 1, PB_STORE_PC = 2, PB_STORE_ALL = 3 };

// One configured column of a store: which field, whether it is a number and a main number, its
// caption, its longest value and its width in the contacts table (0 or less: not shown there).
struct CPhoneBookColumn
{
    QString columnName;
    bool isKeyColumn = false;
    bool isNumColumn = false;
    QString stringId;
    int maxLength = 0;
    int columnWidth = 0;
};

// What the manager drives on the contacts page.
class IPhoneBookUICallback
{
public:
    virtual ~IPhoneBookUICallback() = default;
    virtual void initPhoneBookTable(QList<BLPbItem *> *list) = 0;
    virtual void addPhoneBookItems(int successCount, int failCount) = 0;
    virtual void addPhoneBook2Table(const BLPbItem &item) = 0;
    virtual void deletePhoneBookItem(int storeType, int index) = 0;
    virtual void deletePhoneBook(QList<BLPbDeleteSingleItemRes> &done, QList<BLPbDeleteSingleItemRes> &failed) = 0;
    virtual void updatePhoneBookItem(const BLPbItem &item, int errorCode) = 0;
    virtual void initControls(QList<CPhoneBookColumn> &columns) = 0;
    virtual void loadLanguage() = 0;
    virtual void unpluginDevice() = 0;
    virtual void savePbFromSms(const QString &number, QWidget *parent) = 0;
    virtual void selectPbFromExternal(bool isMultiSelect, QWidget *parent) = 0;
    virtual void setPhoneBookManager(CPhoneBookManager *manager) = 0;
    virtual void movePbItemsFinishCallBack(int successCount, int failCount) = 0;
    virtual void movePbItemCallBack(int fromStoreType, int toStoreType, int fromIndex, int toIndex) = 0;
    virtual void onDeviceReady() = 0;
    virtual void onSimCardReady() = 0;
    virtual void addMyNumber(const BLPbItem &item) = 0;
    virtual void deleteMyNumber() = 0;
    virtual QWidget *getMainWidget() = 0;
};

#endif // PHONEBOOKTYPES_H
