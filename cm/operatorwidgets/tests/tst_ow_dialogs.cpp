/*
 * Drives the framework's dialogs, message boxes and progress dialogs through Qt Test and checks
 * their geometry, style sheets, results and the turns that notices take. The skin settings are
 * static members shared by the dialogs, so they are cleared around each test, and a test sets them
 * before it builds a dialog. Tests of modal loops queue their click or key on a timer before
 * calling exec. Tests that need a main window enter a local one in the global control list as
 * PLUGINMAIN_MAIN, and wait for events before they read what the window system decides.
 */
#include "SheetGuard.h"
#include "TestTree.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CMProgressDialog.h>
#include <CNumberLabel.h>
#include <CProgressBar.h>
#include <CSlashLabel.h>
#include <CTitleLabel.h>
#include <CTitleBar.h>
#include <CTotalLabel.h>
#include <CZULDialog.h>
#include <CZULDlgTitleLabel1.h>
#include <CZULDlgTitleLabel2.h>
#include <CZULMessageLabel.h>
#include <CZULProgressDialog.h>
#include <QtGui/QWindow>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace {
// Saves a picture of one flat colour and returns its path. The path is good only while dir lives,
// because QTemporaryDir removes its folder when it is destroyed.
QString picture(QTemporaryDir &dir, const QString &name, QSize size, QColor colour = Qt::darkCyan)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Clicks a widget once the modal loop runs.
void clickLater(QAbstractButton *button)
{
    // A zero timer fires only when an event loop runs, so it has to be queued before exec, which
    // then delivers it. With the button as context the click is dropped if the button dies first.
    QTimer::singleShot(0, button, [button] { button->click(); });
}

// The size a widget has when the window system makes its window.
class SizeAtWindowMade : public QObject
{
public:
    // Stays at the default, empty QSize until the window is made, which also tells a test that the
    // event never came.
    QSize size;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // WinIdChange is sent when the native window is created. Only the first usable size is
        // kept, so a window made anew later does not overwrite it.
        if (event->type() == QEvent::WinIdChange && size.isEmpty())
            size = static_cast<QWidget *>(watched)->size();
        // The event is only watched; returning false lets the widget handle it as usual.
        return false;
    }
};

// Compares the label's height with the height its text needs at the present width, so a wrapped
// last line that is cut off counts as not fitting. The box must be laid out before this means
// anything.
bool textFits(CMMessageBox &box)
{
    const QLabel *label = box.getTextLabel();
    return label->height() >= label->heightForWidth(label->width());
}
}

// Qt Test runs the private slots in the order declared here. A slot ending in _data supplies the
// rows for the slot of the same name, and init and cleanup run around each row.
class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void titleSplit_data();
    void titleSplit();
    void titleButtonsAndImages();
    void unusableImageListsLeaveButtonPlain();
    void cornerMask_data();
    void cornerMask();
    void skinKeys();
    void closeButtonRejectsAndReports();
    void topWidgetFallsBackToMainWindow();

    void messageBoxFlags_data();
    void messageBoxFlags();
    void messageBoxExecResults_data();
    void messageBoxExecResults();
    void escapeAnswersAsTheCloseButton_data();
    void escapeAnswersAsTheCloseButton();
    void disconnectDefaultKeepsCallersSlot();
    void messageBoxIcons();
    void messageBoxLook_data();
    void messageBoxLook();
    void eightDigitColourIsReadAsQssArgb();
    void messageBoxCreatableAndBadIndexes();
    void messageBoxWindowMadeAtItsSize_data();
    void messageBoxWindowMadeAtItsSize();
    void dialogWindowMadeAtItsSize();
    void reportedOldSizeIsAskedForAgain();
    void keptAsideNoticeWaitsForTheMainWindow();
    void windowsOverANoticeOutliveIt();
    void aPageNoticeAndASetAsideNoticeTakeTurns();
    void noticesHoldTheMainWindowAndReturnAnswersThem();
    void aDialogInAnswerAndTheNoticesTakeTurns();

    void numberedProgress();
    void plainProgress();
};

void TestDialogs::init()
{
    // QSignalSpy can record the argument of buttonClicked only if its pointer type is known to the
    // meta-object system.
    qRegisterMetaType<QAbstractButton *>();
    // Clears the whole array, not just entries 0 (close button) and 3 (minimise button) that the
    // tests here fill.
    for (QStringList &list : CDialog::m_lstImage)
        list.clear();
    CDialog::m_ngRadius = 0;
    CDialog::m_strGlobalTitle.clear();
    CMMessageBox::m_bStretch = false;
    CMMessageBox::m_strColor.clear();
    CMMessageBox::m_strImage.clear();
    CMMessageBox::m_strDefaultIcon.clear();
    CMMessageBox::m_strWarningIcon.clear();
}

// Runs after the test's locals are gone. The main window was one of them, so its name must leave
// the control list, or the next test that looks for the top widget could be handed a dead pointer.
void TestDialogs::cleanup()
{
    init();
    globalControlList()->remove(QStringLiteral("PLUGINMAIN_MAIN"));
}

void TestDialogs::titleSplit_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("label1");
    QTest::addColumn<QString>("label2");
    QTest::newRow("two words") << "Set Up" << "" << "Set" << "Up";
    QTest::newRow("one word") << "Settings" << "" << "Settings" << "";
    // The title is cut at the first blank only; a second blank stays at the front of the second
    // part, giving "Set" and " Up".
    QTest::newRow("two blanks") << "Set  Up" << "" << "Set" << " Up";
    QTest::newRow("three words") << "New SMS message" << "" << "New" << "SMS message";
    // A second text given by the caller switches the splitting off, so the first keeps its blank.
    QTest::newRow("second given") << "Set Up" << "Now" << "Set Up" << "Now";
}

void TestDialogs::titleSplit()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    CZULDialog dialog(QString(), nullptr);
    dialog.resize(400, 300);
    dialog.setTitle(first, second);
    // QTEST compares with the named column of the current row, which is why the expected texts are
    // not fetched above.
    QTEST(dialog.titleLabel1()->text(), "label1");
    QTEST(dialog.titleLabel2()->text(), "label2");
    QCOMPARE(dialog.titleLabel1()->pos(), QPoint(20, 10));
    // The two labels are set apart by one blank in the first label's font. With a first label 30
    // wide and a blank of 4, the second starts at 20 + 30 + 4 = 54.
    const int blank = QFontMetrics(dialog.titleLabel1()->font()).horizontalAdvance(QLatin1Char(' '));
    QCOMPARE(dialog.titleLabel2()->pos(), QPoint(20 + dialog.titleLabel1()->width() + blank, 10));
    QCOMPARE(dialog.titleLabel1()->height(), dialog.titleLabel1()->sizeHint().height() + 2);
}

void TestDialogs::titleButtonsAndImages()
{
    QTemporaryDir dir;
    QStringList close, minimise;
    // The order matters: the sheet takes entry 0 as the normal picture, 2 for checked and 3 for
    // disabled, as the checks below show.
    for (const char *state : {"normal", "hover", "press", "disable"}) {
        close << picture(dir, QStringLiteral("close_%1.png").arg(state), QSize(20, 18));
        minimise << picture(dir, QStringLiteral("min_%1.png").arg(state), QSize(20, 18));
    }
    // Set before the dialog is built, because nothing later in the test asks it to load its
    // pictures again.
    CDialog::m_lstImage[0] = close;
    CDialog::m_lstImage[3] = minimise;
    CDialog::m_strGlobalTitle = QStringLiteral("Zul Manager");

    // Installed before the dialog so that complaints about a sheet set during construction are
    // caught too.
    SheetGuard guard;
    CZULDialog dialog(QString(), nullptr);
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(dialog.titleBar() == nullptr || dialog.titleBar()->isHidden());
    QCOMPARE(dialog.titleLabel1()->text(), QStringLiteral("Zul"));
    QCOMPARE(dialog.titleLabel2()->text(), QStringLiteral("Manager"));
    // The minimise button starts hidden, so it is shown by hand before its place is checked.
    dialog.minButton()->show();
    dialog.resize(400, 300);
    dialog.show();
    // The buttons take the size of their 20 by 18 pictures and are placed from the right edge: 400
    // - 10 - 20 = 370 for close, then 2 pixels of gap, 370 - 2 - 20 = 348 for minimise.
    QCOMPARE(dialog.closeButton()->geometry(), QRect(370, 7, 20, 18));
    QCOMPARE(dialog.minButton()->geometry(), QRect(348, 7, 20, 18));
    QCOMPARE(dialog.closeButton()->iconSize(), QSize(0, 0));
    QVERIFY(dialog.closeButton()->focusPolicy() == Qt::NoFocus);
    QVERIFY(!dialog.closeButton()->autoDefault());

    const QString sheet = dialog.closeButton()->styleSheet();
    QVERIFY(sheet.contains(QStringLiteral("QPushButton{border-image:url(%1);}").arg(close[0])));
    QVERIFY(sheet.contains(QStringLiteral("QPushButton:checked{border-image:url(%1);}").arg(close[2])));
    QVERIFY(sheet.contains(QStringLiteral("QPushButton:!enabled{border-image:url(%1);}").arg(close[3])));
    // The button shows its normal picture, through Qt's own parser.
    const QImage shot = dialog.closeButton()->grab().toImage();
    // (10, 9) is the middle of the 20 by 18 button, and darkCyan is the default colour of
    // picture().
    QCOMPARE(shot.pixelColor(10, 9), QColor(Qt::darkCyan));
    QCOMPARE(guard.parseErrors(), QStringList());

    // A picture that does not load changes nothing.
    CButton plain(QString(), nullptr);
    plain.resize(33, 33);
    // The first entry is the one that cannot be loaded; the button must keep both its 33 by 33
    // size and its empty sheet rather than be half changed.
    dialog.setButtonImage(&plain, {dir.filePath("missing.png"), "a", "b", "c"});
    QCOMPARE(plain.size(), QSize(33, 33));
    QVERIFY(plain.styleSheet().isEmpty());
}

void TestDialogs::unusableImageListsLeaveButtonPlain()
{
    QTemporaryDir dir;
    const QString p = picture(dir, "x.png", QSize(20, 18));
    // Each list is unusable in its own way: this one has three entries instead of four, the next
    // has four but an empty normal picture.
    CDialog::m_lstImage[0] = QStringList{p, p, p};
    CDialog::m_lstImage[3] = QStringList{QString(), p, p, p};
    CZULDialog dialog(QString(), nullptr);
    QVERIFY(dialog.closeButton()->styleSheet().isEmpty());
    QVERIFY(dialog.minButton()->styleSheet().isEmpty());
    // Without pictures the buttons keep their default visibility: minimise hidden, close shown.
    QVERIFY(dialog.minButton()->isHidden());
    QVERIFY(!dialog.closeButton()->isHidden());
}

void TestDialogs::cornerMask_data()
{
    QTest::addColumn<CDataValue>("radius"); // the dialog's own "Radius"; null for none
    QTest::addColumn<int>("global");
    QTest::addColumn<int>("expected");      // 0: no mask
    // An own radius of 0 is a real value, square corners, and beats the global 6; only -1 or a
    // missing key falls back to the global radius.
    QTest::newRow("own radius 0") << CDataValue(0) << 6 << 0;
    QTest::newRow("own -1 takes global 6") << CDataValue(-1) << 6 << 6;
    QTest::newRow("none set takes global") << CDataValue() << 4 << 4;
    QTest::newRow("own 1") << CDataValue(1) << 0 << 1;
    QTest::newRow("own 8 over global") << CDataValue(8) << 3 << 8;
}

void TestDialogs::cornerMask()
{
    QFETCH(CDataValue, radius);
    QFETCH(int, global);
    QFETCH(int, expected);
    CDialog::m_ngRadius = global;
    CDataValue attributes(VALUE_TYPE_MAP);
    // The null row leaves the key out altogether, so it tests a missing "Radius" and not one that
    // holds null.
    if (!radius.isNull())
        attributes.mapSet("Radius", radius);
    CDataValue tree = describe("DLG", "CZULDialog", attributes);
    CZULDialog dialog(QStringLiteral("DLG"), &tree);
    dialog.resize(200, 100);
    dialog.show();
    const QRegion mask = dialog.mask();
    // An empty region from mask() means that no mask is set, so the dialog is a plain rectangle
    // and the point checks below do not apply.
    if (expected == 0) {
        QVERIFY(mask.isEmpty());
        return;
    }
    // With a radius of 1 the curve may not take the corner pixel away, so the corners are tested
    // only from 3 up.
    if (expected >= 3) {
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(199, 99)));
    }
    // Whatever the radius r, the point (r, r) is inside the shape: for 8, (8, 8) is kept while (0,
    // 0) is cut. The middles of the edges must stay as well, since only the corners are rounded.
    QVERIFY(mask.contains(QPoint(expected, expected)));
    QVERIFY(mask.contains(QPoint(100, 0)));
    QVERIFY(mask.contains(QPoint(0, 50)));
    QCOMPARE(mask.boundingRect(), QRect(0, 0, 200, 100));
}

void TestDialogs::skinKeys()
{
    // Both keys are set against the defaults, close shown and minimise hidden, so each assertion
    // proves that its key was read.
    CDataValue tree = describe("DLG", "CZULDialog",
                               makeMap({{"ShowCloseButton", false}, {"ShowMinButton", true}}));
    CZULDialog dialog(QStringLiteral("DLG"), &tree);
    QVERIFY(dialog.closeButton()->isHidden());
    QVERIFY(!dialog.minButton()->isHidden());

    // An id without a tree to look it up in: loadSkin reports false and the defaults stand.
    CZULDialog bare(QStringLiteral("NONE"), nullptr);
    QVERIFY(!bare.loadSkin());
    QVERIFY(!bare.closeButton()->isHidden());
    QVERIFY(bare.minButton()->isHidden());
}

void TestDialogs::closeButtonRejectsAndReports()
{
    CZULDialog dialog(QString(), nullptr);
    QSignalSpy closed(&dialog, &CDialog::onClose);
    clickLater(dialog.closeButton());
    // exec returns 0, QDialog::Rejected, so a caller that tests the result for truth treats
    // closing as a refusal.
    QCOMPARE(dialog.exec(), 0);
    QCOMPARE(closed.count(), 1);
}

void TestDialogs::topWidgetFallsBackToMainWindow()
{
    // A precondition of the test: with a window already active, the fallback to the control list
    // would not be what is measured.
    QVERIFY(QApplication::activeWindow() == nullptr);
    QCOMPARE(CZULDialog::topWidget(), static_cast<QWidget *>(nullptr));
    QWidget main;
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), &main);
    QCOMPARE(CZULDialog::topWidget(), &main);

    CZULDialog dialog(QString(), nullptr);
    QWidget *seen = nullptr;
    // The top widget is sampled inside exec, while the dialog is up. The same callback then
    // rejects the dialog, or exec would never return; the locals it captures by reference outlive
    // that loop.
    QTimer::singleShot(0, &dialog, [&] {
        seen = CZULDialog::topWidget();
        dialog.reject();
    });
    dialog.exec();
    QCOMPARE(seen, &dialog);
}

void TestDialogs::messageBoxFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QList<bool>>("shown");
    // The bits are 1 Yes, 2 No, 4 OK and 8 Cancel, in the order of getButton's indexes 0 to 3. So
    // 12 = 4 + 8 shows indexes 2 and 3.
    QTest::newRow("OK and Cancel") << 12 << QList<bool>{false, false, true, true};
    QTest::newRow("Yes and No") << 3 << QList<bool>{true, true, false, false};
    QTest::newRow("none") << 0 << QList<bool>{false, false, false, false};
    // Bit 16 belongs to no button and must not disturb bit 1, which still shows Yes.
    QTest::newRow("outside bits ignored") << (16 | 1) << QList<bool>{true, false, false, false};
    QTest::newRow("all") << 15 << QList<bool>{true, true, true, true};
}

void TestDialogs::messageBoxFlags()
{
    QFETCH(int, flags);
    QFETCH(QList<bool>, shown);
    CMMessageBox box(QStringLiteral("Title"), QStringLiteral("Text"), QString(), nullptr);
    box.setButtonStyle(flags);
    box.show();
    QList<bool> visible;
    // -1 stands for no shown button yet, so the first one found is not checked against a
    // neighbour.
    int previousRight = -1;
    for (int i = 0; i < 4; ++i) {
        CButton *button = box.getButton(i);
        visible << !button->isHidden();
        QCOMPARE(button->textID(), strButtonList[i]);
        QCOMPARE(button->size(), QSize(100, 28));
        // A hidden button takes no room in the row, so it must not move the reference edge.
        if (button->isHidden())
            continue;
        // Shown buttons stand left to right with 20 pixels after each.
        if (previousRight >= 0)
            QCOMPARE(button->x(), previousRight + 20);
        // QRect::right() is the last pixel inside, hence the + 1. A button 100 wide at x 30 ends
        // at 129, this gives 130, and the next one must stand at 150.
        previousRight = button->geometry().right() + 1;
    }
    QCOMPARE(visible, shown);
}

void TestDialogs::messageBoxExecResults_data()
{
    QTest::addColumn<int>("index"); // -1: the close button
    QTest::addColumn<int>("result");
    // Each of the four buttons ends the box with 1, even No and Cancel. The result only separates
    // them from the close button; which one it was comes from buttonClicked.
    QTest::newRow("Yes") << 0 << 1;
    QTest::newRow("No") << 1 << 1;
    QTest::newRow("OK") << 2 << 1;
    QTest::newRow("Cancel") << 3 << 1;
    QTest::newRow("close") << -1 << 0;
}

void TestDialogs::messageBoxExecResults()
{
    QFETCH(int, index);
    CMMessageBox box(QStringLiteral("Question"), QStringLiteral("Sure?"), QString(), nullptr);
    box.setButtonStyle(15);
    QSignalSpy clicked(&box, &CMMessageBox::buttonClicked);
    QAbstractButton *target = index >= 0 ? static_cast<QAbstractButton *>(box.getButton(index))
                                         : box.closeButton();
    clickLater(target);
    QTEST(box.exec(), "result");
    // The close button is not one of the box's answers, so buttonClicked must stay silent for it.
    QCOMPARE(clicked.count(), index >= 0 ? 1 : 0);
    if (index >= 0)
        QCOMPARE(clicked.first().first().value<QAbstractButton *>(), target);
}

void TestDialogs::escapeAnswersAsTheCloseButton_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("closeButton");  // "box": as built; "No": the caller made it click No
    QTest::addColumn<int>("result");           // -1: the box stays open
    QTest::addColumn<int>("clickedIndex");     // -1: no button of the box
    QTest::newRow("OK") << 4 << "box" << 0 << -1;
    QTest::newRow("Yes and No") << 3 << "box" << 0 << -1;
    QTest::newRow("OK and Cancel") << 12 << "box" << 0 << -1;
    // Here Escape must end in the result and signal of No, index 1, because the key follows
    // whatever the close button has been wired to do.
    QTest::newRow("close button clicks No") << 3 << "No" << 1 << 1;
    // With the close button hidden or disabled there is no way to close, so Escape must leave the
    // box open.
    QTest::newRow("close button hidden") << 3 << "hidden" << -1 << -1;
    QTest::newRow("close button disabled") << 4 << "disabled" << -1 << -1;
}

void TestDialogs::escapeAnswersAsTheCloseButton()
{
    QFETCH(int, flags);
    QFETCH(QString, closeButton);
    QFETCH(int, result);
    QFETCH(int, clickedIndex);
    CMMessageBox box(QStringLiteral("Question"), QStringLiteral("Sure?"), QString(), nullptr);
    box.setButtonStyle(flags);
    CButton *close = box.closeButton();
    if (closeButton == QLatin1String("No")) {
        // Cuts the close button off from the box first. Otherwise one click would both reject the
        // box and press No, and the result would depend on which ran first.
        disconnect(close, nullptr, &box, nullptr);
        connect(close, &QAbstractButton::clicked, box.getButton(1), &QAbstractButton::click);
    }
    close->setVisible(closeButton != QLatin1String("hidden"));
    close->setEnabled(closeButton != QLatin1String("disabled"));
    QSignalSpy finished(&box, &QDialog::finished);
    QSignalSpy closed(&box, &CDialog::onClose);
    QSignalSpy clicked(&box, &CMMessageBox::buttonClicked);
    // Uses show rather than exec, because in the rows where Escape does nothing a modal loop would
    // not end.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The key reaches the box through the focused button, as a user's key press does.
    CButton *focused = box.getButton(flags & 4 ? 2 : 1);
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key_Escape);
    QCOMPARE(box.isVisible(), result < 0);
    QCOMPARE(finished.count(), result < 0 ? 0 : 1);
    if (result >= 0)
        QCOMPARE(finished.first().first().toInt(), result);
    // onClose belongs to the untouched close button only. The rewired row goes through No instead,
    // and the hidden and disabled rows do not close at all.
    QCOMPARE(closed.count(), closeButton == QLatin1String("box") ? 1 : 0);
    QCOMPARE(clicked.count(), clickedIndex < 0 ? 0 : 1);
    if (clickedIndex >= 0)
        QCOMPARE(clicked.first().first().value<QAbstractButton *>(), box.getButton(clickedIndex));
}

void TestDialogs::disconnectDefaultKeepsCallersSlot()
{
    CMMessageBox box(QStringLiteral("T"), QStringLiteral("X"), QString(), nullptr);
    box.setButtonStyle(12);
    int callerRuns = 0;
    // Connected before disconnectDefault, to prove that only the box's own connection is removed
    // and not every slot on the button.
    connect(box.getButton(2), &QPushButton::clicked, this, [&] { ++callerRuns; });
    QSignalSpy clicked(&box, &CMMessageBox::buttonClicked);
    // The argument is a flag bit, not an index: 4 is OK, which getButton knows as 2.
    box.disconnectDefault(4);
    box.show();
    box.getButton(2)->click();
    QVERIFY(box.isVisible());
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(callerRuns, 1);
    // Cancel is still the box's.
    box.getButton(3)->click();
    QVERIFY(!box.isVisible());
    QCOMPARE(clicked.count(), 1);
}

void TestDialogs::messageBoxIcons()
{
    QTemporaryDir dir;
    const QString own = picture(dir, "own.png", QSize(32, 32));
    const QString fallback = picture(dir, "default.png", QSize(24, 24));
    const Qt::Alignment leftTop = Qt::AlignLeft | Qt::AlignTop;

    CMMessageBox plain(QStringLiteral("T"), QStringLiteral("X"), QString(), nullptr);
    QVERIFY(plain.getIconLabel()->isHidden());
    QCOMPARE(plain.getTextLabel()->alignment(), Qt::Alignment(Qt::AlignCenter));
    // The spacer is 20 without an icon and the icon's width plus 40 with one: 32 + 40 = 72 for
    // own.png and 24 + 40 = 64 for default.png.
    QCOMPARE(plain.iconSpacerWidth(), 20);
    plain.setIcon(own);
    QVERIFY(!plain.getIconLabel()->isHidden());
    QCOMPARE(plain.iconSpacerWidth(), 72);
    QCOMPARE(plain.getTextLabel()->alignment(), leftTop);
    // An empty name takes the icon away and brings the narrow spacer back.
    plain.setIcon(QString());
    QCOMPARE(plain.iconSpacerWidth(), 20);
    // A missing file given to setIcon leaves the icon label shown, unlike a missing file given to
    // the constructor, checked at the end of this test.
    plain.setIcon(dir.filePath("missing.png"));
    QVERIFY(!plain.getIconLabel()->isHidden());

    // Set before the next boxes are built, since a box takes the default icon during construction.
    CMMessageBox::m_strDefaultIcon = fallback;
    CMMessageBox withDefault(QStringLiteral("T"), QStringLiteral("X"), QString(), nullptr);
    QCOMPARE(withDefault.getIconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));
    QCOMPARE(withDefault.getTextLabel()->alignment(), leftTop);
    QCOMPARE(withDefault.iconSpacerWidth(), 64);
    CMMessageBox withOwn(QStringLiteral("T"), QStringLiteral("X"), own, nullptr);
    QCOMPARE(withOwn.getIconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
    QCOMPARE(withOwn.iconSpacerWidth(), 72);

    // A message that says something went wrong shows the skin's warning sign, any other the
    // default icon; a skin without a warning sign keeps its default for both.
    CDataValue skin = makeMap({{"MessageBoxParam", makeMap({{"DefaultIcon", CDataValue(fallback)},
                                                            {"WarningIcon", CDataValue(own)}})}});
    CMMessageBox::loadMessageBoxSkin(skin);
    QCOMPARE(CMMessageBox::m_strWarningIcon, own);
    QVERIFY(!withDefault.isWarning());
    // This box was built before the skin was loaded, so setWarning must look up the warning icon
    // at the time of the call.
    withDefault.setWarning(true);
    QCOMPARE(withDefault.getIconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
    QVERIFY(withDefault.isWarning());
    withDefault.setWarning(false);
    QCOMPARE(withDefault.getIconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));
    QVERIFY(!withDefault.isWarning());
    // An icon of the caller's own replaces the warning sign, and so the warning mark.
    withDefault.setWarning(true);
    withDefault.setIcon(own);
    QVERIFY(!withDefault.isWarning());
    // With no warning sign in the skin, setWarning falls back to the 24 by 24 default icon.
    CMMessageBox::m_strWarningIcon.clear();
    withDefault.setWarning(true);
    QCOMPARE(withDefault.getIconLabel()->pixmap(Qt::ReturnByValue).size(), QSize(24, 24));

    // A default icon is still set here, but an icon named by the caller that cannot be loaded is
    // not replaced by it. The text is aligned as if beside an icon all the same.
    CMMessageBox broken(QStringLiteral("T"), QStringLiteral("X"), dir.filePath("missing.png"), nullptr);
    QVERIFY(broken.getIconLabel()->isHidden());
    QCOMPARE(broken.getTextLabel()->alignment(), leftTop);
}

void TestDialogs::messageBoxLook_data()
{
    QTest::addColumn<CDataValue>("param");
    QTest::addColumn<QStringList>("rules");
    QTest::newRow("colour only") << makeMap({{"Color", CDataValue("3366CC")}})
                                 << QStringList{"CMMessageBox{background-color: #3366CC;}"};
    QTest::newRow("stretched image")
        << makeMap({{"Image", CDataValue("bg.png")}, {"Stretch", true}})
        << QStringList{"CMMessageBox{border-image: url(bg.png);}"};
    // Stretch chooses the property: border-image when true, background-image when false. The
    // colour rule comes first although the map names it last, and the unknown key adds nothing.
    QTest::newRow("tiled image with colour")
        << makeMap({{"Stretch", false}, {"Image", CDataValue("bg.png")}, {"Color", CDataValue("FFFFFF")},
                    {"Unknown", 1}})
        << QStringList{"CMMessageBox{background-color: #FFFFFF;}",
                       "CMMessageBox{background-image: url(bg.png);}"};
    QTest::newRow("empty map") << CDataValue(VALUE_TYPE_MAP) << QStringList();
    // Written as given; Qt drops a colour it cannot read without failing the sheet.
    QTest::newRow("colour of the wrong length") << makeMap({{"Color", CDataValue("12345")}})
                                                << QStringList{"CMMessageBox{background-color: #12345;}"};
}

void TestDialogs::messageBoxLook()
{
    QFETCH(CDataValue, param);
    QFETCH(QStringList, rules);
    // Found anywhere in the skin tree.
    CDataValue skin = makeMap({{"Other", makeMap({{"MessageBoxParam", param}})}});
    // Loaded before the box is built, because its sheet is composed from the static settings at
    // that point.
    CMMessageBox::loadMessageBoxSkin(skin);
    SheetGuard guard;
    CMMessageBox box(QStringLiteral("T"), QStringLiteral("X"), QString(), nullptr);
    QCOMPARE(box.styleSheet(), rules.join(QString()));
    box.show();
    // Makes sure the style has been applied, and so the sheet parsed, before the guard is asked
    // for complaints.
    box.ensurePolished();
    QCOMPARE(guard.parseErrors(), QStringList());

    // A skin without the map, and a null skin, change nothing.
    const QString before = CMMessageBox::m_strColor;
    CDataValue none = makeMap({{"A", 1}});
    CMMessageBox::loadMessageBoxSkin(none);
    CDataValue null;
    CMMessageBox::loadMessageBoxSkin(null);
    QCOMPARE(CMMessageBox::m_strColor, before);
}

void TestDialogs::eightDigitColourIsReadAsQssArgb()
{
    // Written as "#" + text: Qt reads eight digits as AARRGGBB, while getColor reads RRGGBBAA.
    CDataValue skin = makeMap({{"MessageBoxParam", makeMap({{"Color", CDataValue("FF000080")}})}});
    CMMessageBox::loadMessageBoxSkin(skin);
    SheetGuard guard;
    CMMessageBox box(QStringLiteral("T"), QStringLiteral("X"), QString(), nullptr);
    box.resize(300, 200);
    box.show();
    const QImage shot = box.grab().toImage();
    // The digits FF 00 00 80 become alpha FF, red 00, green 00, blue 80 in the sheet, an opaque
    // dark blue. The point is picked to fall on bare background of the 300 by 200 box.
    QCOMPARE(shot.pixelColor(150, 40), QColor(0, 0, 0x80));
    // getColor must read the same text differently, with FF as red and 80 as alpha.
    QVERIFY(getColor("FF000080") != QColor(0, 0, 0x80));
    QCOMPARE(guard.parseErrors(), QStringList());
}

void TestDialogs::messageBoxCreatableAndBadIndexes()
{
    // Pins the order of the text ids, as the index into this array is also the index for
    // getButton.
    QCOMPARE(QStringList(strButtonList, strButtonList + 4),
             (QStringList{"IDS_MSG_BOX_BUTTON_YES", "IDS_MSG_BOX_BUTTON_NO", "IDS_MSG_BOX_BUTTON_OK",
                          "IDS_MSG_BOX_BUTTON_CANCEL"}));
    CDialog::m_strGlobalTitle = QStringLiteral("Global Title");
    // Built from an id alone, without texts: the title comes from the global title, the message is
    // empty, and OK is shown while Yes is not.
    CMMessageBox box(QStringLiteral("BOX"), nullptr, nullptr);
    QCOMPARE(box.titleLabel1()->text(), QStringLiteral("Global"));
    QVERIFY(box.getTextLabel()->text().isEmpty());
    QVERIFY(box.getIconLabel()->isHidden());
    QVERIFY(box.getButton(0)->isHidden());
    QVERIFY(!box.getButton(2)->isHidden());
    QVERIFY(box.minimumSize() == QSize(200, 150));
    // Indexes outside 0 to 3 give a null pointer, so a caller must check before using the result.
    QCOMPARE(box.getButton(4), static_cast<CButton *>(nullptr));
    QCOMPARE(box.getButton(-1), static_cast<CButton *>(nullptr));
    // Bad indexes must be ignored without harm; the valid 3 afterwards shows that the call still
    // works.
    box.setDefaultButton(7);
    box.setDefaultButton(-1);
    box.setDefaultButton(3);
    QVERIFY(box.getButton(3)->isDefault());

    // Escape is the framework dialog's onEsc, which the box answers with its close button.
    box.show();
    QSignalSpy escape(&box, &CDialog::onEsc);
    QTest::keyClick(&box, Qt::Key_Escape);
    QVERIFY(!box.isVisible());
    QCOMPARE(escape.count(), 1);

    box.setText(QStringLiteral("Longer text"));
    QCOMPARE(box.getTextLabel()->text(), QStringLiteral("Longer text"));
    // setTitleText splits as the dialog's title does, at the first blank: "New" and "Title Here".
    box.setTitleText(QStringLiteral("New Title Here"));
    QCOMPARE(box.titleLabel2()->text(), QStringLiteral("Title Here"));
}

// A store read before the main window is there or shown is told once the window shows, over it;
// and only once.
void TestDialogs::keptAsideNoticeWaitsForTheMainWindow()
{
    // Searches all top-level windows, not the children of a main window, because at first there is
    // none and a box shown too early could have any parent or no parent.
    const auto shownBoxes = [] {
        QList<CMMessageBox *> boxes;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<CMMessageBox *>(window); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    // Two stores spoilt: their notices come one after the other, never stacked.
    QTemporaryDir dir;
    QStringList kept;
    QStringList paths;
    for (const char *name : {"store.xml", "other.xml"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile spoilt(path);
        // The elements are opened and never closed, so the file cannot be read as a store. Saving
        // over it must then put the old content aside instead of destroying it.
        QVERIFY(spoilt.open(QIODevice::WriteOnly) && spoilt.write("<datavalue version=\"1\"><map>") > 0);
        spoilt.close();
        CDataValue store(VALUE_TYPE_MAP);
        QVERIFY(store.saveFileAs(path));
        const QStringList keptHere = CDataValue::keptAsideFiles(path);
        QCOMPARE(keptHere.size(), 1);
        kept << keptHere;
        paths << path;
    }

    // The store's own path is passed, and the box fills %s with the path of the file kept for it.
    // True means there was something to tell.
    for (const QString &path : qAsConst(paths))
        QVERIFY(CMMessageBox::tellKeptAside(path, QStringLiteral("Kept as %s.")));
    QCoreApplication::processEvents();
    QVERIFY(shownBoxes().isEmpty());
    CZULDialog main(QString(), nullptr);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), &main);
    // A main window that is known but not yet shown must hold the notices back just as a missing
    // one does.
    QCoreApplication::processEvents();
    QVERIFY(shownBoxes().isEmpty());

    main.show();
    // Walks the kept files in the order they were told, so the notices must also appear in that
    // order.
    for (const QString &keptFile : qAsConst(kept)) {
        QTRY_COMPARE(shownBoxes().size(), 1);
        // Gives a second notice time to come up wrongly; without the wait, the first matching
        // moment would pass the test.
        QTest::qWait(50);
        QCOMPARE(shownBoxes().size(), 1);
        // A guarded pointer, since the box may be deleted once it is answered; the wait after the
        // click accepts a box that is deleted or merely hidden.
        QPointer<CMMessageBox> box = shownBoxes().first();
        QCOMPARE(box->getTextLabel()->text(), QStringLiteral("Kept as %1.").arg(keptFile));
        QVERIFY(box->isWarning());
        QCOMPARE(box->parentWidget(), static_cast<QWidget *>(&main));
        // Checked on the native windows as well as the widgets, because it is the transient parent
        // that lets the window system keep the box above the main window.
        QCOMPARE(box->windowHandle()->transientParent(), main.windowHandle());
        // The notice for this store has been queued already, so telling it again must report false
        // and add no second box.
        QVERIFY(!CMMessageBox::tellKeptAside(paths.first(), QStringLiteral("Kept as %s.")));
        box->getButton(2)->click();
        QTRY_VERIFY(!box || !box->isVisible());
    }
    QTRY_VERIFY(shownBoxes().isEmpty());
}

// A window manager may report a window at the size it was made with even after the program has
// resized it; the box's window is made at the size the box shows with.
void TestDialogs::messageBoxWindowMadeAtItsSize_data()
{
    QTest::addColumn<QString>("text");
    // True when the text is given by setText after construction, so the size worked out for an
    // empty box must be worked out anew.
    QTest::addColumn<bool>("resized");
    QTest::newRow("short") << QStringLiteral("Saved.") << false;
    QTest::newRow("long path") << QStringLiteral("The PC contacts could not be read. They were kept as "
                                                 "/tmp/run-AbCdEf/userdata/PhoneBook_Table.xml.unreadable-20261225-172220; "
                                                 "the PC contacts start without them.") << false;
    QTest::newRow("lines") << QStringLiteral("Kept as:\n/data/a.xml.unreadable-1\n/data/b.xml.unreadable-1") << false;
    QTest::newRow("text set later") << QStringLiteral("The message store could not be read. It was kept as "
                                                      "/data/Sms_Table.xml.unreadable-1; the boxes start without it.") << true;
}

void TestDialogs::messageBoxWindowMadeAtItsSize()
{
    QFETCH(QString, text);
    QFETCH(bool, resized);
    CMMessageBox box(QStringLiteral("App"), resized ? QString() : text, QString(), nullptr);
    if (resized)
        box.setText(text);
    SizeAtWindowMade made;
    // Installed after the text is set and before show, which creates the native window; the filter
    // would miss the event any later.
    box.installEventFilter(&made);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // An empty size would mean that the window event never arrived and the comparison below had
    // nothing to say.
    QVERIFY(!made.size.isEmpty());
    QCOMPARE(made.size, box.size());
    QVERIFY2(textFits(box), qPrintable(QStringLiteral("text %1x%2").arg(box.getTextLabel()->width()).arg(box.getTextLabel()->height())));
}

// Any dialog laid out by its own layout, and one the program sized itself.
void TestDialogs::dialogWindowMadeAtItsSize()
{
    CZULDialog dialog(QString(), nullptr);
    auto *column = new QVBoxLayout(&dialog);
    column->setContentsMargins(30, 40, 30, 20);
    auto *text = new QLabel(QStringLiteral("The connection log could not be read and starts empty."), &dialog);
    text->setMinimumWidth(320);
    column->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addWidget(new QPushButton(QStringLiteral("OK"), &dialog));
    column->addLayout(row);
    // The filter goes in once the layout is complete, so the size caught is the one the layout
    // asks for.
    SizeAtWindowMade made;
    dialog.installEventFilter(&made);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(made.size, dialog.size());
    // The label's minimum of 320 plus the side margins of 30 and 30 gives at least 380.
    QVERIFY(dialog.width() >= 380);

    // This one has no layout, so the size set by the program must reach the window and stay as it
    // is.
    CZULDialog sized(QString(), nullptr);
    sized.resize(333, 222);
    SizeAtWindowMade madeSized;
    sized.installEventFilter(&madeSized);
    sized.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sized));
    QCOMPARE(madeSized.size, QSize(333, 222));
    QCOMPARE(sized.size(), QSize(333, 222));
}

// The first size the window system reports after a showing that is not the one asked for is
// asked for once more; a size given on purpose after that stays.
void TestDialogs::reportedOldSizeIsAskedForAgain()
{
    CMMessageBox box(QStringLiteral("App"),
                     QStringLiteral("The message store could not be read. It was kept as "
                                    "/data/Sms_Table.xml.unreadable-1; the boxes start without it."),
                     QString(), nullptr);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QSize shown = box.size();
    // A precondition: were the box shown at its minimum size, the resize below would change
    // nothing and prove nothing.
    QVERIFY(shown != box.minimumSize());
    // Resizing the native window, not the widget, plays the part of a size reported by the window
    // system.
    box.windowHandle()->resize(box.minimumSize());
    QTRY_COMPARE(box.windowHandle()->size(), shown);
    QCOMPARE(box.size(), shown);
    QVERIFY(textFits(box));

    // The one correction has been used, so this second foreign size must be accepted.
    const QSize chosen = shown + QSize(60, 40);
    box.windowHandle()->resize(chosen);
    QTRY_COMPARE(box.size(), chosen);
    // Gives a late correction the chance to arrive before the size is compared again.
    QCoreApplication::processEvents();
    QCOMPARE(box.size(), chosen);

    // Each showing asks once again.
    box.hide();
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QSize again = box.size();
    // The same report as after the first showing must be corrected again, so hiding and showing
    // renews the single correction.
    box.windowHandle()->resize(box.minimumSize());
    QTRY_COMPARE(box.windowHandle()->size(), again);
    QCOMPARE(box.size(), again);
    QVERIFY(textFits(box));
}

// A page opens its dialog over the window in front, which may be a notice: the dialog is the
// page's for good, and answering the notice neither destroys it nor changes whether it shows.
void TestDialogs::windowsOverANoticeOutliveIt()
{
    CZULDialog main(QString(), nullptr);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), &main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Takes the path of the kept file itself, where tellKeptAside takes the path of the store.
    CMMessageBox::tellSetAside(QStringLiteral("/data/store.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    QPointer<CMMessageBox> notice;
    // The search is repeated until the notice is there, since it comes up through the event loop
    // and not within the call above.
    QTRY_VERIFY((notice = main.findChild<CMMessageBox *>()) && notice->isVisible());
    // A window manager gives the focus to the notice as it comes up.
    notice->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(notice));
    QCOMPARE(CZULDialog::topWidget(), static_cast<QWidget *>(notice));

    // One dialog answered before the notice is, one still open beside it.
    QPointer<CZULDialog> answered = new CZULDialog(QString(), nullptr);
    QPointer<CZULDialog> open = new CZULDialog(QString(), nullptr);
    for (CZULDialog *dialog : {answered.data(), open.data()}) {
        // setParent hides the widget and replaces its window flags, so Qt::Dialog is added to keep
        // it a window of its own and show comes afterwards.
        dialog->setParent(CZULDialog::topWidget(), dialog->windowFlags() | Qt::Dialog);
        dialog->show();
    }
    answered->hide();
    notice->getButton(2)->click();
    QTRY_VERIFY(!notice);
    QVERIFY(answered && open);
    // The hidden dialog must stay hidden and the open one open, although a change of parent in Qt
    // hides a widget by itself.
    QVERIFY(!answered->isVisible());
    QVERIFY(open->isVisible());
    for (CZULDialog *dialog : {answered.data(), open.data()}) {
        // Both have been handed on to the notice's own parent, the main window, before the notice
        // was destroyed.
        QCOMPARE(dialog->parentWidget(), static_cast<QWidget *>(&main));
        QVERIFY(dialog->isWindow());
    }
    delete answered.data();
    delete open.data();
}

void TestDialogs::aPageNoticeAndASetAsideNoticeTakeTurns()
{
    CZULDialog main(QString(), nullptr);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), &main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    // Looks only among the main window's children, which include both the page's box and the
    // notices.
    const auto shownBoxes = [&main] {
        QList<CMMessageBox *> shown;
        for (CMMessageBox *box : main.findChildren<CMMessageBox *>())
            if (box->isVisible())
                shown << box;
        return shown;
    };
    // Searches every label, as the box's title and icon may be labels too.
    const auto says = [](CMMessageBox *box, const QString &part) {
        for (QLabel *label : box->findChildren<QLabel *>())
            if (label->text().contains(part))
                return true;
        return false;
    };
    // Goes through the event queue several times, because one event may post the next step; a
    // single pass could end before a wrongly shown box appears.
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };

    // A page keeps its box and shows it again at each refusal, as the connection page does.
    CMMessageBox page(QStringLiteral("App"), QStringLiteral("The connection was refused."), QString(), &main);
    // Shown before the notice is told, so the notice finds a box in its way and has to wait.
    page.show();
    CMMessageBox::tellSetAside(QStringLiteral("/data/store.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    settle();
    QCOMPARE(shownBoxes(), QList<CMMessageBox *>{&page});

    page.hide();
    QTRY_COMPARE(shownBoxes().size(), 1);
    QVERIFY(shownBoxes().first() != &page);
    QVERIFY(says(shownBoxes().first(), QStringLiteral("store.xml.unreadable-1")));

    // The page's box again while the notice is up: the notice steps aside and is not lost.
    page.show();
    QTRY_COMPARE(shownBoxes(), QList<CMMessageBox *>{&page});
    page.hide();
    QTRY_COMPARE(shownBoxes().size(), 1);
    QPointer<CMMessageBox> notice = shownBoxes().first();
    QVERIFY(notice != &page);
    QVERIFY(says(notice, QStringLiteral("store.xml.unreadable-1")));
    // Only an answer ends the notice. Having been put aside once must not make it come back after
    // that.
    notice->getButton(2)->click();
    QTRY_VERIFY(!notice);
    settle();
    QVERIFY(shownBoxes().isEmpty());
}

// Notices are modal to the main window, so nothing of it opens over one, and OK is their default:
// Return, where the window has the keyboard, answers each in turn.
void TestDialogs::noticesHoldTheMainWindowAndReturnAnswersThem()
{
    CZULDialog main(QString(), nullptr);
    main.resize(300, 200);
    // Declared after its parent, so it is destroyed first and the main window does not try to
    // delete an object on the stack.
    QPushButton compose(QStringLiteral("New"), &main);
    compose.setGeometry(10, 60, 80, 30);
    QSignalSpy composed(&compose, &QPushButton::clicked);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), &main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const auto clickCompose = [&] {
        // The click goes to the native window, where Qt applies modality; sent straight to the
        // button it would get past the notice. The button is a direct child, so its geometry is
        // already in window coordinates.
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, Qt::NoModifier, compose.geometry().center());
        QCoreApplication::processEvents();
    };
    for (const char *kept : {"/data/a.xml.unreadable-1", "/data/b.xml.unreadable-1"})
        CMMessageBox::tellSetAside(QLatin1String(kept), QStringLiteral("Kept as %s."));

    for (int answered = 0; answered < 2; ++answered) {
        QPointer<CMMessageBox> notice;
        QTRY_VERIFY((notice = main.findChild<CMMessageBox *>()) && notice->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QCOMPARE(notice->windowModality(), Qt::WindowModal);
        QVERIFY(notice->getButton(2)->isDefault());
        clickCompose();
        QCOMPARE(composed.count(), 0);
        // Return sent to the blocked main window must not answer the notice; only the key sent to
        // the notice's own window does.
        QTest::keyClick(main.windowHandle(), Qt::Key_Return);
        QVERIFY(notice && notice->isVisible());
        QTest::keyClick(notice->windowHandle(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!notice, 1000);
    }
    QTRY_VERIFY(!CMMessageBox::noticesPending());
    // The same click now counts, which proves that the zeros above came from the notices and not
    // from a click that missed the button.
    clickCompose();
    QCOMPARE(composed.count(), 1);
}

// A dialog the user is answering is not covered: notices wait while it is shown. A dialog that
// must not come under a notice opens once every notice is answered, or at once without any.
void TestDialogs::aDialogInAnswerAndTheNoticesTakeTurns()
{
    CZULDialog main(QString(), nullptr);
    globalControlList()->insert(QStringLiteral("PLUGINMAIN_MAIN"), &main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    const auto notice = [&main]() -> CMMessageBox * {
        for (CMMessageBox *box : main.findChildren<CMMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };

    int opened = 0;
    // Nothing is pending, so the callback runs within the call; no events are processed before the
    // count is checked.
    CMMessageBox::afterNotices(&main, [&opened] { ++opened; });
    QCOMPARE(opened, 1);

    CZULDialog code(QString(), nullptr, &main);
    // Registered before the dialog is shown, so the notice told next has to wait until the dialog
    // is hidden.
    CMMessageBox::holdNoticesWhileShown(&code);
    code.show();
    CMMessageBox::tellSetAside(QStringLiteral("/data/a.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    settle();
    QVERIFY(!notice());
    QVERIFY(CMMessageBox::noticesPending());
    code.hide();
    QTRY_VERIFY(notice());

    // Opened after the notices, and only by a context still there.
    auto *gone = new QObject;
    CMMessageBox::afterNotices(&main, [&opened] { ++opened; });
    CMMessageBox::afterNotices(gone, [&opened] { opened += 10; });
    delete gone;
    // Told after the callbacks were queued, and yet they must wait for this notice too.
    CMMessageBox::tellSetAside(QStringLiteral("/data/b.xml.unreadable-1"), QStringLiteral("Kept as %s."));
    settle();
    QCOMPARE(opened, 1);
    notice()->getButton(2)->click();
    QTRY_VERIFY(notice());
    settle();
    // The first notice is answered but the second is up, so the callback still has not run.
    QCOMPARE(opened, 1);
    notice()->getButton(2)->click();
    QTRY_COMPARE(opened, 2);
    // A further round of events shows that the callback ran once and is not repeated.
    settle();
    QCOMPARE(opened, 2);
    QVERIFY(!notice());
}

void TestDialogs::numberedProgress()
{
    CZULProgressDialog dialog(QString(), nullptr);
    dialog.resize(300, 200);
    dialog.show();
    QVERIFY(dialog.closeButton()->isHidden());
    QVERIFY(dialog.titlelabel()->isHidden());
    // Size, minimum and maximum agree, so the layout cannot stretch the exit button.
    QCOMPARE(dialog.exitbutton()->size(), QSize(100, 30));
    QCOMPARE(dialog.exitbutton()->minimumSize(), QSize(100, 30));
    QCOMPARE(dialog.exitbutton()->maximumSize(), QSize(100, 30));
    QVERIFY(dialog.exitbutton()->isDefault());
    QVERIFY(!dialog.progressbar()->isTextVisible());
    QVERIFY(dialog.layout(0) && dialog.layout(1) && dialog.layout(2));
    // Only rows 0 to 2 exist; an index on either side gives null.
    QCOMPARE(dialog.layout(3), static_cast<QHBoxLayout *>(nullptr));
    QCOMPARE(dialog.layout(-1), static_cast<QHBoxLayout *>(nullptr));

    // The numbers are shown as given: a total of 0 and a negative count are neither refused nor
    // clamped.
    const QList<QPair<QPair<int, int>, QPair<QString, QString>>> cases = {
        {{3, 10}, {"3", "10"}}, {{0, 0}, {"0", "0"}}, {{-1, 5}, {"-1", "5"}}};
    for (const auto &c : cases) {
        dialog.setNumParam(c.first.first, c.first.second);
        QCOMPARE(dialog.numberlabel()->text(), c.second.first);
        QCOMPARE(dialog.totalcountlabel()->text(), c.second.second);
    }
    // Lets the layout settle for the changed texts before positions are read.
    QCoreApplication::processEvents();
    const QRect number = dialog.numberlabel()->geometry();
    const QRect total = dialog.totalcountlabel()->geometry();
    const QRect bar = dialog.progressbar()->geometry();
    QVERIFY(number.bottom() < bar.top());
    // Number, slash and total are centred over the bar as one group, so the middle between the
    // number's left and the total's right is compared; 2 pixels allow for rounding.
    QVERIFY(qAbs((number.left() + total.right()) / 2 - bar.center().x()) <= 2);
    QVERIFY(dialog.findChild<CSlashLabel *>()->x() > number.x());

    // The numbered dialog does not close on Escape, in contrast to the plain one in the next test.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
}

void TestDialogs::plainProgress()
{
    CMProgressDialog dialog(QString(), nullptr);
    QCOMPARE(dialog.label()->objectName(), QStringLiteral("COMMON_PROGRESS_LABEL"));
    QCOMPARE(dialog.progressbar()->objectName(), QStringLiteral("COMMON_PROGRESS_PROGRESS"));
    QCOMPARE(dialog.cancelbutton()->objectName(), QStringLiteral("COMMON_PROGRESS_CANCEL"));
    QCOMPARE(dialog.layout(3), static_cast<QHBoxLayout *>(nullptr));
    QCOMPARE(dialog.layout(-1), static_cast<QHBoxLayout *>(nullptr));
    QVERIFY(!dialog.closeButton()->isHidden());

    clickLater(dialog.cancelbutton());
    QCOMPARE(dialog.exec(), 0);

    // The key is sent from within the loop that exec starts below, as the dialog has to be running
    // to be rejected.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    // The odd result 5 makes the comparison below fail instead of letting the test hang.
    QTimer::singleShot(2000, &dialog, [&] { dialog.done(5); }); // only if Escape failed
    QCOMPARE(dialog.exec(), 0);
}

// Supplies main with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestDialogs)
#include "tst_ow_dialogs.moc"
