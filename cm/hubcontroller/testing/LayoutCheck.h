#ifndef LAYOUTCHECK_H
#define LAYOUTCHECK_H

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QString>

class QColor;
class QWidget;

// One defect of a shown window's layout, named by the widget's object name and class.
struct LayoutFinding
{
    enum Kind {
        CutText,            // a text wider or taller than the room its widget gives it
        Outside,            // a control partly outside its parent's visible area
        Covered,            // a control under a visible sibling control
        NeedlessScrollBar,  // a scroll bar shown although the content fits
        LowContrast,        // text against its ground below 4.5:1, the ratio ordinary text needs to read clearly
        DisabledLook,       // a disabled control drawn as it is when enabled
        Misplaced,          // a dialog not centred on the window it belongs to, or reaching out of it
        Unbalanced          // a page whose content leaves more room at the right than at the left
    };
    Kind kind;
    QString objectName;
    QString className;
    QString detail;

    static QString kindName(Kind kind);
    // "cut text: SMS_MAIN_BTN_NEW (CButton): ..."
    QString toString() const;
};

// Walks every visible widget of a shown top-level window and reports what a user would see as
// unfinished: cut texts, cut or covered controls, needless scroll bars, hard-to-read text, disabled
// controls that look enabled, dialogs placed off their window, and pages (CZULWidget) whose content
// keeps to the left of the panel, laid out for a narrower one. Widgets in table cells count as
// any other. A widget that paints texts or pictures itself lists them in its "paintedParts"
// property (a QVariantMap of names to QRects in its own coordinates, the room each part takes):
// each must lie inside the widget and apart from the others.
// Texts are measured with the widgets' own fonts and style (style sheets included); contrast is
// taken between the text colour and the window's rendered pixels behind the text. The window
// should have been painted (shown, events processed). Labels that elide on purpose (CElideLabel)
// are not measured; nothing else is exempt.
QList<LayoutFinding> checkLayout(QWidget *window);

// Checks every window as it appears on screen, the first time included (a dialog laid out right
// only from its second opening is seen so). Watches while it exists.
class LayoutWatcher : public QObject
{
public:
    LayoutWatcher();
    ~LayoutWatcher() override;
    // "WINDOW_ID: finding" lines, one for each finding of each appearance so far.
    QStringList findings() const { return m_findings; }
    void clear() { m_findings.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStringList m_findings;
};

// The top-level windows a user now sees, whose layout checkLayout() takes: the main window and any
// dialog over it (menus and tool tips are no windows of their own to check).
QList<QWidget *> shownTopLevelWindows();

// One finding a line, for a test's failure message or the demo's log.
QString describeFindings(const QList<LayoutFinding> &findings);

// WCAG's contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);

#endif // LAYOUTCHECK_H
