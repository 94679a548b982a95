/*
 * Draws a title bar with icon, title and six buttons, and lets it control the parent widget.
 * Clicks and double-clicks minimise, maximise, restore or close the parent, and dragging with the
 * left button moves it. Maximising is done by setting the geometry, so m_bMaximized and
 * m_normalGeometry hold the state that showMax and showRestore share. Most actions look up the
 * parent when they run, but the close button is wired to the parent given at construction.
 */
#include "CTitleBar.h"
#include "CLabel.h"
#include "focusmark.h"
#include "skinkitprivate.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QStyle>

namespace {

// A title bar button marks its face while it holds the keyboard, as the skinned buttons do.
class TitleBarButton : public QPushButton
{
public:
    explicit TitleBarButton(QWidget *parent) : QPushButton(parent) { watchKeyboardUse(); }

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // The earlier flag is passed in, so the helper can take it into account along with the
        // focus reason.
        m_byKeyboard = buttonFocusIn(this, event->reason(), m_byKeyboard);
        QPushButton::focusInEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        QPushButton::paintEvent(event);
        // The mark is painted last to lie on top of the face. The flag is not cleared when focus
        // leaves, so hasFocus is needed too.
        if (m_byKeyboard && hasFocus())
            paintFocusMark(this);
    }

private:
    bool m_byKeyboard = false;
};

QSpacerItem *gap(int width, QSizePolicy::Policy horizontal)
{
    return new QSpacerItem(width, 5, horizontal, QSizePolicy::Minimum);
}

} // namespace

CTitleBar::CTitleBar(QWidget *parent)
    : CWidget(QString(), nullptr, parent), m_bMaximized(false), m_bLeftPressed(false),
      m_bCanResize(true), m_bCanMove(true)
{
    // With tracking on, moves arrive without a pressed button, so mouseMoveEvent can reset the
    // cursor.
    setMouseTracking(true);
    m_pTitle = new CLabel(QString(), nullptr, this);
    m_pIcon = new CLabel(QString(), nullptr, this);
    m_pIcon->setMargin(5);

    // The buttons are children of the title label and lie in a layout inside it, so they share its
    // area with the text.
    m_pSkin = new TitleBarButton(m_pTitle);
    m_pHelp = new TitleBarButton(m_pTitle);
    m_pMin = new TitleBarButton(m_pTitle);
    m_pRestore = new TitleBarButton(m_pTitle);
    m_pMax = new TitleBarButton(m_pTitle);
    m_pClose = new TitleBarButton(m_pTitle);
    // Maximise and restore take turns: one is hidden while the other shows, starting with
    // maximise.
    m_pRestore->hide();

    m_pixClose = style()->standardPixmap(QStyle::SP_TitleBarCloseButton);
    m_pClose->setIcon(m_pixClose);
    m_pixMax = style()->standardPixmap(QStyle::SP_TitleBarMaxButton);
    m_pMax->setIcon(m_pixMax);
    m_pixMin = style()->standardPixmap(QStyle::SP_TitleBarMinButton);
    m_pMin->setIcon(m_pixMin);
    m_pixHelp = style()->standardPixmap(QStyle::SP_TitleBarContextHelpButton);
    m_pHelp->setIcon(m_pixHelp);
    m_pixSkin = style()->standardPixmap(QStyle::SP_DialogHelpButton);
    m_pSkin->setIcon(m_pixSkin);
    m_pixRestore = style()->standardPixmap(QStyle::SP_TitleBarNormalButton);
    m_pRestore->setIcon(m_pixRestore);

    for (QPushButton *button : {m_pSkin, m_pHelp, m_pMin, m_pRestore, m_pMax, m_pClose})
        button->setFixedSize(24, 24);

    QHBoxLayout *buttons = new QHBoxLayout(m_pTitle);
    buttons->setContentsMargins(0, 0, 0, 0);
    // This gap takes all the spare width and pushes the buttons to the far end.
    buttons->addItem(gap(0, QSizePolicy::MinimumExpanding));
    buttons->addWidget(m_pSkin);
    buttons->addItem(gap(0, QSizePolicy::Fixed));
    buttons->addWidget(m_pHelp);
    buttons->addItem(gap(0, QSizePolicy::Fixed));
    buttons->addWidget(m_pMin);
    buttons->addItem(gap(0, QSizePolicy::Fixed));
    buttons->addWidget(m_pMax);
    buttons->addItem(gap(0, QSizePolicy::Fixed));
    buttons->addWidget(m_pRestore);
    buttons->addItem(gap(0, QSizePolicy::Fixed));
    buttons->addWidget(m_pClose);
    buttons->addItem(gap(5, QSizePolicy::Fixed));

    QHBoxLayout *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(m_pIcon);
    bar->addWidget(m_pTitle);
    setLayout(bar);

    // A dialog is rejected, so its caller gets a result; another parent is just closed. Without a
    // parent the close button does nothing.
    if (QDialog *dialog = qobject_cast<QDialog *>(parent))
        connect(m_pClose, &QPushButton::clicked, dialog, &QDialog::reject);
    else if (parent)
        connect(m_pClose, &QPushButton::clicked, parent, &QWidget::close);
    connect(m_pMin, &QPushButton::clicked, this, &CTitleBar::showSmall);
    connect(m_pMax, &QPushButton::clicked, this, &CTitleBar::showMax);
    connect(m_pRestore, &QPushButton::clicked, this, &CTitleBar::showRestore);
    // The label covers most of the bar, so its double-clicks are passed on to act like those on
    // the bar.
    connect(m_pTitle, &CLabel::doubleclick, this, &CTitleBar::headDoubleClick);
}

CTitleBar::~CTitleBar() = default;

// The index is the button number that setButtonImage takes as well; an unknown one gives null,
// which callers must check.
QPushButton *CTitleBar::GetTitleBarButton(int index) const
{
    switch (index) {
    case 0: return m_pClose;
    case 1: return m_pMax;
    case 2: return m_pRestore;
    case 3: return m_pMin;
    case 4: return m_pHelp;
    case 5: return m_pSkin;
    default: return nullptr;
    }
}

bool CTitleBar::isMaximize() const { return m_bMaximized; }
void CTitleBar::setCanResize(bool can) { m_bCanResize = can; }
bool CTitleBar::canResize() const { return m_bCanResize; }
void CTitleBar::setCanMove(bool can) { m_bCanMove = can; }
bool CTitleBar::canMove() const { return m_bCanMove; }
void CTitleBar::setShowIcon(bool show) { m_pIcon->setVisible(show); }
bool CTitleBar::showIcon() const { return !isExplicitlyHidden(m_pIcon); }

void CTitleBar::setIcon(QPixmap icon)
{
    // A null pixmap hides the icon, while a valid one shows it again even after
    // setShowIcon(false).
    if (icon.isNull()) {
        m_pIcon->hide();
        return;
    }
    m_pIcon->show();
    m_pIcon->setPixmap(icon);
    m_pIcon->setMinimumSize(icon.size());
    m_pIcon->setMaximumSize(icon.size());
}

void CTitleBar::setTitle(QString title, Qt::Alignment alignment)
{
    m_pTitle->setText(title);
    m_pTitle->setAlignment(alignment);
    m_pTitle->adjustSize();
}

// Gives a button the size of its first image, which must load, as a null pixmap would shrink the
// button to 0 by 0. The image rules are added only for exactly four images: normal, hover, press
// and disable.
void CTitleBar::setButtonImage(int index, QStringList images)
{
    QPushButton *button = GetTitleBarButton(index);
    if (!button || images.isEmpty())
        return;
    const QPixmap normal(images.first());
    // A zero icon size removes the standard icon that the constructor set.
    button->setIconSize(QSize(0, 0));
    button->setMinimumSize(normal.size());
    button->setMaximumSize(normal.size());
    // New rules are appended to the old sheet; for equal selectors the later rule wins.
    QString sheet = button->styleSheet();
    if (images.size() == 4)
        sheet += buttonImageSheet(QStringLiteral("QPushButton"), images.at(0), images.at(1),
                                  images.at(2), images.at(3));
    button->setStyleSheet(sheet);
}

void CTitleBar::showSmall()
{
    if (QWidget *target = parentWidget())
        target->showMinimized();
}

void CTitleBar::showMax()
{
    QWidget *target = parentWidget();
    // Hiding the maximise button also turns off maximising by double-click, because both end here.
    if (!target || !m_bCanResize || isExplicitlyHidden(m_pMax))
        return;
    // The geometry must be saved before it is overwritten, as showRestore has no other source for
    // it.
    m_normalGeometry = target->geometry();
    // The available geometry leaves out areas such as a task bar.
    target->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    m_bMaximized = true;
    m_pMax->hide();
    m_pRestore->show();
}

void CTitleBar::showRestore()
{
    QWidget *target = parentWidget();
    // The constructor hides the restore button and showMax reveals it, so this test also keeps an
    // unset m_normalGeometry from being applied.
    if (!target || !m_bCanResize || isExplicitlyHidden(m_pRestore))
        return;
    target->setGeometry(m_normalGeometry);
    m_bMaximized = false;
    m_pMax->show();
    m_pRestore->hide();
}

void CTitleBar::headDoubleClick(QWidget *)
{
    mouseDoubleClickEvent(nullptr);
}

void CTitleBar::mousePressEvent(QMouseEvent *event)
{
    // The position is kept relative to the parent, because the parent is what moves.
    m_pressPos = mapToParent(event->pos());
    m_bLeftPressed = event->button() == Qt::LeftButton;
}

void CTitleBar::mouseReleaseEvent(QMouseEvent *)
{
    m_bLeftPressed = false;
}

// The event is not read: headDoubleClick calls this without one.
void CTitleBar::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_bMaximized)
        showRestore();
    else
        showMax();
}

void CTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QWidget *target = parentWidget();
    // For a frameless window at (200,100) pressed at (30,10), a pointer now at (250,130) gives
    // (220,120), so the grabbed point stays under the pointer. A maximised parent is not dragged.
    if (target && !m_bMaximized && m_bLeftPressed && m_bCanMove)
        target->move(event->globalPos() - m_pressPos);
}
