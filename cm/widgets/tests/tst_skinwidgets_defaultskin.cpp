// The shipped default skin: every style picture it names loads from the resource folder, and a
// push button is painted from its button strip.
#include <CCustomStyle.h>
#include <CDataValue.h>

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

class TestDefaultSkin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Picture paths in the skin are relative to the resource folder, as the host runs.
        QVERIFY(QDir::setCurrent(QStringLiteral(RESOURCE_DIR)));
        QVERIFY(m_skin.readFile(QStringLiteral("Skin/default/ExternConfig.xml")));
    }

    void everyPictureLoads()
    {
        const CDataValue &params = m_skin.mapGet("StyleParam");
        QVERIFY(params.isObject());
        QVERIFY(m_skin.mapGet("UseStyleParam").asBool());
        int pictures = 0;
        for (const QByteArray &key : params.mapGetKeys()) {
            const QString text = params.mapGet(key).asQString();
            if (!text.endsWith(QStringLiteral(".png")))
                continue;
            ++pictures;
            QVERIFY2(!QPixmap(text).isNull(), key.constData());
            QVERIFY2(QPixmap(text).width() > 0, key.constData());
        }
        QVERIFY(pictures > 0);
        CCustomStyle style(m_skin);
        QVERIFY(style.useStyleParam());
        const StyleParam &sp = style.styleParam();
        QVERIFY(!sp.pixButtonMiddle[0].isNull());
        QVERIFY(!sp.pixScrollVertHandleMiddle[3].isNull());
        QVERIFY(sp.nCheckWidth > 0 && sp.nRadioWidth > 0 && sp.nSliderHoriHandleWidth > 0);
        QVERIFY(sp.colorHighlight.isValid());
    }

    void pushButtonShowsItsStrip()
    {
        CCustomStyle style(m_skin);
        QPushButton button(QStringLiteral("OK"));
        button.setStyle(&style);
        button.resize(90, 28);
        const QImage shot = button.grab().toImage();
        const QImage strip(QStringLiteral("Skin/default/Style/Button.png"));
        // The middle column of the normal frame, tiled across the button.
        const QColor middle = strip.pixelColor(strip.width() / 8, strip.height() / 2);
        QCOMPARE(shot.pixelColor(14, 4), middle);
        QCOMPARE(shot.pixelColor(80, 24), middle);
    }

    // Installed for the whole application, as the host does: every skinned element paints.
    void applicationStyle()
    {
        QApplication::setStyle(new CCustomStyle(m_skin));
        QWidget page;
        page.setLayoutDirection(Qt::LeftToRight);
        auto *layout = new QVBoxLayout(&page);
        auto *ltr = new QProgressBar;
        auto *rtl = new QProgressBar;
        rtl->setLayoutDirection(Qt::RightToLeft);
        for (QProgressBar *bar : {ltr, rtl}) {
            bar->setRange(0, 100);
            bar->setValue(50);
            bar->setTextVisible(false);
            layout->addWidget(bar);
        }
        auto *table = new QTableWidget(20, 3);
        table->setSortingEnabled(true);
        layout->addWidget(table);
        layout->addWidget(new QSpinBox);
        layout->addWidget(new QComboBox);
        layout->addWidget(new QSlider(Qt::Horizontal));
        layout->addWidget(new QCheckBox(QStringLiteral("check")));
        layout->addWidget(new QRadioButton(QStringLiteral("radio")));
        page.resize(300, 500);
        page.show();
        QVERIFY(!page.grab().isNull());

        const QColor chunk = QImage(QStringLiteral("Skin/default/Style/ProcessBar.png")).pixelColor(1, 0);
        QCOMPARE(ltr->grab().toImage().pixelColor(1, 6), chunk);
        // Turned by 180 degrees: the picture's first columns end at the right edge.
        QCOMPARE(rtl->grab().toImage().pixelColor(rtl->width() - 2, 6), chunk);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(0x30, 0x69, 0xab));
    }

private:
    CDataValue m_skin;
};

QTEST_MAIN(TestDefaultSkin)
#include "tst_skinwidgets_defaultskin.moc"
