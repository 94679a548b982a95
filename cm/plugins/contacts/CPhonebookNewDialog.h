#ifndef CPHONEBOOKNEWDIALOG_H
#define CPHONEBOOKNEWDIALOG_H

#include "PhoneBookTypes.h"

#include <CZULDialog.h>

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

#include <functional>

class CButton;
class CPhonebookPictureDialog;
class CLabel;
class CLimitLenTextEdit;
class CLineEdit;
class CMMessageBox;
class CRadioButton;
class CZULProgressDialog;

// The contact editor: fields built from the chosen store's columns, store choice for new contacts,
// a picture for PC contacts, the input checks, and the add or update request with a one-step
// progress dialog until the page passes the result back.
class CPhonebookNewDialog : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CPhonebookNewDialog(QString strID, CDataValue *pdvModule, QWidget *parent);
    Q_INVOKABLE CPhonebookNewDialog(QString strID, CDataValue *pdvModule);
    ~CPhonebookNewDialog() override;

    void init() override;

    void setPhoneBookManger(CPhoneBookManager *manager) { m_manager = manager; }
    void setDlgStatus(int storeType, int mode);
    void resetContents();
    void setPbItem(const BLPbItem &item);
    void setEditValue(const QString &columnName, const QString &value);
    QString getEditValue(const QString &columnName) const;
    void setFocusToNameEdit();
    void refreshCheckboxStatus();
    void onAddItemsCallBack(int successCount, int failureCount);
    void onUpdateItemCallBack(bool succeeded);
    // Takes a picture as the cropper hands it over: shown now, written as a file when saved.
    void takePicture(const QPixmap &picture);

    // The number and general input patterns for a column's maximum length.
    static QString numberPattern(int maxLength);
    static QString generalPattern(int maxLength);
    static bool isValidEmail(const QString &text);

    // Today's date for picture names; tests replace it.
    std::function<QDate()> today = [] { return QDate::currentDate(); };

    int storeType() const { return m_storeType; }
    int mode() const { return m_mode; }
    QString picturePath() const { return m_picturePath; }
    CMMessageBox *messageBox() const { return m_messageBox; }
    CZULProgressDialog *progressDialog() const { return m_progress; }
    CButton *okButton() const { return m_okButton; }
    CLineEdit *lineEdit(const QString &column) const { return m_lineEdits.value(column); }
    CPhonebookPictureDialog *cropper() const { return m_cropper; }

public slots:
    void onCancelButtonClicked();
    void onSaveButtonClicked();
    void onAddPicLabelClicked();
    void onTextChanged(QString text);
    void onStoreTypeChanged(bool checked);
    void onMessageBoxOKBtnClicked();
    void onMessageBoxYesBtnClicked();
    void onMessageBoxNoBtnClicked();
    void onProgressBarExitBtnClicked();
    void onPicturePickerAccepted();
    void onClearPicLabelClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void construct();
    void initControls();
    void adjustNameText();
    bool validateNumber(int exceptIndex);
    void showMessageBox(const char *textId, int defaultButton, int buttons);
    bool showFullMessageBox(int storeType);
    // Adds why the store could not keep the contact to the failure shown.
    void showSaveFailureReason(const char *textId);
    void saveItemHelper();
    void addPbItem();
    void updatePbItem();
    bool savePictureToFile();
    void setFocusToFirstEditor();
    void showPictureLabels(bool picture);
    // Tells a SIM name's limit under the fields, and that it is reached once the name can take no
    // more or was cut.
    void showNameLimit();
    // The name limit told, as it is not yet reached and as it is.
    QStringList nameLimitTexts() const;

    QHash<QString, CLabel *> m_labels;
    QHash<QString, CLineEdit *> m_lineEdits;
    QHash<QString, CLimitLenTextEdit *> m_textEdits;
    CButton *m_cancelButton = nullptr;
    CButton *m_okButton = nullptr;
    CRadioButton *m_pcRadio = nullptr;
    CRadioButton *m_simRadio = nullptr;
    CLabel *m_addPictureLabel = nullptr;
    CLabel *m_pictureLabel = nullptr;
    CLabel *m_clearPictureLabel = nullptr;
    CLineEdit *m_nameEdit = nullptr;
    CLabel *m_nameLimitLabel = nullptr;
    bool m_nameCut = false;
    QString m_fittedName;  // the name as last shown under the SIM's limit
    CMMessageBox *m_messageBox = nullptr;
    CPhonebookPictureDialog *m_cropper = nullptr;
    CZULProgressDialog *m_progress = nullptr;
    QString m_picturePath;
    CPhoneBookManager *m_manager = nullptr;
    BLPbItem m_item;
    QList<QString> m_keyTextColumns;
    QList<QString> m_numberColumns;
    int m_mode = 0;
    int m_nameLimit = 0;
    int m_storeType = PB_STORE_PC;
    bool m_lastSaveSucceeded = true;
    bool m_pictureChanged = false;
    QWidget *m_lastInput = nullptr;
};

#endif // CPHONEBOOKNEWDIALOG_H
