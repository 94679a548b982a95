#ifndef CZULPROGRESSDIALOG_H
#define CZULPROGRESSDIALOG_H

#include "CZULDialog.h"

class CButton;
class CNumberLabel;
class CProgressBar;
class CSlashLabel;
class CTitleLabel;
class CTotalLabel;
class QHBoxLayout;

// The numbered progress dialog: "done / total" above a bar and an exit button below it. It closes
// only through its caller: no close button, Escape and Alt+F4 do nothing.
class OPERATORWIDGETS_EXPORT CZULProgressDialog : public CZULDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE CZULProgressDialog(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CZULProgressDialog() override;

    CTitleLabel *titlelabel() const;
    CNumberLabel *numberlabel() const;
    CTotalLabel *totalcountlabel() const;
    CProgressBar *progressbar() const;
    CButton *exitbutton() const;
    // Row 0 (empty, for the caller), 1 (the bar) or 2 (the exit button); null for other indexes.
    QHBoxLayout *layout(int index) const;
    void setNumParam(int done, int total);

private:
    CTitleLabel *m_pTitle;
    CNumberLabel *m_pNumber;
    CSlashLabel *m_pSlash;
    CTotalLabel *m_pTotal;
    CProgressBar *m_pProgress;
    CButton *m_pExit;
    QHBoxLayout *m_pRows[3];
};

#endif // CZULPROGRESSDIALOG_H
