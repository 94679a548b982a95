#ifndef CPHONEBOOKPICTUREDIALOG_H
#define CPHONEBOOKPICTUREDIALOG_H

#include <CWidget.h>
#include <CZULDialog.h>

#include <QtGui/QColor>
#include <QtGui/QPixmap>

class CButton;
class CLabel;
class CRadioButton;
class QPainter;

// The selection frame of the picture picker, with eight handles: 0 top-left, then clockwise.
class CSelectedBox
{
public:
    explicit CSelectedBox(bool drawHandles);
    virtual ~CSelectedBox() = default;

    void setPosition(int x, int y) { m_position = QPoint(x, y); }
    QPoint getPosition() const { return m_position; }
    void setSize(int width, int height) { m_size = QSize(width, height); }
    QSize getSize() const { return m_size; }
    void setColor(const QColor &color) { m_color = color; }
    void paint(QPainter *painter);
    bool isInSelectBox(const QPoint &p) const;
    // Index of the first handle whose hit area holds p, or -1.
    int isOnSelectBoxAnchor(const QPoint &p) const;
    QPoint handle(int index) const;

protected:
    virtual void drawRect(QPainter *painter);
    virtual void drawEndPoint(QPainter *painter);

private:
    QSize m_size{-1, -1};
    QPoint m_position;
    bool m_drawHandles;
    QColor m_color;
};

// Shows an imported image fitted into the widget and a selection box over it; every change of the
// selection emits the selected part of the shown image.
class CPicturePickerWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CPicturePickerWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CPicturePickerWidget(QString strID, CDataValue *pdvModule);
    ~CPicturePickerWidget() override;

    void setImage(const QString &path);
    void resetImage();
    void setFreeSize(bool freeSize) { m_freeSize = freeSize; }
    const CSelectedBox *selectionBox() const { return m_box; }
    QPoint imageOffset() const { return m_offset; }
    QSize imageSize() const { return m_image.size(); }

signals:
    void onSelectChanged(QPixmap picture);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void construct();
    void adjustSelectBoxPosition(QPoint &p);
    void adjustSelectBoxOnResize(QPoint &p, int handle);
    void emitSelection();

    QPixmap m_image;
    CSelectedBox *m_box;
    bool m_moving = false;
    QPoint m_offset;
    QPoint m_dragOffset;
    bool m_freeSize = false;
    bool m_resizing = false;
    int m_handle = 0;
};

// The picture cropper: import an image, choose the part to keep, apply.
class CPhonebookPictureDialog : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CPhonebookPictureDialog(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CPhonebookPictureDialog(QString strID, CDataValue *pdvModule);
    ~CPhonebookPictureDialog() override;

    void init() override;
    void initPixmap(const QPixmap *picture);
    QPixmap getSelectedPixmap() const;
    CPicturePickerWidget *picker() const { return m_picker; }

public slots:
    void onApplyBtnClicked();
    void onImportBtnClicked();
    void onSelectImageChanged(QPixmap picture);
    void onPicToggled(bool checked);

private:
    CPicturePickerWidget *m_picker = nullptr;
    CButton *m_importButton = nullptr;
    CButton *m_applyButton = nullptr;
    CLabel *m_preview = nullptr;
    CRadioButton *m_fixedRadio = nullptr;
    CRadioButton *m_freeRadio = nullptr;
    bool m_freeSize = false;
};

#endif // CPHONEBOOKPICTUREDIALOG_H
