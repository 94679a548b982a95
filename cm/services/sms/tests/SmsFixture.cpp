/*
 * Drives the SMS plugin through a dispatcher over the fake AT layer and records what comes out.
 * Reports land in one list that the query methods filter, and store writes are counted per file
 * name. The add methods put entries straight into the store, past the dispatcher, so they raise no
 * request.
 */
#include "SmsFixture.h"

#include <QtTest/QtTest>

#include <thread>

SmsFixture::SmsFixture(bool initialise)
{
    dispatcher.setReportSink([this](const QByteArray &name, const CDataValue &data, int) {
        reports.append({name, data});
    });
    if (initialise)
        plugin.init(&at);
    // Set after init, so that writes during the start of the plugin are not counted.
    store().setWriteHook([this](const QString &file) { ++writes[file]; });
}

SmsFixture::~SmsFixture()
{
    // The store is reached through a static function and is not owned here. Its hook captures this
    // fixture and must be gone before the counters are.
    store().setWriteHook(nullptr);
}

int SmsFixture::invoke(const QByteArray &name, const CDataValue &request, CDataValue *answer)
{
    CDataValue in = request;
    CDataValue out;
    const int code = dispatcher.invoke(name, in, out);
    if (answer)
        *answer = out;
    return code;
}

void SmsFixture::cancelDuring(const QString &operation, int call, const QByteArray &request)
{
    // The hook holds the counter, so it outlives this method. With call = 2 the first entry only
    // counts and the second one cancels.
    auto calls = std::make_shared<int>(0);
    at.setHook(operation, [this, calls, call, request] {
        if (++*calls != call)
            return;
        std::thread canceller([this, request] { dispatcher.cancel(request); });
        // Joining inside the hook holds the AT operation until the cancel is delivered; otherwise
        // the result would depend on thread timing.
        canceller.join();
    });
}

QList<SmsFixture::Report> SmsFixture::reportsNamed(const QByteArray &name) const
{
    QList<Report> out;
    for (const Report &r : reports)
        if (r.name == name)
            out << r;
    return out;
}

QList<QByteArray> SmsFixture::reportNames() const
{
    QList<QByteArray> out;
    for (const Report &r : reports)
        out << r.name;
    return out;
}

QList<QPair<int, int>> SmsFixture::progress() const
{
    QList<QPair<int, int>> out;
    for (const Report &r : reportsNamed("MESSAGE_FROMUI_SMS_CONTROL_PROGRESSBAR")) {
        BLSmsProgressBarPos pos;
        GetStructFromDataValue(r.data, pos);
        out << qMakePair(pos.nCurrent, pos.nTotal);
    }
    return out;
}

namespace {

QStringList refsOf(const CDataValue &table, const char *typeKey)
{
    QStringList out;
    for (unsigned int i = 0; i < table.arrayCount(); ++i) {
        const CDataValue &e = table.arrayGet(i);
        out << QStringLiteral("%1:%2").arg(e.mapGet("nRef").asInt()).arg(e.mapGet(typeKey).asInt());
    }
    return out;
}

} // namespace

QStringList SmsFixture::boxRefs() const
{
    return refsOf(PluginSmsBusiness::smsFile().boxTable(), "BoxType");
}

QStringList SmsFixture::inboxRefs() const
{
    return refsOf(PluginSmsBusiness::smsFile().inboxTable(), "nBoxType");
}

int SmsFixture::addBox(const QString &number, int boxType, const QString &imsi)
{
    SMS_TABLE_INFO entry;
    entry.Number = number;
    entry.DateTime = QStringLiteral("2011/03/05 09:07:02");
    entry.Content = QStringLiteral("text of ") + number;
    entry.BoxType = boxType;
    entry.IMSI = imsi;
    int reference = 0;
    store().AddSmsTable(entry, reference);
    return reference;
}

int SmsFixture::addInbox(int boxType, bool recycle, const QString &imsi)
{
    tagSmsInboxTableInfo entry;
    entry.IMSI = imsi;
    entry.strPDU = QStringLiteral("07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07");
    entry.nLen = 32;
    // Entries start unread, so a test can see whether a request cleared the mark.
    entry.blUnread = 1;
    entry.nBoxType = boxType;
    entry.blRecycle = recycle;
    int reference = 0;
    store().AddSmsInbox(entry, reference);
    return reference;
}
