/*
 * Builds a dialog of three stacked rows, holding a label, a progress bar and a cancel button, and
 * hands these parts out for the caller to fill in and drive. Nothing here moves the bar.
 * Cancelling ends the dialog through reject(), so the caller sees a rejected result; no work is
 * stopped here.
 */
#include "CMProgressDialog.h"

#include <CButton.h>
#include <CLabel.h>
#include <CProgressBar.h>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

CMProgressDialog::CMProgressDialog(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    m_pLabel = new CLabel(QStringLiteral("COMMON_PROGRESS_LABEL"), nullptr, this);
    m_pProgress = new CProgressBar(QStringLiteral("COMMON_PROGRESS_PROGRESS"), nullptr, this);
    m_pCancel = new CButton(QStringLiteral("COMMON_PROGRESS_CANCEL"), nullptr, this);
    m_pLabel->show();
    m_pProgress->show();
    m_pCancel->show();
    m_pLabel->setAlignment(Qt::AlignCenter);
    m_pProgress->setTextVisible(false);

    for (QHBoxLayout *&row : m_pRows)
        row = new QHBoxLayout;
    m_pRows[0]->addWidget(m_pLabel);
    m_pRows[0]->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
    m_pRows[1]->addWidget(m_pProgress);
    m_pRows[2]->addItem(new QSpacerItem(5, 5, QSizePolicy::Minimum, QSizePolicy::Minimum));
    m_pRows[2]->addWidget(m_pCancel);

    QVBoxLayout *column = new QVBoxLayout;
    column->addItem(new QSpacerItem(0, 30, QSizePolicy::Expanding, QSizePolicy::Fixed));
    // The rows have no parent until addLayout gives them to the column; setLayout then gives the
    // column to the dialog, which deletes them all.
    for (QHBoxLayout *row : m_pRows)
        column->addLayout(row);
    setLayout(column);

    connect(m_pCancel, &QPushButton::clicked, this, &CMProgressDialog::clickCancel);
}

CMProgressDialog::~CMProgressDialog() = default;

CLabel *CMProgressDialog::label() const { return m_pLabel; }
CProgressBar *CMProgressDialog::progressbar() const { return m_pProgress; }
CButton *CMProgressDialog::cancelbutton() const { return m_pCancel; }

QHBoxLayout *CMProgressDialog::layout(int index) const
{
    // Valid rows are 0 to 2; an index of -1 or 3 gives null.
    return (index >= 0 && index < 3) ? m_pRows[index] : nullptr;
}

void CMProgressDialog::clickCancel()
{
    reject();
}
