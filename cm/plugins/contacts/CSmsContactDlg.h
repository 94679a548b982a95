#ifndef CSMSCONTACTDLG_H
#define CSMSCONTACTDLG_H

#include "PhoneBookTypes.h"

#include <CZULDialog.h>

#include <QtCore/QHash>

class CButton;
class CLabel;
class CLineEdit;
class CRadioButton;
class CTableWidget;
class MessageCenter;

// The recipient chooser: every main number of the SIM and PC contacts in four tables (all, PC, SIM,
// search results), one row per (contact, number) pair; the ticked pairs go back to the widget that
// asked. A row key names one pair across the tables so that ticks follow it.
class CSmsContactDlg : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CSmsContactDlg(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CSmsContactDlg(QString strID, CDataValue *pdvModule);
    ~CSmsContactDlg() override;

    void init() override;
    void refreshLanguage() override;

    void setPhoneBookManger(CPhoneBookManager *manager);
    void setParentID(QWidget *parent);
    void initContactList(bool isMultiSelect);

    CTableWidget *storeTable(int store) const { return m_tables.value(store); }
    CTableWidget *searchTable() const { return m_searchTable; }
    int currentStore() const { return m_currentStore; }
    bool isSearching() const { return m_searching; }

public slots:
    void onClickCheckBox();
    void onSearchEditChange();
    void onClickList(int row, int column);
    void onBtnOK();
    void onBtnClose();
    void timer_BeginSearch();
    void onSortIndicatorChanged(int column, Qt::SortOrder order);

private:
    void construct();
    int findRowByIndex(CTableWidget *table, int key) const;
    void clearBox(CTableWidget *table);
    void insertItemToList(CTableWidget *table, const QString &name, const QString &number, int key, int storeType);
    void clearCheckState(CTableWidget *table, int row);
    void synCheckState(CTableWidget *table, int row, Qt::CheckState state);
    void initPBTableList();
    void setTableHHeaders(CTableWidget *table);
    void initTableWidgetStyle(CTableWidget *table);
    void setControlPositionandStyle();
    void onCreateConnections();
    CTableWidget *shownTable() const;

    CLabel *m_titleIcon = nullptr;
    CLabel *m_titleText = nullptr;
    CRadioButton *m_allRadio = nullptr;
    CRadioButton *m_pcRadio = nullptr;
    CRadioButton *m_simRadio = nullptr;
    CLineEdit *m_searchEdit = nullptr;
    CButton *m_searchButton = nullptr;
    QHash<int, CTableWidget *> m_tables;
    CTableWidget *m_searchTable = nullptr;
    CButton *m_okButton = nullptr;
    CButton *m_closeButton = nullptr;
    MessageCenter *m_center = nullptr;
    int m_currentStore = PB_STORE_ALL;
    bool m_searching = false;
    bool m_multiSelect = true;
    CPhoneBookManager *m_manager = nullptr;
};

#endif // CSMSCONTACTDLG_H
