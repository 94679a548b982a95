#ifndef CMPROGRESSDIALOG_H
#define CMPROGRESSDIALOG_H

#include "CZULDialog.h"

class CButton;
class CLabel;
class CProgressBar;
class QHBoxLayout;

// The plain progress dialog: a label, a bar and a cancel button that rejects the dialog.
class OPERATORWIDGETS_EXPORT CMProgressDialog : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CMProgressDialog(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CMProgressDialog() override;

    CLabel *label() const;
    CProgressBar *progressbar() const;
    CButton *cancelbutton() const;
    QHBoxLayout *layout(int index) const;

public slots:
    void clickCancel();

private:
    CLabel *m_pLabel;
    CProgressBar *m_pProgress;
    CButton *m_pCancel;
    QHBoxLayout *m_pRows[3];
};

#endif // CMPROGRESSDIALOG_H
