// Phone book page timings: add reports during a copy, search, name look-ups, the chooser's refill,
// the start-up PC list and a large picture import. Offscreen; controls are put straight into the
// control table.
#include "CPhoneBookManager.h"
#include "CPhoneBookModel.h"
#include "CPhonebookMainWidget.h"
#include "CPhonebookPictureDialog.h"
#include "CSmsContactDlg.h"

#include <CCreateObject.h>
#include <CTableWidget.h>
#include <RecordConverter.h>
#include <ScopedCmEnvironment.h>

#include <benchmark/benchmark.h>

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

// Builds one column entry in the form setColumns() takes; key marks a main number and num a phone
// number of either kind.
CDataValue column(const char *name, bool key, bool num, int width)
{
    CDataValue c(VALUE_TYPE_MAP);
    c.mapSet("COLUMN_NAME", CDataValue(name));
    c.mapSet("IS_KEY_COLUMN", CDataValue(key));
    c.mapSet("IS_NUM_COLUMN", CDataValue(num));
    c.mapSet("MAX_LENGTH", CDataValue(40));
    c.mapSet("COLUMN_WIDTH", CDataValue(width));
    return c;
}

CDataValue columns()
{
    CDataValue pc(VALUE_TYPE_ARRAY);
    pc.arrayAppend(column("Name", false, false, 120));
    pc.arrayAppend(column("Mobile", true, true, 120));
    pc.arrayAppend(column("HomeNumber", true, true, 120));
    // WorkNumber is a number but not a main one, so the chooser leaves it out: each PC contact
    // gives it two rows, from Mobile and HomeNumber.
    pc.arrayAppend(column("WorkNumber", false, true, 0));
    CDataValue sim(VALUE_TYPE_ARRAY);
    sim.arrayAppend(column("Name", false, false, 120));
    sim.arrayAppend(column("Mobile", true, true, 120));
    CDataValue config(VALUE_TYPE_MAP);
    config.mapSet("PB_LOCAL_COLUMN", pc);
    config.mapSet("PB_SIM_COLUMN", sim);
    return config;
}

// Contacts are derived from the index alone, so runs are repeatable. Numbers are padded to seven
// digits: index 7 gives "Contact 7" with Mobile "+491700000007", and a PC contact also gets
// "0300000007" and "0400000007".
BLPbItem contact(int store, int index)
{
    BLPbItem item;
    item.storeType = store;
    item.index = index;
    item.fields.insert(QStringLiteral("Name"), QStringLiteral("Contact %1").arg(index));
    item.fields.insert(QStringLiteral("Mobile"), QStringLiteral("+49170%1").arg(index, 7, 10, QLatin1Char('0')));
    if (store == PB_STORE_PC) {
        item.fields.insert(QStringLiteral("HomeNumber"), QStringLiteral("030%1").arg(index, 7, 10, QLatin1Char('0')));
        item.fields.insert(QStringLiteral("WorkNumber"), QStringLiteral("040%1").arg(index, 7, 10, QLatin1Char('0')));
    }
    return item;
}

// A page with its table, a manager and the given contacts.
struct PageWorld
{
    // Members are destroyed in reverse order: first the manager, then the page it was given, and
    // the table last.
    std::unique_ptr<CTableWidget> table{new CTableWidget(QString(), nullptr)};
    std::unique_ptr<CPhonebookMainWidget> page;
    std::unique_ptr<CPhoneBookManager> manager;

    explicit PageWorld(int pcContacts, int simContacts = 0)
    {
        // The table is registered before the page's init(), so that it can already be found by its
        // identifier.
        globalControlList()->insert(QStringLiteral("PHONEBOOK_MAIN_ITEM_TABLE"), table.get());
        page.reset(new CPhonebookMainWidget(QString(), nullptr));
        page->init();
        manager.reset(new CPhoneBookManager(page.get()));
        const CDataValue config = columns();
        // The same column set-up is loaded for the SIM, ME and PC stores, in that order.
        for (int store : {0, 1, 2})
            manager->model()->setColumns(store, config);
        page->initControls(*manager->getCurrentColumns());
        // Contacts go straight into the model, and the page's table is then filled in one go
        // below, so this set-up does not go through the per-contact add path that BM_CopyAddReport
        // times.
        for (int i = 0; i < pcContacts; ++i)
            manager->model()->addPhoneBookItem(contact(PB_STORE_PC, i));
        for (int i = 0; i < simContacts; ++i)
            manager->model()->addPhoneBookItem(contact(PB_STORE_SIM, i));
        page->initPhoneBookTable(manager->getCurrentPbList());
        // Room in every store, so that no storage-full box opens.
        CDataValue storage(VALUE_TYPE_MAP);
        CDataValue counters;
        GetDataValueFromStruct(BLPbGetStorageInfoCnf{250, 0, 0, 0, 100000, pcContacts}, counters);
        storage.mapSet("IPCMSG_MSG_SENDER", CDataValue("PB_MODULE"));
        storage.mapSet("IPCMSG_ERROR_CODE", CDataValue(0));
        storage.mapSet("IPCMSG_RESPONSE_DATA", counters);
        storage.mapSet("IPCMSG_USER_DATA", CDataValue(false));
        manager->handleInitPbStorageInfo(&storage);
    }
    // The control table holds a plain pointer, so the entry must go before the table is deleted.
    // The destructor body runs ahead of the members' own destruction, which gives that order.
    ~PageWorld() { globalControlList()->remove(QStringLiteral("PHONEBOOK_MAIN_ITEM_TABLE")); }
};

void BM_CopyAddReport(benchmark::State &state)
{
    PageWorld world(2000);
    world.table->show();
    // New indexes start far above the 0 to 1999 already loaded, so no added contact repeats an
    // existing one. The time measured includes building the contact.
    int index = 100000;
    for (auto _ : state) {
        world.page->addPhoneBook2Table(contact(PB_STORE_PC, index++));
    }
}
BENCHMARK(BM_CopyAddReport)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State &state)
{
    PageWorld world(5000);
    int n = 0;
    // Cycles through the one-digit searches "0" to "9", so that consecutive runs do not ask for
    // the same text.
    for (auto _ : state)
        world.manager->searchPhoneBook(QString::number(n++ % 10));
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// One iteration makes 2000 look-ups, so the reported time is for the whole batch and has to be
// divided by 2000 for a single one.
void BM_FindNameByNumber2000(benchmark::State &state)
{
    PageWorld world(2000);
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            // The number is asked for in national form while the contact holds the international
            // one: for i = 5, "01700000005" against "+491700000005". The look-up therefore cannot
            // succeed by plain string comparison.
            CDataValue number(QStringLiteral("0170%1").arg(i, 7, 10, QLatin1Char('0')));
            benchmark::DoNotOptimize(world.manager->findNameByNumber(&number));
        }
    }
}
BENCHMARK(BM_FindNameByNumber2000)->Unit(benchmark::kMillisecond);

// Times the refill done at each opening. With 2000 PC contacts of two main numbers each, 4000 rows
// go into the table of all contacts and 4000 into the PC table.
void BM_OpenChooser(benchmark::State &state)
{
    const char *ids[] = {"SMS_CONTACT_DIALOG_TABLEWIDGET_ALL", "SMS_CONTACT_DIALOG_TABLEWIDGET_PC",
                         "SMS_CONTACT_DIALOG_TABLEWIDGET_SIM", "SMS_CONTACT_DIALOG_TABLEWIDGET_SEARCH"};
    std::vector<std::unique_ptr<CTableWidget>> tables;
    for (const char *id : ids) {
        tables.emplace_back(new CTableWidget(QString(), nullptr));
        // The tables must be registered before chooser.init(), which looks them up once and keeps
        // the pointers.
        globalControlList()->insert(QString::fromLatin1(id), tables.back().get());
    }
    PageWorld world(2000);
    CSmsContactDlg chooser(QString(), nullptr);
    chooser.init();
    chooser.setPhoneBookManger(world.manager.get());
    for (auto _ : state)
        chooser.initContactList(true);
    // The identifiers are removed while the tables still exist, so no dangling pointers stay in
    // the global table for later benchmarks.
    for (const char *id : ids)
        globalControlList()->remove(QString::fromLatin1(id));
}
BENCHMARK(BM_OpenChooser)->Unit(benchmark::kMillisecond);

void BM_StartUpPcList5000(benchmark::State &state)
{
    QList<BLPbItem> items;
    for (int i = 0; i < 5000; ++i)
        items.append(contact(PB_STORE_PC, i));
    CDataValue reply(VALUE_TYPE_MAP);
    CDataValue list;
    GetDataValueFromStruct(BLPbInitListCnf{items, QString()}, list);
    // The request travels in the reply's user data, next to the list it asked for.
    CDataValue request;
    GetDataValueFromStruct(BLPbInitListReq{true, false, QString()}, request);
    reply.mapSet("IPCMSG_ERROR_CODE", CDataValue(0));
    reply.mapSet("IPCMSG_RESPONSE_DATA", list);
    reply.mapSet("IPCMSG_USER_DATA", request);
    PageWorld world(0);
    for (auto _ : state) {
        // Each run hands the handler its own copy, as it takes a non-const pointer and the reply
        // is reused.
        CDataValue copy = reply;
        world.manager->handleInitPbList(&copy);
    }
}
BENCHMARK(BM_StartUpPcList5000)->Unit(benchmark::kMillisecond);

void BM_Import24Megapixel(benchmark::State &state)
{
    const QString path = QString::fromLocal8Bit(qgetenv("CM_USER_DATA_PATH")) + QStringLiteral("/big.png");
    // 6000 x 4000 is 24 million pixels, or 96 MB at four bytes each. The file is written once,
    // before the timed loop, so only the import is measured.
    QImage image(6000, 4000, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.save(path);
    CPicturePickerWidget picker(QString(), nullptr);
    picker.resize(240, 240);
    for (auto _ : state)
        picker.setImage(path);
}
BENCHMARK(BM_Import24Megapixel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when QApplication is constructed, so this has to be set first; it lets
    // the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ScopedCmEnvironment env(0.01);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
