/*
 * Gives manager tests a page that displays nothing and keeps a log instead. Callbacks append one
 * formatted line to a shared list in order of arrival, so a test can compare the whole sequence
 * with the expected one. The names of a table fill, the last parent widget and the manager pointer
 * are kept beside that list for closer checks. Nothing is cleared in between, so entries pile up
 * until the test empties the lists itself.
 */
#ifndef RECORDINGPAGE_H
#define RECORDINGPAGE_H

#include "PhoneBookTypes.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

// Stands in for the contacts page in manager tests: records every callback with its arguments.
class RecordingPage : public QWidget, public IPhoneBookUICallback
{
public:
    QStringList calls;
    QList<QStringList> tables;  // names of each initPhoneBookTable list
    CPhoneBookManager *manager = nullptr;
    // Set by the save and select requests and kept until the next of them; the page does not own
    // it.
    QWidget *lastParent = nullptr;

    void initPhoneBookTable(QList<BLPbItem *> *list) override
    {
        QStringList names;
        for (const BLPbItem *item : *list)
            names.append(item->fields.value(QStringLiteral("Name")));
        // An empty list still leaves a trace: an empty entry here and "table 0" in calls.
        tables.append(names);
        calls.append(QStringLiteral("table %1").arg(names.size()));
    }
    void addPhoneBookItems(int s, int f) override { calls.append(QStringLiteral("added %1 %2").arg(s).arg(f)); }
    void addPhoneBook2Table(const BLPbItem &item) override
    {
        calls.append(QStringLiteral("row %1 %2").arg(item.storeType).arg(item.index));
    }
    void deletePhoneBookItem(int store, int index) override
    {
        calls.append(QStringLiteral("deleted row %1 %2").arg(store).arg(index));
    }
    void deletePhoneBook(QList<BLPbDeleteSingleItemRes> &done, QList<BLPbDeleteSingleItemRes> &failed) override
    {
        calls.append(QStringLiteral("deleted %1 %2").arg(done.size()).arg(failed.size()));
    }
    void updatePhoneBookItem(const BLPbItem &item, int code) override
    {
        calls.append(QStringLiteral("updated %1 %2 %3").arg(item.index).arg(item.fields.value("Name")).arg(code));
    }
    void initControls(QList<CPhoneBookColumn> &columns) override { calls.append(QStringLiteral("columns %1").arg(columns.size())); }
    void loadLanguage() override { calls.append(QStringLiteral("language")); }
    void unpluginDevice() override { calls.append(QStringLiteral("unplug")); }
    void savePbFromSms(const QString &number, QWidget *parent) override
    {
        lastParent = parent;
        calls.append(QStringLiteral("save %1").arg(number));
    }
    void selectPbFromExternal(bool multi, QWidget *parent) override
    {
        lastParent = parent;
        // arg() takes the bool as an integer, so a multiple selection reads "select 1" and a
        // single one "select 0".
        calls.append(QStringLiteral("select %1").arg(multi));
    }
    void setPhoneBookManager(CPhoneBookManager *m) override { manager = m; }
    void movePbItemsFinishCallBack(int s, int f) override { calls.append(QStringLiteral("moved %1 %2").arg(s).arg(f)); }
    void movePbItemCallBack(int fs, int ts, int fi, int ti) override
    {
        calls.append(QStringLiteral("move row %1 %2 %3 %4").arg(fs).arg(ts).arg(fi).arg(ti));
    }
    void onDeviceReady() override { calls.append(QStringLiteral("device ready")); }
    void onSimCardReady() override { calls.append(QStringLiteral("sim ready")); }
    // The own-number callbacks leave no entry, so expected sequences need not list them.
    void addMyNumber(const BLPbItem &) override {}
    void deleteMyNumber() override {}
    QWidget *getMainWidget() override { return this; }
};

#endif // RECORDINGPAGE_H
