#ifndef COVERVIEWWIDGET_H
#define COVERVIEWWIDGET_H

#include <CWebView.h>
#include <CZULWidget.h>

#include <QtCore/QPointer>

// The HELP panel's overview page: the help document, as the last help request left it or as
// installed.
class COverviewWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE COverviewWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~COverviewWidget() override;

    void init() override;
    void refreshLanguage() override;

    // The per-user tmp.html when it exists, else the installed index.html.
    static QString helpDocument();
    CWebView *helpView() const { return m_pHelpView; }

private:
    QPointer<CWebView> m_pHelpView;
};

#endif // COVERVIEWWIDGET_H
