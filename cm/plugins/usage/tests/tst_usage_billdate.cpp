// The bill-day picker built from a small description: days up to 28 are taken at once, 29 to 31
// only once their question box is answered Yes, and a dialog without its grid answers -1.
#include "cbilldatewidget.h"
#include "cstatisticsbilldateselectdialog.h"
#include "UsageTexts.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CMMessageBox.h>
#include <CMutiLanguage.h>
#include <CObjectFactory.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <CZULMessageLabel.h>
#include <ScopedCmEnvironment.h>

#include <QtTest/QtTest>

namespace {

// One node of a description: the class to create and, under Attribute, its position and size.
// Nested controls are added by the caller under Childlist.
CDataValue entry(const char *className, int x, int y, int width, int height)
{
    CDataValue attributes(VALUE_TYPE_MAP);
    attributes.mapSet("X", CDataValue(x));
    attributes.mapSet("Y", CDataValue(y));
    attributes.mapSet("Width", CDataValue(width));
    attributes.mapSet("Height", CDataValue(height));
    CDataValue node(VALUE_TYPE_MAP);
    node.mapSet("ClassName", CDataValue(className));
    node.mapSet("Attribute", attributes);
    return node;
}

// The dialog, with or without its grid, under its own identifiers.
QString writeDescription(const QString &folder, const QString &dialogId, bool withGrid)
{
    CDataValue dialog = entry("CStatisticsBillDateSelectDialog", 0, 0, 400, 330);
    if (withGrid) {
        CDataValue children(VALUE_TYPE_MAP);
        // gridLayout() expects the grid to have exactly this width and height.
        children.mapSet("STATISTICS_BILLDATE_WIDGET", entry("CBillDateWidget", 22, 50, 355, 255));
        dialog.mapSet("Childlist", children);
    }
    CDataValue root(VALUE_TYPE_MAP);
    root.mapSet(dialogId, dialog);
    const QString path = folder + QLatin1Char('/') + dialogId + QStringLiteral(".xml");
    // An empty path reports a failed save, which init() checks before building anything.
    return root.saveFileAs(path) ? path : QString();
}

// Days fill the grid row by row from 0, seven to a row: 28 gives 27 / 7 = 3 and 27 % 7 = 6, the
// last cell of the fourth row. The point is in viewport coordinates, so clicks must go to the
// grid's viewport.
QPoint cellCentre(CBillDateWidget *grid, int day)
{
    return grid->visualItemRect(grid->item((day - 1) / 7, (day - 1) % 7)).center();
}

} // namespace

// Each test function works on its own dialog, built by init() and deleted by cleanup(), so a day
// chosen in one test cannot affect the next.
class TestUsageBillDate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gridLayout();
    void dayUpToTwentyEightAcceptsAtOnce();
    void lateDayWaitsForTheBox_data();
    void lateDayWaitsForTheBox();
    void emptyCellChangesNothing();
    void selectionOutsideTheMonthIsIgnored();
    void dialogWithoutGrid();

private:
    ScopedCmEnvironment m_env{0.01};
    // Plain pointers that do not own the controls; the list is cleared before each build because
    // the previous dialog's entries point to deleted widgets.
    QHash<QString, QWidget *> m_controls;
    CDataValue m_tree;
    CStatisticsBillDateSelectDialog *m_dialog = nullptr;
    // Belongs to the dialog and is deleted with it, so cleanup() only resets this pointer.
    CBillDateWidget *m_grid = nullptr;
};

void TestUsageBillDate::initTestCase()
{
    // The %1 is the place for the clicked day, which lateDayWaitsForTheBox() checks in the
    // finished text.
    QVERIFY(useEnglishTexts(m_env.rootPath(),
                            {{"IDS_STATISTICS_BILL_DATE_MSG_CONFIRM", "Day %1 is missing in some months."}}));
    // Both classes must be registered before the first createControl(), which finds them by the
    // names in the description.
    CObjectFactory::getInstance()->registerObject<CStatisticsBillDateSelectDialog>();
    CObjectFactory::getInstance()->registerObject<CBillDateWidget>();
}

void TestUsageBillDate::init()
{
    const QString file = writeDescription(m_env.rootPath(), QStringLiteral("STATISTICS_BILLDATE_SELECT_DIALOG"), true);
    QVERIFY(!file.isEmpty());
    m_controls.clear();
    createControl(&m_tree, file, globalControlList(), &m_controls);
    m_dialog = qobject_cast<CStatisticsBillDateSelectDialog *>(m_controls.value("STATISTICS_BILLDATE_SELECT_DIALOG"));
    QVERIFY(m_dialog);
    m_grid = m_dialog->billDateWidget();
    QVERIFY(m_grid);
    // The dialog must use the very grid the description created, not a second one of its own.
    QCOMPARE(m_grid, m_controls.value("STATISTICS_BILLDATE_WIDGET"));
    // Day 5 is the known starting choice; later tests compare with it to show that nothing
    // changed.
    m_dialog->setSelecteDay(5);
    m_dialog->show();
    // The clicks and visibility checks need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog));
}

void TestUsageBillDate::cleanup()
{
    delete m_dialog;
    m_dialog = nullptr;
    m_grid = nullptr;
}

void TestUsageBillDate::gridLayout()
{
    QCOMPARE(m_dialog->titleLabel1()->text(), QStringLiteral("Select"));
    QCOMPARE(m_dialog->titleLabel2()->text(), QStringLiteral("Bill Date"));
    QCOMPARE(m_grid->size(), QSize(355, 255));
    QCOMPARE(m_grid->rowCount(), 5);
    QCOMPARE(m_grid->columnCount(), 7);
    // Seven columns hold 31 days in five rows, the last one with 29, 30 and 31 only.
    for (int day = 1; day <= 31; ++day)
        QCOMPARE(m_grid->item((day - 1) / 7, (day - 1) % 7)->text(), QString::number(day));
    // The remaining four cells must have no item at all, not just an empty text.
    for (int column = 3; column < 7; ++column)
        QVERIFY(!m_grid->item(4, column));
    // Five rows of 50 need 250 of the 255 pixels in height, and seven columns 350 of the 355 in
    // width.
    QCOMPARE(m_grid->rowHeight(2), 50);
    QCOMPARE(m_grid->columnWidth(6), 50);
    // Day 5 lies at row 0, column 4, since 4 / 7 = 0 and 4 % 7 = 4.
    QCOMPARE(m_grid->selectedItems(), QList<QTableWidgetItem *>{m_grid->item(0, 4)});
}

void TestUsageBillDate::dayUpToTwentyEightAcceptsAtOnce()
{
    // The spy has to exist before the click, because the signal is sent while the click is
    // handled.
    QSignalSpy finished(m_dialog, &QDialog::finished);
    // A real click on the cell of 28, through the grid's own connection.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(m_grid, 28));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QVERIFY(!m_dialog->isVisible());
    // Every month has a day 28, so it is the last day that needs no question.
    QVERIFY(!m_grid->confirmBox()->isVisible());
    QCOMPARE(m_dialog->getSelectedDay(), 28);
}

// The answer is the button to press, or "close" or "Escape" for leaving the box without one. Only
// Yes may take the day; the other three ways must all count as a refusal.
void TestUsageBillDate::lateDayWaitsForTheBox_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("taken");
    QTest::newRow("29, Yes") << 29 << "Yes" << true;
    QTest::newRow("31, Yes") << 31 << "Yes" << true;
    QTest::newRow("30, No") << 30 << "No" << false;
    QTest::newRow("31, close button") << 31 << "close" << false;
    QTest::newRow("29, Escape") << 29 << "Escape" << false;
}

void TestUsageBillDate::lateDayWaitsForTheBox()
{
    QFETCH(int, day);
    QFETCH(QString, answer);
    QFETCH(bool, taken);
    QSignalSpy finished(m_dialog, &QDialog::finished);
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(m_grid, day));
    CMMessageBox *box = m_grid->confirmBox();
    // The click has already returned while the box is open, so the box must not block in an event
    // loop of its own; otherwise the test would never get here to answer it.
    QVERIFY(box->isVisible());
    QVERIFY(m_dialog->isVisible());
    // The picker may not finish before the question is answered.
    QCOMPARE(finished.size(), 0);
    QCOMPARE(box->getTextLabel()->text(), QStringLiteral("Day %1 is missing in some months.").arg(day));
    // The title is spread over two labels, so they are joined with a space before the comparison.
    QCOMPARE(box->titleLabel1()->text() + QLatin1Char(' ') + box->titleLabel2()->text(),
             localizedString(QStringLiteral("IDS_APP_NAME")));
    // A question: Yes and No, nothing else.
    QVERIFY(box->getButton(0)->isVisibleTo(box));
    QVERIFY(box->getButton(1)->isVisibleTo(box));
    QVERIFY(!box->getButton(2)->isVisibleTo(box));
    QVERIFY(!box->getButton(3)->isVisibleTo(box));
    // Button 0 is Yes and button 1 is No. Escape is sent to the Yes button on purpose: even there
    // it must not accept the day.
    if (answer == QLatin1String("Yes"))
        box->getButton(0)->click();
    else if (answer == QLatin1String("No"))
        box->getButton(1)->click();
    else if (answer == QLatin1String("close"))
        box->closeButton()->click();
    else
        QTest::keyClick(box->getButton(0), Qt::Key_Escape);
    QVERIFY(!box->isVisible());
    if (taken) {
        // Exactly one signal: answering the box must not finish the dialog twice.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QCOMPARE(m_dialog->getSelectedDay(), day);
        return;
    }
    // Not taken: the picker stays open on the day it had, for another choice.
    QCOMPARE(finished.size(), 0);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->getSelectedDay(), 5);
    QCOMPARE(m_grid->selectedItems(), QList<QTableWidgetItem *>{m_grid->item(0, 4)});
    // A refused day must leave nothing pending: the next click, on 12, is taken at once and gives
    // the first finished signal.
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {}, cellCentre(m_grid, 12));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_dialog->getSelectedDay(), 12);
}

void TestUsageBillDate::emptyCellChangesNothing()
{
    QSignalSpy clicked(m_grid, &CBillDateWidget::afterClickDay);
    // The first and last of the empty cells, which by position would be days 32 and 35. The slot
    // is called directly because cellCentre() needs an item, and these cells have none.
    m_grid->onCellClicked(4, 3);
    m_grid->onCellClicked(4, 6);
    QCOMPARE(clicked.size(), 0);
    QCOMPARE(m_dialog->getSelectedDay(), 5);
    QVERIFY(m_dialog->isVisible());
    QVERIFY(!m_grid->confirmBox()->isVisible());
}

void TestUsageBillDate::selectionOutsideTheMonthIsIgnored()
{
    // 0 and 32 lie just outside the valid range on either side. The day and the marked cell must
    // both stay at 5.
    for (int day : {0, 32, -1}) {
        m_dialog->setSelecteDay(day);
        QCOMPARE(m_dialog->getSelectedDay(), 5);
        QCOMPARE(m_grid->selectedItems(), QList<QTableWidgetItem *>{m_grid->item(0, 4)});
    }
    // A day set from code is held at once, even a late one; no answer to the question box is
    // needed here. 31 lies at 30 / 7 = 4 and 30 % 7 = 2.
    m_dialog->setSelecteDay(31);
    QCOMPARE(m_dialog->getSelectedDay(), 31);
    QCOMPARE(m_grid->selectedItems(), QList<QTableWidgetItem *>{m_grid->item(4, 2)});
    // Before anything is set a fresh grid holds 0, which no bill day accepts.
    CBillDateWidget fresh(QStringLiteral("FRESH"), nullptr);
    QCOMPARE(fresh.getCurrentSelected(), 0);
}

void TestUsageBillDate::dialogWithoutGrid()
{
    delete m_dialog;  // its grid leaves the process-wide table with it
    // Reset at once, so that cleanup() does not delete the old dialog again if a check fails
    // before the new one is assigned.
    m_dialog = nullptr;
    // A lookup by identifier must not return the deleted grid, or the bare dialog below could be
    // tested against a stale pointer.
    QVERIFY(!globalControlList()->value(QStringLiteral("STATISTICS_BILLDATE_WIDGET")));
    const QString file = writeDescription(m_env.rootPath(), QStringLiteral("BARE_DIALOG"), false);
    // A separate list, since m_controls still holds pointers to the dialog just deleted.
    QHash<QString, QWidget *> controls;
    CDataValue tree;
    createControl(&tree, file, globalControlList(), &controls);
    // Stored in the member so that cleanup() deletes this dialog too.
    m_dialog = qobject_cast<CStatisticsBillDateSelectDialog *>(controls.value("BARE_DIALOG"));
    QVERIFY(m_dialog);
    QVERIFY(!m_dialog->billDateWidget());
    // Without a grid there is nowhere to keep the day, so setting 12 must pass without effect. The
    // -1 differs from all bill days and from the 0 of a fresh grid.
    m_dialog->setSelecteDay(12);
    QCOMPARE(m_dialog->getSelectedDay(), -1);
}

QTEST_MAIN(TestUsageBillDate)
#include "tst_usage_billdate.moc"
