#ifndef CUSSDUI_H
#define CUSSDUI_H

#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>

class CButton;
class CLabel;
class CMMessageBox;
class CMultiLineLabel;
class CSingleButton;
class CTableWidget;
class CTextEdit;
class CUssdLogWidget;
class CUssdWidget;
class CZULDialog;
class QScrollArea;
class QTimer;

// The USSD page's controller: binds the described controls, turns keys and clicks into the plug-in's
// requests and shows what the plug-in hands back. A control missing from the description is skipped.
class CUssdUI : public QObject
{
    Q_OBJECT
public:
    static const int kMaxLength = 182;

    explicit CUssdUI(QObject *parent = nullptr);
    ~CUssdUI() override;

    void combine();
    void reset();
    void changeLanguage() {}
    // While a request is out the key pad and Send are out of use; Cancel stays.
    void enableInput(bool enable);
    // Send needs a modem that has found the network.
    void setNetworkAvailable(bool available);
    // awaitsReply: the network asks for an answer, so the text stays above what is typed next; a
    // session that ended (or failed) leaves the next code to be typed alone, as a new request.
    void setResponse(const QString &text, bool awaitsReply = false);
    // The main window's waiting icon and, below the keys, which code waits for its answer.
    void showWaitting(bool show, const QString &code = QString());
    void addItem(QString title, QString second, QString time, QString data);
    void removeAllItems();
    // Tells the user the log file did not take the change, and why.
    void showLogNotSaved(const QString &reason, const QString &textId = QStringLiteral("IDS_USSD_LOG_NOT_SAVED"));
    void showUSSDDetail(const QString &text);
    void showConnectDetail(QString a, QString b, QString c, QString d, QString e);
    void acceptHide();
    void rejectHide();

    QString typedString() const { return m_typed; }
    bool isInputEnabled() const { return m_inputEnabled; }
    QScrollArea *logArea() const { return m_logArea; }
    CMMessageBox *cancelQuestion() const { return m_cancelQuestion; }
    CMMessageBox *notSavedBox() const { return m_notSaved; }

signals:
    void send(QString strUSSD);
    void cancel();
    void deleteItem(int n);
    void clearItem();
    void showItemDetail(int n);
    void onHide();

public slots:
    void onInputNumber(char c);
    void onBtnNumber();
    void onBtnBack();
    void onBtnSend();
    void onBtnCancel();
    void onTitleTimer();
    void onMainWidgetShow();
    void onAcceptCancel();

private:
    // The typed string and the response share the page's view area; split, the response keeps
    // its upper part and the typed string the lower third.
    void placeViews(bool split);
    void showTyped();
    void showLog();
    void setupTable();
    void updateKeys();
    void showStatus();

    CSingleButton *m_pageButton = nullptr;
    CUssdWidget *m_page = nullptr;
    CLabel *m_title = nullptr;
    CTextEdit *m_response = nullptr;
    CMultiLineLabel *m_typedLabel = nullptr;
    CLabel *m_status = nullptr;
    CUssdLogWidget *m_log = nullptr;
    CZULDialog *m_detail = nullptr;
    CTextEdit *m_detailText = nullptr;
    CTableWidget *m_detailTable = nullptr;
    QScrollArea *m_logArea = nullptr;
    CMMessageBox *m_cancelQuestion = nullptr;
    CMMessageBox *m_notSaved = nullptr;
    QTimer *m_titleTimer = nullptr;
    QRect m_viewArea;
    QString m_typed;
    bool m_inputEnabled = true;
    bool m_networkAvailable = false;
    QString m_waitingFor;  // the code sent, while its answer is awaited
    bool m_awaitsReply = false;
};

#endif // CUSSDUI_H
