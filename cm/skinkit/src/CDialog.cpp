/*
 * Draws and runs a skinned dialog: its title bar, background, window shape, dragging and resizing,
 * and the return of the keyboard when it is hidden. Settings shared by all dialogs sit in static
 * members that setTitleButtonImage() fills. The constructor applies them through
 * applyTitleButtonImage(), and loadSkin() then puts the dialog's own attributes over them. Mouse
 * moves choose between resizing and dragging by flags that earlier mouse events set. showEvent()
 * remembers which control had the keyboard, and hideEvent() gives it back.
 */
#include "CDialog.h"
#include "CTitleBar.h"
#include "focusmark.h"

#include <QtGui/QBitmap>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QRegion>
#include <QtGui/QShowEvent>
#include <QtGui/QHideEvent>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <algorithm>

// Rows follow the title bar's button numbers: 0 close, 1 maximise, 2 restore, 3 minimise, 4 help,
// 5 skin. Each list holds the normal, hover, press and disabled pictures in that order.
QStringList CDialog::m_lstImage[6];
bool CDialog::m_bShowTitleButton[6] = {false, false, false, false, false, false};
bool CDialog::m_bCustomTitle = false;
bool CDialog::m_bCustomTitleShow = false;
// Corner radius for dialogs whose own m_nRadius is still -1.
int CDialog::m_ngRadius = 0;
QString CDialog::m_strGlobalImage;
QString CDialog::m_strGlobalColor;
bool CDialog::m_bGlobalStretch = false;
QString CDialog::m_strGlobalIcon;
QString CDialog::m_strGlobalTitle;
QString CDialog::m_strTitleImage;
QString CDialog::m_strTitleColor;
bool CDialog::m_bTitleStretch = false;

namespace {

const int kTitleHeight = 30;
const int kResizeZone = 10;

QRect primaryAvailable()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Spans all screens of the virtual desktop, whereas primaryAvailable() is one screen without its
// task bars.
QRect desktopGeometry()
{
    return QGuiApplication::primaryScreen()->virtualGeometry();
}

} // namespace

CDialog::CDialog(QString strID, CDataValue *pdvModule, QWidget *parent)
    : QDialog(parent), CCoreBase(strID, pdvModule), m_pTitleBar(nullptr), m_bFixWindow(true),
      m_bDragWindow(true), m_bResizeMode(false), m_bLeftPressed(false), m_bDragArmed(false),
      m_bNearRight(false), m_bNearBottom(false), m_bStretch(false), m_bFlagsReplaced(false),
      m_bCloseOnEsc(true), m_bCloseOnAltF4(true), m_bOKSuccess(true), m_bCancelSuccess(true),
      m_bShowSuccess(true), m_bHideSuccess(true), m_nRadius(-1)
{
    initObjectName();
    // Moves must arrive with no button down too, because mouseMoveEvent() detects the resize
    // corner while the pointer merely hovers.
    setAttribute(Qt::WA_MouseTracking);
    // Has to exist before the calls below: applyTitleButtonImage(), loadSkin() and the
    // refreshLanguage() it triggers all use it.
    m_pTitleBar = new CTitleBar(this);
    m_pTitleBar->setObjectName(objectName() + QStringLiteral("_TITLE"));
    applyTitleButtonImage();
    // Hidden after the global settings were applied, so the help and skin buttons come up here
    // only if the dialog's own attributes ask for them in loadSkin().
    m_pTitleBar->GetTitleBarButton(4)->hide();
    m_pTitleBar->GetTitleBarButton(5)->hide();
    setFocus(Qt::OtherFocusReason);
    CDialog::loadSkin();
    refreshTitleLayout();
}

CDialog::~CDialog()
{
    // QDialog's own hide in its destructor no longer reaches hideEvent here: a dialog deleted
    // while it is up would leave the keyboard to the screen's root.
    if (isVisible())
        hide();
}

CTitleBar *CDialog::titleBar() const { return m_pTitleBar; }
void CDialog::closeOnEsc(bool close) { m_bCloseOnEsc = close; }
void CDialog::closeOnAltF4(bool close) { m_bCloseOnAltF4 = close; }
void CDialog::setOKSuccess(bool success) { m_bOKSuccess = success; }
void CDialog::setCancelSuccess(bool success) { m_bCancelSuccess = success; }
void CDialog::setShowSuccess(bool success) { m_bShowSuccess = success; }
void CDialog::setHideSuccess(bool success) { m_bHideSuccess = success; }
bool CDialog::isOKSuccess() { return m_bOKSuccess; }
bool CDialog::isCancelSuccess() { return m_bCancelSuccess; }
bool CDialog::isShowSuccess() { return m_bShowSuccess; }
bool CDialog::isHideSuccess() { return m_bHideSuccess; }
void CDialog::okOperation() { emit onOK(); }
void CDialog::cancelOperation() { emit onCancel(); }
void CDialog::showOperation() { emit onShow(); }
void CDialog::hideOperation() { emit onHide(); }
void CDialog::closeOperation() { emit onClose(); }
void CDialog::resetTrayOperation() { emit onResetTray(); }

// Climbs the QObject parents to the nearest QDialog, passing over plain widgets in between; null
// if there is none.
QDialog *CDialog::parentDialog() const
{
    for (QObject *up = parent(); up; up = up->parent()) {
        if (QDialog *dialog = qobject_cast<QDialog *>(up))
            return dialog;
    }
    return nullptr;
}

void CDialog::setTitle(const QString &title, Qt::Alignment alignment)
{
    m_pTitleBar->setTitle(title, alignment);
    setWindowTitle(title);
}

void CDialog::setTitleID(const QString &id, Qt::Alignment alignment)
{
    m_strTitleID = id;
    const QString text = localizedString(id);
    m_pTitleBar->setTitle(text, alignment);
    setWindowTitle(text);
}

void CDialog::refreshLanguage()
{
    // The dialog's own ID comes before the global one. setTitleID() stores what it is given, so a
    // global title used once becomes the dialog's own.
    if (!m_strTitleID.isEmpty())
        setTitleID(m_strTitleID, Qt::AlignCenter);
    else if (!m_strGlobalTitle.isEmpty())
        setTitleID(m_strGlobalTitle, Qt::AlignCenter);
}

void CDialog::refreshTitleLayout()
{
    m_pTitleBar->setGeometry(0, 0, width(), kTitleHeight);
    m_pTitleBar->setMinimumHeight(kTitleHeight);
    m_pTitleBar->setMaximumHeight(kTitleHeight);
}

bool CDialog::loadSkin()
{
    // Runs first so that X, Y, Width and Height are already applied when pos() is read below for
    // the centring test.
    CCoreBase::loadSkin();
    const CDataValue &attributes = ownAttributes();
    if (attributes.isNull())
        return false;
    // Reset so that a picture or colour of the former skin does not survive a new one that omits
    // it; flags such as m_bFixWindow keep their last value.
    m_bStretch = false;
    m_strImage.clear();
    m_strColor.clear();
    QString titleImage, titleColour;
    bool titleStretch = false;
    const QPoint start = pos();
    const QVector<QByteArray> keys = attributes.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = attributes.mapGet(key);
        if (key == "Modal")
            setModal(value.asBool());
        else if (key == "Stretch")
            m_bStretch = value.asBool();
        else if (key == "Radius")
            m_nRadius = value.asInt();
        else if (key == "Image")
            m_strImage = value.asQString();
        else if (key == "Color")
            m_strColor = value.asQString();
        else if (key == "FixWindow")
            m_bFixWindow = value.asBool();
        else if (key == "DragWindow")
            m_bDragWindow = value.asBool();
        else if (key == "ShowCloseButton")
            m_pTitleBar->GetTitleBarButton(0)->setVisible(value.asBool());
        else if (key == "ShowMaxButton")
            m_pTitleBar->GetTitleBarButton(1)->setVisible(value.asBool());
        else if (key == "ShowMinButton")
            m_pTitleBar->GetTitleBarButton(3)->setVisible(value.asBool());
        else if (key == "ShowHelpButton")
            m_pTitleBar->GetTitleBarButton(4)->setVisible(value.asBool());
        else if (key == "ShowSkinButton")
            m_pTitleBar->GetTitleBarButton(5)->setVisible(value.asBool());
        else if (key == "TitleImage")
            titleImage = value.asQString();
        else if (key == "TitleColor")
            titleColour = value.asQString();
        else if (key == "TitleStretch")
            titleStretch = value.asBool();
    }

    const QString path = !m_strImage.isEmpty() ? m_strImage : m_strGlobalImage;
    if (!path.isEmpty()) {
        // setWindowFlags() hides a window that is already shown, so it is called once and a later
        // skin change leaves the flags alone.
        if (!m_bFlagsReplaced) {
            // A parented dialog keeps its window type, or Qt would make it a child widget.
            Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::WindowSystemMenuHint;
            if (parentWidget())
                flags |= Qt::Dialog;
            setWindowFlags(flags);
            m_bFlagsReplaced = true;
        }
        // A picture that cannot be loaded leaves the pixmap null, and paintEvent() then falls back
        // to a colour.
        m_pixBackground.load(path);
    }
    if (!titleColour.isEmpty())
        m_pTitleBar->setBackgroundColor(titleColour);
    if (!titleImage.isEmpty()) {
        m_pTitleBar->setBackgroundImage(titleImage);
        m_pTitleBar->setBackgroundImageStretch(titleStretch);
    }
    // Position 0,0 counts as not placed, so a skin that asks for X 0 and Y 0 is centred as well. A
    // parent at x 100 that is 800 wide puts a dialog 300 wide at 100 + 500 / 2 = 350.
    if (start == QPoint(0, 0)) {
        if (QDialog *p = parentDialog()) {
            move(p->x() + (p->width() - width()) / 2, p->y() + (p->height() - height()) / 2);
        } else {
            const QRect desktop = desktopGeometry();
            move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
        }
    }
    return true;
}

void CDialog::center()
{
    ensurePolished();
    if (QDialog *p = parentDialog()) {
        QRect rect = geometry();
        const QPoint origin = p->mapToGlobal(QPoint(0, 0));
        rect.moveLeft((p->geometry().width() - rect.width()) / 2 + origin.x());
        rect.moveTop((p->geometry().height() - rect.height()) / 2 + origin.y());
        // Keeps the dialog within the primary screen; the moves shift the rectangle without
        // resizing it.
        const QRect area = primaryAvailable();
        if (rect.left() < area.left())
            rect.moveLeft(area.left());
        if (rect.top() < area.top())
            rect.moveTop(area.top());
        if (rect.right() > area.right())
            rect.moveRight(area.right());
        if (rect.bottom() > area.bottom())
            rect.moveBottom(area.bottom());
        setGeometry(rect);
    } else {
        const QRect desktop = desktopGeometry();
        move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
    }
}

void CDialog::raiseWithDialogs(QWidget *window)
{
    if (!window)
        return;
    window = window->window();
    window->raise();
    // Null if the window has no native handle yet; no chain can then match it, and of the dialogs
    // only an active modal one is raised.
    QWindow *own = window->windowHandle();
    struct Owned {
        QWidget *dialog;
        int depth;
    };
    QList<Owned> owned;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top == window || !top->isVisible() || !qobject_cast<QDialog *>(top) || !top->windowHandle())
            continue;
        // Counts the steps up the chain of transient parents: dialog B on window A gets 1, dialog
        // C opened on B gets 2.
        int depth = 1;
        for (QWindow *up = top->windowHandle()->transientParent(); up; up = up->transientParent(), ++depth) {
            if (up == own) {
                owned.append({top, depth});
                break;
            }
        }
    }
    // Raising in this order leaves the deepest dialogs on top and, at equal depth, modal ones
    // above the others; the stable sort keeps the listed order for the rest.
    std::stable_sort(owned.begin(), owned.end(), [](const Owned &a, const Owned &b) {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        return !a.dialog->isModal() && b.dialog->isModal();
    });
    QWidget *active = window;
    QWidget *modal = QApplication::activeModalWidget();
    for (const Owned &one : qAsConst(owned))
        one.dialog->raise();
    // A modal dialog takes every click: whoever it belongs to, it must stay in sight.
    if (modal && modal->isVisible() && modal != window) {
        modal->raise();
        active = modal;
    }
    active->activateWindow();
}

// Fills the static settings from the first DialogGlobalParam node; without one the former settings
// stay. The title bar parts reach a dialog through applyTitleButtonImage(), which its constructor
// calls, so this has to run before the dialogs that should show them are built.
void CDialog::setTitleButtonImage(CDataValue &skin)
{
    if (skin.isNull())
        return;
    const QList<CDataValue> found = skin.mapFind("DialogGlobalParam");
    if (found.isEmpty() || found.first().isNull())
        return;
    const CDataValue &params = found.first();

    static const char *const pictureKeys[6][4] = {
        {"CloseNormal", "CloseHover", "ClosePress", "CloseDisable"},
        {"MaxNormal", "MaxHover", "MaxPress", "MaxDisable"},
        {"RestoreNormal", "RestoreHover", "RestorePress", "RestoreDisable"},
        {"MinNormal", "MinHover", "MinPress", "MinDisable"},
        {"HelpNormal", "HelpHover", "HelpPress", "HelpDisable"},
        {"SkinNormal", "SkinHover", "SkinPress", "SkinDisable"}};
    // Button 2 has no show key, hence the null pointer that the loop tests for; its entry keeps
    // the default false.
    static const char *const showKeys[6] = {"ShowCloseButton", "ShowMaxButton", nullptr,
                                            "ShowMinButton", "ShowHelpButton", "ShowSkinButton"};
    static const bool showDefaults[6] = {true, true, false, true, false, false};
    // Four empty entries per list keep the [i][j] write below in range and drop the former skin's
    // pictures. The settings outside these two arrays keep their value when their key is missing.
    for (int i = 0; i < 6; ++i) {
        m_lstImage[i] = QStringList{QString(), QString(), QString(), QString()};
        m_bShowTitleButton[i] = showDefaults[i];
    }

    const QVector<QByteArray> keys = params.mapGetKeys();
    for (const QByteArray &key : keys) {
        const CDataValue &value = params.mapGet(key);
        bool matched = false;
        for (int i = 0; i < 6 && !matched; ++i) {
            for (int j = 0; j < 4; ++j) {
                if (key == pictureKeys[i][j]) {
                    m_lstImage[i][j] = value.asQString();
                    matched = true;
                    break;
                }
            }
            if (!matched && showKeys[i] && key == showKeys[i]) {
                m_bShowTitleButton[i] = value.asBool();
                matched = true;
            }
        }
        if (matched)
            continue;
        if (key == "CustomTitle")
            m_bCustomTitle = value.asBool();
        else if (key == "CustomTitleShow")
            m_bCustomTitleShow = value.asBool();
        else if (key == "Radius")
            m_ngRadius = value.asInt();
        else if (key == "GlobalImage")
            m_strGlobalImage = value.asQString();
        else if (key == "GlobalColor")
            m_strGlobalColor = value.asQString();
        else if (key == "GlobalStretch")
            m_bGlobalStretch = value.asBool();
        else if (key == "GlobalIcon")
            m_strGlobalIcon = value.asQString();
        else if (key == "GlobalTitle")
            m_strGlobalTitle = value.asQString();
        else if (key == "TitleImage")
            m_strTitleImage = value.asQString();
        else if (key == "TitleColor")
            m_strTitleColor = value.asQString();
        else if (key == "TitleStretch")
            m_bTitleStretch = value.asBool();
    }
}

void CDialog::applyTitleButtonImage()
{
    // Without a custom title the window system draws the frame and the dialog's own bar is hidden;
    // with one, the system frame goes.
    if (!m_bCustomTitle) {
        m_pTitleBar->hide();
        setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
        return;
    }
    m_pTitleBar->setVisible(m_bCustomTitleShow);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    for (int i = 0; i < 6; ++i) {
        // The size test keeps first() off the empty list that exists until setTitleButtonImage()
        // has filled it. A button without a normal picture gets none of the four set.
        if (m_lstImage[i].size() == 4 && !m_lstImage[i].first().isEmpty())
            m_pTitleBar->setButtonImage(i, m_lstImage[i]);
        m_pTitleBar->GetTitleBarButton(i)->setVisible(m_bShowTitleButton[i]);
    }
    if (!m_strTitleColor.isEmpty())
        m_pTitleBar->setBackgroundColor(m_strTitleColor);
    if (!m_strTitleImage.isEmpty()) {
        m_pTitleBar->setBackgroundImage(m_strTitleImage);
        m_pTitleBar->setBackgroundImageStretch(m_bTitleStretch);
    }
    if (!m_strGlobalIcon.isEmpty())
        m_pTitleBar->setIcon(QPixmap(m_strGlobalIcon));
    if (!m_strGlobalTitle.isEmpty())
        setTitleID(m_strGlobalTitle, Qt::AlignCenter);
}

void CDialog::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    const QRect area(0, 0, width(), height());
    if (m_pixBackground.isNull()) {
        const QString colour = !m_strColor.isEmpty() ? m_strColor : m_strGlobalColor;
        if (!colour.isEmpty())
            painter.fillRect(area, getColor(colour));
    } else if (m_bStretch) {
        painter.drawPixmap(0, 0, m_pixBackground);
    } else {
        // The pixmap serves as a brush, so it repeats from the top left corner until the window is
        // filled; the white has no effect with a colour pixmap.
        painter.fillRect(area, QBrush(Qt::white, m_pixBackground));
    }
}

void CDialog::resizeEvent(QResizeEvent *event)
{
    refreshTitleLayout();
    if (m_pixBackground.isNull() || m_bStretch) {
        // With r = 10 and a window of 200x100, rectangles of 180x100 at x 10 and 200x80 at y 10
        // form a cross. Four circles 20 across, with their boxes at 0,0, 180,0, 0,80 and 180,80,
        // round off its corners. With r = 0 the circles are empty and the full rectangle remains.
        const int r = m_nRadius != -1 ? m_nRadius : m_ngRadius;
        const int d = 2 * r;
        const int w = width();
        const int h = height();
        QRegion mask(QRect(r, 0, w - d, h));
        mask += QRegion(QRect(0, r, w, h - d));
        mask += QRegion(0, 0, d, d, QRegion::Ellipse);
        mask += QRegion(w - d, 0, d, d, QRegion::Ellipse);
        mask += QRegion(0, h - d, d, d, QRegion::Ellipse);
        mask += QRegion(w - d, h - d, d, d, QRegion::Ellipse);
        setMask(mask);
    } else {
        // A tiled picture shapes the window by its fully transparent pixels instead of the corners.
        QPixmap shape(event->size());
        shape.fill(QColor(0, 0, 0, 0));
        {
            // The inner scope ends the painter before the mask is taken from the pixmap.
            QPainter painter(&shape);
            painter.fillRect(QRect(QPoint(0, 0), event->size()), QBrush(Qt::white, m_pixBackground));
        }
        setMask(shape.createMaskFromColor(QColor(0, 0, 0, 0), Qt::MaskInColor));
    }
    QDialog::resizeEvent(event);
}

void CDialog::mousePressEvent(QMouseEvent *event)
{
    m_lastPos = event->pos();
    m_bLeftPressed = event->button() == Qt::LeftButton;
    if (m_bLeftPressed) {
        // Distance from the frame's corner to the pointer, kept for the whole drag: a press at
        // 500,300 on a dialog at 400,250 gives 100,50, and a move to 520,310 then puts the dialog
        // at 420,260.
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
        // Set only by a press that reached the dialog, so a left-button move that began elsewhere
        // does not drag it.
        m_bDragArmed = true;
    }
    event->accept();
}

void CDialog::mouseMoveEvent(QMouseEvent *event)
{
    // An earlier hover over the corner set the resize mode, and returning early keeps it for the
    // whole pull, even if the pointer leaves the zone. Positions are relative to the top left
    // corner, which stays put, so their difference is the growth.
    if (m_bLeftPressed && m_bResizeMode) {
        QRect rect = geometry();
        if (m_bNearRight)
            rect.setRight(rect.right() + event->pos().x() - m_lastPos.x());
        if (m_bNearBottom)
            rect.setBottom(rect.bottom() + event->pos().y() - m_lastPos.y());
        setGeometry(rect);
        m_lastPos = event->pos();
        event->accept();
        return;
    }
    // With a width of 400 the last column is 399, so x from 389 to 409 counts as near. Both edges
    // must be near, so only the corner resizes.
    m_bNearRight = qAbs(event->pos().x() - (width() - 1)) <= kResizeZone;
    m_bNearBottom = qAbs(event->pos().y() - (height() - 1)) <= kResizeZone;
    if (m_bNearRight && m_bNearBottom && !m_bFixWindow && !m_pTitleBar->isMaximize()) {
        if (cursor().shape() != Qt::SizeFDiagCursor)
            setCursor(Qt::SizeFDiagCursor);
        m_bResizeMode = true;
    } else {
        m_bResizeMode = false;
        if (cursor().shape() != Qt::ArrowCursor)
            setCursor(Qt::ArrowCursor);
        if ((event->buttons() & Qt::LeftButton) && m_bDragWindow && m_bDragArmed)
            move(event->globalPos() - m_dragOffset);
    }
    event->accept();
}

void CDialog::mouseReleaseEvent(QMouseEvent *)
{
    m_bResizeMode = false;
    m_bLeftPressed = false;
    m_bDragArmed = false;
    setCursor(Qt::ArrowCursor);
}

void CDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !m_bCloseOnEsc) {
        // Returning here keeps Escape from QDialog, which would reject the dialog.
        emit onEsc();
        return;
    }
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier && !m_bCloseOnAltF4) {
        emit onAltF4();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDialog::closeEvent(QCloseEvent *event)
{
    // The window system may turn Alt+F4 into a close request by itself, so it is refused here too.
    // A close that comes while Alt alone is held is ignored in the same way.
    if (QGuiApplication::keyboardModifiers() == Qt::AltModifier && !m_bCloseOnAltF4) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CDialog::showEvent(QShowEvent *event)
{
    // A spontaneous show, such as the restoring of a minimised window, is no new opening and must
    // not overwrite the remembered controls.
    if (!event->spontaneous()) {
        QWidget *focus = QApplication::focusWidget();
        m_focusAtShow = focus && focus->window() != this ? focus : nullptr;
        // The button clicked to open the dialog took the keyboard only by the click: the user was
        // typing in the control before it, and goes on there.
        QWidget *typing = keyboardBeforeClick();
        m_keyboardBefore = typing ? typing : m_focusAtShow.data();
    }
    QDialog::showEvent(event);
}

void CDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A window manager's own hiding (a minimised owner) hands the keyboard on by itself.
    if (!event->spontaneous())
        giveKeyboardBack();
}

bool CDialog::holdsKeyboard() const
{
    if (QApplication::activeWindow() == this)
        return true;
    // Qt has let go of a hidden window as the active one already; the window system's focus is
    // still on it, or on a dialog of its own that went with it.
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return false;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->windowHandle() != focus)
            continue;
        // Climbs from the focused window through its parents, so a dialog opened on this one
        // counts as this one holding the keyboard.
        for (QWidget *up = window; up; up = up->parentWidget()) {
            if (up == this)
                return true;
        }
    }
    return false;
}

void CDialog::giveKeyboardBack()
{
    // Copied and cleared before the first exit, so a later hide cannot reuse old targets; the
    // guarded pointers turn null if a control is deleted.
    const QPointer<QWidget> before = m_keyboardBefore;
    const QPointer<QWidget> focusAtShow = m_focusAtShow;
    m_keyboardBefore.clear();
    m_focusAtShow.clear();
    if (!holdsKeyboard())
        return;
    // Say the user types in a name field and clicks a button that opens the dialog: focusAtShow is
    // the button, before the name field. On hiding, the name field gets the keyboard, unless
    // another control in that window has been focused since.
    QWidget *target = before && before->isVisible() && before->isEnabled() ? before.data() : nullptr;
    QWidget *window = target ? target->window() : nullptr;
    // Else the nearest window under it still shown: a dialog it belongs to may have gone first.
    for (QWidget *up = parentWidget(); !window && up; up = up->window()->parentWidget()) {
        if (up->window()->isVisible())
            window = up->window();
    }
    // A modal dialog still up takes every key: the keyboard goes to it, to its own control.
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != this && modal != window && modal->isVisible()) {
        window = modal;
        target = nullptr;
    }
    if (!window || window == this || !window->isVisible() || window->isMinimized())
        return;
    // A control the program focused in that window meanwhile (a field to type again) keeps it.
    if (target && window->focusWidget() == focusAtShow)
        target->setFocus(Qt::ActiveWindowFocusReason);
    // setFocus() in an inactive window only records the control; activating the window then brings
    // the keyboard to it.
    window->activateWindow();
}
