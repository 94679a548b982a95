// The picture picker's geometry: fitting an imported image, the selection box when moved and when
// resized by its handles, driven by synthetic mouse events.
#include "CPhonebookPictureDialog.h"

#include <ScopedCmEnvironment.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtTest/QtTest>

#include <memory>

Q_DECLARE_METATYPE(QSize)
Q_DECLARE_METATYPE(QPoint)

class TestContactsCropper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void importedImageIsFitted_data();
    void importedImageIsFitted();
    void unreadableImageLeavesThePickerBlank();
    void boxShrinksToANarrowImage();
    void movedBoxStaysOnTheImage();
    void handlesResizeOnlyInFreeSizeMode();
    void resizeKeepsAMinimumSide();

private:
    QString imageFile(int w, int h);
    void drag(const QPoint &from, const QPoint &to);
    void moveTo(const QPoint &to);

    ScopedCmEnvironment m_env{0.01};
    std::unique_ptr<CPicturePickerWidget> m_picker;
    // The pixmaps sent out by the picker since init(), one entry per signal.
    QList<QPixmap> m_emitted;
};

void TestContactsCropper::initTestCase()
{
    QVERIFY(m_env.isValid());
}

// Each test gets a new picker of 240 x 240; the sizes and positions expected below are worked out
// from that. The list is emptied and the signal connected last, so a test counts only what it
// causes itself.
void TestContactsCropper::init()
{
    m_picker.reset(new CPicturePickerWidget(QString(), nullptr));
    m_picker->resize(240, 240);
    m_picker->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_picker.get()));
    m_emitted.clear();
    connect(m_picker.get(), &CPicturePickerWidget::onSelectChanged, this, [this](QPixmap p) { m_emitted.append(p); });
}

// The size is part of the file name, so images of different sizes do not overwrite each other.
QString TestContactsCropper::imageFile(int w, int h)
{
    const QString path = m_env.rootPath() + QStringLiteral("/image_%1x%2.png").arg(w).arg(h);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    image.save(path);
    return path;
}

// In a move event Qt expects no causing button, only the held ones in the buttons mask.
void TestContactsCropper::moveTo(const QPoint &to)
{
    // A move with the button held, sent straight to the picker.
    QMouseEvent move(QEvent::MouseMove, to, m_picker->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_picker.get(), &move);
}

// The pointer jumps to the end in a single move, so a target far outside tests the limits
// directly.
void TestContactsCropper::drag(const QPoint &from, const QPoint &to)
{
    QTest::mousePress(m_picker.get(), Qt::LeftButton, {}, from);
    moveTo(to);
    QTest::mouseRelease(m_picker.get(), Qt::LeftButton, {}, to);
}

void TestContactsCropper::importedImageIsFitted_data()
{
    QTest::addColumn<QSize>("loaded");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QPoint>("offset");
    // An image smaller than the picker both ways fills it without keeping its proportions: 50 x 40
    // becomes 240 x 240.
    QTest::newRow("small image is stretched") << QSize(50, 40) << QSize(240, 240) << QPoint(0, 0);
    // Halved to fit the width, 480 x 240 becomes 240 x 120; the 120 rows left over are split
    // evenly, so it starts at y = 60.
    QTest::newRow("wide image keeps its proportions") << QSize(480, 240) << QSize(240, 120) << QPoint(0, 60);
    // The width fits already, so nothing is scaled; (240 - 100) / 2 puts it at y = 70.
    QTest::newRow("as wide as the picker, lower") << QSize(240, 100) << QSize(240, 100) << QPoint(0, 70);
}

void TestContactsCropper::importedImageIsFitted()
{
    QFETCH(QSize, loaded);
    QFETCH(QSize, shown);
    QFETCH(QPoint, offset);
    m_picker->setImage(imageFile(loaded.width(), loaded.height()));
    QCOMPARE(m_picker->imageSize(), shown);
    QCOMPARE(m_picker->imageOffset(), offset);
    // The box starts in the image's top left corner, and loading sends out its content once, in
    // the box's size.
    QCOMPARE(m_picker->selectionBox()->getPosition(), offset);
    QCOMPARE(m_emitted.size(), 1);
    QCOMPARE(m_emitted.first().size(), m_picker->selectionBox()->getSize());
}

void TestContactsCropper::unreadableImageLeavesThePickerBlank()
{
    const QString path = m_env.rootPath() + QStringLiteral("/broken.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    m_picker->setImage(path);
    QCOMPARE(m_picker->imageSize(), QSize(0, 0));
    // A failed load is told as well, by a single null pixmap.
    QCOMPARE(m_emitted.size(), 1);
    QVERIFY(m_emitted.first().isNull());
    // Without an image a press does nothing.
    drag(QPoint(10, 10), QPoint(50, 50));
    QCOMPARE(m_emitted.size(), 1);
}

void TestContactsCropper::boxShrinksToANarrowImage()
{
    m_picker->setImage(imageFile(100, 240));
    // The box is normally 116 x 116. The image is only 100 wide, so the width drops to 99, one
    // less than the image, while the height stays.
    QCOMPARE(m_picker->selectionBox()->getSize(), QSize(99, 116));
    m_picker->resetImage();
    QCOMPARE(m_picker->selectionBox()->getSize(), QSize(116, 116));
}

void TestContactsCropper::movedBoxStaysOnTheImage()
{
    m_picker->setImage(imageFile(480, 240));  // shown 240 x 120 at (0, 60)
    // The press lies inside the box, which starts at (0, 60); the target lies far beyond the right
    // edge.
    drag(QPoint(10, 70), QPoint(400, 70));
    // The frame ends one pixel short of the image's last column.
    QCOMPARE(m_picker->selectionBox()->getPosition(), QPoint(240 - 116 - 1, 60));
    // The box now begins at x = 123, so the press at 130 is inside it again.
    drag(QPoint(130, 70), QPoint(-200, 70));
    QCOMPARE(m_picker->selectionBox()->getPosition().x(), 0);
    QCOMPARE(m_emitted.last().size(), QSize(116, 116));
}

void TestContactsCropper::handlesResizeOnlyInFreeSizeMode()
{
    m_picker->setImage(imageFile(240, 240));
    const QPoint bottomRight(116 + 2, 116 + 2);  // handle 4's hit area, just outside the box
    drag(bottomRight, QPoint(200, 200));
    // Without free size, a press on the handle neither resizes nor moves the box.
    QCOMPARE(m_picker->selectionBox()->getSize(), QSize(116, 116));
    QCOMPARE(m_picker->selectionBox()->getPosition(), QPoint(0, 0));
    m_picker->setFreeSize(true);
    drag(bottomRight, QPoint(200, 150));
    // The top left corner stays at (0, 0) and the dragged corner follows the pointer, so its
    // position is the new size.
    QCOMPARE(m_picker->selectionBox()->getSize(), QSize(200, 150));
    QCOMPARE(m_emitted.last().size(), QSize(200, 150));
}

void TestContactsCropper::resizeKeepsAMinimumSide()
{
    m_picker->setImage(imageFile(240, 240));
    m_picker->setFreeSize(true);
    // The right-middle handle dragged left: 31 is the last width taken.
    QTest::mousePress(m_picker.get(), Qt::LeftButton, {}, QPoint(116, 58));
    // Both moves belong to one drag, with the button still held, so the width can be checked in
    // between.
    moveTo(QPoint(31, 58));
    QCOMPARE(m_picker->selectionBox()->getSize().width(), 31);
    moveTo(QPoint(30, 58));
    // A width of 30 is refused and the last accepted one stays, rather than the drag being undone.
    QCOMPARE(m_picker->selectionBox()->getSize().width(), 31);
    QTest::mouseRelease(m_picker.get(), Qt::LeftButton, {}, QPoint(30, 58));
}

QTEST_MAIN(TestContactsCropper)
#include "tst_contacts_cropper.moc"
