#ifndef CABOUTWIDGET_H
#define CABOUTWIDGET_H

#include <CZULWidget.h>

#include <QtCore/QPointer>

class CLabel;

// The HELP panel's about page: the software version in the current language.
class CAboutWidget : public CZULWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE CAboutWidget(QString strID, CDataValue *pdvModule, QWidget *parent = nullptr);
    ~CAboutWidget() override;

    void init() override;
    void refreshLanguage() override;

private:
    QPointer<CLabel> m_pVersion;
};

#endif // CABOUTWIDGET_H
