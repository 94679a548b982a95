// The USSD page's own controls: the typed-string display and the log list's layout and deletion.
#include "UssdWidgets.h"

#include <CMMessageBox.h>
#include <CZULMessageLabel.h>
#include <CButton.h>
#include <CMenu.h>
#include <ScopedCmEnvironment.h>
#include <ScopedLanguage.h>

#include <QtTest/QtTest>
#include <QtWidgets/QAction>

// These tests drive the widgets directly, without the plugin or a device. The label tests compare
// the text and style sheet that setText() leaves behind. The list tests size the widget, call
// loadSkin() and only then add rows, because the row height is fixed at that point. Deletion takes
// two steps throughout: a slot opens the question, and the click on its button 0 (yes) or 1 (no)
// decides.
class TestUssdWidgets : public QObject
{
    Q_OBJECT

private slots:
    void typedStringShowsItsEndInEqualLines();
    void typedStringFitsOnOneLineUnchanged();
    void tinyLabelStillShowsText();
    void rowsNarrowBeyondThreeAndWidenAgain();
    void menuAndDeletion();
    void menuAndQuestionReadTheLanguageTable();
    void rowTextsArePlain();
    void selectionFollowsTheFocusButSurvivesTheMenu();

private:
    ScopedCmEnvironment m_env{0.01};
};

// The string has 182 characters, far too many for a label 120 pixels wide at 30 pixels, so the
// font must shrink to 10 and the text must wrap.
void TestUssdWidgets::typedStringShowsItsEndInEqualLines()
{
    CMultiLineLabel label(QStringLiteral("L"), nullptr, nullptr);
    label.resize(120, 60);
    QFont font = label.font();
    font.setPixelSize(30);
    label.setFont(font);
    // The star stands only at the start and the hash only at the end, so they show which end of
    // the string was kept.
    const QString typed = QStringLiteral("*") + QString(180, QLatin1Char('5')) + QStringLiteral("#");
    label.setText(typed);
    QVERIFY(label.styleSheet().startsWith(QStringLiteral("CMultiLineLabel{font-size:10px;}")));
    const QStringList lines = label.text().split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 1);
    // Lines of equal length mean that what was cut off came from the start, not from a short last
    // line.
    for (const QString &line : lines)
        QCOMPARE(line.size(), lines.first().size());
    QVERIFY(label.text().endsWith(QLatin1Char('#')));
    QVERIFY(!label.text().contains(QLatin1Char('*')));  // the start scrolled out of view
    // With the line breaks taken out, the display must be an exact tail of the typed string, with
    // nothing lost or doubled in between.
    QVERIFY(typed.endsWith(QString(label.text()).remove(QLatin1Char('\n'))));
}

void TestUssdWidgets::typedStringFitsOnOneLineUnchanged()
{
    CMultiLineLabel label(QStringLiteral("L"), nullptr, nullptr);
    label.resize(400, 60);
    QFont font = label.font();
    font.setPixelSize(30);
    label.setFont(font);
    label.setText(QStringLiteral("*100#"));
    QCOMPARE(label.text(), QStringLiteral("*100#"));
    // The whole style sheet is compared: text that fits keeps the label's own 30 pixels.
    QCOMPARE(label.styleSheet(), QStringLiteral("CMultiLineLabel{font-size:30px;}"));
}

void TestUssdWidgets::tinyLabelStillShowsText()
{
    CMultiLineLabel label(QStringLiteral("L"), nullptr, nullptr);
    label.resize(1, 1);
    label.setText(QStringLiteral("*101#"));  // returns: one line of one character
    QCOMPARE(label.text(), QStringLiteral("#"));
}

// Three rows fill the list exactly. A fourth makes it higher and narrower, and deleting one must
// undo both.
void TestUssdWidgets::rowsNarrowBeyondThreeAndWidenAgain()
{
    CUssdLogWidget list(QStringLiteral("LOG"), nullptr, nullptr);
    list.resize(300, 150);
    list.loadSkin();  // no skin node: keeps its size, fixes the row size
    // A third of the height at the time of loadSkin(): 150 / 3 = 50. A resize after that call
    // would come too late for this value.
    QCOMPARE(list.rowHeight(), 50);
    for (int i = 0; i < 3; ++i)
        list.addItem(QStringLiteral("USSD"), QString::number(i), QString(), QString());
    for (CUssdLogItem *row : list.items())
        QCOMPARE(row->width(), 300);
    QCOMPARE(list.size(), QSize(300, 150));
    list.addItem(QStringLiteral("USSD"), QStringLiteral("3"), QString(), QString());
    // Four rows need 4 * 50 = 200 pixels, more than the 150 available, so each row gives up 10 of
    // its 300 pixels in width.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(list.items().at(i)->geometry(), QRect(0, i * 50, 290, 50));
    QCOMPARE(list.size(), QSize(290, 200));

    list.onSelectItem(list.items().at(1));
    list.onDeleteLogItem();
    // The spy can start after onDeleteLogItem(), since that call only asks; the signal comes with
    // the click.
    QSignalSpy deleted(&list, &CUssdLogWidget::deleteItem);
    list.confirmBox()->getButton(0)->click();
    QCOMPARE(deleted.size(), 1);
    // The signal carries the index that the row had in the list, here 1 for the second row.
    QCOMPARE(deleted.first().first().toInt(), 1);
    QCOMPARE(list.items().size(), 3);
    QCOMPARE(list.items().at(1)->secondLabel()->toolTip(), QStringLiteral("2"));  // later rows moved up
    for (int i = 0; i < 3; ++i)
        QCOMPARE(list.items().at(i)->geometry(), QRect(0, i * 50, 300, 50));
}

// Walks through the menu's states in order: an empty list, rows without a selection, a selected
// row, and a selection taken back. Later steps rely on the two rows added here.
void TestUssdWidgets::menuAndDeletion()
{
    CUssdLogWidget list(QStringLiteral("LOG"), nullptr, nullptr);
    list.resize(300, 150);
    list.loadSkin();
    list.onContexMenu(QPoint(5, 5));
    QVERIFY(!list.contextMenu()->isVisible());  // nothing to act on

    list.addItem(QStringLiteral("a"), QString(), QString(), QString());
    list.addItem(QStringLiteral("b"), QString(), QString(), QString());
    list.onContexMenu(QPoint(5, 5));
    QVERIFY(list.contextMenu()->isVisible());
    // Delete needs a selected row, while Delete All needs only that there are rows.
    QVERIFY(!list.deleteAction()->isEnabled());
    QVERIFY(list.deleteAllAction()->isEnabled());
    list.contextMenu()->hide();

    QSignalSpy detail(&list, &CUssdLogWidget::showItemDetail);
    list.onSelectItem(list.items().at(1));
    // The row's signal carries no position; the list turns it into the index 1 that its own signal
    // reports.
    emit list.items().at(1)->showDetail();
    QCOMPARE(detail.size(), 1);
    QCOMPARE(detail.first().first().toInt(), 1);

    // Delete without a selection does nothing; Delete All asks, and No keeps everything.
    list.onCancelSelect();
    list.onDeleteLogItem();
    QVERIFY(!list.confirmBox()->isVisible());
    QSignalSpy cleared(&list, &CUssdLogWidget::clearItem);
    list.onClearLogItem();
    QVERIFY(list.confirmBox()->isVisible());
    list.confirmBox()->getButton(1)->click();
    QCOMPARE(list.items().size(), 2);
    list.onClearLogItem();
    list.confirmBox()->getButton(0)->click();
    // One signal stands for the whole list, although two rows went.
    QCOMPARE(cleared.size(), 1);
    QVERIFY(list.items().isEmpty());
    QCOMPARE(list.size(), QSize(300, 150));
}

void TestUssdWidgets::menuAndQuestionReadTheLanguageTable()
{
    // The table must be in place before the list is built and loads its skin, and as the earlier
    // local it also outlives the list.
    const ScopedLanguage german({{"IDS_USSD_LOG_MENU_DELETE", "Löschen"},
                                 {"IDS_USSD_LOG_MENU_DELETE_ALL", "Alle löschen"},
                                 {"IDS_USSD_LOG_DELETE_CONFIRM", "Die Einträge löschen?"}});
    QVERIFY(german.isValid());
    CUssdLogWidget list(QStringLiteral("LOG"), nullptr, nullptr);
    list.loadSkin();
    QCOMPARE(list.deleteAction()->text(), QStringLiteral("Löschen"));
    QCOMPARE(list.deleteAllAction()->text(), QStringLiteral("Alle löschen"));
    list.addItem(QStringLiteral("a"), QString(), QString(), QString());
    list.onClearLogItem();
    QVERIFY(list.confirmBox()->isVisible());
    QCOMPARE(list.confirmBox()->getTextLabel()->text(), QStringLiteral("Die Einträge löschen?"));
    // Answering no closes the question before the list is destroyed.
    list.confirmBox()->getButton(1)->click();
}

void TestUssdWidgets::rowTextsArePlain()
{
    // Read as rich text, this would show a bold x and make the label look for an image file. Shown
    // as plain text, every character stays visible.
    const QString markup = QStringLiteral("<b>x</b><img src=\"file:///etc/hostname\">");
    CUssdLogItem row(QStringLiteral("USSD"), markup, QStringLiteral("1/2/2012 09:00"), QString(), nullptr);
    // The generous width leaves room for the whole string, because the label's text is compared in
    // full below.
    row.resize(1600, 50);
    row.show();  // a hidden widget gets its resize event when shown
    QCOMPARE(row.secondLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(row.secondLabel()->text(), markup);
    // A tool tip has no plain-text setting and Qt guesses the format from its content, so the
    // markup must arrive escaped, "<b>" as "&lt;b&gt;".
    QCOMPARE(row.secondLabel()->toolTip(), markup.toHtmlEscaped());
}

void TestUssdWidgets::selectionFollowsTheFocusButSurvivesTheMenu()
{
    CUssdLogWidget list(QStringLiteral("LOG"), nullptr, nullptr);
    list.resize(300, 150);
    list.loadSkin();
    list.addItem(QStringLiteral("a"), QString(), QString(), QString());
    CUssdLogItem *row = list.items().first();
    // The focus events are built by hand and sent straight to the row, so the test does not depend
    // on the window system giving it the focus.
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(row, &in);
    QCOMPARE(list.selectedItem(), row);
    // Only the reason differs between the two focus losses: a popup taking the focus keeps the
    // selection, a mouse click elsewhere drops it.
    QFocusEvent toMenu(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(row, &toMenu);
    QCOMPARE(list.selectedItem(), row);  // "Delete" in the menu still acts on it
    QFocusEvent away(QEvent::FocusOut, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(row, &away);
    QVERIFY(!list.selectedItem());
}

QTEST_MAIN(TestUssdWidgets)
#include "tst_ussd_widgets.moc"
