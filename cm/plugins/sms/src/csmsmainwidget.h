#ifndef CSMSMAINWIDGET_H
#define CSMSMAINWIDGET_H

#include <CZULWidget.h>

#include "csvfilehandler.h"

#include <records/SmsRecords.h>

#include <QtCore/QHash>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QVector>
#include <QtGui/QIcon>

#include <functional>

class CButton;
class CChildButton;
class CLabel;
class CLineEdit;
class CMenu;
class CMMessageBox;
class CMSound;
class CTableWidget;
class CTextEdit;
class CToolButton;
class CWidget;
class CZULDialog;
class MessageCenter;
class QAction;
class QTableWidgetItem;
class QTimer;
class SmsEditDlg;
class SmsProgressBarDlg;

// One message of the device list or the PC inbox on its way into a table.
struct TPageSmsItem
{
    int nStorage = 0;
    int nStatus = 0;
    int nRef = 0;
    int nUnread = 0;
    QString strNumber;
    QString strContent;
    QString strDateTime;
    // A message in parts: fewer present than it has shows as incomplete.
    int nPartCount = 1;
    int nPartsPresent = 1;
};

// One record of the PC message store, as the service writes its box table.
struct SMS_TABLE_INFO
{
    int nRef = 0;
    QString Number;
    QString DateTime;
    QString Content;
    int BoxType = 0;
    QString IMSI;
    bool blDeleted = false;
    bool blArchived = false;
};

// The SMS page: six message boxes and the search results, the reading pane, and the receiver of
// every SMS reply and report the page subscribes to. The rows of the tables are the page's only
// copy of its messages.
class CSmsMainWidget : public CZULWidget
{
    Q_OBJECT
public:
    // The date and time as the page shows them: empty for a message that carries none (a message
    // written on the phone has no time stamp, and its stored text is all zeros). The stored text
    // stays in the row unchanged, for sorting and for the service.
    static QString shownDateTime(const QString &stored);
    // Box indexes, which are also the order of the tables.
    enum Box { Inbox = 0, Sent, Drafts, Important, Deleted, Reports, BoxCount };
    // Columns of a row.
    enum Column { ColNameTime = 0, ColContent, ColDateTime, ColRef, ColStatus, ColStorage, ColNumber, ColFlag, ColArchived };
    // A row's height: two lines, the name and the time.
    static constexpr int RowHeight = 40;

    Q_INVOKABLE CSmsMainWidget(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CSmsMainWidget(QString strID, CDataValue *pdvModule);
    ~CSmsMainWidget() override;

    void init() override;
    void registerMessages();

    // Start-up and list loading.
    int GetPerferStorage();
    void InitSmsList();
    void InitLocalInboxAndSim(BLSmsGetListCnf list);
    // One SIM message of the device list into its box.
    void insertSimListItem(const BLSmsListItem &it);
    void handleModemUnPlugin();
    CTableWidget *getCurTable(bool withSearch);
    void GetEachBoxMessages(QVector<SMS_TABLE_INFO> &out, int boxType, QVector<SMS_TABLE_INFO> &in);
    void showSmsInboxUI();

    // Rows.
    void InsertMessageToInboxorOutbox(CTableWidget *table, const TPageSmsItem &item, bool outgoing);
    void InsertItemtoArchivedBox(SMS_TABLE_INFO record, int boxType, int status, int storage);
    void InsertItemtoDeleteBox(SMS_TABLE_INFO record, int boxType, int status, int storage, bool archived);
    void InitLocalOutbox(QVector<SMS_TABLE_INFO> list);
    void InitLocalDraftbox(QVector<SMS_TABLE_INFO> list);
    void DeleteRowByRef(CTableWidget *table, int reference, int storage);
    void ClearBox(CTableWidget *table, bool draftsOnly);
    void refreshTableNumber(CTableWidget *table);

    // Sorting and the reading pane.
    void ResortCurTableByCurSortType(CTableWidget *table);
    void FormatContentText(int selectedCount);

    // Actions and menus.
    void setControlStyle();
    void onCreateConnections();
    void InitActions();
    void onBtnInbox();
    void onBtnSent();
    void onBtnDraft();
    void onBtnImportant();
    void onBtnDeleted();
    void onBtnReport();
    void InitMenuActionsStatus();
    void setMenuActionCheckedIcon();
    int getSelectedRowCount(CTableWidget *table);

    // Reading and the indicator.
    void ModifyTagReq(BLSmsModifyTagReq record);
    void MakeUnreadMsgAsRead(int nRef, int nStorage, int nStatus, int nRow, QTableWidgetItem *nameItem,
                             QTableWidgetItem *unused, CTableWidget *table);
    void getUnreadMessageCount(int &pcCount, int &simCount, int &reportCount);
    void setMainUISmsIcon();

    // Phone-book names.
    QString GetNameByNumber(QString number);
    QString GetSeveralNameByNumbers(QString numbers);
    void refreshSmsNameNumber();

    // New messages and storage warnings.
    void NotificationsWhenNewMessageArrive(QString name);
    // Read access for tests.
    QString newMessageKey() const;
    CZULDialog *newMessageDialog() const { return m_pNewMessageDlg; }
    bool isStorageFull() const { return m_blStorageFull; }

    // Read access for tests and the companion dialogs.
    int currentBox() const { return m_nCurrentBox; }
    int sortType(int table) const { return m_nSortType[table]; }
    QString imsi() const { return m_strImsi; }
    bool isImsiReceived() const { return m_blImsiReceived; }
    bool isSearchMode() const { return m_blSearchMode; }
    bool isSelectionInPc() const { return m_blSelectionInPc; }
    bool isUnreadFlagSet() const { return m_blUnreadMessages; }
    bool isOperationRunning() const { return m_blMovingMsg; }
    void setOperationRunning(bool running) { m_blMovingMsg = running; }
    void setStorageFull(bool full) { m_blStorageFull = full; }
    bool isPcFullWarningArmed() const { return m_blPcFullWarning; }
    // The export's file name, empty when the user cancels; by default the system's save dialog.
    using ExportNameAsker = std::function<QString(QWidget *parent)>;
    void setExportNameAsker(ExportNameAsker asker) { m_exportNameAsker = std::move(asker); }
    bool isSimFullWarningArmed() const { return m_blSimFullWarning; }
    CTableWidget *table(int box) const { return m_pTables[box]; }
    CTableWidget *searchTable() const { return m_pSearchTable; }
    CTextEdit *readingPane() const { return m_pContent; }
    // 0 the context menu, 1 sort, 2 date, 3 name, 4 storage, 5 move-to, 6 copy-to.
    CMenu *menu(int i) const { return m_pMenus[i]; }
    CMenu *contextMenu() const { return m_pMenus[0]; }
    QAction *mixedPlacesHint() const { return m_pActMixedPlaces; }
    QAction *textSenderHint() const { return m_pActTextSender; }
    QAction *storeNumberHint() const { return m_pActStoreNumberNote; }
    CMMessageBox *messageBox() const { return m_pMessageBox; }
    SmsEditDlg *editDialog() const { return m_pEditDlg; }
    SmsProgressBarDlg *progressDialog() const { return m_pProgressDlg; }
    QList<QAction *> actions() const;
    // Icon file names of the row states, and the icons, loaded once.
    static QString iconPath(const char *name);
    static QIcon stateIcon(const char *name);

private slots:
    void onClickList();
    void onTimerMainSmsIconFlash();
    void onClickGroupButton();
    void onBtnSearch();
    void onSearchResultEditChange();
    void onTimerBeginSearch();
    void onTimerHideNewMessageNotifyDlg();
    void onBtnViewNewMessage();
    void onBtnCancelNewMessageView();
    void slotShowMessageText();
    void onExportOverwriteConfirmed();
    void releaseExportQuestion();

public slots:
    void InitSms();
    void ReqSimAndInboxMsg();
    void InitDraftBoxWhenModemUnpluged();
    void handleImsiReady(CDataValue *notificationData);
    void handleInitSmsCnf(CDataValue *notificationData);
    void handleSetPreferStorageCnf(CDataValue *notificationData);
    void handleGetPCList(CDataValue *notificationData);
    void handleGetListCnf(CDataValue *notificationData);
    void SortTableItems();
    void InitSmsMenu(const QPoint &pos);
    void onBtnMessageBoxCancelDelete();
    void onClickMainUISmsIcon();
    void handleNewMessageRecived(CDataValue *notificationData);
    void handleGetStorageStateCnf(CDataValue *notificationData);
    void onBtnNew();
    void onBtnReply();
    void onBtnForward();
    void onDoubleClickTable();
    void onActionResend();
    void handleSendMessageFromPB(CDataValue *pdvData);
    void handleSaveMessageResult(CDataValue *notificationData);
    void handleSendMessageResult(CDataValue *notificationData);
    // A send that failed for want of the modem's answer went out after all: its row says sent.
    void handleSentLateReport(CDataValue *notificationData);
    void DeleteAllMessages();
    void onBtnDelete(bool blAll);
    void onBtnDelete();
    void onBtnMessageBoxOKDelete();
    void onActionRecoverMessages();
    void onHandleDeleteOldUIMsg(int nRef, int nBoxType);
    void handleRecoverUIListItems(CDataValue *notificationData);
    void handleRecoverMessagesResult(CDataValue *notificationData);
    void handleDeleteUIListItems(CDataValue *notificationData);
    void handleDeleteMessageResult(CDataValue *notificationData);
    void onActionArchiveMessages();
    void MoveMessages(bool blCopy);
    void MoveMessages();
    void CopyMessages();
    void handleArchiveUIListItem(CDataValue *notificationData);
    void handleArchiveMessageResult(CDataValue *notificationData);
    void handleMoveMessageResult(CDataValue *notificationData);
    void OnShowProgressBarDlg(QString strMessageID, QString strText, int nSize);
    void onHandleInitProgressBar(int nSize);
    void ExportSelectedMessagesAsCSV();
    void ExportAllMessagesAsCSV();
    void onActionSaveNumber();
    void handlePhoneBookReady(CDataValue *notificationData);

private:
    void setDefaults();
    QTableWidgetItem *nameTimeItem(const QString &number, const QString &dateTime);
    void insertRow(CTableWidget *table, int row, const QVector<QTableWidgetItem *> &cells);
    void appendOutgoingRow(CTableWidget *table, const SMS_TABLE_INFO &record, int status, const char *icon);
    void insertResultRow(CTableWidget *table, int nRef, const QString &number, const QString &time,
                         const QString &content, int status, const char *icon);
    void markRowRead(CTableWidget *table, int row, int status, int storage);
    void sortTable(CTableWidget *table, int type, bool storageOnBoxType);
    int sortIndexOf(CTableWidget *table) const;
    int rowOfSelection(CTableWidget *table) const;
    void showTextSenderHint(CTableWidget *t, int selected, int box);
    // Shows the greyed note for a command a message from a name cannot take; returns its tool tip.
    static QString tellTextSender(QAction *note, const char *textId, bool shown, const QString &sender);
    // Prefills the compose dialog and shows it over parent (the page, or the asking page).
    void openEditDialog(QWidget *parent, const SmsMessageItem &item, int oldBox);
    // warning: the message says something went wrong (the box shows the warning sign).
    void showMessage(const QString &text, bool warning = true);
    void warnStorageFull(const char *toolTipId, const char *textId);
    void postStorageQuery();
    void postPreferredStorage();
    CTableWidget *replyTable(int &oldBox);
    static QString cellText(const CTableWidget *table, int row, int column);

    // Batch operations (delete, recover, archive, move, copy): the request that runs and the rows
    // it was built from, by (reference, storage code), so that each report finds its row at once.
    struct Batch {
        QByteArray request;
        int items = 0;
        int reported = 0;
        QHash<QPair<int, int>, QPersistentModelIndex> rows;
    };
    QList<int> selectedRowsOf(CTableWidget *table) const;
    void startBatch(const char *request, const char *titleId, CDataValue record, CTableWidget *table,
                    const QList<int> &rows);
    int takeBatchRow(const char *request, const char *function, CDataValue *report, BLDeleteSuccessItem &done,
                     CTableWidget *&table);
    bool endBatch(const char *request, const char *function, CDataValue *reply, const CDataValue *&record);
    void batchCounts(const CDataValue *record, int &succeeded, int &failed) const;
    // With a reason, the store could not be written: the summary says so.
    void showBatchSummary(const char *textId, int succeeded, int failed, const QString &reason = QString(),
                          const QString &deviceReason = QString(), const QString &notice = QString());
    // The parts the SIM kept of messages that left it all the same: listed as what they are, and
    // the summary's line that tells it; empty when there are none.
    QString showLeftOnSim(const CDataValue *record);
    QString notStoredText(const QString &reason) const;
    static void refreshTable(CTableWidget *table);
    int readStatusMarkingRead(CTableWidget *table, int row);
    // Where a message leaving its box for the deleted or important box goes: its record under the
    // new reference, box type, status (an unread received one marked read first) and storage code.
    bool leavingRow(CTableWidget *table, int row, int newRef, SMS_TABLE_INFO &info, int &boxType, int &status,
                    int &storage);
    static bool rowComplete(const CTableWidget *table, int row, int lastColumn);
    BLDeleteItemInfo deleteItemOf(const CTableWidget *table, int row) const;
    BLDeleteItemInfo recoverItemOf(const CTableWidget *table, int row) const;
    Batch m_batch;

    // A message in several parts shows once all its parts are in, as one row with one notice; one
    // still missing parts after LongMessageWaitMs shows what came. Held by (storage code, reference).
    static constexpr int LongMessageWaitMs = 60000;
    void takeMessagePart(const TPageSmsItem &item, bool complete);
    void showNewMessage(const TPageSmsItem &item);
    void dropHeldParts();
    struct HeldMessage {
        TPageSmsItem item;
        QTimer *timer = nullptr;
    };
    QHash<QPair<int, int>, HeldMessage> m_heldParts;

    // CSV export: the file waiting for the answer to the overwrite question, and its lines.
    void writeExport();
    // Writes the rows of the table, in the order given, to a file the user names.
    void exportRows(CTableWidget *table, const QList<int> &rows);
    ExportNameAsker m_exportNameAsker;
    QString m_strExportPath;
    QVector<TSmsCSVFileColumnTitle> m_exportRecords;

    // Sort types of the six boxes and the search results (7 none).
    int m_nSortType[7];
    int m_nCurrentBox;
    bool m_blPhoneBookReady;
    QString m_strImsi;
    QString m_strPendingMessage;
    bool m_blPendingWarning = false;
    bool m_blImsiReceived;
    bool m_blDeleteAll;
    bool m_blSelectionInPc;
    bool m_blCopy;
    bool m_blSearchMode;
    bool m_blResendPending = false;  // the next send reply answers a resend
    bool m_blStorageFull;
    bool m_blPcFullWarning;
    bool m_blSimFullWarning;
    bool m_blUnreadMessages;
    bool m_blMovingMsg;
    MessageCenter *m_pMessageCenter;
    CMMessageBox *m_pMessageBox;
    QTimer *m_pSearchTimer;
    QTimer *m_pNewMessageTimer;
    QTimer *m_pIconFlashTimer;
    // Start-up retries; kept so that an unplug cancels them.
    QTimer *m_pInitRetryTimer;
    QTimer *m_pListRetryTimer;
    QTimer *m_pPcListRetryTimer;
    QTimer *m_pStorageRetryTimer;
    SmsEditDlg *m_pEditDlg;
    SmsProgressBarDlg *m_pProgressDlg;
    CLabel *m_pSmsFullLabel;
    CLabel *m_pIncomingLabel;
    CLabel *m_pUnreadCountLabel;
    CChildButton *m_pBoxButtons[BoxCount];
    CButton *m_pBtnNew;
    CButton *m_pBtnForward;
    CButton *m_pBtnReply;
    CButton *m_pBtnDelete;
    CTableWidget *m_pTables[BoxCount];
    CTableWidget *m_pSearchTable;
    CLabel *m_pMessageLabel;
    CTextEdit *m_pContent;
    CZULDialog *m_pNewMessageDlg;
    CLabel *m_pNumberLabel;
    CLabel *m_pStoreLabel;
    CButton *m_pBtnView;
    CButton *m_pBtnCancel;
    CWidget *m_pSearchBar;
    CLineEdit *m_pSearchEdit;
    CToolButton *m_pSearchButton;
    CMSound *m_pAlertSound;  // owned; replaced at each alert
    // Context menu, sort menu, date, name and storage submenus, move-to and copy-to menus.
    CMenu *m_pMenus[7];
    QAction *m_pActNew;
    QAction *m_pActEdit;
    QAction *m_pActReply;
    QAction *m_pActForward;
    QAction *m_pActResend;
    QAction *m_pActStoreNumber;
    QAction *m_pActDelete;
    QAction *m_pActDeleteAll;
    QAction *m_pActArchive;
    QAction *m_pActRestore;
    QAction *m_pActExportSelected;
    QAction *m_pActExportAll;
    QAction *m_pActMoveToSim;
    QAction *m_pActMoveToPc;
    QAction *m_pActCopyToSim;
    QAction *m_pActCopyToPc;
    QAction *m_pActDateDesc;
    QAction *m_pActDateAsc;
    QAction *m_pActNameDesc;
    QAction *m_pActNameAsc;
    QAction *m_pActPcFirst;
    QAction *m_pActSimFirst;
    QAction *m_pActUnreadFirst;
    // A line of the context menu that says why Move to and Copy to are out of use.
    QAction *m_pActMixedPlaces = nullptr;
    // The same for Reply on a message from a name.
    QAction *m_pActTextSender = nullptr;
    QAction *m_pActStoreNumberNote = nullptr;
};

#endif // CSMSMAINWIDGET_H
