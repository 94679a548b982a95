#ifndef CPANELBUTTON_H
#define CPANELBUTTON_H

#include <CButton.h>

// The tab-like button of one panel of the main window; it carries the panel's name text id.
class CPanelButton : public CButton
{
    Q_OBJECT
public:
    Q_INVOKABLE CPanelButton(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CPanelButton() override;

    // Reads only "PanelNameID"; the button's own keys are CButton's. False without an "Attribute" map.
    bool loadSkin() override;
    QString panelNameID() const { return m_strPanelNameID; }

private:
    QString m_strPanelNameID;
};

#endif // CPANELBUTTON_H
