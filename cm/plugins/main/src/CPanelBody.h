#ifndef CPANELBODY_H
#define CPANELBODY_H

#include <CPageGroupItem.h>
#include <CWidget.h>

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <memory>

class CScrollbarLargeStyle;
class CZULPageGroup;
class QAbstractButton;
class QScrollArea;

// The body of one panel: the page navigator in a column on the left and the selected page on the
// right, in a scroll area when it does not fit. A page may refuse to be left; the body then keeps
// the requested page button until "MODULE_MESSAGE_TAB_CHANGEPAGE" replays it.
class CPanelBody : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CPanelBody(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CPanelBody() override;

    void addPageButton(QWidget *entry);
    void addSpecifiedChildButton(CPageGroupItem *item, ZUL_PAGESELECT_STRUCT record);
    void showDefaultPage();
    void selectPageByButtonName(QString name);
    void changeToNextPage();
    void setPanelTextID(QString id) { m_strPanelTextID = id; }
    bool isHideSuccess() override;

    CZULPageGroup *pageGroup() const { return m_pPageGroup; }
    QScrollArea *pageArea() const { return m_pPageArea; }
    QWidget *currentPage() const { return m_pCurrentPage; }
    QString defaultPage() const { return m_strDefaultPage; }

public slots:
    void onbtnSelectPage();
    void onHidePanel();

private:
    void loadSortConfig();
    void registerPage(QAbstractButton *button, QWidget *page);
    void setTitles(QWidget *page, const QString &second, const QString &third);

    CZULPageGroup *m_pPageGroup;
    QScrollArea *m_pPageArea;
    std::unique_ptr<CScrollbarLargeStyle> m_pScrollStyle;
    // One per page the body can show; a single button's page or a group item's child page.
    struct PageRecord {
        QPointer<QAbstractButton> button;
        QPointer<QWidget> page;
    };
    QPointer<QWidget> m_pCurrentPage;
    QList<PageRecord> m_lstPages;
    QString m_strPanelTextID;
    QString m_strDefaultPage;
    QPointer<QAbstractButton> m_pSelectedButton;
    QPointer<QAbstractButton> m_pPendingButton;
};

#endif // CPANELBODY_H
