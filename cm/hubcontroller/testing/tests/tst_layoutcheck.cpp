// The layout check on small windows made to show one defect each, and on the same windows mended.
#include "LayoutCheck.h"

#include <QtTest/QtTest>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTableWidget>

namespace {
QString kinds(const QList<LayoutFinding> &findings)
{
    QStringList names;
    for (const LayoutFinding &f : findings)
        names << LayoutFinding::kindName(f.kind) + QLatin1Char(' ') + f.objectName;
    return names.join(QLatin1String(", "));
}
} // namespace

class TestLayoutCheck : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    QWidget *window(const QSize &size = QSize(400, 300))
    {
        m_window.reset(new QWidget);
        m_window->setObjectName(QStringLiteral("window"));
        m_window->setStyleSheet(QStringLiteral("QWidget#window { background: #FFFFFF; } QLabel, QPushButton { color: #000000; }"));
        m_window->resize(size);
        return m_window.get();
    }

    QList<LayoutFinding> check()
    {
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return {{LayoutFinding::Outside, QStringLiteral("window"), QString(), QStringLiteral("not shown")}};
        QCoreApplication::processEvents();
        return checkLayout(m_window.get());
    }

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
        QCOMPARE(qRound(contrastRatio(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(qRound(contrastRatio(QColor("#777777"), Qt::white) * 100), 448);
        QCOMPARE(contrastRatio(QColor("#3878C0"), QColor("#3878C0")), 1.0);
    }

    // Each defect, and the same window mended: a check that cannot fail or that fails on a
    // sound window is no check.
    void findsEachKind_data()
    {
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
    }

    void findsEachKind()
    {
        QFETCH(int, defect);
        QFETCH(QString, expected);
        for (const bool mended : {false, true}) {
            window();
            switch (defect) {
            case 0:
                add<QLabel>("label", QRect(10, 10, mended ? 300 : 40, 24))->setText(QStringLiteral("Connection profiles"));
                break;
            case 1:
                add<QPushButton>("button", QRect(10, 10, mended ? 200 : 40, 30))->setText(QStringLiteral("Advanced..."));
                break;
            case 2:
                add<QPushButton>("button", QRect(mended ? 200 : 360, 10, 100, 30))->setText(QStringLiteral("Search"));
                break;
            case 3:
                add<QPushButton>("below", QRect(10, 10, 100, 30))->setText(QStringLiteral("Save"));
                add<QPushButton>("above", QRect(mended ? 120 : 60, mended ? 10 : 25, 100, 30))->setText(QStringLiteral("Advanced"));
                break;
            case 4: {
                add<QLabel>("label", QRect(10, 10, 200, 24))->setText(QStringLiteral("Monthly usage"));
                auto *line = add<QFrame>("line", QRect(10, mended ? 40 : 18, 200, 3));
                line->setFrameShape(QFrame::HLine);
                break;
            }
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
            case 6: {
                auto *label = add<QLabel>("label", QRect(10, 10, 200, 24));
                label->setText(QStringLiteral("Operator"));
                label->setStyleSheet(mended ? QStringLiteral("color: #1E2832;") : QStringLiteral("color: #D0D0D0;"));
                break;
            }
            case 7: {
                auto *table = add<QTableWidget>("table", QRect(10, 10, 380, 200));
                table->setColumnCount(1);
                table->setRowCount(1);
                table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Bob\n12/12 10:00")));
                table->setRowHeight(0, mended ? 2 * table->fontMetrics().lineSpacing() + 4 : table->fontMetrics().lineSpacing() + 4);
                break;
            }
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
                text->setStyleSheet(mended ? QStringLiteral("color: #FFFFFF;") : QStringLiteral("color: #1E2832;"));
                text->show();
                break;
            }
            }
            const QList<LayoutFinding> findings = check();
            if (mended) {
                QVERIFY2(findings.isEmpty(), qPrintable(describeFindings(findings)));
            } else {
                QVERIFY2(kinds(findings).contains(expected), qPrintable(describeFindings(findings)));
            }
        }
    }

    // A page taller than the page area with nothing in its lower part needs no scroll bar: its
    // controls decide, not its size.
    void scrollBarForEmptyRoom()
    {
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
