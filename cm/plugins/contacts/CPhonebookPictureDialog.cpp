/*
 * Lets the user cut a picture for a contact out of an image file. Importing a file makes the
 * picker scale and centre the image and lay a selection box over it; mouse events then move or
 * resize the box, and the picker emits the cut-out piece. The dialog scales that piece to the
 * preview label, and the preview's pixmap is the result a caller reads, with no separate copy kept
 * here. init() has to run first, since it finds the controls and makes the connections this path
 * depends on.
 */
#include "CPhonebookPictureDialog.h"

#include <CButton.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CLogFile.h>
#include <CRadioButton.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QFileDialog>

namespace {

// Side of the square box at the start and after resetImage(), in widget pixels.
const int kBoxSide = 116;
// Smallest side that dragging a handle accepts; setImage() can go below it for a narrow image.
const int kMinSide = 31;

// Indexed by handle number, so the order must match the points in CSelectedBox::handle().
const Qt::CursorShape kHandleCursors[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
                                           Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
                                           Qt::SizeBDiagCursor, Qt::SizeHorCursor};

} // namespace

// ---- CSelectedBox ----

CSelectedBox::CSelectedBox(bool drawHandles) : m_drawHandles(drawHandles) {}

// Handles run clockwise from the top left: 0, 2, 4 and 6 are corners, 1, 3, 5 and 7 are edge
// middles. The cursor table and the edge tests in adjustSelectBoxOnResize() rely on this
// numbering.
QPoint CSelectedBox::handle(int index) const
{
    const int x = m_position.x(), y = m_position.y(), w = m_size.width(), h = m_size.height();
    const QPoint points[8] = {{x, y},         {x + w / 2, y}, {x + w, y}, {x + w, y + h / 2},
                              {x + w, y + h}, {x + w / 2, y + h}, {x, y + h}, {x, y + h / 2}};
    return points[index];
}

void CSelectedBox::paint(QPainter *painter)
{
    const QPen saved = painter->pen();
    QPen pen(m_color, 1);
    // Dash lengths count in pen widths, so the one-pixel pen gives one pixel drawn and three
    // skipped.
    pen.setDashPattern({1, 3});
    painter->setPen(pen);
    drawRect(painter);
    if (m_drawHandles)
        drawEndPoint(painter);
    painter->setPen(saved);
}

void CSelectedBox::drawRect(QPainter *painter)
{
    // QPainter draws a one-pixel outline one pixel wider and higher than the rectangle it is
    // given, hence the -1: a 116 pixel box covers exactly 116 pixels.
    painter->drawRect(QRect(m_position, m_size).adjusted(0, 0, -1, -1));
}

void CSelectedBox::drawEndPoint(QPainter *painter)
{
    for (int i = 0; i < 8; ++i) {
        const QPoint c = handle(i);
        painter->fillRect(QRect(c.x() - 2, c.y() - 2, 5, 5), m_color);
    }
}

bool CSelectedBox::isInSelectBox(const QPoint &p) const
{
    return p.x() >= m_position.x() && p.x() <= m_position.x() + m_size.width() && p.y() >= m_position.y()
           && p.y() <= m_position.y() + m_size.height();
}

// Returns the number of the first handle under the point, or -1. The hit area runs from 2 before
// to 3 after the centre, one pixel more to the right and below than the painted 5 by 5 square.
int CSelectedBox::isOnSelectBoxAnchor(const QPoint &p) const
{
    for (int i = 0; i < 8; ++i) {
        const QPoint c = handle(i);
        if (p.x() >= c.x() - 2 && p.x() <= c.x() + 3 && p.y() >= c.y() - 2 && p.y() <= c.y() + 3)
            return i;
    }
    return -1;
}

// ---- CPicturePickerWidget ----

CPicturePickerWidget::CPicturePickerWidget(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CWidget(strID, pdvModule, parent), m_box(new CSelectedBox(true))
{
    construct();
}

CPicturePickerWidget::CPicturePickerWidget(QString strID, CDataValue *pdvModule)
    : CWidget(strID, pdvModule), m_box(new CSelectedBox(true))
{
    construct();
}

CPicturePickerWidget::~CPicturePickerWidget()
{
    // The picker owns the box; both constructors create it.
    delete m_box;
}

void CPicturePickerWidget::construct()
{
    // Without tracking, Qt sends move events only while a button is held, and the cursor would not
    // change on hovering over the box or a handle.
    setMouseTracking(true);
    m_box->setPosition(0, 0);
    m_box->setSize(kBoxSide, kBoxSide);
    m_box->setColor(QColor(49, 106, 197, 255));
}

// An image smaller than the widget both ways is stretched to fill it, ignoring its proportions;
// one larger either way is fitted with proportions kept; otherwise it is shown as it is. In a 200
// by 200 widget, a 400 by 200 image becomes 200 by 100 with offset (0, 50).
void CPicturePickerWidget::setImage(const QString &path)
{
    const QPixmap loaded(path);
    const int W = width(), H = height(), w = loaded.width(), h = loaded.height();
    if (loaded.isNull())
        m_image = QPixmap();
    else if (w < W && h < H)
        m_image = loaded.scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    else if (w > W || h > H)
        m_image = loaded.scaled(W, H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    else
        m_image = loaded;
    m_offset = QPoint((W - m_image.width()) / 2, (H - m_image.height()) / 2);
    m_box->setPosition(m_offset.x(), m_offset.y());
    // The box keeps its size from the previous image and is only ever shrunk here: with a side of
    // 116 and an image 100 wide, the width becomes 99.
    QSize size = m_box->getSize();
    if (m_image.width() < size.width())
        size.setWidth(m_image.width() - 1);
    if (m_image.height() < size.height())
        size.setHeight(m_image.height() - 1);
    m_box->setSize(size.width(), size.height());
    emitSelection();
    update();
}

// Emits no selection, and initPixmap() depends on that: a null pixmap sent from here would clear
// the preview it has just set.
void CPicturePickerWidget::resetImage()
{
    m_image = QPixmap();
    m_box->setPosition(0, 0);
    m_box->setSize(kBoxSide, kBoxSide);
    update();
}

void CPicturePickerWidget::emitSelection()
{
    // The box is held in widget coordinates, so the image's offset is taken off before copying
    // from it.
    const QPoint at = m_box->getPosition() - m_offset;
    emit onSelectChanged(m_image.isNull() ? QPixmap() : m_image.copy(QRect(at, m_box->getSize())));
}

void CPicturePickerWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->pos();
    if (m_image.isNull())
        return;
    // Handles are tested before the box because they overlap its border; the other way round, a
    // press on a corner would start a move.
    if (m_freeSize) {
        const int handle = m_box->isOnSelectBoxAnchor(p);
        if (handle >= 0) {
            m_handle = handle;
            m_resizing = true;
            return;
        }
    }
    if (m_box->isInSelectBox(p)) {
        m_moving = true;
        // Remembers where in the box it was grabbed, so that it doesn't jump to put its corner
        // under the pointer.
        m_dragOffset = p - m_box->getPosition();
    }
}

void CPicturePickerWidget::mouseMoveEvent(QMouseEvent *event)
{
    QPoint p = event->pos();
    if (m_freeSize && !m_image.isNull()) {
        if (m_resizing) {
            adjustSelectBoxOnResize(p, m_handle);
            update();
            emitSelection();
            return;
        }
        const int handle = m_box->isOnSelectBoxAnchor(p);
        if (handle >= 0) {
            m_handle = handle;
            setCursor(kHandleCursors[handle]);
            return;
        }
    }
    // The move cursor stays during a drag even if the pointer leaves the box, which happens once
    // the box is held back at the image's edge.
    setCursor(!m_image.isNull() && (m_box->isInSelectBox(p) || m_moving) ? Qt::SizeAllCursor : Qt::ArrowCursor);
    if (m_moving) {
        adjustSelectBoxPosition(p);
        m_box->setPosition(p.x(), p.y());
        update();
        emitSelection();
    }
}

void CPicturePickerWidget::mouseReleaseEvent(QMouseEvent *event)
{
    QPoint p = event->pos();
    // A resize ends with the box as the last move event left it, and that selection has already
    // been emitted.
    if (m_resizing) {
        m_resizing = false;
        return;
    }
    if (!m_moving)
        return;
    m_moving = false;
    if (!m_box->isInSelectBox(p))
        setCursor(Qt::ArrowCursor);
    adjustSelectBoxPosition(p);
    m_box->setPosition(p.x(), p.y());
    update();
    emitSelection();
}

void CPicturePickerWidget::leaveEvent(QEvent *)
{
    setCursor(Qt::ArrowCursor);
}

void CPicturePickerWidget::paintEvent(QPaintEvent *event)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(m_offset, m_image);
    m_box->paint(&painter);
    event->accept();
}

// Takes the pointer in p and hands back the box's new top left corner in it. With an image 200
// wide at offset 0 and a box 116 wide, a wanted x of 100 would end at 216, so x becomes 200 - 116
// - 1 = 83.
void CPicturePickerWidget::adjustSelectBoxPosition(QPoint &p)
{
    p -= m_dragOffset;
    const int left = m_image.isNull() ? 0 : m_offset.x();
    const int top = m_image.isNull() ? 0 : m_offset.y();
    const int right = m_image.isNull() ? width() : m_offset.x() + m_image.width();
    const int bottom = m_image.isNull() ? height() : m_offset.y() + m_image.height();
    p.setX(qMax(p.x(), left));
    p.setY(qMax(p.y(), top));
    const QSize size = m_box->getSize();
    if (right < p.x() + size.width())
        p.setX(right - size.width() - 1);
    if (bottom < p.y() + size.height())
        p.setY(bottom - size.height() - 1);
}

// Moves the edges that belong to the handle and leaves the opposite ones in place; a corner moves
// two, with each direction judged separately. A step that would make a side shorter than kMinSide
// is dropped, not cut to the minimum. With x 10 and width 116, dragging the left edge to 40 gives
// width 86 and x 40, so the right edge stays at 126; dragging it to 100 would leave 26 and changes
// nothing.
void CPicturePickerWidget::adjustSelectBoxOnResize(QPoint &p, int handle)
{
    const int left = m_image.isNull() ? 0 : m_offset.x();
    const int top = m_image.isNull() ? 0 : m_offset.y();
    const int right = (m_image.isNull() ? width() : m_offset.x() + m_image.width()) - 1;
    const int bottom = (m_image.isNull() ? height() : m_offset.y() + m_image.height()) - 1;
    p.setX(qBound(left, p.x(), right));
    p.setY(qBound(top, p.y(), bottom));
    int x = m_box->getPosition().x(), y = m_box->getPosition().y();
    int w = m_box->getSize().width(), h = m_box->getSize().height();
    const bool leftEdge = handle == 0 || handle == 6 || handle == 7;
    const bool rightEdge = handle == 2 || handle == 3 || handle == 4;
    const bool topEdge = handle == 0 || handle == 1 || handle == 2;
    const bool bottomEdge = handle == 4 || handle == 5 || handle == 6;
    if (leftEdge && w + x - p.x() >= kMinSide) {
        // The width must be worked out before x is overwritten, as it needs the old left edge.
        w = w + x - p.x();
        x = p.x();
    }
    if (rightEdge && p.x() - x >= kMinSide)
        w = p.x() - x;
    if (topEdge && h + y - p.y() >= kMinSide) {
        h = h + y - p.y();
        y = p.y();
    }
    if (bottomEdge && p.y() - y >= kMinSide)
        h = p.y() - y;
    m_box->setPosition(x, y);
    m_box->setSize(w, h);
}

// ---- CPhonebookPictureDialog ----

CPhonebookPictureDialog::CPhonebookPictureDialog(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    setTitle(QStringLiteral("Picture"), QStringLiteral("Add"));
}

CPhonebookPictureDialog::CPhonebookPictureDialog(QString strID, CDataValue *pdvModule)
    : CZULDialog(strID, pdvModule)
{
    setTitle(QStringLiteral("Picture"), QStringLiteral("Add"));
}

CPhonebookPictureDialog::~CPhonebookPictureDialog() = default;

// Looks the controls up by id in the global list. qobject_cast gives null for a missing control or
// one of another type, so each use is guarded and the dialog works with what it found.
void CPhonebookPictureDialog::init()
{
    auto find = [](const char *id) { return globalControlList()->value(QString::fromLatin1(id), nullptr); };
    m_picker = qobject_cast<CPicturePickerWidget *>(find("PHONEBOOK_PICTURE_PICKER_WIDGET"));
    m_importButton = qobject_cast<CButton *>(find("PHONEBOOK_PICTURE_IMPORT_BTN"));
    m_applyButton = qobject_cast<CButton *>(find("PHONEBOOK_PICTURE_APPLY_BTN"));
    m_preview = qobject_cast<CLabel *>(find("PHONEBOOK_PICTURE_ADD_PICTURE_LABEL"));
    m_fixedRadio = qobject_cast<CRadioButton *>(find("PHONEBOOK_PICTURE_FIX_SIZE_RADIOBTN"));
    m_freeRadio = qobject_cast<CRadioButton *>(find("PHONEBOOK_PICTURE_FREE_SIZE_RADIOBTN"));
    if (!m_picker || !m_preview)
        CLogFile("CPhonebookPictureDialog", "init") << "Picker or preview missing; the cropper shows nothing";
    if (m_picker)
        connect(m_picker, SIGNAL(onSelectChanged(QPixmap)), this, SLOT(onSelectImageChanged(QPixmap)));
    if (m_importButton)
        connect(m_importButton, SIGNAL(clicked()), this, SLOT(onImportBtnClicked()));
    if (m_applyButton)
        connect(m_applyButton, SIGNAL(clicked()), this, SLOT(onApplyBtnClicked()));
    // Checked before the toggled signals are connected, so this doesn't reach onPicToggled(); the
    // picker gets its mode at the end instead.
    if (m_fixedRadio)
        m_fixedRadio->setChecked(true);
    for (CRadioButton *radio : {m_fixedRadio, m_freeRadio}) {
        if (radio)
            connect(radio, SIGNAL(toggled(bool)), this, SLOT(onPicToggled(bool)));
    }
    if (m_picker)
        m_picker->setFreeSize(m_freeSize);
}

// Shows an existing picture, or none for null, and empties the picker. Until a new selection is
// made, getSelectedPixmap() returns this picture unscaled.
void CPhonebookPictureDialog::initPixmap(const QPixmap *picture)
{
    if (m_preview) {
        if (picture)
            m_preview->setPixmap(*picture);
        else
            m_preview->clear();
    }
    if (m_picker)
        m_picker->resetImage();
}

QPixmap CPhonebookPictureDialog::getSelectedPixmap() const
{
    return m_preview ? m_preview->pixmap(Qt::ReturnByValue) : QPixmap();
}

void CPhonebookPictureDialog::onApplyBtnClicked()
{
    accept();
}

void CPhonebookPictureDialog::onImportBtnClicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Import Image"), QString(),
        QStringLiteral("All (*.jpg *.jpeg *.png *.bmp *.ico);;JPEG (*.jpg *.jpeg);;PNG (*.png);;BMP (*.bmp);;Icon (*.ico)"));
    // The path is empty when the file dialog is cancelled, and the current image and selection
    // then stay.
    if (!path.isEmpty() && m_picker)
        m_picker->setImage(path);
}

void CPhonebookPictureDialog::onSelectImageChanged(QPixmap picture)
{
    if (!m_preview)
        return;
    // Scaling to the label ignores proportions, so a free-size box that isn't shaped like the
    // label gives a stretched picture, both on screen and in the result.
    if (picture.isNull())
        m_preview->clear();
    else
        m_preview->setPixmap(picture.scaled(m_preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void CPhonebookPictureDialog::onPicToggled(bool checked)
{
    // Switching modes signals twice, once from the radio going off and once from the one going on;
    // only the latter sets the mode. sender() tells which it was, so this has to be run by a
    // signal, not called directly.
    if (!checked)
        return;
    m_freeSize = sender() == m_freeRadio;
    if (m_picker)
        m_picker->setFreeSize(m_freeSize);
}
