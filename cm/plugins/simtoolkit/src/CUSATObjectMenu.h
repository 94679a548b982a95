#ifndef CUSATOBJECTMENU_H
#define CUSATOBJECTMENU_H

#include "CUSATObject.h"

#include <CDataValue.h>

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QStringList>

class CButton;
class CLabel;
class CListWidget;
class CZULDialog;
class CUSATMainWidget;
class QAbstractButton;
class QListWidget;
class QListWidgetItem;

// The SIM's main menu on the page; a choice goes to the SIM as a menu-selection envelope. Its title
// names the page's button and the page.
class CUSATObjectSetupMenu : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectSetupMenu(QObject *parent = nullptr);

    // The first menu, from the start answer: decode, then initFirst.
    void decode(const char *text);
    void initFirst();
    bool isInited() const { return m_bInited; }

    void init(QString text) override;
    void closeUI() override {}
    void reset() override;
    void clear() override {}

public slots:
    void clickBtnOK();
    void clickBtnHelp();
    void doubleClickList(QListWidgetItem *item);

private:
    void setTitle(const QString &title);
    void fillRows();
    void announce(const QString &title);

    TSTKSetupMenuReq m_req;
    QStringList m_items;
    CDataValue m_itemArray;
    bool m_bInited = false;
    QPointer<CListWidget> m_pList;
    QPointer<CButton> m_pOK;
    QPointer<CButton> m_pHelp;
    QPointer<QAbstractButton> m_pPageButton;
    QPointer<CUSATMainWidget> m_pPage;
};

// SELECT ITEM: a list of the SIM's items in a dialog, answered with a choice, help, back, exit or
// the time-out.
class CUSATObjectSelectItem : public CUSATObject
{
    Q_OBJECT
public:
    explicit CUSATObjectSelectItem(QObject *parent = nullptr);

    void init(QString text) override;
    void closeUI() override;

public slots:
    void selectItemTimeout();
    void clickBtnOK();
    void clickBtnHelp();
    void clickBtnBack();
    void clickBtnExit();
    void doubleClickList(QListWidgetItem *item);

private:
    // The user's answers close the dialog; the time-out leaves it open.
    void answer(int result, bool withItem, bool byUser = true);
    int currentItem() const;
    void showPrompt(const QString &text);

    TSTKSelectItemReq m_req;
    QStringList m_items;
    CDataValue m_itemArray;
    QPointer<CZULDialog> m_pDialog;
    QPointer<CListWidget> m_pList;
    QPointer<CLabel> m_pPrompt;
    QRect m_listArea;  // the prompt's room and the list's
    QPointer<CButton> m_pOK;
    QPointer<CButton> m_pHelp;
    QPointer<CButton> m_pBack;
    QPointer<CButton> m_pExit;
};

// Shared by both lists: item texts and {"menu_index", "menu_item"} maps in the SIM's order, and the
// numbered rows "1. text".
void initMenuArrayWithList(const std::list<TSTKMenuItem> &items, QStringList &texts, CDataValue &array);
void fillNumberedRows(QListWidget *list, const QStringList &texts);

#endif // CUSATOBJECTMENU_H
