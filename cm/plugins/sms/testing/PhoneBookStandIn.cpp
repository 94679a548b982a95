/*
 * Answers name lookups and recipient chooser requests from data a test supplies. Lookups go
 * through a ServiceRecorder, which also counts them, and read a hash that setContacts() builds. A
 * chooser request is only remembered; nothing is answered until confirm() posts the chosen list
 * for the remembered parent.
 */
#include "PhoneBookStandIn.h"

#include <MessageCenter.h>
#include <RecordConverter.h>

namespace {
QString tail7(const QString &number)
{
    // "+15550001234" gives "0001234", so the same number with or without its country prefix has
    // one key.
    return number.size() < 7 ? number : number.right(7);
}
} // namespace

PhoneBookStandIn::PhoneBookStandIn() : m_service(new ServiceRecorder)
{
    m_service->provide("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER", [this](const CDataValue *data) {
        PBFindMessageCnf answer;
        answer.key = data ? data->asQString() : QString();
        answer.results = namesOf(answer.key);
        CDataValue out;
        GetDataValueFromStruct(answer, out);
        return out;
    });
    MessageCenter::defaultCenter()->registerModuleMessage("MODULE_MESSAGE_SELECT_PB_FROM_EXTERNAL", "handleSelect",
                                                          this);
}

PhoneBookStandIn::~PhoneBookStandIn()
{
    MessageCenter::defaultCenter()->unregisterAll(this);
}

void PhoneBookStandIn::setContacts(const QList<PBItemExternal> &contacts)
{
    m_contacts = contacts;
    // The new list replaces the old one, so names from an earlier call must not remain.
    m_byTail.clear();
    for (const PBItemExternal &c : contacts)
        m_byTail[tail7(c.number)].append(c.name);
}

QStringList PhoneBookStandIn::namesOf(const QString &number) const
{
    // Without this check an empty number would match contacts stored with an empty number.
    return number.isEmpty() ? QStringList() : m_byTail.value(tail7(number));
}

int PhoneBookStandIn::lookups() const
{
    return m_service->callsNamed("MODULE_MESSAGE_PHONEBOOK_FINDNAME_BYNUMBER").size();
}

void PhoneBookStandIn::clearLookups()
{
    m_service->clear();
}

void PhoneBookStandIn::handleSelect(CDataValue *data)
{
    // A request without data still counts, and it resets the parent to 0 and the multi-select flag
    // to false.
    ++m_requests;
    m_parent = data ? data->addressMapGet("parentWidget") : 0;
    m_multi = data && data->mapGet("isMultiSelect").asBool();
}

void PhoneBookStandIn::confirm(const QList<PBItemExternal> &chosen)
{
    answerFor(m_parent, chosen);
}

void PhoneBookStandIn::answerFor(quintptr parent, const QList<PBItemExternal> &chosen)
{
    PBSendListMessageCnf answer;
    answer.isMultiSelect = true;
    answer.parentWidget = parent;
    answer.items = chosen;
    CDataValue data;
    GetDataValueFromStruct(answer, data);
    MessageCenter::defaultCenter()->postModuleMessage("MODULE_MESSAGE_PB_SEND_LIST", &data);
}
