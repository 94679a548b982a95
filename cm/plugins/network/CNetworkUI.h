/*
 * Setters bring the modem's state to the page, and signals carry the user's requests away from it;
 * nothing here talks to the modem itself. The row in setNetwork counts the rows last given to
 * setNetworkItem, so both sides must work on the same list. Each startWaitting needs an
 * endWaitting once the answer is in, whatever that answer is.
 */
#ifndef CNETWORKUI_H
#define CNETWORKUI_H

#include "NetworkItem.h"

#include <CButton.h>
#include <CChildButton.h>
#include <CComboBox.h>
#include <CLabel.h>
#include <CMMessageBox.h>
#include <CRadioButton.h>
#include <CTableWidget.h>
#include <CWidget.h>
#include <CZULDialog.h>
#include <CZULWidget.h>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

// The network settings page: type combo, selection mode, operator table, wait dialog and message
// boxes. Turns the user's actions into signals for the plug-in and shows what the plug-in tells it.
class CNetworkUI : public QObject
{
    Q_OBJECT
public:
    explicit CNetworkUI(QObject *parent = nullptr);
    ~CNetworkUI() override;

    void setNetworkMode(bool automatic);
    void setNetworkTypeIndex(int row);
    // Gives -1 when no row is shown or the combo does not exist.
    int getNetworkTypeIndex() const;
    void setNetworkItem(const QList<NetworkItem> &rows);
    void setNetworkItemIndex(int row);
    void startWaitting(bool searching);
    void endWaitting();
    void showMessage(const QString &text, bool warning = false);
    // The registration-failed box: why, and whether to go back to automatic selection (Yes).
    void showResetTip(const QString &reason);
    void enable(bool on);
    void reset();
    void changeLanguage();
    QWidget *topWindow() const;

    CZULWidget *page() const { return m_page; }
    CChildButton *pageButton() const { return m_pageButton; }
    CZULDialog *waitDialog() const { return m_waitDialog; }
    CMMessageBox *messageBox() const { return m_pMessageBox; }
    CMMessageBox *resetTipBox() const { return m_pResetTipBox; }

signals:
    // The row matters for a manual request; the automatic one passes 0.
    void setNetwork(bool automatic, int row);
    void getNetworkList();
    void setNetworkType(int row);
    void cancelSearch();
    void getRegisteredNetwork();
    void resetNetwork();

public slots:
    void onNetworkTypeChange(int index);
    void onRefreshNetwork();
    void onSetNetwork();
    void onRbtAutoClick();
    void onNetworkModeChange(bool checked);
    void onNetworkItemChange();
    void onHide();
    void onCancelWait();
    void onOK() {}
    void onCancel() {}

private:
    void reSetNetworkTabel();
    void showBox(CMMessageBox *box, const QString &text);
    void setStatusCell(int row);

    // Tells what the wait dialog stands for, so that rejecting it cancels a search and nothing
    // else.
    bool m_bSearching = false;
    // The mode last set or asked for, which can differ from the checked button while the user
    // searches before registering.
    bool m_bAutoMode = true;
    // The type row last shown or chosen; choosing it again sends nothing.
    int m_nTypeIndex = -1;
    // Can still hold rows after the table was emptied.
    QList<NetworkItem> m_vecItem;

    // Each pointer turns null by itself when its widget is destroyed elsewhere.
    QPointer<CZULWidget> m_page;
    QPointer<CChildButton> m_pageButton;
    QPointer<CWidget> m_typeArea;
    QPointer<CWidget> m_modeArea;
    QPointer<CWidget> m_searchArea;
    QPointer<CLabel> m_typeLabel;
    QPointer<CLabel> m_modeLabel;
    QPointer<CComboBox> m_typeCombo;
    QPointer<CRadioButton> m_rbtAuto;
    QPointer<CRadioButton> m_rbtManual;
    QPointer<CTableWidget> m_table;
    QPointer<CButton> m_btnRefresh;
    QPointer<CButton> m_btnRegister;
    QPointer<CZULDialog> m_waitDialog;
    QPointer<CLabel> m_waitLabel;
    QPointer<CMMessageBox> m_pMessageBox;
    QPointer<CMMessageBox> m_pResetTipBox;
};

#endif // CNETWORKUI_H
