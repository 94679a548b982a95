// The layout check on small windows made to show one defect each, and on the same windows mended.
#include "LayoutCheck.h"

#include <CZULTitleLabel.h>
#include <CZULWidget.h>

#include <QtTest/QtTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTableWidget>

namespace {
// Joins findings into one string such as "cut text label, low contrast button": the kind's name,
// then the object's. The expected texts below use the same form.
QString kinds(const QList<LayoutFinding> &findings)
{
    QStringList names;
    for (const LayoutFinding &f : findings)
        names << LayoutFinding::kindName(f.kind) + QLatin1Char(' ') + f.objectName;
    return names.join(QLatin1String(", "));
}
} // namespace

// An editor whose extra row is hidden on its first opening only when it is mended; otherwise only
// from its second opening on, so that its first opening shows the row under its OK button.
class FirstTimeDialog : public QDialog
{
public:
    // The later of two sibling widgets is stacked on top: OK takes y 78 to 108 and so covers the
    // whole label at y 80 to 104. A mended dialog hides the label before any opening.
    FirstTimeDialog(QWidget *parent, bool mended) : QDialog(parent), m_mended(mended)
    {
        setObjectName(QStringLiteral("editor"));
        setStyleSheet(QStringLiteral("QDialog { background: #FFFFFF; } QLabel, QPushButton { color: #000000; }"));
        resize(300, 120);
        m_home = new QLabel(QStringLiteral("Home"), this);
        m_home->setObjectName(QStringLiteral("home"));
        m_home->setGeometry(10, 80, 100, 24);
        auto *ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("ok"));
        ok->setGeometry(10, 78, 100, 30);
        if (mended)
            m_home->hide();
    }

protected:
    // m_opened is 0 at the first opening, so the label stays; from the second on it is hidden
    // before the base class handles the event.
    void showEvent(QShowEvent *event) override
    {
        if (m_opened++ > 0)
            m_home->hide();
        QDialog::showEvent(event);
    }

private:
    bool m_mended;
    int m_opened = 0;
    QLabel *m_home;
};

// The layout tests build a window with window() and add(), once with a fault and, in most tests,
// once without. m_window holds the one window of the moment, so pointers into an earlier one die
// with the next window() call.
class TestLayoutCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // Replaces the test window and deletes the former one with its children. The style sheet's
    // selector matches the object name, so the white is set on this widget alone; labels and
    // buttons get black text.
    QWidget *window(const QSize &size = QSize(400, 300))
    {
        m_window.reset(new QWidget);
        m_window->setObjectName(QStringLiteral("window"));
        m_window->setStyleSheet(QStringLiteral("QWidget#window { background: #FFFFFF; } QLabel, QPushButton { color: #000000; }"));
        m_window->resize(size);
        return m_window.get();
    }

    // Measures only once the window is exposed and its pending events have run. A window that
    // fails to appear gives a finding of its own, since an empty list would pass a mended window
    // that was never seen.
    QList<LayoutFinding> check()
    {
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return {{LayoutFinding::Outside, QStringLiteral("window"), QString(), QStringLiteral("not shown")}};
        QCoreApplication::processEvents();
        return checkLayout(m_window.get());
    }

    // The parent owns the new widget. Without one given it goes into m_window, so window() has to
    // come first; add before check(), because Qt does not show a child added to a visible window
    // by itself.
    template <class T>
    T *add(const QString &name, const QRect &rect, QWidget *parent = nullptr)
    {
        T *w = new T(parent ? parent : m_window.get());
        w->setObjectName(name);
        w->setGeometry(rect);
        return w;
    }

private slots:
    void contrastRatioIsWcags()
    {
        // Compared in hundredths: black on white is the full 21:1, so 2100. #777777 on white is
        // about 4.48:1, just under the 4.5:1 that WCAG asks of normal text. A colour on itself
        // gives 1.
        QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(qRound(contrastRatio(QColor("#777777"), Qt::white) * 100), 448);
        QCOMPARE(contrastRatio(QColor("#3878C0"), QColor("#3878C0")), 1.0);
    }

    // Each defect, and the same window mended: a check that cannot fail or that fails on a
    // sound window is no check.
    void findsEachKind_data()
    {
        // The number selects the case in findsEachKind(), so a new row needs a case there. The
        // expected text is one entry as kinds() writes it.
        QTest::addColumn<int>("defect");
        QTest::addColumn<QString>("expected");
        QTest::newRow("label too narrow") << 0 << "cut text label";
        QTest::newRow("button too narrow") << 1 << "cut text button";
        QTest::newRow("button past the window's edge") << 2 << "cut control button";
        QTest::newRow("button under a button") << 3 << "covered control below";
        QTest::newRow("label struck by a frame line") << 4 << "covered control label";
        QTest::newRow("scroll bar without need") << 5 << "needless scroll bar area";
        QTest::newRow("light grey on white") << 6 << "low contrast label";
        QTest::newRow("two-line cell in a low row") << 7 << "cut text table";
        QTest::newRow("header text on its own colour") << 8 << "low contrast table_HoriHead";
        QTest::newRow("dark text on a mid blue") << 9 << "low contrast button";
        QTest::newRow("a button's own label on its face") << 10 << "low contrast text";
        QTest::newRow("painted legend below the widget's edge") << 11 << "cut text chart";
        QTest::newRow("painted scale label over the axis title") << 12 << "covered control chart";
        QTest::newRow("disabled button drawn as enabled") << 13 << "disabled looks enabled button";
        QTest::newRow("disabled label too faint") << 14 << "low contrast label";
        QTest::newRow("button in a narrow table cell") << 15 << "cut text cellButton";
        QTest::newRow("label in a cell on its own colour") << 16 << "low contrast cellLabel";
        QTest::newRow("disabled field drawn as enabled") << 17 << "disabled looks enabled field";
        QTest::newRow("empty disabled field drawn as enabled") << 18 << "disabled looks enabled field";
        QTest::newRow("page laid out for a narrower panel") << 19 << "unbalanced page page";
        QTest::newRow("sub-page laid out for a narrower panel") << 20 << "unbalanced page page";
    }

    void findsEachKind()
    {
        QFETCH(int, defect);
        QFETCH(QString, expected);
        for (const bool mended : {false, true}) {
            // The pages of the last two cases are 600 px wide and need a window of that width.
            window(defect >= 19 ? QSize(600, 300) : QSize(400, 300));
            switch (defect) {
            // Cases 0 and 1 differ from their mended forms in width alone: 40 px cuts the text,
            // 300 and 200 px hold it.
            case 0:
                add<QLabel>("label", QRect(10, 10, mended ? 300 : 40, 24))->setText(QStringLiteral("Connection profiles"));
                break;
            case 1:
                add<QPushButton>("button", QRect(10, 10, mended ? 200 : 40, 30))->setText(QStringLiteral("Advanced..."));
                break;
            // From x 360 the 100 px button reaches 460 in a window 400 wide, so 60 px are cut off;
            // from 200 it ends at 300.
            case 2:
                add<QPushButton>("button", QRect(mended ? 200 : 360, 10, 100, 30))->setText(QStringLiteral("Search"));
                break;
            // The later button lies on top. At (60, 25) it hides 50 by 15 px of the first, which
            // ends at (110, 40); mended it starts at x 120, 10 px clear.
            case 3:
                add<QPushButton>("below", QRect(10, 10, 100, 30))->setText(QStringLiteral("Save"));
                add<QPushButton>("above", QRect(mended ? 120 : 60, mended ? 10 : 25, 100, 30))->setText(QStringLiteral("Advanced"));
                break;
            // The label fills y 10 to 34. A line at y 18 runs through its text, one at y 40 passes
            // 6 px below it.
            case 4: {
                add<QLabel>("label", QRect(10, 10, 200, 24))->setText(QStringLiteral("Monthly usage"));
                auto *line = add<QFrame>("line", QRect(10, mended ? 40 : 18, 200, 3));
                line->setFrameShape(QFrame::HLine);
                break;
            }
            // The content is 600 px high in an area of 300, so Qt shows a bar, though the only
            // control ends at y 40. At 280 px the content fits and no bar comes.
            case 5: {
                auto *area = add<QScrollArea>("area", QRect(0, 0, 400, 300));
                auto *content = new QWidget;
                content->resize(380, mended ? 280 : 600);
                auto *ok = new QPushButton(QStringLiteral("OK"), content);
                ok->setObjectName(QStringLiteral("ok"));
                ok->setGeometry(10, 10, 80, 30);
                area->setWidget(content);
                area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                break;
            }
            // The label's own style sheet overrides the window's black. On white, #D0D0D0 has a
            // contrast of about 1.5:1 and #1E2832 about 15:1.
            case 6: {
                auto *label = add<QLabel>("label", QRect(10, 10, 200, 24));
                label->setText(QStringLiteral("Operator"));
                label->setStyleSheet(mended ? QStringLiteral("color: #1E2832;") : QStringLiteral("color: #D0D0D0;"));
                break;
            }
            // The text has two lines. With a line spacing of 16 px the row gets 20 px and cuts the
            // second line; mended it gets 36.
            case 7: {
                auto *table = add<QTableWidget>("table", QRect(10, 10, 380, 200));
                table->setColumnCount(1);
                table->setRowCount(1);
                table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Bob\n12/12 10:00")));
                table->setRowHeight(0, mended ? 2 * table->fontMetrics().lineSpacing() + 4 : table->fontMetrics().lineSpacing() + 4);
                break;
            }
            // The header is a widget with a name of its own, and the finding is expected under
            // that name, not the table's. White on #DCE4EC is only about 1.3:1.
            case 8: {
                auto *table = add<QTableWidget>("table", QRect(10, 10, 380, 200));
                table->setColumnCount(1);
                table->setHorizontalHeaderLabels({QStringLiteral("From")});
                table->horizontalHeader()->setObjectName(QStringLiteral("table_HoriHead"));
                table->horizontalHeader()->setStyleSheet(
                    mended ? QStringLiteral("QHeaderView::section { background: #DCE4EC; color: #1E2832; }")
                           : QStringLiteral("QHeaderView::section { background: #DCE4EC; color: #FFFFFF; }"));
                break;
            }
            case 9: {
                // Legible at about 3.3:1, yet weak; light text on a deeper blue reads clearly.
                auto *button = add<QPushButton>("button", QRect(10, 10, 120, 30));
                button->setText(QStringLiteral("Purchase"));
                // White on #3069AB comes to about 5.6:1.
                button->setStyleSheet(mended ? QStringLiteral("background: #3069AB; color: #FFFFFF; border: none;")
                                             : QStringLiteral("background: #3C7DC4; color: #1E2832; border: none;"));
                break;
            }
            case 10: {
                // The text is a label inside the button, not the button's own.
                auto *button = add<QPushButton>("button", QRect(10, 10, 200, 30));
                button->setStyleSheet(QStringLiteral("background: #3069AB; border: none;"));
                auto *text = new QLabel(QStringLiteral("Details"), button);
                text->setObjectName(QStringLiteral("text"));
                text->setGeometry(60, 5, 80, 20);
                // On the button's blue the dark text has about 2.7:1, white about 5.6:1. The label
                // sets no background, so the button's face is what its text must be measured
                // against.
                text->setStyleSheet(mended ? QStringLiteral("color: #FFFFFF;") : QStringLiteral("color: #1E2832;"));
                text->show();
                break;
            }
            case 11: {
                // A widget that paints its texts itself says where they go.
                auto *chart = add<QWidget>("chart", QRect(10, 10, 300, mended ? 240 : 200));
                // The legend takes y 205 to 221, which is below a chart 200 px high and inside one
                // of 240.
                chart->setProperty("paintedParts", QVariantMap{{"plot", QRect(40, 10, 250, 180)},
                                                               {"legend", QRect(40, 205, 200, 16)}});
                break;
            }
            // Here painted parts collide with each other: the title takes x 2 to 16, and a scale
            // label from x 8 overlaps it by 8 px. From 18 it leaves 2 px and ends at 68, short of
            // the plot at 70.
            case 12: {
                auto *chart = add<QWidget>("chart", QRect(10, 10, 300, 200));
                chart->setProperty("paintedParts", QVariantMap{{"title", QRect(2, 40, 14, 100)},
                                                               {"scale 0", QRect(mended ? 18 : 8, 90, 50, 13)},
                                                               {"plot", QRect(70, 10, 220, 180)}});
                break;
            }
            // One plain rule paints both states alike, so nothing shows that the button is off;
            // the mended sheet adds a :disabled rule with other colours.
            case 13: {
                auto *button = add<QPushButton>("button", QRect(10, 10, 120, 30));
                button->setText(QStringLiteral("Unblock"));
                button->setStyleSheet(mended ? QStringLiteral("QPushButton { background: #3069AB; color: #FFFFFF; border: none; }"
                                                              "QPushButton:disabled { background: #DCE1E6; color: #46505A; }")
                                             : QStringLiteral("background: #3069AB; color: #FFFFFF; border: none;"));
                button->setEnabled(false);
                break;
            }
            // Being disabled does not excuse faint text: #D0D0D0 at about 1.5:1 is to be reported,
            // #505A64 at about 7:1 is not.
            case 14: {
                auto *label = add<QLabel>("label", QRect(10, 10, 200, 24));
                label->setText(QStringLiteral("New PIN"));
                label->setStyleSheet(mended ? QStringLiteral("color: #505A64;") : QStringLiteral("color: #D0D0D0;"));
                label->setEnabled(false);
                break;
            }
            // The cell sets the button's width, so the column decides: 40 px cuts the text, 200 px
            // holds it. The table takes ownership of the cell widget.
            case 15: {
                auto *table = add<QTableWidget>("table", QRect(10, 10, 380, 200));
                table->setColumnCount(2);
                table->setRowCount(1);
                table->setColumnWidth(0, mended ? 200 : 40);
                auto *button = new QPushButton(QStringLiteral("Advanced..."));
                button->setObjectName(QStringLiteral("cellButton"));
                table->setCellWidget(0, 0, button);
                break;
            }
            case 16: {
                auto *table = add<QTableWidget>("table", QRect(10, 10, 380, 200));
                table->setColumnCount(1);
                table->setRowCount(1);
                table->setColumnWidth(0, 200);
                auto *label = new QLabel(QStringLiteral("Simnet"));
                label->setObjectName(QStringLiteral("cellLabel"));
                label->setStyleSheet(mended ? QStringLiteral("color: #1E2832;") : QStringLiteral("color: #E0E0E0;"));
                table->setCellWidget(0, 0, label);
                break;
            }
            // QPalette::All covers the disabled group too, so the field looks the same in both
            // states. Case 18 leaves it empty: the colours have to tell without any text.
            case 17:
            case 18: {
                // A style that gives every colour group the same base and text, as a skin's may.
                auto *field = add<QLineEdit>("field", QRect(10, 10, 200, 24));
                if (defect == 17)
                    field->setText(QStringLiteral("internet"));
                QPalette palette = field->palette();
                palette.setBrush(QPalette::All, QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
                palette.setBrush(QPalette::All, QPalette::Text, QColor(0x1E, 0x28, 0x32));
                field->setPalette(palette);
                if (mended)
                    field->setStyleSheet(QStringLiteral("QLineEdit:disabled { color: #55606A; background-color: #E4E8EC; }"));
                field->setEnabled(false);
                break;
            }
            case 19:
            case 20: {
                // A 600 px page, its title line at 20 px and its help button at the right edge,
                // which are no content; the rows at 20 px reach 540 px, or 580 px once mended.
                auto *page = new CZULWidget(QStringLiteral("page"), nullptr, m_window.get());
                page->setObjectName(QStringLiteral("page"));
                page->setGeometry(0, 0, 600, 300);
                page->titleLabel()->setText(QStringLiteral("Setup | Network"));
                QWidget *rows = page;
                int top = 90;
                // The rows move into a child placed at y 90, so top starts again at 0 and they
                // keep their place. The finding is still expected on the page itself.
                if (defect == 20) {
                    rows = add<QWidget>("subpage", QRect(0, top, 600, 200), page);
                    top = 0;
                }
                add<QLabel>("label", QRect(20, top, 200, 24), rows)->setText(QStringLiteral("Network type"));
                // On the left 20 px are free. A table of 520 px ends at 540 and leaves 60 on the
                // right; one of 560 ends at 580 and leaves the same 20.
                add<QTableWidget>("table", QRect(20, top + 30, mended ? 560 : 520, 120), rows);
                // A short row is no measure when a wide one reaches the margin.
                add<QPushButton>("button", QRect(30, top + 160, 100, 28), rows)->setText(QStringLiteral("Search"));
                break;
            }
            }
            const QList<LayoutFinding> findings = check();
            // A mended window must give no finding at all. A broken one only has to include the
            // expected finding, since one fault may bring others along.
            if (mended) {
                QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
            } else {
                QVERIFY2(kinds(findings).contains(expected), qPrintable(describeFindings(findings)));
            }
        }
    }

    // A dialog opens centred on its window and inside it.
    void dialogPlacement()
    {
        for (const bool mended : {false, true}) {
            window(QSize(600, 400));
            m_window->move(100, 100);
            // Called to show the window and wait for it; its findings are not used.
            check();
            // A stack object with the window as its parent: it dies at the end of the pass, before
            // window() deletes that parent and any children left.
            QDialog dialog(m_window.get());
            dialog.setObjectName(QStringLiteral("dialog"));
            dialog.setStyleSheet(QStringLiteral("QDialog { background: #FFFFFF; }"));
            dialog.resize(300, 200);
            const QRect over = m_window->frameGeometry();
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QPoint frame = dialog.frameGeometry().topLeft() - dialog.geometry().topLeft();
            QRect place(QPoint(), dialog.frameGeometry().size());
            place.moveCenter(over.center());
            // Centred, the dialog reaches 100 px below the window's centre. Without frames the
            // window is 400 px high, so the shift is 110 px and the dialog runs from 210 to 410,
            // 10 px past the edge.
            if (!mended)
                place.translate(0, over.height() / 2 - 90);  // its lower part over the window's bottom edge
            dialog.move(place.topLeft() - frame);
            // The window system may carry out the move later, so the position is polled before the
            // check runs.
            QTRY_COMPARE(dialog.frameGeometry().topLeft(), place.topLeft());
            QCoreApplication::processEvents();
            const QList<LayoutFinding> findings = checkLayout(&dialog);
            if (mended)
                QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
            else
                QCOMPARE(kinds(findings), QStringLiteral("misplaced dialog dialog"));
        }
    }

    // A dialog that settles its rows only by its second opening is seen as the user first sees it:
    // checked after a second opening it looks right.
    void dialogAsItFirstAppears()
    {
        for (const bool mended : {false, true}) {
            window();
            check();
            FirstTimeDialog dialog(m_window.get(), mended);
            // Made before the first opening, which only the watcher checks: the test calls
            // checkLayout() itself for the second one alone.
            LayoutWatcher watcher;
            for (int opening = 0; opening < 2; ++opening) {
                dialog.show();
                QRect place(QPoint(), dialog.size());
                place.moveCenter(m_window->frameGeometry().center());
                dialog.move(place.topLeft());
                QVERIFY(QTest::qWaitForWindowExposed(&dialog));
                QCoreApplication::processEvents();
                // By now the label is hidden in both passes, so a direct check has to find
                // nothing, though the watcher must still report the first opening of the broken
                // dialog.
                if (opening == 1)
                    QVERIFY2(checkLayout(&dialog).isEmpty(), qPrintable(describeFindings(checkLayout(&dialog))));
                dialog.hide();
            }
            const QStringList findings = watcher.findings();
            if (mended) {
                QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
            } else {
                QVERIFY2(findings.join(QLatin1Char('\n')).contains(QStringLiteral("editor: covered control: home")),
                         qPrintable(findings.join(QLatin1Char('\n'))));
            }
        }
    }

    // A page taller than the page area with nothing in its lower part needs no scroll bar: its
    // controls decide, not its size.
    void scrollBarForEmptyRoom()
    {
        // The bar is forced on here, where case 5 leaves it to Qt. It has to be the only finding,
        // as the one control ends at y 40 in an area of 300.
        window();
        auto *area = add<QScrollArea>("area", QRect(0, 0, 400, 300));
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *content = new QWidget;
        content->resize(380, 600);  // taller than the area, but its controls fit
        auto *ok = new QPushButton(QStringLiteral("OK"), content);
        ok->setObjectName(QStringLiteral("ok"));
        ok->setGeometry(10, 10, 80, 30);
        area->setWidget(content);
        const QList<LayoutFinding> findings = check();
        QCOMPARE(kinds(findings), QStringLiteral("needless scroll bar area"));
    }
};

QTEST_MAIN(TestLayoutCheck)
#include "tst_layoutcheck.moc"
