// One window with every control and style of the two widget libraries, under a skin folder:
//   widgetgallery <skin folder>          e.g. <resource path>/Skin/default
// The resource folder (two levels up) becomes the current directory, as the host arranges it, so
// the skin's relative picture paths resolve. Once shown, the gallery prints "sample" lines, each a
// screen position and the picture pixel that should appear there, then "ready".
#include <CCleanlooksStyle.h>
#include <CCustomStyle.h>
#include <CDataValue.h>
#include <CElideLabel.h>
#include <CMButton.h>
#include <CMCheckBox.h>
#include <CMLabel.h>
#include <CMMessageBox.h>
#include <CMRadioButton.h>
#include <CNumberLabel.h>
#include <CProgressBar.h>
#include <CScrollbarLargeStyle.h>
#include <CScrollbarSmallStyle.h>
#include <CZULDialog.h>
#include <CZULProgressDialog.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

namespace {
// Buffered: nothing is sure to reach the reader of the output before a flush.
QTextStream out(stdout);

// Prints name, screen x and y, picture path, then pixel x and y, parted by blanks. The path is
// made absolute so that it does not depend on the reader's current directory.
void sample(const char *name, QWidget *widget, QPoint local, const QString &picture, QPoint pixel)
{
    const QPoint screen = widget->mapToGlobal(local);
    out << "sample " << name << ' ' << screen.x() << ' ' << screen.y() << ' '
        << QFileInfo(picture).absoluteFilePath() << ' ' << pixel.x() << ' ' << pixel.y() << '\n';
}

// No layout manages the window, so the label has to take its size from its text here. The parent
// owns it.
QLabel *caption(QWidget *parent, const QString &text, int x, int y)
{
    QLabel *label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// A dialog of the library shown inside the gallery window.
template <class Dialog>
Dialog *embed(Dialog *dialog, QWidget *parent, QRect geometry)
{
    // Qt::Widget replaces the dialog's window flags, which makes it a plain child instead of a
    // window of its own. setParent also hides the widget, so show() has to follow.
    dialog->setParent(parent, Qt::Widget);
    dialog->setGeometry(geometry);
    dialog->show();
    return dialog;
}
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: widgetgallery <skin folder>\n";
        return 2;
    }
    const QDir skinFolder(QString::fromLocal8Bit(argv[1]));
    CDataValue skin;
    // The style below is built from this data, so a skin that cannot be read ends the program with
    // 1; wrong usage gives 2.
    if (!skin.readFile(skinFolder.filePath(QStringLiteral("ExternConfig.xml")))) {
        QTextStream(stderr) << "cannot read " << skinFolder.filePath(QStringLiteral("ExternConfig.xml"))
                            << ": " << CDataValue::lastError() << '\n';
        return 1;
    }
    // For /opt/x/Skin/default this gives /opt/x, as absolutePath resolves the two steps up.
    QDir::setCurrent(QDir(skinFolder.filePath(QStringLiteral("../.."))).absolutePath());
    // Set before any widget exists, so that all those made below start with it. The application
    // takes ownership of the style.
    QApplication::setStyle(new CCustomStyle(skin));

    QWidget window;
    // Without a frame no title bar shifts the content from the window's corner.
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 1240, 760);

    // Controls of the skin-driven style.
    caption(&window, QStringLiteral("Buttons, checks and radios"), 20, 10);
    CMButton *apply = new CMButton(QString(), nullptr, QStringLiteral("Apply"), &window);
    apply->setGeometry(20, 35, 140, 30);
    CMButton *disabled = new CMButton(QString(), nullptr, QStringLiteral("Disabled"), &window);
    disabled->setGeometry(170, 35, 140, 30);
    disabled->setEnabled(false);
    QPushButton *cleanlooks = new QPushButton(QStringLiteral("Cleanlooks"), &window);
    // A widget's own style goes before the application's, so this button shows the other style
    // beside the skinned ones.
    cleanlooks->setStyle(new CCleanlooksStyle);
    cleanlooks->setGeometry(320, 35, 140, 30);
    CMCheckBox *check = new CMCheckBox(QString(), nullptr, QStringLiteral("Connect at start-up"), &window);
    check->setGeometry(20, 75, 200, 24);
    check->setChecked(true);
    new CMCheckBox(QString(), nullptr, QStringLiteral("Remember PIN"), &window);
    // Children are listed in the order they were added, so the last one is the check box made just
    // above.
    window.findChildren<CMCheckBox *>().last()->setGeometry(230, 75, 200, 24);
    CMRadioButton *radio = new CMRadioButton(QString(), nullptr, QStringLiteral("Automatic"), &window);
    radio->setGeometry(20, 105, 200, 24);
    radio->setChecked(true);
    (new CMRadioButton(QString(), nullptr, QStringLiteral("Manual"), &window))->setGeometry(230, 105, 200, 24);

    caption(&window, QStringLiteral("Progress, spin box, combo box, slider"), 20, 140);
    QProgressBar *ltr = new QProgressBar(&window);
    ltr->setGeometry(20, 165, 300, 20);
    ltr->setValue(60);
    QProgressBar *rtl = new QProgressBar(&window);
    rtl->setGeometry(20, 195, 300, 20);
    // The reversed layout direction makes this bar fill from the right, to 35 percent of the
    // default range 0 to 100.
    rtl->setLayoutDirection(Qt::RightToLeft);
    rtl->setValue(35);
    QSpinBox *spin = new QSpinBox(&window);
    spin->setGeometry(340, 165, 100, 26);
    spin->setValue(42);
    QComboBox *combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("GSM only"), QStringLiteral("WCDMA only"), QStringLiteral("Automatic")});
    combo->setGeometry(340, 200, 140, 26);
    QSlider *slider = new QSlider(Qt::Horizontal, &window);
    slider->setGeometry(20, 230, 300, 24);
    slider->setValue(30);

    caption(&window, QStringLiteral("Table with header"), 20, 265);
    // Thirty rows cannot fit into the 200 pixels given below, so the table also shows its scroll
    // bar.
    QTableWidget *table = new QTableWidget(30, 4, &window);
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number"), QStringLiteral("Date"),
                                      QStringLiteral("Size")});
    // Each cell names its place, from 0-0 to 29-3. The table owns the items.
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 4; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("%1-%2").arg(r).arg(c)));
    table->setGeometry(20, 290, 460, 200);

    caption(&window, QStringLiteral("Wrapped label and elided label"), 20, 500);
    CMLabel *wrapped = new CMLabel(QString(), nullptr, &window);
    // The next label starts at 620, which leaves 95 pixels from here for the wrapped lines.
    wrapped->setGeometry(20, 525, 300, 20);
    wrapped->setText(QStringLiteral("A longer message that the label breaks at blanks so that every line "
                                    "fits the width of its text area."));
    CElideLabel *elided = new CElideLabel(QString(), nullptr, &window);
    elided->setGeometry(20, 620, 300, 20);
    elided->setText(QStringLiteral("A single line far too long for its label, cut at the right end with an ellipsis"));

    // The image scroll bars.
    caption(&window, QStringLiteral("Scroll bars: small, large"), 500, 10);
    // setStyle on a widget does not take ownership, so one style object can serve both the
    // vertical and the horizontal bar, and must live as long as they do.
    CScrollbarSmallStyle *smallStyle = new CScrollbarSmallStyle;
    CScrollbarLargeStyle *largeStyle = new CScrollbarLargeStyle;
    QScrollBar *smallV = new QScrollBar(Qt::Vertical, &window);
    smallV->setStyle(smallStyle);
    smallV->setRange(0, 100);
    // The page step sets how much of the range counts as visible; the other bars keep Qt's default
    // of 10.
    smallV->setPageStep(20);
    smallV->setGeometry(500, 35, 11, 200);
    QScrollBar *smallH = new QScrollBar(Qt::Horizontal, &window);
    smallH->setStyle(smallStyle);
    smallH->setRange(0, 100);
    smallH->setValue(50);
    smallH->setGeometry(520, 35, 200, 11);
    QScrollBar *largeV = new QScrollBar(Qt::Vertical, &window);
    largeV->setStyle(largeStyle);
    largeV->setRange(0, 100);
    largeV->setValue(30);
    largeV->setGeometry(730, 35, 18, 200);
    QScrollBar *largeH = new QScrollBar(Qt::Horizontal, &window);
    largeH->setStyle(largeStyle);
    largeH->setRange(0, 100);
    largeH->setGeometry(520, 60, 200, 18);

    // The operator dialogs, inside the window.
    CZULDialog *dialog = embed(new CZULDialog(QString(), nullptr), &window, QRect(780, 20, 420, 200));
    dialog->setTitle(QStringLiteral("Operator dialog"), QString());
    // The three dialogs share the column from x 780 to 1200, at y 20, 240 and 460; the last ends
    // at 680, inside the 760 of the window.
    CMMessageBox *box = embed(new CMMessageBox(QStringLiteral("Message box"),
                                               QStringLiteral("Delete the selected messages?"), QString(), nullptr),
                              &window, QRect(780, 240, 420, 200));
    box->setButtonStyle(12);
    box->getButton(2)->setText(QStringLiteral("OK"));
    box->getButton(3)->setText(QStringLiteral("Cancel"));
    CZULProgressDialog *progress = embed(new CZULProgressDialog(QString(), nullptr), &window,
                                         QRect(780, 460, 420, 220));
    progress->setTitle(QStringLiteral("Copying contacts"), QString());
    // Chosen to go with the 3 and 10 passed next: 3 of 10 is 30 percent.
    progress->progressbar()->setValue(30);
    progress->setNumParam(3, 10);
    progress->exitbutton()->setText(QStringLiteral("Stop"));

    window.show();
    // Waits 300 ms so the window can be placed and painted before positions are taken. Capturing
    // by reference holds because main stays in exec() while the timer can fire.
    QTimer::singleShot(300, &window, [&] {
        // The button is 30 high, so the point sampled is (10, 15), which is paired with pixel (10,
        // 12) of the picture.
        const QString skinStyle = skinFolder.filePath(QStringLiteral("Style/Button.png"));
        // Left of the text, in frame 0 of the strip.
        sample("button", apply, QPoint(10, apply->height() / 2), skinStyle, QPoint(10, 12));
        // Relative to the current directory set above; sample() makes it absolute. Point and pixel
        // are both (5, 2), which expects the arrow drawn unscaled from the bar's corner.
        const QString arrow = QStringLiteral("./Skin/default/PictureResource/scrollbarupsmallnormal.png");
        sample("small-arrow", smallV, QPoint(5, 2), arrow, QPoint(5, 2));
        // Qt::endl flushes, so the lines get out while the event loop goes on running.
        out << "ready" << Qt::endl;
    });
    return app.exec();
}
