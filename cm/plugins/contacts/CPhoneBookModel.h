#ifndef CPHONEBOOKMODEL_H
#define CPHONEBOOKMODEL_H

#include "PhoneBookTypes.h"

#include <CDataValue.h>

#include <QtCore/QObject>
#include <QtWidgets/QTableWidgetItem>

// Every contact the page knows, one list per store and one of all contacts, and the columns of each
// store. The all-list owns the contacts; the store lists point into it.
class CPhoneBookModel : public QObject
{
    Q_OBJECT
public:
    CPhoneBookModel(CPhoneBookManager *manager, QObject *parent = nullptr);
    ~CPhoneBookModel() override;

    void init() {}

    QList<BLPbItem *> *getPhoneBookListByStoreType(int storeType);
    QList<CPhoneBookColumn> *getColumns(int storeType);
    void setColumns(int storeType, const CDataValue &config);
    void setColumnConstraint(int nameMax, int numberMax, int storeType);

    void addPhoneBookItem(const BLPbItem &item);
    BLPbItem *findPbItem(int storeType, int index) const;
    void deletePhoneBookItem(int storeType, int index);
    void movePbItem(int fromStoreType, int toStoreType, int fromIndex, int toIndex);
    void updatePhoneBookItem(const BLPbItem &item);
    void clearPhoneBookListByStoreType(int storeType);
    void clearPhoneBookList();

    int findNumber(int storeType, const QString &number, QList<int> *indexes) const;
    void findNameByNumber(const QString &number, QList<QString> &names) const;
    void findNumberByName(const QString &name, QList<QString> &numbers) const;
    void fuzzySearch(const QString &text, QList<BLPbItem *> &result) const;

private:
    const QList<CPhoneBookColumn> &columnsOf(int storeType) const;

    QList<BLPbItem *> m_all;
    QList<BLPbItem *> m_sim;
    QList<BLPbItem *> m_me;
    QList<BLPbItem *> m_pc;
    QList<CPhoneBookColumn> m_simColumns;
    QList<CPhoneBookColumn> m_meColumns;
    QList<CPhoneBookColumn> m_pcColumns;
    CPhoneBookManager *m_manager;
};

// The folder of the contact pictures: "<user data>/images/".
QString contactPictureFolder();
// Removes a contact picture, but only one the editor wrote: a "<12 digits>.png" file whose real path
// lies inside the picture folder. The path comes from stored data, so anything else stays on disk
// and is logged. True when the file was removed.
bool removeContactPicture(const QString &path);

// Table item of the contacts table's store column: ordered by the store type kept under
// Qt::UserRole there, by locale-aware text elsewhere.
class CTableWidgetItem : public QTableWidgetItem
{
public:
    CTableWidgetItem(const QIcon &icon, const QString &text, int type = Type);
    explicit CTableWidgetItem(const QString &text, int type = Type);
    bool operator<(const QTableWidgetItem &other) const override;
};

#endif // CPHONEBOOKMODEL_H
