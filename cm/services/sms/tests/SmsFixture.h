#ifndef SMSFIXTURE_H
#define SMSFIXTURE_H

#include "FakeAtSublayer.h"
#include "LogCapture.h"
#include "ScopedCmEnvironment.h"
#include "pluginsmsbusiness.h"
#include "smshandlefile.h"

#include "CBusinessDispatcher.h"
#include "CDataValue.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

// One SMS service over FakeAtSublayer in a private environment, with its own dispatcher whose
// reports are recorded, and a count of the store's file writes.
struct SmsFixture
{
    struct Report
    {
        QByteArray name;
        CDataValue data;
    };

    explicit SmsFixture(bool initialise = true);
    ~SmsFixture();

    // Invokes a request through the dispatcher, as DeviceHost does.
    int invoke(const QByteArray &name, const CDataValue &request, CDataValue *answer = nullptr);
    template<class R>
    int invoke(const QByteArray &name, const R &request, CDataValue *answer = nullptr)
    {
        CDataValue value;
        GetDataValueFromStruct(request, value);
        return invoke(name, value, answer);
    }

    // Raises the request's cancel from another thread, the moment the AT operation is entered.
    void cancelDuring(const QString &operation, int call, const QByteArray &request);

    QList<Report> reportsNamed(const QByteArray &name) const;
    QList<QByteArray> reportNames() const;
    // {current, total} of every progress report, in order.
    QList<QPair<int, int>> progress() const;

    SmsHandleFile &store() { return PluginSmsBusiness::smsFile(); }
    // "nRef:BoxType" or "nRef:nBoxType" of each entry, in table order.
    QStringList boxRefs() const;
    QStringList inboxRefs() const;
    // Adds a box entry and returns its reference.
    int addBox(const QString &number, int boxType, const QString &imsi = QString());
    int addInbox(int boxType, bool recycle, const QString &imsi = QString());

    ScopedCmEnvironment env;
    LogCapture log;
    CBusinessDispatcher dispatcher;
    FakeAtSublayer at;
    PluginSmsBusiness plugin{&dispatcher};
    QList<Report> reports;
    QHash<QString, int> writes;  // file name -> writes
};

#endif // SMSFIXTURE_H
