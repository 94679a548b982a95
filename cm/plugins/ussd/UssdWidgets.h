#ifndef USSDWIDGETS_H
#define USSDWIDGETS_H

#include <CLabel.h>
#include <CSingleButton.h>
#include <CElideLabel.h>
#include <CZULWidget.h>

#include <QtCore/QList>
#include <QtCore/QPointer>

class CMenu;
class CMMessageBox;
class QAction;

// The USSD page: turns the keys the page understands into signals. Its title line says where the
// user is, as every page's does; the date and time stand at its right.
class CUssdWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CUssdWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CUssdWidget(QString strID, CDataValue *pdvModule);

signals:
    void keyPress(char c);
    void back();
    void escape();
    void enter();
    void del();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A navigation button that hands every key but Up and Down to the page.
class CUssdButton : public CSingleButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CUssdButton(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CUssdButton(QString strID, CDataValue *pdvModule);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Shows the typed string: a smaller font when it does not fit, then its end cut into lines.
class CMultiLineLabel : public CLabel
{
    Q_OBJECT
public:
    Q_INVOKABLE CMultiLineLabel(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CMultiLineLabel(QString strID, CDataValue *pdvModule);

    void setFontSize(const QString &text);
    int getTextWidthArea() const { return width(); }
    int getTextHeightArea() const { return height(); }

public slots:
    void setText(const QString &strText);

private:
    void measureSizes();
    int m_large = 0;
    int m_medium = 0;
    int m_small = 0;
};

class CUssdTitleElideLabel : public CElideLabel
{
    Q_OBJECT
public:
    explicit CUssdTitleElideLabel(QWidget *parent) : CElideLabel(QString(), nullptr, QString(), parent) {}
};

class CUssdNormalElideLabel : public CElideLabel
{
    Q_OBJECT
public:
    explicit CUssdNormalElideLabel(QWidget *parent) : CElideLabel(QString(), nullptr, QString(), parent) {}
};

class CUssdLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CUssdLabel(QWidget *parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
};

// One row of the log list: four texts at the geometry of the description's template labels.
class CUssdLogItem : public QLabel
{
    Q_OBJECT
public:
    CUssdLogItem(QString title, QString second, QString time, QString data, QWidget *parent);

    CUssdTitleElideLabel *titleLabel() const { return m_title; }
    CUssdNormalElideLabel *secondLabel() const { return m_second; }
    CUssdLabel *timeLabel() const { return m_time; }
    CUssdLabel *dataLabel() const { return m_data; }
    // Places the four texts again (after a width change).
    void placeTexts();

signals:
    void selected(QWidget *pWdt);
    void cancelSelect();
    void showDetail();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    CUssdTitleElideLabel *m_title;
    CUssdNormalElideLabel *m_second;
    CUssdLabel *m_time;
    CUssdLabel *m_data;
    QString m_titleText;
    QString m_secondText;
};

// The log list: rows of a third of its own height, narrowed for the scroll bar beyond three rows.
class CUssdLogWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CUssdLogWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CUssdLogWidget(QString strID, CDataValue *pdvModule);
    ~CUssdLogWidget() override;

    bool loadSkin() override;
    void addItem(QString title, QString second, QString time, QString data);
    // Drops every row without asking and without a signal (the plug-in lays the list out again).
    void removeAllItems();
    QList<CUssdLogItem *> items() const { return m_items; }
    CUssdLogItem *selectedItem() const { return m_selected; }
    CMenu *contextMenu() const { return m_menu; }
    QAction *deleteAction() const { return m_deleteAction; }
    QAction *deleteAllAction() const { return m_deleteAllAction; }
    CMMessageBox *confirmBox() const { return m_confirm; }
    int rowHeight() const { return m_rowHeight; }
    int rowWidth() const { return m_rowWidth; }

    static const int kScrollBarAllowance = 10;

signals:
    void deleteItem(int n);
    void clearItem();
    void showItemDetail(int n);

public slots:
    void onContexMenu(QPoint pt);
    void onSelectItem(QWidget *pWdt);
    void onCancelSelect();
    void onDeleteLogItem();
    void onClearLogItem();
    void onShowDetail();
    void onDeleteItems();

private:
    void build();
    void fixRowSize();
    void layoutRows();
    // Before a menu opens: which actions apply. False when the list is empty.
    bool prepareMenu();

    QList<CUssdLogItem *> m_items;
    CUssdLogItem *m_selected = nullptr;
    CUssdLogItem *m_waiting = nullptr;
    bool m_deleteAll = false;
    CMenu *m_menu = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_deleteAllAction = nullptr;
    CMMessageBox *m_confirm = nullptr;
    int m_rowHeight = 0;
    int m_rowWidth = 0;

    friend class TestUssdWidgets;
};

#endif // USSDWIDGETS_H
