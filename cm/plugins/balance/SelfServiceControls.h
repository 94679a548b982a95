#ifndef SELFSERVICECONTROLS_H
#define SELFSERVICECONTROLS_H

#include <CCheckBox.h>
#include <CCreateObject.h>
#include <CLabel.h>
#include <CRadioButton.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QButtonGroup>

class CUssdExchange;
class QWidget;

// A control of the GUI description by identifier; null when it is missing or of another class.
template<class T>
T *findControl(const QString &id)
{
    return qobject_cast<T *>(globalControlList()->value(id, nullptr));
}

template<class T>
T *findControl(const char *id)
{
    return findControl<T>(QString::fromLatin1(id));
}

// Moves b so that its left edge lies 5 pixels right of a's right edge, at the given top.
void placeRightOf(QWidget *b, const QWidget *a, int top);

// The terms line of a purchase page: the check box the user ticks, the link beside it that opens
// the terms dialog, and the warning shown when a purchase is tried unticked. Each may be missing.
class CTermsLine
{
public:
    void find(const char *checkId, const char *linkId, const char *warningId);
    // The check box fitted, the link fitted 5 pixels right of it on the same top, and the link's own
    // translated text made a link. Only when both exist.
    void layout();
    // Both re-translated and laid out again, now and once more after the language change's pass.
    void refreshLanguage();
    // A page without a check box purchases at once. Unticked: the warning shows and false.
    bool accepted();
    // The exchange's action buttons are usable only while the box is ticked; context is the page
    // that owns the exchange.
    void gate(CUssdExchange &exchange, QObject *context);

    CCheckBox *check() const { return m_check; }
    CLabel *link() const { return m_link; }

private:
    QPointer<CCheckBox> m_check;
    QPointer<CLabel> m_link;
    QPointer<CLabel> m_warning;
};

// The once-off / recurring choice of a bundle purchase: the two radios in one group, once-off
// checked from the start. Either may be missing.
class CPeriodChoice
{
public:
    void find(const char *onceOffId, const char *recurringId);
    bool onceOff() const { return m_onceOff && m_onceOff->isChecked(); }
    bool recurring() const { return m_recurring && m_recurring->isChecked(); }

private:
    QPointer<CRadioButton> m_onceOff;
    QPointer<CRadioButton> m_recurring;
    QButtonGroup m_group;
};

// Centres and shows the shared terms dialog, when the GUI description has it.
void openTermsDialog();

#endif // SELFSERVICECONTROLS_H
