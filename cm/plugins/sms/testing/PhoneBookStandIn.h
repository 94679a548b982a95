#ifndef PHONEBOOKSTANDIN_H
#define PHONEBOOKSTANDIN_H

#include <CDataValue.h>
#include <ServiceRecorder.h>
#include <records/PhoneBookRecords.h>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>

#include <memory>

// Stands in for the phone book page in SMS page tests: the name lookup over a contact list (a number
// matches a contact whose number ends in the same last 7 characters; shorter numbers compare whole)
// and the recipient chooser, which answers for the parent it was asked by once the test confirms.
class PhoneBookStandIn : public QObject
{
    Q_OBJECT
public:
    PhoneBookStandIn();
    ~PhoneBookStandIn() override;

    // Contacts in the phone book's order.
    void setContacts(const QList<PBItemExternal> &contacts);
    QList<PBItemExternal> contacts() const { return m_contacts; }

    // The names the lookup answers for the number.
    QStringList namesOf(const QString &number) const;
    int lookups() const;
    void clearLookups();

    // The parent address of the last chooser request, 0 before any.
    quintptr chooserParent() const { return m_parent; }
    int chooserRequests() const { return m_requests; }
    bool lastRequestMultiSelect() const { return m_multi; }
    // The user confirms the chooser with these contacts: the list goes out for the asking parent.
    void confirm(const QList<PBItemExternal> &chosen);
    // The same list broadcast for any parent address, as another page's chooser would.
    static void answerFor(quintptr parent, const QList<PBItemExternal> &chosen);

public slots:
    void handleSelect(CDataValue *data);

private:
    std::unique_ptr<ServiceRecorder> m_service;
    QList<PBItemExternal> m_contacts;
    // Names by the last 7 characters of their numbers, in the phone book's order.
    QHash<QString, QStringList> m_byTail;
    quintptr m_parent = 0;
    int m_requests = 0;
    bool m_multi = false;
};

#endif // PHONEBOOKSTANDIN_H
