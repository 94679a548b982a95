#ifndef CINTERNETWIDGET_H
#define CINTERNETWIDGET_H

#include <CWidget.h>
#include <CZULWidget.h>

#include <QtCore/QPointer>

class CButton;
class CRadioButton;
class QButtonGroup;

// The internet bundle wizard: one self-service page showing one of its five sub-pages at a time
// (start, volume, duration, uncapped, advisor). The sub-pages switch through the module service
// "MODULE_MESSAGE_BALANCEPLUGIN_SELECTINTERNETPAGE", which also sets the wizard's title.
class CInternetWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CInternetWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;
    void refreshLanguage() override;

    static const int kPages = 5;

public slots:
    CDataValue showSelectWidget(CDataValue *data);
    // The wizard page is left: every sub-page is told, so that a waiting one cancels.
    void onCancelSend();

private:
    QPointer<CWidget> m_pPage[kPages];
};

// Asks the wizard to show a sub-page under a title.
void selectInternetPage(int page, const char *titleId);
// Back to the wizard's start page under the wizard's own title.
void showInternetStart();

// The wizard's first sub-page: which kind of bundle, or advice on the volume.
class CInternetStartWidget : public CWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CInternetStartWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);

    void init() override;
    void refreshLanguage() override {}

public slots:
    void onbtnClickNext();

private:
    QPointer<CRadioButton> m_pVolumeRadio;
    QPointer<CRadioButton> m_pDurationRadio;
    QPointer<CRadioButton> m_pUncappedRadio;
    QPointer<CButton> m_pVolumeButton;
    QPointer<CButton> m_pDurationButton;
    QPointer<CButton> m_pUncappedButton;
    QPointer<CRadioButton> m_pYesRadio;
    QPointer<CRadioButton> m_pNoRadio;
    QPointer<CButton> m_pNextButton;
    QButtonGroup *m_pKindGroup;
    QButtonGroup *m_pAnswerGroup;
};

#endif // CINTERNETWIDGET_H
