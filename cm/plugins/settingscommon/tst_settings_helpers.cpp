#include "SettingsPageHelpers.h"

#include <QtTest/QtTest>

class TestSettingsHelpers : public QObject
{
    Q_OBJECT

private slots:
    void adoptionKeepsTheParentChainOpen();
};

void TestSettingsHelpers::adoptionKeepsTheParentChainOpen()
{
    QWidget main;
    auto *dialog = new QWidget(nullptr, Qt::Dialog);
    SettingsPage::adoptBy(dialog, &main);
    QCOMPARE(dialog->parentWidget(), &main);
    QVERIFY(dialog->isWindow());
    // A box the dialog opened is a window of its own, so that the dialog is no ancestor of it
    // in Qt's sense; as the top window it must not become the dialog's parent.
    auto *box = new QWidget(dialog, Qt::Dialog);
    auto *boxChild = new QWidget(box);
    for (QWidget *top : {box, boxChild, dialog}) {
        SettingsPage::adoptBy(dialog, top);
        QCOMPARE(dialog->parentWidget(), &main);
    }
}

QTEST_MAIN(TestSettingsHelpers)
#include "tst_settings_helpers.moc"
