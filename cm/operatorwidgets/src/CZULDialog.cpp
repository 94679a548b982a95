#include "CZULDialog.h"

#include <QtGui/QScreen>
#include <QtGui/QMoveEvent>
#include <QtGui/QShowEvent>
#include <QtGui/QWindow>

#include <QtGui/QPainter>

#include "CZULDlgTitleLabel1.h"
#include "CZULDlgTitleLabel2.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CTitleBar.h>
#include <QtGui/QFontMetrics>
#include <QtGui/QPixmap>
#include <QtGui/QRegion>
#include <QtWidgets/QApplication>

namespace {
const char kButtonRules[] =
    "                                 QPushButton{border-image:url(%1);}"
    "                                  QPushButton:hover:!pressed{border-image:url(%2);}"
    "                                  QPushButton:hover:pressed{border-image:url(%3);}"
    "                                  QPushButton:checked{border-image:url(%3);}"
    "                                  QPushButton:!enabled{border-image:url(%4);}";

enum { CloseImages = 0, MinimiseImages = 3 };
}

CZULDialog::CZULDialog(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CDialog(strID, pdvModule, parent), m_nRadius(-1)
{
    if (titleBar())
        titleBar()->setVisible(false);

    m_pCloseButton = new CButton(QString(), nullptr, this);
    m_pMinButton = new CButton(QString(), nullptr, this);
    m_pTitle1 = new CZULDlgTitleLabel1(QString(), nullptr, this);
    m_pTitle2 = new CZULDlgTitleLabel2(QString(), nullptr, this);

    for (QLabel *label : {static_cast<QLabel *>(m_pTitle1), static_cast<QLabel *>(m_pTitle2)}) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
    }
    for (QPushButton *button : {static_cast<QPushButton *>(m_pCloseButton),
                                static_cast<QPushButton *>(m_pMinButton)}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    m_pCloseButton->show();
    m_pTitle1->show();
    m_pTitle2->show();
    m_pMinButton->hide();

    refreshTitleLayout();
    applyTitleButtonImage();

    connect(m_pCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pCloseButton, &QPushButton::clicked, this, &CZULDialog::onBtnClickClose);
    connect(m_pMinButton, &QPushButton::clicked, this, &QWidget::showMinimized);

    CZULDialog::loadSkin();
    setTitle(localizedString(CDialog::m_strGlobalTitle), QString());
}

CZULDialog::~CZULDialog() = default;

CButton *CZULDialog::closeButton() const { return m_pCloseButton; }
CButton *CZULDialog::minButton() const { return m_pMinButton; }
CZULDlgTitleLabel1 *CZULDialog::titleLabel1() const { return m_pTitle1; }
CZULDlgTitleLabel2 *CZULDialog::titleLabel2() const { return m_pTitle2; }

void CZULDialog::setTitle(QString first, QString second)
{
    if (second.isEmpty()) {
        const int blank = first.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            second = first.mid(blank + 1);
            first = first.left(blank);
        }
    }
    m_pTitle1->setText(first);
    m_pTitle2->setText(second);
    refreshTitleLayout();
}

void CZULDialog::refreshTitleLayout()
{
    const int w = width();
    for (QLabel *label : {static_cast<QLabel *>(m_pTitle1), static_cast<QLabel *>(m_pTitle2)}) {
        label->adjustSize();
        label->resize(label->width(), label->height() + 2);
    }
    m_pTitle1->move(20, 10);
    m_pTitle1->ensurePolished();
    const int blank = QFontMetrics(m_pTitle1->font()).horizontalAdvance(QLatin1Char(' '));
    m_pTitle2->move(20 + m_pTitle1->width() + blank, 10);
    m_pCloseButton->move(w - 10 - m_pCloseButton->width(), 7);
    m_pMinButton->move(w - 12 - m_pCloseButton->width() - m_pMinButton->width(), 7);
}

void CZULDialog::setButtonImage(QPushButton *button, QStringList images)
{
    if (!button || images.isEmpty())
        return;
    const QPixmap normal(images.at(0));
    const QSize size = normal.size();
    if (normal.isNull() || !size.isValid())
        return;
    button->setIconSize(QSize(0, 0));
    button->resize(size);
    QString sheet = button->styleSheet();
    if (images.size() == 4)
        sheet += QString::fromLatin1(kButtonRules)
                     .arg(images.at(0), images.at(1), images.at(2), images.at(3));
    button->setStyleSheet(sheet);
}

void CZULDialog::applyTitleButtonImage()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    const QStringList &close = CDialog::m_lstImage[CloseImages];
    if (close.size() == 4 && !close.at(0).isEmpty())
        setButtonImage(m_pCloseButton, close);
    const QStringList &minimise = CDialog::m_lstImage[MinimiseImages];
    if (minimise.size() == 4 && !minimise.at(0).isEmpty())
        setButtonImage(m_pMinButton, minimise);
    refreshTitleLayout();
}

bool CZULDialog::loadSkin()
{
    CDialog::loadSkin();
    // Where the skin puts the dialog is no placement of the program's: it opens centred.
    setAttribute(Qt::WA_Moved, false);
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull() || !attributes.isObject())
        return false;
    for (const QByteArray &key : attributes.mapGetKeys()) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "ShowCloseButton")
            m_pCloseButton->setVisible(value.asBool());
        else if (key == "ShowMinButton")
            m_pMinButton->setVisible(value.asBool());
        else if (key == "Radius")
            m_nRadius = value.asInt(); // the framework dialog keeps its own copy to itself
    }
    return true;
}

QWidget *CZULDialog::topWidget()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"), nullptr);
}

void CZULDialog::onBtnClickClose()
{
    closeOperation();
}

void CZULDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // An edge in the skin's highlight colour: the dialog's ground is the page's own, and without
    // it the dialog would not stand out from the page behind it.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    const int r = m_nRadius != -1 ? m_nRadius : CDialog::m_ngRadius;
    painter.setRenderHint(QPainter::Antialiasing, r >= 1);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), qMax(r, 0), qMax(r, 0));
}

QWidget *CZULDialog::ownerWindow() const
{
    // A dialog without a parent belongs to the main window all the same.
    QWidget *owner = parentWidget() ? parentWidget()->window()
                                    : globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"), nullptr);
    return owner && owner != this && owner->isVisible() ? owner : nullptr;
}

void CZULDialog::centreOnOwner()
{
    QWidget *owner = ownerWindow();
    if (!owner)
        return;
    const QRect over = owner->frameGeometry();
    const QRect frame = frameGeometry();
    QRect place(QPoint(), frame.size());
    place.moveCenter(over.center());
    if (QScreen *screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        if (place.right() > area.right())
            place.moveRight(area.right());
        if (place.bottom() > area.bottom())
            place.moveBottom(area.bottom());
        if (place.left() < area.left())
            place.moveLeft(area.left());
        if (place.top() < area.top())
            place.moveTop(area.top());
    }
    move(place.topLeft() + (pos() - frame.topLeft()));
    m_autoPlacedAt = pos();
}

void CZULDialog::setVisible(bool visible)
{
    // Shown on its own, the dialog takes the size its content needs before the window system
    // makes its window, not just after as a show does: made at the smaller size it had before,
    // the window can be reported back at that size by a window manager once it has grown,
    // cutting its texts. A size the program gave it stays, as the show would keep it.
    if (visible && isWindow() && !isVisible() && !testAttribute(Qt::WA_Resized)) {
        ensurePolished();
        adjustSize();
        setAttribute(Qt::WA_Resized, false);
    }
    CDialog::setVisible(visible);
}

void CZULDialog::showEvent(QShowEvent *event)
{
    // A dialog opens centred on its window, whatever its size then (its rows may have changed
    // since it was last placed); one the program has placed itself since (a notice in a screen
    // corner) stays where it was put.
    QWidget *owner = ownerWindow();
    // Centred by the program before it is shown (for the size it had then), on its window or on
    // the screen, counts as centred on its window.
    const QPoint centre = frameGeometry().center();
    QScreen *screen = owner ? owner->screen() : nullptr;
    const bool nearCentre = owner
        && ((centre - owner->frameGeometry().center()).manhattanLength() <= 32
            || (screen && ((centre - screen->geometry().center()).manhattanLength() <= 32
                           || (centre - screen->availableGeometry().center()).manhattanLength() <= 32)));
    if (!testAttribute(Qt::WA_Moved) || pos() == m_autoPlacedAt || nearCentre)
        centreOnOwner();
    CDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // A dialog without a name of its own carries the main window's: the desktop's task list and
    // window switcher name it after the program.
    QWidget *named = owner ? owner : globalControlList()->value(QStringLiteral("PLUGINMAIN_MAIN"), nullptr);
    if (named && named != this && (windowTitle().isEmpty() || m_titleFromOwner)) {
        setWindowTitle(named->windowTitle());
        m_titleFromOwner = true;
    }
    m_confirmPlace = true;
    m_requestedPos = pos();
    m_confirmSize = true;
    m_requestedSize = size();
    // Tied to its window, a window manager keeps it above that window.
    // Without one, a dialog shown again keeps its old place in the stack, which may be under the
    // window by now: it comes to the front, and takes the keyboard unless it is a mere notice.
    if (owner && owner->windowHandle() && windowHandle() && windowHandle()->transientParent() != owner->windowHandle())
        windowHandle()->setTransientParent(owner->windowHandle());
    raise();
    if (!testAttribute(Qt::WA_ShowWithoutActivating))
        activateWindow();
}

void CZULDialog::moveEvent(QMoveEvent *event)
{
    CDialog::moveEvent(event);
    if (!event->spontaneous()) {
        // The program's own move (a placement, a drag by the body or the title).
        m_requestedPos = pos();
        return;
    }
    // A window manager can report an old place of a dialog placed and shown a moment before; the
    // program then keeps a wrong idea of where the dialog is (a drag would make it jump). Asking
    // for the place once more brings a fresh report; a manager that moved it on purpose keeps it.
    if (m_confirmPlace && isVisible() && pos() != m_requestedPos) {
        m_confirmPlace = false;
        move(m_requestedPos);
    }
}

void CZULDialog::hideEvent(QHideEvent *event)
{
    // The next opening is placed afresh unless the program moves it before.
    setAttribute(Qt::WA_Moved, false);
    m_autoPlacedAt = QPoint(-1, -1);
    CDialog::hideEvent(event);
}

void CZULDialog::resizeEvent(QResizeEvent *event)
{
    if (!event->spontaneous()) {
        m_requestedSize = event->size();
    } else if (m_confirmSize && isVisible() && event->size() != m_requestedSize) {
        // Asked for once more, before the placement below asks for the reported size; a
        // manager that sized it on purpose keeps its size.
        m_confirmSize = false;
        resize(m_requestedSize);
        return;
    }
    // Settling its size once shown keeps it centred.
    if (isVisible() && pos() == m_autoPlacedAt)
        centreOnOwner();
    refreshTitleLayout();
    const int r = m_nRadius != -1 ? m_nRadius : CDialog::m_ngRadius;
    if (r >= 1) {
        const int w = width();
        const int h = height();
        QRegion mask(r, 0, w - 2 * r, h);
        mask += QRegion(0, r, w, h - 2 * r);
        mask += QRegion(0, 0, 2 * r, 2 * r, QRegion::Ellipse);
        mask += QRegion(w - 2 * r, 0, 2 * r, 2 * r, QRegion::Ellipse);
        mask += QRegion(0, h - 2 * r, 2 * r, 2 * r, QRegion::Ellipse);
        mask += QRegion(w - 2 * r, h - 2 * r, 2 * r, 2 * r, QRegion::Ellipse);
        setMask(mask);
    }
    QDialog::resizeEvent(event);
}
