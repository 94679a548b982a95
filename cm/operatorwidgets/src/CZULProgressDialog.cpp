/*
 * A progress dialog with a count of the form done/total, a bar and an exit button, all laid out in
 * the constructor. Callers reach the parts through the accessors and connect the exit button
 * themselves. setNumParam changes only the two numbers, so the bar has to be advanced separately
 * through progressbar().
 */
#include "CZULProgressDialog.h"

#include "CNumberLabel.h"
#include "CSlashLabel.h"
#include "CTitleLabel.h"
#include "CTotalLabel.h"

#include <CButton.h>
#include <CProgressBar.h>
#include <CTitleBar.h>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

CZULProgressDialog::CZULProgressDialog(QString strID, CDataValue *pdvModule, QWidget *parent)
    : CZULDialog(strID, pdvModule, parent)
{
    if (titleBar())
        titleBar()->setVisible(false);
    // The base constructor shows this button and then applies the skin, so it can be hidden only
    // now; a later loadSkin with ShowCloseButton set brings it back.
    closeButton()->setVisible(false);
    // The framework dialog can be dragged unless its skin says otherwise; it offers no way to
    // force the flag back on here.
    closeOnEsc(false);
    closeOnAltF4(false);

    m_pTitle = new CTitleLabel(this);
    m_pNumber = new CNumberLabel(this);
    m_pSlash = new CSlashLabel(this);
    m_pTotal = new CTotalLabel(this);
    m_pProgress = new CProgressBar(QString(), nullptr, this);
    m_pExit = new CButton(QString(), nullptr, this);

    // The title starts hidden and is put in no layout. Row 0 stays empty, and layout(0) lets a
    // caller fill it.
    m_pTitle->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{m_pNumber, m_pSlash, m_pTotal, m_pProgress, m_pExit})
        w->show();
    m_pProgress->setUseQssBackground(true);
    m_pProgress->setTextVisible(false);

    m_pTitle->setAlignment(Qt::AlignCenter);
    m_pNumber->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pTotal->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pSlash->setText(QStringLiteral("/"));

    m_pExit->resize(100, 30);
    m_pExit->setFixedSize(100, 30);

    QHBoxLayout *numbers = new QHBoxLayout;
    numbers->setContentsMargins(0, 0, 0, 0);
    // Equal expanding spacers at both ends keep the count in the middle, while the right-aligned
    // number and the left-aligned total stay close to the slash.
    numbers->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    numbers->addWidget(m_pNumber);
    numbers->addWidget(m_pSlash);
    numbers->addWidget(m_pTotal);
    numbers->addItem(new QSpacerItem(5, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The rows are made without a parent; addLayout below gives them to the column, and setLayout
    // gives that to the dialog.
    for (QHBoxLayout *&row : m_pRows)
        row = new QHBoxLayout;
    m_pRows[1]->addWidget(m_pProgress);
    m_pRows[2]->addWidget(m_pExit);

    auto gap = [](int height) {
        return new QSpacerItem(5, height, QSizePolicy::Fixed, QSizePolicy::Minimum);
    };
    QVBoxLayout *column = new QVBoxLayout;
    column->addItem(gap(25));
    column->addLayout(m_pRows[0]);
    column->addItem(gap(20));
    column->addLayout(numbers);
    column->addLayout(m_pRows[1]);
    column->addItem(gap(20));
    column->addLayout(m_pRows[2]);
    column->addItem(gap(20));
    setLayout(column);

    // Makes Enter press the exit button.
    m_pExit->setDefault(true);
}

CZULProgressDialog::~CZULProgressDialog() = default;

CTitleLabel *CZULProgressDialog::titlelabel() const { return m_pTitle; }
CNumberLabel *CZULProgressDialog::numberlabel() const { return m_pNumber; }
CTotalLabel *CZULProgressDialog::totalcountlabel() const { return m_pTotal; }
CProgressBar *CZULProgressDialog::progressbar() const { return m_pProgress; }
CButton *CZULProgressDialog::exitbutton() const { return m_pExit; }

QHBoxLayout *CZULProgressDialog::layout(int index) const
{
    // Row 1 holds the bar and row 2 the exit button; an index outside 0 to 2 gives null.
    return (index >= 0 && index < 3) ? m_pRows[index] : nullptr;
}

void CZULProgressDialog::setNumParam(int done, int total)
{
    if (m_pNumber)
        m_pNumber->setText(QStringLiteral("%1").arg(done));
    if (m_pTotal)
        m_pTotal->setText(QStringLiteral("%1").arg(total));
}
