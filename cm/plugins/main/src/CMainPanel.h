#ifndef CMAINPANEL_H
#define CMAINPANEL_H

#include <CPageGroupItem.h>
#include <CWidget.h>

#include <QtCore/QPointer>

class CButton;
class QButtonGroup;

// The main window's five panels (0 usage, 1 self-service, 2 device, 3 setup, 4 help), each a panel
// button and a panel body. A panel whose shown page refuses to be left stays shown; the clicked
// panel button is kept until "MODULE_MESSAGE_TAB_CHANGEPAGE" replays it.
class CMainPanel : public CWidget
{
    Q_OBJECT
public:
    static const int kPanelCount = 5;

    Q_INVOKABLE CMainPanel(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CMainPanel() override;

    void init() override;
    void addPage(int index, QWidget *entry);
    void addSpecifiedChildButton(CPageGroupItem *item, ZUL_PAGESELECT_STRUCT record);
    void selectPage(int index, QString buttonName);

    CButton *panelButton(int index) const;
    QWidget *panelBody(int index) const;
    // The index of the panel shown, -1 before the first.
    int currentIndex() const;

public slots:
    CDataValue changePage(CDataValue *data);
    void onbtnSelectPanel();

private:
    QPointer<CButton> m_pButtons[kPanelCount];
    QPointer<CWidget> m_pBodies[kPanelCount];
    QButtonGroup *m_pButtonGroup;
    QPointer<CButton> m_pSelectedButton;
    QPointer<CButton> m_pPendingButton;
};

#endif // CMAINPANEL_H
