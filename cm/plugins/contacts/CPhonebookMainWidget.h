#ifndef CPHONEBOOKMAINWIDGET_H
#define CPHONEBOOKMAINWIDGET_H

#include "CPhonebookNewDialog.h"
#include "CSmsContactDlg.h"
#include "PhoneBookTypes.h"

#include <CZULWidget.h>

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

class CButton;

class CLineEdit;
class CMMessageBox;
class CTableWidget;
class CToolButton;
class CZULProgressDialog;
class QAction;
class QMenu;

// The contacts page: one table of the SIM and PC contacts, the buttons and the context menu, the
// search, and the batch copy, move and delete with their progress dialog. Rows mirror the manager's
// contacts and are found again by (store type in column 0, index in column 1).
class CPhonebookMainWidget : public CZULWidget, public IPhoneBookUICallback
{
    Q_OBJECT
public:
    // What the editor, the message box and the progress dialog serve.
    enum Operation { OpNone = -1, OpNew = 0, OpEdit = 1, OpCopy = 3, OpMove = 4, OpDelete = 5 };

    Q_INVOKABLE CPhonebookMainWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CPhonebookMainWidget(QString strID, CDataValue *pdvModule);
    ~CPhonebookMainWidget() override;

    void init() override;

    // IPhoneBookUICallback
    void initPhoneBookTable(QList<BLPbItem *> *list) override;
    void addPhoneBookItems(int successCount, int failCount) override;
    void addPhoneBook2Table(const BLPbItem &item) override;
    void deletePhoneBookItem(int storeType, int index) override;
    void deletePhoneBook(QList<BLPbDeleteSingleItemRes> &done, QList<BLPbDeleteSingleItemRes> &failed) override;
    void updatePhoneBookItem(const BLPbItem &item, int errorCode) override;
    void initControls(QList<CPhoneBookColumn> &columns) override;
    void loadLanguage() override {}
    void unpluginDevice() override;
    void savePbFromSms(const QString &number, QWidget *parent) override;
    void selectPbFromExternal(bool isMultiSelect, QWidget *parent) override;
    void setPhoneBookManager(CPhoneBookManager *manager) override;
    void movePbItemsFinishCallBack(int successCount, int failCount) override;
    void movePbItemCallBack(int fromStoreType, int toStoreType, int fromIndex, int toIndex) override;
    void onDeviceReady() override;
    void onSimCardReady() override;
    void addMyNumber(const BLPbItem &) override {}
    void deleteMyNumber() override {}
    QWidget *getMainWidget() override { return this; }

    CTableWidget *table() const { return m_table; }
    CPhonebookNewDialog *editor() const { return m_editor; }
    CSmsContactDlg *chooser() const { return m_chooser; }
    CMMessageBox *messageBox() const { return m_messageBox; }
    CZULProgressDialog *progressDialog() const { return m_progress; }
    QMenu *contextMenu() const { return m_contextMenu; }
    QMenu *copyToMenu() const { return m_copyMenu; }
    QMenu *moveToMenu() const { return m_moveMenu; }
    QAction *newAction() const { return m_newAction; }
    QAction *editAction() const { return m_editAction; }
    QAction *deleteAction() const { return m_deleteAction; }
    QAction *sendAction() const { return m_sendAction; }
    int currentOperation() const { return m_operation; }
    bool isCancelPending() const { return m_cancelPending; }

public slots:
    void onNewButtonClicked();
    void onEditButtonClicked();
    void onDelButtonClicked();
    void onSendMsgButtonClicked();
    void onSearchButtonClicked();
    void onTableWidgetItemSelectionChanged();
    void onTableWidgetCellDoubleClicked(int row, int column);
    void onMessageBoxYesBtnClicked();
    void onMessageBoxOKBtnClicked();
    void onMessageBoxNoBtnClicked();
    void onCopyFinishCallBack(int successCount, int failureCount);
    void onSearchTextChanged(QString text);
    void onProgressBarExitBtnClicked();
    void onTableCustomContextMenu(QPoint pos);
    void onSendMenuItemClicked();
    void onMoveToMenuItemClicked();
    void onCopyToMenuItemClicked();
    void onSortIndicatorChanged(int column, Qt::SortOrder order);
    void onCancelTimeout();
    // Gives the editor and the chooser back to the page after another plug-in's widget borrowed them.
    void reclaimDialogs();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void construct();
    void openEditor(QWidget *over);
    void editContact(const BLPbItem &contact);
    void resetButtons();
    int addRow(const BLPbItem &item);
    void fillRow(int row, const BLPbItem &item);
    void refreshTable();
    // Widens a column whose texts are cut when the table has room for every column's texts.
    void fitColumns();
    void applyMultiRowRule();
    void setTargetEntries(QMenu *menu);
    // Selected rows, ranges in order and rows top to bottom, as (store type, index) when column 1
    // reads as a number.
    QList<QPair<int, int>> selectedKeys() const;
    QList<BLPbItem *> selectedContacts() const;
    int batchTarget() const;
    // The contact as the target store takes it; counts a name cut to the SIM's length in
    // m_batchShortened and what the target has no room for in m_batchLoss.
    BLPbItem fitToStore(const BLPbItem &source, int storeType, int keepStoreType, int keepIndex);
    // The move question: the names cut and everything else the target store would drop.
    QString lossQuestion() const;
    // Shows the next question a copy or move asks before anything is written; false when none is left.
    bool askBeforeBatch();
    bool checkStorageFull(int storeType);
    void startBatch(int operation);
    void openProgress(int total, const char *titleId);
    void advanceProgress();
    void finishBatch(const char *templateId, int reported);
    void showMessage(const QString &text, int buttons, int defaultButton, bool warning);

    CPhoneBookManager *m_manager = nullptr;
    CButton *m_newButton = nullptr;
    CButton *m_editButton = nullptr;
    CButton *m_deleteButton = nullptr;
    CButton *m_messageButton = nullptr;
    CToolButton *m_searchButton = nullptr;
    CTableWidget *m_table = nullptr;
    CLineEdit *m_searchEdit = nullptr;
    QPointer<CPhonebookNewDialog> m_editor;
    QPointer<CSmsContactDlg> m_chooser;
    CMMessageBox *m_messageBox = nullptr;
    CZULProgressDialog *m_progress = nullptr;
    QList<BLPbItem> m_batch;
    int m_batchShortened = 0;  // names of the batch cut to the target's length
    // What the target store cannot hold: count of values of each kind, and contacts that lose any.
    enum LossKind { LossPicture, LossEmail, LossNumber, LossAddress, LossField, LossCut, LossKinds };
    int m_batchLoss[LossKinds] = {};
    int m_batchLosers = 0;
    int m_moveTarget = 0;
    int m_batchTarget = 0;
    // The batch's questions in the order they are asked; Yes goes on to the next.
    enum Question { QuestionNone, QuestionLoss, QuestionSameNumber };
    Question m_question = QuestionNone;
    int m_operation = OpNone;
    bool m_cancelPending = false;
    QIcon m_simIcon;
    QIcon m_pcIcon;
    QAction *m_newAction = nullptr;
    QAction *m_editAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_sendAction = nullptr;
    QMenu *m_contextMenu = nullptr;
    QMenu *m_moveMenu = nullptr;
    QMenu *m_copyMenu = nullptr;
    int m_cancelTimer = -1;
};

#endif // CPHONEBOOKMAINWIDGET_H
