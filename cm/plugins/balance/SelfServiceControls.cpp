#include "SelfServiceControls.h"

#include <CCheckBox.h>
#include <CDialog.h>
#include <CLabel.h>

void layoutTermsLine(CCheckBox *check, CLabel *link)
{
    check->adjustSize();
    link->adjustSize();
    link->move(check->geometry().right() + 5, check->y());
    link->setText(QStringLiteral("<a href = '#'>%1</a>").arg(localizedString(link->textID())));
}

void openTermsDialog()
{
    if (CDialog *terms = findControl<CDialog>("PLUGINBALANCE_TERM_DIALOG")) {
        terms->center();
        terms->show();
    }
}
